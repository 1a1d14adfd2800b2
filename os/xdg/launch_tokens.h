// What the desktop gave this launch for bringing a window forward past its
// focus-stealing prevention: a startup id (X11) or an activation token (Wayland).
#pragma once

#include <string>

namespace os {

struct LaunchTokens {
    std::string startupId;        // DESKTOP_STARTUP_ID
    std::string activationToken;  // XDG_ACTIVATION_TOKEN
};

// Read once, at the first call, and kept. DESKTOP_STARTUP_ID leaves the
// environment then: this process completes that launch itself, and a program
// it starts must not claim it. XDG_ACTIVATION_TOKEN stays for SDL to use.
const LaunchTokens& TheLaunchTokens();

}  // namespace os
