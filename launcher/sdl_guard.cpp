#include "launcher/sdl_guard.h"

std::mutex& SdlEventQueueLock() {
    // Never destroyed: a quit request may still arrive while the process exits.
    static std::mutex* lock = new std::mutex;
    return *lock;
}
