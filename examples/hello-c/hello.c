/* Hello Wyvel in C: the smallest engine, written in C11 against the launcher's
 * C names. It counts its launches in a preference, takes its window's size from
 * "-size WIDTHxHEIGHT", and ends when the window is closed or Escape is pressed;
 * without a display (SDL_VIDEODRIVER=dummy) it ends after a second. */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wyvel.h"

static SDL_Surface* s_screen;
static int s_headless;

/* Each buffer holds 256 bytes; the long name names the log's folder. */
void wyvGetAppName(char* shortName, char* longName, char* appId, int* build) {
    snprintf(shortName, 256, "Hello C");
    snprintf(longName, 256, "Hello Wyvel C");
    snprintf(appId, 256, "org.example.HelloWyvelC");
    *build = 1;
}

/* "WIDTHxHEIGHT" into a size; a text that is not one leaves the size as it is. */
static void ReadSize(const char* text, int* width, int* height) {
    wyv_StringList* parts = wyv_StringListNew(text, 'x', 1, 0);
    if (wyv_StringListCount(parts) == 2 && wyv_StringListItemAsInt(parts, 0) > 0 &&
        wyv_StringListItemAsInt(parts, 1) > 0) {
        *width = wyv_StringListItemAsInt(parts, 0);
        *height = wyv_StringListItemAsInt(parts, 1);
    }
    wyv_StringListFree(parts);
}

/* SDL's video is up when this is called; nonzero ends the run at once. */
int wyvCreate(int argc, char** argv) {
    wyv_Logf("[hello-c] Built with kit %d.%d\n", WYVEL_VERSION_MAJOR, WYVEL_VERSION_MINOR);
    wyv_Logf("[hello-c] Saves go to %s\n", g_UserPath);

    /* The preference keeps its text between launches; copy it before the next getter. */
    int launches = atoi(wyv_GetSystemPreference(0, "HelloWyvelC", "Launches", "0")) + 1;
    char count[16];
    snprintf(count, sizeof count, "%d", launches);
    if (!wyv_SetSystemPreference(0, "HelloWyvelC", "Launches", count))
        wyv_Logf("[hello-c] The launch count was not saved\n");
    wyv_Logf("[hello-c] Launch %d\n", launches);

    int width = 320, height = 240;
    for (int i = 1; i + 1 < argc; i++)
        if (strcmp(argv[i], "-size") == 0) ReadSize(argv[i + 1], &width, &height);
    s_screen = SDL_SetVideoMode(width, height, 32, SDL_SWSURFACE);
    if (!s_screen) {
        wyv_Logf("[hello-c] No window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption("Hello Wyvel C", "Hello C");
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    s_headless = strcmp(driver, "dummy") == 0;
    wyv_Logf("[hello-c] Window open %dx%d (driver %s)\n", s_screen->w, s_screen->h, driver);
    return 0;
}

/* The game loop: return when the player quits. */
void wyvRun(void) {
    Uint32 start = SDL_GetTicks();
    unsigned frames = 0;
    for (int done = 0; !done;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) done = 1;
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) done = 1;
        }
        Uint32 t = SDL_GetTicks() - start;
        if (s_headless && t > 1000) done = 1;
        SDL_FillRect(s_screen, NULL, SDL_MapRGB(s_screen->format, 40, (t / 8) % 256, 120));
        SDL_Flip(s_screen);
        frames++;
        SDL_Delay(16);
    }
    wyv_Logf("[hello-c] %u frames drawn\n", frames);
}

/* Nonzero would ask the launcher to run the game again. */
int wyvClose(void) {
    wyv_Logf("[hello-c] Goodbye\n");
    return 0;
}

/* Messages from the launcher: "OpenFile|<path>", or "CommandLine|<arg>|...|" from a later launch. */
void wyvSendIPC(const char* message) {
    wyv_StringList* parts = wyv_StringListNew(message, '|', 0, 0);
    wyv_Logf("[hello-c] Message %s", wyv_StringListItem(parts, 0));
    for (int i = 1; i < wyv_StringListCount(parts); i++)
        if (wyv_StringListItem(parts, i)[0]) wyv_Logf(" \"%s\"", wyv_StringListItem(parts, i));
    wyv_Logf("\n");
    wyv_StringListFree(parts);
}
