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

// The game the uninstall removes, as the run knows it.
struct UninstallTarget {
    const char* name;       // the long name, in every question and notice
    const char* id;         // with build, the exit poll's query
    int build;
    const char* resources;  // the resources folder, whose desktop caches are refreshed
    bool inResources;       // the run entered it: only there is "uninstall.log" the game's own list
};

UninstallOutcome UninstallStage(int argc, char** argv, const UninstallTarget& game);

// Processes uninstall.log in the working folder: 1 when it had a "Self" entry and was removed.
int SelfDestruct();
// Does nothing: the executable goes with the bundle's files.
void DeleteExecutableBF();
