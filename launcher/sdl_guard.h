// SDL's event queue is torn down on the main thread while quit requests post
// into it from another: both hold this lock, so a post never meets a queue
// half gone. Held briefly; never taken inside SDL's own callbacks.
#pragma once

#include <mutex>

std::mutex& SdlEventQueueLock();

// The thread that started SDL, the only one that may tear it down: over SDL 2,
// SDL_Quit on another thread waits for threads of SDL's that may never return.
void NoteSdlThread();
bool OnSdlThread();
