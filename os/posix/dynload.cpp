#include "os/posix/dynload.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace os {

void* LoadLibrary(const char* path) {
    if (!strchr(path, '/')) {
        // The Linux loader never searches the working directory by itself.
        char local[PATH_MAX];
        int n = snprintf(local, sizeof local, "./%s", path);
        if (n > 0 && static_cast<size_t>(n) < sizeof local) {
            void* handle = dlopen(local, RTLD_LAZY);
            // One there that fails to load keeps its own error; only a missing one is searched for.
            if (handle || access(local, F_OK) == 0) return handle;
        }
    }
    return dlopen(path, RTLD_LAZY);
}

int FreeLibrary(void* handle) { return dlclose(handle); }

void* LibrarySymbol(void* handle, const char* name) { return dlsym(handle, name); }

const char* LibraryError() { return dlerror(); }

void* NextDefinition(const char* name) { return dlsym(RTLD_NEXT, name); }

}  // namespace os
