#include "launcher/sdl_guard.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<long> g_sdlThread{0};

}  // namespace

std::mutex& SdlEventQueueLock() {
    // Never destroyed: a quit request may still arrive while the process exits.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void NoteSdlThread() { g_sdlThread = syscall(SYS_gettid); }

// Async-signal-safe: the crash handler asks.
bool OnSdlThread() { return g_sdlThread.load() == syscall(SYS_gettid); }
