// The program's entry point: hands the command line to the launcher.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wyvel.h"

namespace {

int gArgc;
char** gArgv;

// A desktop open-document request: the engine receives "OpenFile|" and the path.
void OpenFile(const char* path) {
    char message[256];
    snprintf(message, sizeof message, "OpenFile|%s", path);
    SendIPC(message);
}

}  // namespace

int main(int argc, char** argv) {
    gArgv = argv;
    gArgc = argc;
    // A desktop launch ("-psn" first) gives the launcher the program path
    // alone; the arguments after it are the documents to open.
    if (argc >= 2 && strncmp(argv[1], "-psn", 4) == 0) {
        gArgc = 1;
        for (int k = 2; k < argc; k++) OpenFile(argv[k]);
    }
    exit(SDL_main(gArgc, gArgv));
}
