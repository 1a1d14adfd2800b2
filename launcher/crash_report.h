// When the engine crashes: the report goes to the log and to a file of its own,
// then the player gets a box.
#ifndef ONDAVARI_LAUNCHER_CRASH_REPORT_H
#define ONDAVARI_LAUNCHER_CRASH_REPORT_H

// Installs the crash handlers; call once, before SDL starts.
bool InstallCrashReport();

#endif
