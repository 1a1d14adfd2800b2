// Thin file-system services over the OS layer's files; no state, no log, no message.
#include <stdio.h>
#include <string.h>

#include "os/posix/files.h"
#include "services/fs_helpers.h"
#include "wyvel.h"

int fsCreateDirectory(const char* path) { return os::MakeFolder(path) ? 1 : 0; }

int fsCreatePath(const char* path) {
    if (!path) return 0;
    char prefix[1024];
    // The prefix never grows past the path itself, so a path that fits fits every prefix;
    // a longer one is refused before anything is created.
    if (strlen(path) >= sizeof prefix) return 0;

    size_t used = 0;
    const char* p = path;
    if (*p == '/') prefix[used++] = *p++;
    for (;;) {
        if (*p == 0) return 1;
        while (*p && *p != '/') prefix[used++] = *p++;
        prefix[used] = 0;
        if (!fsCreateDirectory(prefix)) return 0;
        if (*p == 0) return 1;
        prefix[used++] = *p++;
    }
}

namespace {

// The write test's file in dir; false when its name does not fit.
bool TestFileName(const char* dir, char* testFile, size_t size) {
    int n = snprintf(testFile, size, "%s%c__ONDAVARI_WRITE_TEST__.txt", dir, '/');
    return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

int EnsureWritableFolder(const char* dir) {
    if (!dir) return 0;
    char testFile[1024];
    // Checked before any folder is made: a name that cannot be formatted could never be tested.
    if (!TestFileName(dir, testFile, sizeof testFile)) return 0;
    // A folder that is there needs no mkdir of each of its components.
    if (!os::IsFolder(dir) && !fsCreatePath(dir)) return 0;

    return os::WriteTestFile(testFile) ? 1 : 0;
}

int WriteTestInFolder(const char* dir) {
    char testFile[1024];
    return dir && TestFileName(dir, testFile, sizeof testFile) && os::WriteTestFile(testFile) ? 1 : 0;
}

int fsIsDirectoryWriteable(const char* dir) { return EnsureWritableFolder(dir); }

int fsRemoveFile(const char* path) { return os::RemoveFile(path) ? 1 : 0; }

int fsRemoveDirectory(const char* path) { return os::RemoveFolder(path) ? 1 : 0; }

int fsSetCurrentDir(char* path) { return os::EnterFolder(path); }

int fsGetCurrentDir(char* buffer, int size) {
    // A negative size would reach the OS as a huge one.
    if (size <= 0) return 0;
    return os::WorkingFolder(buffer, static_cast<size_t>(size)) ? 1 : 0;
}
