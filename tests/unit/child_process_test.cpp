// Programs started through a descriptor opened before their file was removed.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"
#include "os/posix/child_process.h"

// Each case writes a program, opens it, removes its name and only then runs it, so the run can
// depend on nothing but the descriptor.
TEST(ChildProcess, AnOpenedProgramStillRunsOnceItsFileIsGone) {
    std::string dir = e2e::MakeTempDir();
    std::string binary = e2e::ReadFile("/bin/sh");
    struct Case {
        const char* what;
        std::string bytes;  // the program's file
        std::vector<std::string> args;
        // The program's own exit status, os::kEndedBySignal when a signal ended it, or 127 when
        // the file could not be run as a program.
        int result;
    } cases[] = {
        {"a binary answering OK", binary, {"sh", "-c", "exit 0"}, 0},
        {"a binary answering Cancel", binary, {"sh", "-c", "exit 1"}, 1},
        {"a binary ended by a signal", binary, {"sh", "-c", "kill -INT $$"}, os::kEndedBySignal},
        {"a script", "#!/bin/sh\n[ \"$1\" = okcancel ] && exit 1\n", {"notice-dialog", "okcancel"}, 1},
        {"a file that is no program", "nothing to run\n", {"notice-dialog"}, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir + "/program";
        e2e::WriteFile(path, c.bytes);
        chmod(path.c_str(), 0755);
        int program = os::OpenProgram(path.c_str());
        ASSERT_GE(program, 0);
        EXPECT_TRUE(fcntl(program, F_GETFD) & FD_CLOEXEC) << "other children never get it";
        // The open descriptor keeps the file's contents alive after its last name is gone; the
        // next case then writes a new file at the same path.
        ASSERT_EQ(unlink(path.c_str()), 0);
        std::vector<const char*> argv;
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        // exec-style argument lists end at a null pointer; the other entries borrow their text
        // from c.args, which outlives the call.
        argv.push_back(nullptr);
        EXPECT_EQ(os::RunOpenedAndWait(program, argv.data()), c.result);
        close(program);
    }
    EXPECT_EQ(os::OpenProgram((dir + "/missing").c_str()), -1);
    const char* argv[] = {"notice-dialog", nullptr};
    // The -1 of a failed open can be passed straight on: it comes back as -1, distinct from the
    // 127 above.
    EXPECT_EQ(os::RunOpenedAndWait(-1, argv), -1);
    e2e::RemoveTree(dir);
}

// A program run and waited for starts with no signal blocked, whatever the
// caller blocks (a crash report blocks the crash signals while it starts the box).
TEST(ChildProcess, ARunProgramStartsWithNoSignalBlocked) {
    std::string dir = e2e::MakeTempDir();
    std::string report = dir + "/signals.txt", address = "file://" + report;
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGSEGV);
    sigaddset(&blocked, SIGUSR1);
    // A signal mask is inherited through fork and exec, so without a reset in the child the report
    // would begin "blocked: 10 11" on Linux (SIGUSR1, SIGSEGV).
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old), 0);
    const char* argv[] = {SIGNAL_REPORT_EXE, address.c_str(), nullptr};
    int status = os::RunAndWait(argv);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(status, 0);
    // Only the first line is compared, since the second lists ignored signals, which a child may
    // inherit from whatever started the test.
    EXPECT_EQ(e2e::ReadFile(report).substr(0, e2e::ReadFile(report).find('\n')), "blocked:");
    e2e::RemoveTree(dir);
}

// A program starts in the caller's folder while that folder stands, whatever an
// earlier call left in errno.
TEST(ChildProcess, AProgramStartsInTheCallersFolder) {
    std::string dir = e2e::MakeTempDir();
    char before[PATH_MAX], real[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // pwd -P prints the path with links resolved, so the expected text must be resolved too.
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Successful calls need not clear errno, so a start that judged the folder by errno alone
    // would take this stale value for a missing folder.
    errno = ENOENT;
    const char* argv[] = {"/bin/sh", "-c", "pwd -P > where.txt", nullptr};
    int status = os::RunAndWait(argv);
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before the tree is removed.
    ASSERT_EQ(chdir(before), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(e2e::ReadFile(dir + "/where.txt"), std::string(real) + "\n");
    e2e::RemoveTree(dir);
}
