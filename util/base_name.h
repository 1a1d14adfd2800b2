// The last component of a slash-separated path.
#ifndef ONDAVARI_UTIL_BASE_NAME_H
#define ONDAVARI_UTIL_BASE_NAME_H

#include <string.h>

// What follows the last "/" (all of path without one); async-signal-safe.
inline const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

#endif
