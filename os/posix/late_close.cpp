/*
 * Routes descriptor closes through an atomically swappable callback, with close() as the fallback.
 */
#include "os/posix/late_close.h"

#include <unistd.h>

#include <atomic>

namespace os {

namespace {

std::atomic<bool (*)(int)> g_closer{nullptr};

}  // namespace

void CloseLastReference(int fd) {
    if (fd < 0) return;
    bool (*closer)(int) = g_closer.load(std::memory_order_acquire);
    // Once accepted, fd is the closer's: closing it again could hit a reused number.
    if (!closer || !closer(fd)) close(fd);
}

void SetLateCloser(bool (*closer)(int fd)) { g_closer.store(closer, std::memory_order_release); }

}  // namespace os
