// The executable's own event reads: SDL_PollEvent, SDL_WaitEvent, SDL_PeepEvents
// and SDL_PumpEvents, called by the engine in place of libSDL's. On the main
// thread each hands the requests of later launches to the engine first, then
// calls the library's: so no SDL call is in progress and no SDL lock is held
// while wyvSendIPC runs. The library's calls to itself pass straight through.
#include "launcher/event_pump.h"

#include <SDL.h>

#include <atomic>
#include <string>
#include <vector>

#include "launcher/desktop_window.h"
#include "launcher/sdl_guard.h"
#include "os/linux/code_module.h"
#include "os/posix/dynload.h"
#include "os/instance/instance_socket.h"
#include "os/posix/main_thread.h"
#include "wyvel.h"

namespace {

using PumpFn = void (*)();
using ReadFn = int (*)(SDL_Event*);
using PeepFn = int (*)(SDL_Event*, int, SDL_eventaction, Uint32);

// Reserved by SDL 1.2 and unused by both libraries: the listener's wake-up,
// which no engine ever sees.
const Uint8 kWakeUp = SDL_EVENT_RESERVED7;
const Uint32 kWakeUpMask = SDL_EVENTMASK(SDL_EVENT_RESERVED7);

template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(os::NextDefinition(name));
}

PumpFn RealPump() {
    static PumpFn real = Next<PumpFn>("SDL_PumpEvents");
    return real;
}
PeepFn RealPeep() {
    static PeepFn real = Next<PeepFn>("SDL_PeepEvents");
    return real;
}

// The library's own calls (sdl12-compat's SDL_WaitEvent calls SDL_PollEvent,
// its SDL_SetVideoMode SDL_PumpEvents) come from inside it.
bool FromLibrary(const void* caller) {
    static const os::CodeModule library = [] {
        os::CodeModule module;
        if (RealPump()) module.FindContaining(reinterpret_cast<const void*>(RealPump()));
        return module;
    }();
    return library.Contains(caller);
}

std::atomic<bool> g_open{false};
// A wake-up is in SDL's queue (or on its way): at most one is.
std::atomic<bool> g_wakeUpPending{false};
// An engine that reads events inside its wyvSendIPC gets no message twice.
bool g_delivering = false;

// On the listener's thread, when a request has come.
void WakeEngine() {
    std::lock_guard<std::mutex> guard(SdlEventQueueLock());
    if (!g_open.load() || g_wakeUpPending.exchange(true)) return;
    SDL_Event event = {};
    event.type = kWakeUp;
    if (SDL_PushEvent(&event) != 0) g_wakeUpPending = false;
}

// Takes the wake-ups out of the queue before the flag is cleared, so that one
// pushed later is never dropped with them.
void DropWakeUps(bool evenIfNonePending = false) {
    if ((!evenIfNonePending && !g_wakeUpPending.load()) || !RealPeep()) return;
    SDL_Event event;
    while (RealPeep()(&event, 1, SDL_GETEVENT, kWakeUpMask) > 0) {
    }
    g_wakeUpPending = false;
}

void DeliverWaiting() {
    if (!g_open.load() || g_delivering) return;
    g_delivering = true;
    std::vector<std::string> messages;
    os::TakeWaitingMessages(&messages);
    if (!messages.empty()) HandOverRequests(messages);
    g_delivering = false;
}

// What every read of the engine does first.
void BeforeRead() {
    if (!os::OnMainThread()) return;
    DropWakeUps();
    CompleteLaunchOnceMapped();
    DeliverWaiting();
}

// Whether an event other than a wake-up waits, left in the queue.
bool EngineEventWaits() {
    SDL_Event event;
    return RealPeep() && RealPeep()(&event, 1, SDL_PEEKEVENT, SDL_ALLEVENTS & ~kWakeUpMask) > 0;
}

// A read that removes nothing reports only the engine's events; a wake-up is
// swallowed and the read done again, after the delivery it asked for.
int Read(ReadFn real, SDL_Event* event) {
    for (;;) {
        BeforeRead();
        int got = real(event);
        if (got <= 0) return got;
        if (event ? event->type != kWakeUp : EngineEventWaits()) return got;
        if (event) g_wakeUpPending = false;  // the one in the queue, now taken
        else DropWakeUps(true);
    }
}

}  // namespace

void OpenEventDelivery() {
    static bool notifying = (os::NotifyWhenMessageWaits(WakeEngine), true);
    (void)notifying;
    // Requests that came meanwhile go at the engine's next read, which comes before any wait.
    g_open = true;
}

size_t EndEventDelivery() {
    size_t dropped = os::StopListening();
    DeliverWaiting();
    return dropped;
}

void CloseEventDelivery() {
    std::lock_guard<std::mutex> guard(SdlEventQueueLock());
    g_open = false;
    g_wakeUpPending = false;
}

extern "C" void SDL_PumpEvents(void) {
    PumpFn real = RealPump();
    if (!FromLibrary(__builtin_return_address(0))) BeforeRead();
    if (real) real();
}

extern "C" int SDL_PollEvent(SDL_Event* event) {
    static ReadFn real = Next<ReadFn>("SDL_PollEvent");
    if (!real) return 0;
    if (FromLibrary(__builtin_return_address(0))) return real(event);
    return Read(real, event);
}

extern "C" int SDL_WaitEvent(SDL_Event* event) {
    static ReadFn real = Next<ReadFn>("SDL_WaitEvent");
    if (!real) return 0;
    if (FromLibrary(__builtin_return_address(0))) return real(event);
    return Read(real, event);
}

extern "C" int SDL_PeepEvents(SDL_Event* events, int numevents, SDL_eventaction action, Uint32 mask) {
    PeepFn real = RealPeep();
    if (!real) return -1;
    if (action == SDL_ADDEVENT || FromLibrary(__builtin_return_address(0)))
        return real(events, numevents, action, mask);
    // SDL_PEEKEVENT counts as a read too.
    BeforeRead();
    return real(events, numevents, action, mask & ~kWakeUpMask);
}
