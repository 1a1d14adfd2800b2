// The crash report's named frames, from a naming program run in a child process.
#pragma once

#include <stddef.h>

namespace os {

// The lines that close the named frames when the program was stopped.
struct CrashNamesNotes {
    const char* cut;   // it wrote more than kMaxNamesBytes
    const char* late;  // it did not end within its time
};

// After WriteCrashReport: the same frames again under the line heading, each
// with the function's name (local ones too, C++ names demangled) and, where the
// module or its separate debug file has debug information, "at <file>:<line>".
// Made by a child process of its own that ends within seconds (killed then,
// whatever it does with its signals), so that a crash or a hang in reading the
// modules' files leaves the process and the report as they were; what it
// writes, kMaxNamesBytes at most, goes to every one of fds, closed by a note
// line of notes when it was cut or stopped. debugFolder: one more absolute
// folder holding separate debug files under .build-id/ (null: the system's
// places only). False when the named frames were not written whole.
constexpr size_t kMaxNamesBytes = 1024 * 1024;
bool WriteCrashNames(const int* fds, int fdCount, const char* heading, const char* debugFolder,
                     unsigned seconds, const CrashNamesNotes& notes);

}  // namespace os
