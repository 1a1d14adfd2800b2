// Preloaded into the launcher: a write to a file whose path holds
// FULL_DISK_PATHS fails as on a full disk (ENOSPC).
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    const char* part = getenv("FULL_DISK_PATHS");
    if (part && part[0]) {
        char link[64], path[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t len = readlink(link, path, sizeof path - 1);
        if (len > 0) {
            path[len] = 0;
            if (strstr(path, part)) {
                errno = ENOSPC;
                return -1;
            }
        }
    }
    return real(fd, data, size);
}
