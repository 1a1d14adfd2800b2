#include "shell/delegate.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/launcher_steps.h"
#include "shell/arguments.h"
#include "util/message_verbs.h"

namespace shell {

bool ComposeOpenFileMessage(const char* path, char (&message)[kOpenFileMessageSize]) {
    int n = snprintf(message, sizeof message, "%s%s", kOpenFileVerb, path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof message) {
        message[0] = 0;
        return false;
    }
    return true;
}

void SDLMain::ApplicationDidFinishLaunching() {
    // A desktop launch counts the program path alone; C code relies on the
    // vector ending at its count, so SDL_main gets one that does.
    char** argv = arguments_.argv;
    char* pathAlone[2] = {argv ? argv[0] : nullptr, nullptr};
    char** args = argv && argv[arguments_.argc] ? pathAlone : argv;
    exit(SDL_main(arguments_.argc, args));
}

bool SDLMain::ApplicationOpenFile(const char* path) {
    char message[kOpenFileMessageSize];
    if (ComposeOpenFileMessage(path, message)) SendIPC(message);
    // The desktop is told the document was opened whatever became of it.
    return true;
}

}  // namespace shell
