/*
 * Copies two environment values into one process-wide record on first use.
 */
#include "os/xdg/launch_tokens.h"

#include <stdlib.h>

namespace os {

const LaunchTokens& TheLaunchTokens() {
    // Never deleted, so the reference stays valid even in destructors at exit.
    static const LaunchTokens* tokens = [] {
        LaunchTokens* t = new LaunchTokens;
        if (const char* id = getenv("DESKTOP_STARTUP_ID")) t->startupId = id;
        if (const char* token = getenv("XDG_ACTIVATION_TOKEN")) t->activationToken = token;
        unsetenv("DESKTOP_STARTUP_ID");
        return t;
    }();
    return *tokens;
}

}  // namespace os
