// Thin file-system services over the C library; no state, no log, no message.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wyvel.h"

int fsCreateDirectory(const char* path) {
    if (mkdir(path, 0777) == 0) return 1;
    // Whatever already stands there counts: the caller asked only that the name exist.
    return errno == EEXIST;
}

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

int fsIsDirectoryWriteable(const char* dir) {
    if (!dir) return 0;
    char testFile[1024];
    // Checked before any folder is made: a name that cannot be formatted could never be tested.
    int n = snprintf(testFile, sizeof testFile, "%s%c__ONDAVARI_WRITE_TEST__.txt", dir, '/');
    if (n < 0 || static_cast<size_t>(n) >= sizeof testFile) return 0;
    struct stat info;
    // A folder that is there needs no mkdir of each of its components.
    if ((stat(dir, &info) != 0 || !S_ISDIR(info.st_mode)) && !fsCreatePath(dir)) return 0;

    FILE* fp = fopen(testFile, "w");
    if (!fp) return 0;
    fclose(fp);
    remove(testFile);
    return 1;
}

int fsRemoveFile(const char* path) { return unlink(path) == 0; }

int fsRemoveDirectory(const char* path) { return rmdir(path) == 0; }

int fsSetCurrentDir(char* path) { return chdir(path); }

int fsGetCurrentDir(char* buffer, int size) {
    // A negative size would reach getcwd as a huge one, and a null buffer would make
    // getcwd allocate one that nobody frees.
    if (!buffer || size <= 0) return 0;
    return getcwd(buffer, static_cast<size_t>(size)) != nullptr;
}
