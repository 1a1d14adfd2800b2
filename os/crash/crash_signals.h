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

// From inside onCrash: ends the process by the crash's signal, with its default
// disposition, after this many seconds at most, whatever onCrash is doing then.
void EndCrashWithin(unsigned seconds);

// From inside onCrash: runs step(data), and leaves it by a jump out of the
// watchdog's signal when it has not returned within seconds (or by the
// process's end, when that comes first). A step left so keeps whatever locks it
// held: for one the process needs no more. False when it was left.
bool RunCrashStepWithin(unsigned seconds, void (*step)(void*), void* data);

// Writes, with async-signal-safe calls but for dladdr (which allocates nothing
// and takes the loader's lock: the watchdog ends a wait on it), the line
// "<tag><name> (signal <n>)[ at address 0x...]" and one line per frame,
// indented by seven spaces: module file name, offset in it, exported
// symbol+offset; names as the log writes outside text ("\xNN"). When the crash jumped out of executable code, a line
// "jumped to 0x..., called from:" comes before the frames, which start at the caller.
void WriteCrashReport(int fd, const char* tag, const Crash& crash);
// The same to each of fds (-1: left out), every heading before the frames;
// failed[k], when given, is set when fds[k] did not take every line whole.
void WriteCrashReport(const int* fds, int fdCount, const char* tag, const Crash& crash,
                      bool* failed = nullptr);

// The file name of the first module among the crash's frames whose file name
// starts with one of prefixes ("libX11", say), or null: the crash came inside it.
const char* CrashFrameInside(const char* const* prefixes, int prefixCount);

// After WriteCrashReport: the same frames again under the line heading, each
// with the function's name (local ones too, C++ names demangled) and, where the
// module or its separate debug file has debug information, "at <file>:<line>".
// Made by a child process of its own that ends within seconds (killed then,
// whatever it does with its signals), so that a crash or a hang in reading the
// modules' files leaves the process and the report as they were; what it
// writes, kMaxNamesBytes at most, goes to every one of fds, closed by a note
// line when it was cut or stopped. debugFolder: one more absolute
// folder holding separate debug files under .build-id/ (null: the system's
// places only). False when the named frames were not written whole.
constexpr size_t kMaxNamesBytes = 1024 * 1024;
bool WriteCrashNames(const int* fds, int fdCount, const char* heading, const char* debugFolder,
                     unsigned seconds);

// The frames the report lists, unwinding them if WriteCrashReport has not;
// *callerFirst: the first one is a return address as well (after a jump).
int CrashFrames(void* const** frames, bool* callerFirst);

}  // namespace os
