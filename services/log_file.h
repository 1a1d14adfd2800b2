// Where the log is, for the crash report; both calls are async-signal-safe.
#pragma once

#include <stddef.h>

// The suffix of the log's file name, which a crash report's name drops.
constexpr char kLogSuffix[] = ".txt";
constexpr size_t kLogSuffixLength = sizeof kLogSuffix - 1;

// The open log's file descriptor, or -1 while the log is closed.
int LogFileDescriptor();
// The log's file name: the open one's, else the one a write would open now.
// False when it does not fit in size bytes.
bool LogFileName(char* name, size_t size);
