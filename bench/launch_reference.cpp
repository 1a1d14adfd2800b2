// The least a launcher must do: load the engine, bind its five entry points,
// start SDL's video and stop it again. The launch figures are measured against it.
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>

#include "wyvel.h"

// What an engine resolves in its host when it is loaded; never used here.
int32_t g_nBuild;
char g_UserPath[256];
char g_AppCommandLine[4096];
extern "C" void SendIPC(const char*) {}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s ENGINE\n", argc > 0 ? argv[0] : "launch_reference");
        return 2;
    }
    void* engine = dlopen(argv[1], RTLD_LAZY);
    if (!engine) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    static const char* const kEntryPoints[] = {"wyvGetAppName", "wyvCreate", "wyvRun", "wyvClose",
                                               "wyvSendIPC"};
    for (const char* name : kEntryPoints) {
        if (!dlsym(engine, name)) {
            fprintf(stderr, "missing %s\n", name);
            return 1;
        }
    }
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    SDL_Quit();
    return 0;
}
