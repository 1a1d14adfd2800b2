// The uninstaller: on "-Uninstall", removes what uninstall.log in the working
// folder (the resources folder) lists, then offers the exit poll.
#pragma once

// The option that asks for the uninstall (a running game's launch answers it too).
constexpr char kUninstallOption[] = "-Uninstall";

enum class UninstallOutcome {
    NotAsked,  // no "-Uninstall": the run goes on
    Declined,  // the question was answered no (or could not be shown): nothing removed
    Done,      // confirmed: the log is closed, the listed files removed, the poll offered
};

// inResources: the run entered the resources folder, the only place where an
// "uninstall.log" is the game's own list.
UninstallOutcome UninstallStage(int argc, char** argv, bool inResources);

// Processes uninstall.log in the working folder: 1 when it had a "Self" entry and was removed.
int SelfDestruct();
// Does nothing: the executable goes with the bundle's files.
void DeleteExecutableBF();
