// When the engine crashes: the report goes to the log and to a file of its own,
// then the player gets a box.
#ifndef ONDAVARI_LAUNCHER_CRASH_REPORT_H
#define ONDAVARI_LAUNCHER_CRASH_REPORT_H

#include <stddef.h>
#include <time.h>

// Installs the crash handlers; call once, before SDL starts.
bool InstallCrashReport();

// The report files' folder in the user-data folder (one closing "/").
constexpr char kCrashReportsFolder[] = "Crash Reports";
constexpr size_t kCrashReportsKept = 10;

// Creates "<userFolder>Crash Reports/<name> <YYYY-MM-DD-HHMMSS>.txt" (UTC) for
// writing, the folder too when missing; a name already taken gets "-2", "-3"…
// Never follows a link, nor writes where the folder is not a real one. The
// descriptor, or -1; its path in path. Async-signal-safe.
int CreateCrashReportFile(const char* userFolder, const char* name, time_t when, char* path, size_t size);

// Removes report files of that name from the folder but the newest kept ones,
// by modification time; other files stay.
void KeepNewestCrashReports(const char* userFolder, const char* name, size_t kept);

#endif
