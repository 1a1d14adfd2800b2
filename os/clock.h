// The monotonic clock, for deadlines.
#ifndef ONDAVARI_OS_CLOCK_H
#define ONDAVARI_OS_CLOCK_H

namespace os {

// Seconds on the monotonic clock: only differences mean anything.
double Now();
// Whole milliseconds from now until deadline (a Now() value), rounded up; 0 once passed.
int MillisecondsUntil(double deadline);

}  // namespace os

#endif
