// Where the running executable lies (from /proc/self/exe, never the working directory).
#pragma once

#include <stddef.h>

namespace os {

// The executable's own absolute path; false when unknown or too long for out.
bool ExecutablePath(char* out, size_t size);

// The folder that holds the executable, without a closing "/"; false when unknown.
bool ExecutableDirectory(char* out, size_t size);

}  // namespace os
