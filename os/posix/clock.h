// The clocks: the monotonic one for deadlines, the wall clock for names; pauses.
#pragma once

#include <time.h>

namespace os {

// Seconds on the monotonic clock: only differences mean anything.
double Now();
// Whole milliseconds from now until deadline (a Now() value), rounded up; 0 once passed.
int MillisecondsUntil(double deadline);
// Whole seconds since the epoch on the wall clock; async-signal-safe.
time_t WallClockSeconds();
// Sleeps this many milliseconds (less when a signal arrives); async-signal-safe.
void PauseMilliseconds(long milliseconds);

}  // namespace os
