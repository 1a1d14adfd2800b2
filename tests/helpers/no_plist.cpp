// Preloaded into the launcher: libplist cannot be loaded, as on a system without it
// (every other library loads as usual).
#include <dlfcn.h>
#include <string.h>

#include <string>

extern "C" void* dlopen(const char* file, int mode) {
    static auto real = reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
    const char* slash = file ? strrchr(file, '/') : nullptr;
    const char* base = slash ? slash + 1 : file;
    if (base && strncmp(base, "libplist", 8) == 0) return real((std::string(base) + ".absent").c_str(), mode);
    return real(file, mode);
}
