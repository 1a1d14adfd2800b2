// The crash report's text, written from the crash handler: the signal and the
// frames, one line each, with async-signal-safe calls.
#pragma once

#include "os/crash/crash_signals.h"

namespace os {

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

}  // namespace os
