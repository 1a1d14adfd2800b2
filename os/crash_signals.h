// Crashes: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT caught on an alternate
// stack, with a report of the signal and the stack written from the handler.
#ifndef ONDAVARI_OS_CRASH_SIGNALS_H
#define ONDAVARI_OS_CRASH_SIGNALS_H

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
// handler. When it returns, the signal is raised again with its default
// disposition, so the exit status and a core dump stay as they would be. A
// second crash in the same thread meanwhile takes the default at once; one in
// another thread waits for the first to end the process. Call it once, before
// SDL starts: SDL only puts its own handlers where none is set. False when
// nothing could be installed.
bool CatchCrashSignals(void (*onCrash)(const Crash& crash));

// From inside onCrash: ends the process by the crash's signal, with its default
// disposition, after this many seconds at most, whatever onCrash is doing then.
void EndCrashWithin(unsigned seconds);

// Writes, with async-signal-safe calls only, the line
// "<tag><name> (signal <n>)[ at address 0x...]" and one line per frame,
// indented by seven spaces: module file name, offset in it, symbol+offset.
void WriteCrashReport(int fd, const char* tag, const Crash& crash);

}  // namespace os

#endif
