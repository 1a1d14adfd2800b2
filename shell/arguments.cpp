#include "shell/arguments.h"

#include <limits.h>
#include <string.h>

#include "os/posix/files.h"

namespace shell {

bool IsDesktopLaunch(int argc, char** argv) {
    return argc >= 2 && argv[1] && strncmp(argv[1], "-psn", 4) == 0;
}

LaunchArguments ArgumentsForLauncher(int argc, char** argv) {
    LaunchArguments handed;
    handed.argv = argv;
    handed.argc = IsDesktopLaunch(argc, argv) ? 1 : argc;
    return handed;
}

std::vector<std::string> DocumentsAtStart(int argc, char** argv) {
    std::vector<std::string> documents;
    if (!IsDesktopLaunch(argc, argv)) return documents;
    // Every run enters the resources folder: a relative path must keep naming
    // what it named where the launch started.
    char here[PATH_MAX];
    bool known = os::WorkingFolder(here, sizeof here);
    std::string prefix = known ? std::string(here) : std::string();
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    for (int k = 2; k < argc; k++) {
        if (argv[k][0] == '/' || !argv[k][0] || !known) documents.push_back(argv[k]);
        else documents.push_back(prefix + argv[k]);
    }
    return documents;
}

}  // namespace shell
