// A crash reported to standard streams that are pipes whose reader has gone, as when
// the terminal or the program that started the game has closed: the report's writes
// fail, and the process still ends by the crash's own signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

TEST(EngineCrashPipe, AReportToAPipeWithoutReaderEndsByTheCrashsSignal) {
    struct Case {
        const char* crash;
        int signal;
    } cases[] = {{"run:segv", SIGSEGV}, {"run:abort", SIGABRT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crash);
        e2e::Bundle b;
        b.env["TEST_ENGINE_LONG"] = "Test Game";
        b.env["TEST_ENGINE_CRASH"] = c.crash;
        std::vector<std::string> texts;
        for (const auto& kv : b.env) texts.push_back(kv.first + "=" + kv.second);
        std::vector<char*> env, argv = {const_cast<char*>(b.exe.c_str()), nullptr};
        for (std::string& t : texts) env.push_back(&t[0]);
        env.push_back(nullptr);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]);  // no reader, ever
        pid_t pid = fork();
        if (pid == 0) {
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);  // no core file left behind
            signal(SIGPIPE, SIG_DFL);
            sigset_t all;
            sigemptyset(&all);
            sigprocmask(SIG_SETMASK, &all, nullptr);
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            if (chdir(b.root.c_str()) != 0) _exit(126);
            execve(b.exe.c_str(), argv.data(), env.data());
            _exit(127);
        }
        close(fds[1]);
        int status = 0;
        ASSERT_TRUE(e2e::WaitForExit(pid, 60, &status));
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signal) << strsignal(WTERMSIG(status));
        // The log still got the report.
        EXPECT_NE(b.UserLog("Test Game").find("Crashed: "), std::string::npos) << b.UserLog("Test Game");
    }
}
