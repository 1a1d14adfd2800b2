// When the engine crashes: the report goes to the log and to a file of its own,
// then the player gets a box.
#pragma once

#include <stddef.h>

#include "os/crash/crash_report_files.h"
#include "services/log_file.h"

// The report files' folder in the user-data folder, and how many of one name stay.
constexpr char kCrashReportsFolder[] = "Crash Reports";
constexpr size_t kCrashReportsKept = 10;
// The reports' folder, and their names' suffix, the log's.
constexpr os::CrashReportFiles kCrashReportFiles = {kCrashReportsFolder, kLogSuffix};

// Installs the crash handlers; call once, before SDL starts.
bool InstallCrashReport();
