// The crash handler's watchdog: the process ends by the crash's signal at a
// set time, whatever the handler is doing, and steps that may hang are bounded.
#pragma once

namespace os {

// From inside onCrash: ends the process by the crash's signal, with its default
// disposition, after this many seconds at most, whatever onCrash is doing then.
void EndCrashWithin(unsigned seconds);

// From inside onCrash: runs step(data), and leaves it by a jump out of the
// watchdog's signal when it has not returned within seconds (or by the
// process's end, when that comes first). A step left so keeps whatever locks it
// held: for one the process needs no more. False when it was left.
bool RunCrashStepWithin(unsigned seconds, void (*step)(void*), void* data);

namespace crash_detail {

// For the handler: from now on the process ends by signal within seconds;
// the watchdog's signal goes to thread, the crashing one.
void StartWatchdog(int signal, long thread, unsigned seconds);

}  // namespace crash_detail

}  // namespace os
