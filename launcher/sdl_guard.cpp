#include "launcher/sdl_guard.h"

#include <atomic>

#include "os/posix/main_thread.h"

namespace {

std::atomic<long> g_sdlThread{0};

}  // namespace

std::mutex& SdlEventQueueLock() {
    // Never destroyed: a quit request may still arrive while the process exits.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void NoteSdlThread() { g_sdlThread = os::CurrentThreadId(); }

// Async-signal-safe: the crash handler asks.
bool OnSdlThread() { return g_sdlThread.load() == os::CurrentThreadId(); }
