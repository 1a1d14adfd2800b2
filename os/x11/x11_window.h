// Requests to the X11 window manager and the desktop about one of our windows.
// The display and window come from SDL (SDL_GetWMInfo); the caller holds SDL's
// display lock around each call.
#pragma once

#include <string>

namespace os {

// The time of a startup id that ends in "_TIME<number>"; 0 (CurrentTime) when none.
unsigned long StartupIdTime(const std::string& startupId);

// Asks the window manager to bring the top-level window forward: restored when
// minimized, raised and focused, as a request of an application (source 1) at
// that time (0: CurrentTime). display is an X11 Display*.
void ActivateX11Window(void* display, unsigned long window, unsigned long time);

// Names the launch on the window (_NET_STARTUP_ID), so the window manager
// applies its time, and tells the desktop that launch is complete ("remove").
void CompleteX11Startup(void* display, unsigned long window, const std::string& startupId);

}  // namespace os
