// The crash handlers in a child process: one report per crash, the process
// ended by the signal, and a crash while reporting never loops.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "e2e/harness.h"
#include "os/crash/crash_report_writer.h"
#include "os/crash/crash_signals.h"
#include "os/crash/crash_watchdog.h"

namespace {

int g_report = -1;       // where the child's handler writes
int g_otherThread = -1;  // a byte here makes the other thread crash
void (*g_whileReporting)() = nullptr;

int* volatile g_nowhere = nullptr;
volatile bool g_keepRecursing = true;

// The faults themselves, not a sanitizer's checks in front of them.
__attribute__((no_sanitize("null"))) void NullWrite() { *g_nowhere = 1; }
void Abort() { abort(); }
__attribute__((no_sanitize("integer-divide-by-zero"))) void DivideByZero() {
    volatile int dividend = 1, divisor = 0;
    volatile int quotient = dividend / divisor;
    (void)quotient;
}
int Recurse(volatile char* outer) {
    volatile char frame[512];
    frame[0] = static_cast<char>(outer ? outer[0] + 1 : 0);
    if (!g_keepRecursing) return frame[0];
    return Recurse(frame) + frame[1];
}
void Overflow() { Recurse(nullptr); }
void IllegalInstruction() { __builtin_trap(); }
// A page of a mapped file that the file no longer reaches.
void PastTheEndOfAMappedFile() {
    char path[] = "/tmp/crash-signals-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || ftruncate(fd, 4096) != 0) return;
    unlink(path);
    volatile char* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (page == MAP_FAILED || ftruncate(fd, 0) != 0) return;
    (void)page[0];
}
void SentByKill() { kill(getpid(), SIGSEGV); }
void (*volatile g_nullFunction)() = nullptr;
volatile int g_afterCall = 0;
// A call through a null function pointer, from a function of this program; the
// jump itself, not the sanitizer's check of the callee's type in front of it.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
__attribute__((noinline)) void CallsNull() {
    g_nullFunction();
    g_afterCall = 1;
}
// A report that never ends (a lock of the C library the crash left held, say),
// after the watchdog is set.
void HangsAfterTheWatchdog() {
    os::EndCrashWithin(1);
    for (;;) pause();
}
// The same, where a library's teardown (SDL's) resets the interval timer and
// alarm(): the watchdog is a timer of its own.
void HangsAfterTheIntervalTimerIsReset() {
    os::EndCrashWithin(1);
    alarm(0);
    struct itimerval none = {};
    setitimer(ITIMER_REAL, &none, nullptr);
    for (;;) pause();
}
void StepNeverReturns(void*) {
    for (;;) pause();
}
// A step that waits for ever (on a lock the crashed code holds, say) is left.
void LeavesAStepThatHangs() {
    const char* line = os::RunCrashStepWithin(1, StepNeverReturns, nullptr) ? "step returned\n" : "step left\n";
    if (write(g_report, line, strlen(line)) < 0) return;
}
// A stack pointer gone astray: the unwinder has no stack to walk.
void BrokenStackPointer() {
#if defined(__x86_64__)
    asm volatile("mov $0x1000, %%rsp\n\tpush %%rax" ::: "memory");
#elif defined(__aarch64__)
    asm volatile("mov x9, #0x1000\n\tmov sp, x9\n\tstr x0, [sp, #-16]!" ::: "x9", "memory");
#else
    NullWrite();
#endif
}

void OtherThreadCrashes() {
    char byte = 1;
    if (write(g_otherThread, &byte, 1) != 1) return;
    struct timespec wait = {0, 300 * 1000 * 1000};
    nanosleep(&wait, nullptr);
}

void* WaitThenCrash(void* fd) {
    char byte;
    if (read(static_cast<int>(reinterpret_cast<intptr_t>(fd)), &byte, 1) == 1) NullWrite();
    return nullptr;
}

void OnCrash(const os::Crash& crash) {
    os::WriteCrashReport(g_report, "crashed: ", crash);
    if (g_whileReporting) g_whileReporting();
    const char done[] = "reported\n";
    if (write(g_report, done, sizeof done - 1) < 0) return;
}

struct Ending {
    int signal = 0;  // 0: exited, or still running at the deadline
    std::string report;
};

Ending RunChild(void (*crash)(), void (*whileReporting)()) {
    int fds[2], other[2];
    if (pipe(fds) != 0 || pipe(other) != 0) return Ending();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        g_report = fds[1];
        g_otherThread = other[1];
        g_whileReporting = whileReporting;
        pthread_t thread;
        pthread_create(&thread, nullptr, WaitThenCrash, reinterpret_cast<void*>(static_cast<intptr_t>(other[0])));
        if (!os::CatchCrashSignals(OnCrash)) _exit(2);
        crash();
        _exit(0);
    }
    close(fds[1]);
    close(other[0]);
    close(other[1]);
    Ending ending;
    // The limit only keeps a looping handler from hanging the test.
    for (double deadline = e2e::Now() + 60; e2e::Now() < deadline;) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        ending.report.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    if (!e2e::WaitForExit(pid, 60, &status)) return ending;
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    return ending;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

TEST(CrashSignals, EachCrashIsReportedOnceAndEndsTheProcessByItsSignal) {
    struct Case {
        const char* name;
        void (*crash)();
        void (*whileReporting)();
        int signal;        // what the process ends by
        const char* head;  // the report's first line; one ending in "0x" is its beginning
        bool reported;     // the handler ran to its end
    } cases[] = {
        {"null write", NullWrite, nullptr, SIGSEGV, "crashed: SIGSEGV (signal 11) at address 0x0", true},
        {"abort", Abort, nullptr, SIGABRT, "crashed: SIGABRT (signal 6)", true},
        {"division by zero", DivideByZero, nullptr, SIGFPE, "crashed: SIGFPE (signal 8) at address 0x", true},
        {"illegal instruction", IllegalInstruction, nullptr, SIGILL, "crashed: SIGILL (signal 4) at address 0x",
         true},
        {"mapped file gone", PastTheEndOfAMappedFile, nullptr, SIGBUS, "crashed: SIGBUS (signal 7) at address 0x",
         true},
        {"stack overflow", Overflow, nullptr, SIGSEGV, "crashed: SIGSEGV (signal 11) at address 0x", true},
        {"sent by kill", SentByKill, nullptr, SIGSEGV, "crashed: SIGSEGV (signal 11)", true},
        // A second crash inside the handler meets the default disposition at once.
        {"fault while reporting", Abort, NullWrite, SIGSEGV, "crashed: SIGABRT (signal 6)", false},
        {"abort while reporting", NullWrite, Abort, SIGABRT, "crashed: SIGSEGV (signal 11) at address 0x0", false},
        {"same fault while reporting", NullWrite, NullWrite, SIGSEGV, "crashed: SIGSEGV (signal 11) at address 0x0",
         false},
        {"handler's stack overflows", DivideByZero, Overflow, SIGSEGV, "crashed: SIGFPE (signal 8) at address 0x",
         false},
        // A report that hangs still ends by the crash's signal once its time is up.
        {"hang while reporting", Abort, HangsAfterTheWatchdog, SIGABRT, "crashed: SIGABRT (signal 6)", false},
        {"hang after the interval timer's reset", Abort, HangsAfterTheIntervalTimerIsReset, SIGABRT,
         "crashed: SIGABRT (signal 6)", false},
        // A crash of another thread meanwhile waits: the first one ends the process.
        {"other thread crashes", Abort, OtherThreadCrashes, SIGABRT, "crashed: SIGABRT (signal 6)", true},
    };
    for (const Case& c : cases) {
        Ending ending = RunChild(c.crash, c.whileReporting);
        EXPECT_EQ(ending.signal, c.signal) << c.name << "\n" << ending.report;
        EXPECT_EQ(Count(ending.report, "crashed: "), 1u) << c.name << "\n" << ending.report;
        std::string head = FirstLine(ending.report), expected = c.head;
        if (expected.compare(expected.size() - 2, 2, "0x") == 0) head = head.substr(0, expected.size());
        EXPECT_EQ(head, expected) << c.name;
        EXPECT_EQ(Count(ending.report, "reported\n"), c.reported ? 1u : 0u) << c.name << "\n" << ending.report;
    }
}

// The handler goes on after a step that never returned, and ends as usual.
TEST(CrashSignals, AStepThatHangsIsLeftAndTheReportGoesOn) {
    Ending ending = RunChild(Abort, LeavesAStepThatHangs);
    EXPECT_EQ(ending.signal, SIGABRT) << ending.report;
    EXPECT_EQ(Count(ending.report, "step left\n"), 1u) << ending.report;
    EXPECT_EQ(Count(ending.report, "reported\n"), 1u) << ending.report;
}

TEST(CrashSignals, FramesNameTheModuleAndStartAtTheCrash) {
    Ending ending = RunChild(Abort, nullptr);
    std::vector<std::string> lines;
    for (size_t at = 0; at < ending.report.size();) {
        size_t end = ending.report.find('\n', at);
        lines.push_back(ending.report.substr(at, end - at));
        at = end == std::string::npos ? ending.report.size() : end + 1;
    }
    ASSERT_GE(lines.size(), 3u) << ending.report;
    // The frames of the handler itself are left out: abort's own come first.
    EXPECT_EQ(lines[1].rfind("       libc.so.6 +0x", 0), 0u) << ending.report;
    bool named = false;
    for (const std::string& line : lines)
        if (line.rfind("       crash_signals_test +0x", 0) == 0) named = true;
    EXPECT_TRUE(named) << ending.report;
}

// The heading comes before the frames are looked for: whatever the unwinder
// makes of a broken stack, the report's first line is there.
TEST(CrashSignals, ABrokenStackStillGetsItsHeading) {
    Ending ending = RunChild(BrokenStackPointer, nullptr);
    EXPECT_EQ(ending.signal, SIGSEGV) << ending.report;
    EXPECT_EQ(FirstLine(ending.report).rfind("crashed: SIGSEGV (signal 11) at address 0x", 0), 0u)
        << ending.report;
}

// The program counter at 0: the report says so and starts at the call, in this
// program, not at the handler's own frames nor the signal's trampoline.
TEST(CrashSignals, AJumpToNullStartsAtItsCaller) {
    Ending ending = RunChild(CallsNull, nullptr);
    EXPECT_EQ(ending.signal, SIGSEGV) << ending.report;
    std::vector<std::string> lines;
    for (size_t at = 0; at < ending.report.size();) {
        size_t end = ending.report.find('\n', at);
        lines.push_back(ending.report.substr(at, end - at));
        at = end == std::string::npos ? ending.report.size() : end + 1;
    }
    ASSERT_GE(lines.size(), 3u) << ending.report;
    EXPECT_EQ(lines[0], "crashed: SIGSEGV (signal 11) at address 0x0");
    EXPECT_EQ(lines[1], "       jumped to 0x0, called from:");
    EXPECT_EQ(lines[2].rfind("       crash_signals_test +0x", 0), 0u) << ending.report;
}
