// The game's window at the player's desktop: its class and icon, its launch's
// startup feedback, and bringing it forward when a later launch hands over.
#pragma once

#include <string>
#include <vector>

// Before SDL_Init: the window's class (and Wayland application id) is the
// bundle's CFBundleIdentifier, the desktop entry's id.
void PrepareWindowIdentity();

// After SDL_Init, before the engine's first SDL_SetVideoMode: the icon the
// bundle's Info.plist names (CFBundleIconFile, a BMP in its resources). An
// engine that sets its own icon later wins.
void SetBundleIcon();
// Before SDL stops: gives the icon's surface up.
void ReleaseBundleIcon();

// On the main thread, as the engine reads its events: hands the requests of
// later launches to SendIPC, then brings the window forward with the newest
// launch's token and completes each launch's startup id; the tokens themselves
// never reach the engine.
void HandOverRequests(const std::vector<std::string>& messages);

// On the main thread, as the engine reads its events: once the window exists,
// tells the desktop this launch is complete (its startup id), once a process.
void CompleteLaunchOnceMapped();
