#include "os/linux/exe_location.h"

#include <string.h>
#include <unistd.h>

namespace os {

bool ExecutablePath(char* out, size_t size) {
    if (size == 0) return false;
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0 || static_cast<size_t>(n) >= size - 1) return false;
    out[n] = 0;
    return out[0] == '/';
}

bool ExecutableDirectory(char* out, size_t size) {
    if (!ExecutablePath(out, size)) return false;
    char* slash = strrchr(out, '/');
    *(slash == out ? slash + 1 : slash) = 0;
    return true;
}

}  // namespace os
