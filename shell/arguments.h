// The command line as the shell hands it on.
#pragma once

#include <string>
#include <vector>

namespace shell {

// What the launcher is handed.
struct LaunchArguments {
    int argc = 0;            // 1 for a desktop launch, else argc
    char** argv = nullptr;   // the process's arguments, unchanged
};

// A desktop launch: argv[1] begins with "-psn", the process-serial-number
// argument the desktop puts there.
bool IsDesktopLaunch(int argc, char** argv);

LaunchArguments ArgumentsForLauncher(int argc, char** argv);

// The documents the desktop gave at start: on a desktop launch the arguments
// after the "-psn" one, in order, each relative one made absolute against the
// working directory of the call; none otherwise.
std::vector<std::string> DocumentsAtStart(int argc, char** argv);

}  // namespace shell
