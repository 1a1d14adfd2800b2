// The crash reports' own files, in a folder of the user-data folder: each
// report one file, named by the time of its crash.
#pragma once

#include <stddef.h>
#include <time.h>

namespace os {

// Where the reports go: their folder in the user-data folder, and the suffix
// of their file names (the log's).
struct CrashReportFiles {
    const char* folder;
    const char* suffix;
};

// Creates "<userFolder><files.folder>/<name> <YYYY-MM-DD-HHMMSS><files.suffix>" (UTC) for
// writing, the folder too when missing; a name already taken gets "-2", "-3"…
// Never follows a link, nor writes where the folder is not a real one. The
// descriptor, or -1; its path in path. Async-signal-safe.
int CreateCrashReportFile(const char* userFolder, const CrashReportFiles& files, const char* name, time_t when,
                          char* path, size_t size);

// Removes report files of that name from the folder but the newest kept ones,
// by modification time; other files stay.
void KeepNewestCrashReports(const char* userFolder, const CrashReportFiles& files, const char* name, size_t kept);

}  // namespace os
