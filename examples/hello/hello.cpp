// Hello Wyvel: the smallest engine worth running. It opens a window whose
// colour changes with time and ends when the window is closed or Escape is
// pressed; without a display (SDL_VIDEODRIVER=dummy) it ends after a second.
#include <SDL.h>
#include <stdio.h>
#include <string.h>

#include "wyvel.h"

namespace {

SDL_Surface* g_screen = nullptr;
bool g_headless = false;

}  // namespace

extern "C" {

// Each buffer holds 256 bytes; the long name names the log's folder.
void wyvGetAppName(char* shortName, char* longName, char* appId, int* build) {
    snprintf(shortName, 256, "Hello");
    snprintf(longName, 256, "Hello Wyvel");
    snprintf(appId, 256, "org.example.HelloWyvel");
    *build = 1;
}

// SDL's video is up when this is called; nonzero ends the run at once.
int wyvCreate(int argc, char**) {
    g_screen = SDL_SetVideoMode(320, 240, 32, SDL_SWSURFACE);
    if (!g_screen) {
        Logf("[hello] No window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption("Hello Wyvel", "Hello");
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    g_headless = strcmp(driver, "dummy") == 0;
    Logf("[hello] Window open (driver %s, %d arguments)\n", driver, argc);
    return 0;
}

// The game loop: return when the player quits.
void wyvRun() {
    Uint32 start = SDL_GetTicks();
    unsigned frames = 0;
    for (bool done = false; !done;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) done = true;
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) done = true;
        }
        Uint32 t = SDL_GetTicks() - start;
        if (g_headless && t > 1000) done = true;
        SDL_FillRect(g_screen, nullptr, SDL_MapRGB(g_screen->format, 40, (t / 8) % 256, 120));
        SDL_Flip(g_screen);
        frames++;
        SDL_Delay(16);
    }
    Logf("[hello] %u frames drawn\n", frames);
}

// Nonzero would ask the launcher to run the game again.
int wyvClose() {
    Logf("[hello] Goodbye\n");
    return 0;
}

// Messages from the launcher, such as "OpenFile|<path>".
void wyvSendIPC(const char* message) { Logf("[hello] Message: %s\n", message); }
}
