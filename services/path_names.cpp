// The file-name part and the extension of a path.
#include "wyvel.h"

const char* GetFileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == ':' || *p == '\\') name = p + 1;
    }
    return name;
}

const char* GetFileExt(const char* path) {
    const char* ext = nullptr;
    const char* p = path;
    for (; *p; ++p) {
        if (*p == '.') ext = p + 1;
        else if (*p == '\\') ext = nullptr;
    }
    return ext ? ext : p;
}
