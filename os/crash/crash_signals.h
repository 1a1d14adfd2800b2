// Crashes: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT caught on an alternate
// stack, with a report of the signal and the stack written from the handler.
#pragma once

#include <stddef.h>

namespace os {

struct Crash {
    int signal;
    const char* name;     // "SIGSEGV"
    bool fault;           // a fault of an instruction: address is where it hit
    const void* address;
    void* const* frames;  // return addresses, the faulting frame first
    int frameCount;       // -1: unwound by the first WriteCrashReport, after its heading
};

// Installs the handlers; onCrash runs once, in the crashing thread, inside the
// handler, with a watchdog already set: the process ends by the crash's signal
// kFirstStepsSeconds after the crash unless onCrash sets another time with
// EndCrashWithin (a report may wait for a lock that is never let go). When it returns, the signal is raised again with its default
// disposition, so the exit status and a core dump stay as they would be. A
// second crash in the same thread meanwhile takes the default at once; one in
// another thread waits for the first to end the process. Call it once, before
// SDL starts: SDL only puts its own handlers where none is set. False when
// nothing could be installed.
bool CatchCrashSignals(void (*onCrash)(const Crash& crash));
constexpr unsigned kFirstStepsSeconds = 10;

namespace crash_detail {

// For the handler and its watchdog: puts handler in place for the signal and
// lets this thread take it.
void Handle(int signal, void (*handler)(int), int flags);
// Ends the process by signal, with its default disposition.
[[noreturn]] void DieBy(int signal);

}  // namespace crash_detail

}  // namespace os
