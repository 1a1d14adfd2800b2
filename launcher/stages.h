// The stages of a run that belong to the user-data folder, the single-instance
// lock and the uninstaller; the run calls each at its fixed place.
#ifndef ONDAVARI_LAUNCHER_STAGES_H
#define ONDAVARI_LAUNCHER_STAGES_H

// Finds the user-data folder, or ends the process when there is none.
void UserDataFolderStage();
// Nonzero when another instance holds the lock and the run must end; the
// run's arguments then make the forwarding message in g_AppCommandLine.
int SingleInstanceStage(int argc, char** argv);
// Nonzero when the arguments asked for an uninstall, which then ends the run.
int UninstallStage(int argc, char** argv);
// Removes this process's lock entry when it holds the lock.
void LockReleaseStage();
// Whether this run's SetPath entered the resources folder: relative files of
// the bundle (the uninstall list) are only there when it did.
bool ResourcesFolderEntered();

#endif
