// When the engine crashes: the report goes to the log, then the player gets a box.
#ifndef ONDAVARI_LAUNCHER_CRASH_REPORT_H
#define ONDAVARI_LAUNCHER_CRASH_REPORT_H

// Installs the crash handlers; call once, before SDL starts.
bool InstallCrashReport();

#endif
