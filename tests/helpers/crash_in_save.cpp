// Preloaded into the launcher: a save whose new file holds "crash-while-saving"
// crashes at its rename, with the store's lock and its turn held.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

extern "C" int rename(const char* from, const char* to) {
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    char text[65536];
    int fd = open(from, O_RDONLY | O_CLOEXEC);
    ssize_t got = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) close(fd);
    if (got > 0) {
        text[got] = 0;
        if (strstr(text, "crash-while-saving")) {
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
        }
    }
    return real(from, to);
}
