// The application object's delegate: hands control to the launcher when
// launching has finished, and documents to the engine as messages.
#pragma once

#include <stddef.h>

#include "shell/application.h"
#include "shell/arguments.h"

namespace shell {

// "OpenFile|" and the path's bytes. A message holds at most 255 characters,
// which leaves the path 246; a longer path would be cut into the name of some
// other file, so it gives no message: false, and message left empty.
constexpr size_t kOpenFileMessageSize = 256;
bool ComposeOpenFileMessage(const char* path, char (&message)[kOpenFileMessageSize]);

class SDLMain final : public ApplicationDelegate {
public:
    explicit SDLMain(LaunchArguments arguments = {}) : arguments_(arguments) {}
    // Runs the whole launcher, SDL_main with the arguments, and ends the
    // process with its result; never returns.
    void ApplicationDidFinishLaunching() override;
    // Sends the document's message through SendIPC, which delivers it or holds
    // it until the engine's game tree exists. Always reports success.
    bool ApplicationOpenFile(const char* path) override;

private:
    LaunchArguments arguments_;
};

}  // namespace shell
