// The command line as the shell hands it on.
#pragma once

#include <string>
#include <vector>

namespace shell {

// Set once by RecordArguments before anything else runs, read afterwards.
extern int gArgc;     // handed to SDL_main: 1 for a desktop launch, else argc
extern char** gArgv;  // the process's arguments, unchanged

// A desktop launch: argv[1] begins with "-psn", the process-serial-number
// argument the desktop puts there.
bool IsDesktopLaunch(int argc, char** argv);

void RecordArguments(int argc, char** argv);

// The documents the desktop gave at start: on a desktop launch the arguments
// after the "-psn" one, in order, each relative one made absolute against the
// working directory of the call; none otherwise.
std::vector<std::string> DocumentsAtStart(int argc, char** argv);

}  // namespace shell
