#include "os/posix/clock.h"

#include <time.h>

namespace os {

double Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int MillisecondsUntil(double deadline) {
    double left = deadline - Now();
    return left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
}

time_t WallClockSeconds() {
    struct timespec now = {0, 0};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

void PauseMilliseconds(long milliseconds) {
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

}  // namespace os
