// A crash on a thread other than the one that started SDL: the process ends by
// that signal, with its report, within seconds; SDL's teardown is left to the
// process's end, since SDL 2's and Mesa's threads would wait in it for ever.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::Now;
using e2e::RunResult;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Comm(int pid, const std::string& task) {
    std::string name = e2e::ReadFile("/proc/" + std::to_string(pid) + "/task/" + task + "/comm");
    return name.substr(0, name.find('\n'));
}

// A thread of the launcher that is not its main one, one of the libraries'
// (named apart from the program, as Mesa names its) where there is one.
int OtherThread(int pid) {
    std::string out;
    e2e::RunCommand({"ls", "/proc/" + std::to_string(pid) + "/task"}, &out);
    std::string main = Comm(pid, std::to_string(pid));
    int other = 0;
    for (const std::string& task : e2e::Lines(out)) {
        if (task.empty() || task == std::to_string(pid)) continue;
        if (Comm(pid, task) != main) return std::stoi(task);
        other = std::stoi(task);
    }
    return other;
}

}  // namespace

TEST(CrashOnAnotherThread, EndsTheProcessByItsSignalWithItsReport) {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    struct Case {
        const char* what;
        const char* crash;  // TEST_ENGINE_CRASH, or null: a library's thread is sent SIGSEGV
        const char* head;
    } cases[] = {
        {"the engine's second thread, while the main one draws", "thread:segv",
         "[main] Crashed: SIGSEGV (signal 11) at address 0x0"},
        {"a thread of SDL's or the drivers', while the main one waits", nullptr,
         "[main] Crashed: SIGSEGV (signal 11)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bundle b;
        b.env["TEST_ENGINE_LONG"] = "Test Game";
        b.env["DISPLAY"] = x.display;
        b.env.erase("SDL_VIDEODRIVER");
        b.env["TEST_ENGINE_DRAW"] = "1";
        if (c.crash) b.env["TEST_ENGINE_CRASH"] = c.crash;
        else b.env["TEST_ENGINE_WAIT_QUIT"] = "600";
        int pid = b.Start({});
        if (!c.crash) {
            double deadline = Now() + 60;
            while (!Has(b.Record(), "wyvRun drew=") && Now() < deadline) usleep(10000);
            ASSERT_TRUE(Has(b.Record(), "wyvRun drew=1")) << b.Record();
            int thread = OtherThread(pid);
            ASSERT_GT(thread, 0);
            ASSERT_EQ(syscall(SYS_tgkill, pid, thread, SIGSEGV), 0);
        }
        // Seconds at most; the watchdog of a handler stuck in SDL's teardown waits a minute.
        RunResult r = b.Wait(pid, 30);
        EXPECT_EQ(r.signal, SIGSEGV) << r.output;
        std::string log = b.UserLog("Test Game");
        EXPECT_TRUE(Has(log, std::string(c.head) + "\n")) << log;
        EXPECT_FALSE(Has(log, "[main] Exiting")) << log;
        EXPECT_TRUE(Has(r.output, "Test Game quit unexpectedly.")) << r.output;
    }
}
