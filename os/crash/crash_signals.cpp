#include "os/crash/crash_signals.h"

#include <signal.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "os/crash/crash_frames.h"
#include "os/crash/crash_watchdog.h"
#include "os/posix/main_thread.h"

namespace os {

namespace {

struct CrashSignal {
    int signal;
    const char* name;
    bool fault;
};

const CrashSignal kCrashSignals[] = {{SIGSEGV, "SIGSEGV", true},
                                     {SIGBUS, "SIGBUS", true},
                                     {SIGILL, "SIGILL", true},
                                     {SIGFPE, "SIGFPE", true},
                                     {SIGABRT, "SIGABRT", false}};

// Room for the unwinder, SDL's teardown and starting the dialog program.
const size_t kAltStackSize = 256 * 1024;
// Room for a guard page of any size up to this below the stack, wherever a page starts.
const size_t kLargestGuard = 64 * 1024;
alignas(4096) char s_altStackArea[2 * kLargestGuard + kAltStackSize];

void (*s_onCrash)(const Crash&) = nullptr;
// The thread that is reporting a crash; 0 while none is.
std::atomic<long> s_crashingThread{0};

void OnCrashSignal(int signal, siginfo_t* info, void* context) {
    long self = CurrentThreadId();
    long none = 0;
    if (!s_crashingThread.compare_exchange_strong(none, self)) {
        if (none == self) crash_detail::DieBy(signal);  // the report itself crashed
        for (;;) pause();                               // the first crash ends the process
    }
    // Before anything that may wait: the loader's lock that dladdr takes may be
    // held by a thread that waits for a malloc lock this thread holds.
    crash_detail::StartWatchdog(signal, self, kFirstStepsSeconds);
    Crash crash = {};
    crash.signal = signal;
    crash.name = "?";
    for (const CrashSignal& c : kCrashSignals)
        if (c.signal == signal) {
            crash.name = c.name;
            // Sent by kill rather than raised by an instruction: no address to tell.
            crash.fault = c.fault && info && info->si_code > 0;
        }
    if (crash.fault) crash.address = info->si_addr;

    // Unwound only once the heading is out: a broken stack may fault the unwinder.
    crash_detail::RememberCrashContext(context, crash.fault);
    crash.frames = nullptr;
    crash.frameCount = -1;
    s_onCrash(crash);
    crash_detail::DieBy(signal);
}

}  // namespace

namespace crash_detail {

// Puts handler in place for the signal and lets this thread take it.
void Handle(int signal, void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void DieBy(int signal) {
    Handle(signal, SIG_DFL, 0);
    raise(signal);
    _exit(128 + signal);  // the default of these signals ends the process: not reached
}

}  // namespace crash_detail

bool CatchCrashSignals(void (*onCrash)(const Crash& crash)) {
    if (s_onCrash || !onCrash) return false;
    // A guard page below the stack, so that a handler running out of it faults
    // rather than writes over other memory: one page of the process's own data made
    // read-only (a stack that runs out writes; a reader of all data, as a leak
    // checker is, still reads it), one call where a mapping of its own costs two.
    long page = sysconf(_SC_PAGESIZE);
    uintptr_t start = reinterpret_cast<uintptr_t>(s_altStackArea);
    uintptr_t end = start + sizeof s_altStackArea;
    if (page > 0 && page <= static_cast<long>(kLargestGuard)) {
        uintptr_t guard = (start + page - 1) & ~static_cast<uintptr_t>(page - 1);
        stack_t stack = {};
        stack.ss_sp = reinterpret_cast<void*>(guard + page);
        stack.ss_size = kAltStackSize;
        // Without it every crash but a stack overflow is still caught.
        if (guard + page + kAltStackSize <= end &&
            mprotect(reinterpret_cast<void*>(guard), static_cast<size_t>(page), PROT_READ) == 0)
            sigaltstack(&stack, nullptr);
    }

    s_onCrash = onCrash;
    struct sigaction action = {};
    action.sa_sigaction = OnCrashSignal;
    // The crash signals stay blocked while the report is made: a fault in the
    // handler then meets the default disposition at once, never the handler again.
    sigemptyset(&action.sa_mask);
    for (const CrashSignal& c : kCrashSignals) sigaddset(&action.sa_mask, c.signal);
    // A report to a pipe whose reader is gone must not end the process first.
    sigaddset(&action.sa_mask, SIGPIPE);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    bool any = false;
    for (const CrashSignal& c : kCrashSignals)
        if (sigaction(c.signal, &action, nullptr) == 0) any = true;
    if (!any) s_onCrash = nullptr;
    return any;
}

}  // namespace os
