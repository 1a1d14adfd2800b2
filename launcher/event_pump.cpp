// The executable's own SDL_PumpEvents: every SDL event read passes through it
// (libSDL's SDL_PollEvent and SDL_WaitEvent call it through their PLT), so the
// requests of later launches reach the engine between two of its event reads.
#include <SDL.h>

#include <string>
#include <vector>

#include "launcher/desktop_window.h"
#include "os/dynload.h"
#include "os/instance_socket.h"
#include "os/main_thread.h"
#include "wyvel.h"

namespace {

using PumpFn = void (*)();

// An engine that reads events inside its wyvSendIPC gets no message twice.
bool g_delivering = false;

void DeliverWaitingMessages() {
    if (g_delivering) return;
    g_delivering = true;
    std::vector<std::string> messages;
    os::TakeWaitingMessages(&messages);
    if (!messages.empty()) HandOverRequests(messages);
    g_delivering = false;
}

}  // namespace

extern "C" void SDL_PumpEvents(void) {
    static PumpFn sdlPump = reinterpret_cast<PumpFn>(os::NextDefinition("SDL_PumpEvents"));
    if (os::OnMainThread()) {
        DeliverWaitingMessages();
        CompleteLaunchOnceMapped();
    }
    if (sdlPump) sdlPump();
}
