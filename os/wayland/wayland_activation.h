// Bringing the game's window forward on Wayland, where SDL 2 (under an SDL 1.2
// built over it) holds the window and its connection to the compositor.
#pragma once

#include <string>

namespace os {

// Asks the compositor, through xdg_activation_v1, to activate SDL 2's shown
// window with a token the desktop gave a later launch. Does nothing where no
// SDL 2 is loaded, its window is not on Wayland, the compositor lacks the
// protocol, or the token cannot be one. The compositor decides whether the
// window takes the focus. Main thread only, where SDL 2 reads its events.
void ActivateWaylandWindow(const std::string& token);

// Whether a text may go to the compositor as a token: 1 to 1024 bytes
// (a request must fit the protocol's 4096-byte message), no control characters.
bool UsableActivationToken(const std::string& token);

}  // namespace os
