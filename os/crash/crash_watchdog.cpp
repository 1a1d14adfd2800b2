#include "os/crash/crash_watchdog.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "os/crash/crash_signals.h"
#include "os/posix/main_thread.h"

namespace os {

namespace {

// The signal being reported, and the thread reporting it.
volatile sig_atomic_t s_crashSignal = 0;
std::atomic<long> s_crashingThread{0};

// The watchdog: a timer whose signal goes to the crashing thread itself, so no
// other thread takes it and a library resetting alarm() or the interval timer
// (SDL's teardown may) cannot undo it; alarm() where none can be made.
timer_t s_timer;
bool s_haveTimer = false;
struct timespec s_endAt = {};  // CLOCK_MONOTONIC: when the process ends
// A step run by RunCrashStepWithin, left by a jump when its time is up.
sigjmp_buf s_stepExit;
volatile sig_atomic_t s_inStep = 0;

struct timespec MonotonicNow() {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

struct timespec SecondsFromNow(unsigned seconds) {
    struct timespec at = MonotonicNow();
    at.tv_sec += seconds;
    return at;
}

bool Before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// The watchdog's signal comes at `at` (a time past: at once).
void ArmWatchdog(const struct timespec& at) {
    if (s_haveTimer) {
        struct itimerspec when = {};
        when.it_value = at;
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
        if (timer_settime(s_timer, TIMER_ABSTIME, &when, nullptr) == 0) return;
    }
    struct timespec now = MonotonicNow();
    long left = at.tv_sec - now.tv_sec + (at.tv_nsec > now.tv_nsec ? 1 : 0);
    alarm(left > 0 ? static_cast<unsigned>(left) : 1);
}

void OnWatchdog(int) {
    // alarm()'s signal may reach any thread: the crashing one is told.
    long crashing = s_crashingThread.load();
    if (crashing && CurrentThreadId() != crashing) {
        syscall(SYS_tgkill, static_cast<long>(getpid()), crashing, SIGALRM);
        return;
    }
    if (s_inStep) {
        s_inStep = 0;
        ArmWatchdog(s_endAt);
        siglongjmp(s_stepExit, 1);
    }
    crash_detail::DieBy(s_crashSignal);
}

// A timer of the process whose signal is for this thread alone.
void MakeWatchdog() {
    struct sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = static_cast<pid_t>(CurrentThreadId());
    s_haveTimer = timer_create(CLOCK_MONOTONIC, &event, &s_timer) == 0;
}

}  // namespace

namespace crash_detail {

void StartWatchdog(int signal, long thread, unsigned seconds) {
    s_crashSignal = signal;
    s_crashingThread = thread;
    Handle(SIGALRM, OnWatchdog, SA_ONSTACK);
    MakeWatchdog();
    s_endAt = SecondsFromNow(seconds);
    ArmWatchdog(s_endAt);
}

}  // namespace crash_detail

void EndCrashWithin(unsigned seconds) {
    if (!s_crashSignal) return;
    crash_detail::Handle(SIGALRM, OnWatchdog, SA_ONSTACK);
    s_endAt = SecondsFromNow(seconds);
    ArmWatchdog(s_endAt);
}

bool RunCrashStepWithin(unsigned seconds, void (*step)(void*), void* data) {
    if (!s_crashSignal) {
        step(data);
        return true;
    }
    // Saved with the mask as it is here: the jump leaves the crash signals blocked.
    if (sigsetjmp(s_stepExit, 1) != 0) return false;
    crash_detail::Handle(SIGALRM, OnWatchdog, SA_ONSTACK);
    struct timespec stepEnd = SecondsFromNow(seconds);
    s_inStep = 1;
    // The process's own end, when sooner, also ends the step first.
    ArmWatchdog(Before(stepEnd, s_endAt) ? stepEnd : s_endAt);
    step(data);
    s_inStep = 0;
    ArmWatchdog(s_endAt);
    return true;
}

}  // namespace os
