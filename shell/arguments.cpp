#include "shell/arguments.h"

#include <string.h>

namespace shell {

int gArgc;
char** gArgv;

bool IsDesktopLaunch(int argc, char** argv) {
    return argc >= 2 && argv[1] && strncmp(argv[1], "-psn", 4) == 0;
}

void RecordArguments(int argc, char** argv) {
    gArgv = argv;
    gArgc = IsDesktopLaunch(argc, argv) ? 1 : argc;
}

std::vector<std::string> DocumentsAtStart(int argc, char** argv) {
    std::vector<std::string> documents;
    if (!IsDesktopLaunch(argc, argv)) return documents;
    for (int k = 2; k < argc; k++) documents.push_back(argv[k]);
    return documents;
}

}  // namespace shell
