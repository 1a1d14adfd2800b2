// The last component of a slash-separated path.
#pragma once

#include <string.h>

// What follows the last "/" (all of path without one); async-signal-safe.
inline const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}
