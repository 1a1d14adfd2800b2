/*
 * Reads the monotonic clock as seconds in a double and turns such times into waits.
 */
#include "os/clock.h"

#include <time.h>

namespace os {

double Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int MillisecondsUntil(double deadline) {
    double left = deadline - Now();
    // The cast drops the fraction: with 0.0002 s left, 0.2 becomes 0, plus 1.
    return left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
}

void Pause(double seconds) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    nanosleep(&ts, nullptr);
}

}  // namespace os
