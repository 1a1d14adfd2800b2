/*
 * Works out the install prefix from a bundle's resources path, purely by matching the text from
 * its end backwards, then runs one tool for each of three cache folders under that prefix. A path
 * of another shape ends the work before any tool runs. Each cache is checked on its own, so a
 * missing one does not stop the next.
 */
#include "os/desktop_caches.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/child_process.h"

namespace os {

namespace {

bool EndsWith(const char* text, size_t len, const char* end) {
    size_t n = strlen(end);
    // The length test comes first, so the compared range never starts before text.
    return len >= n && memcmp(text + len - n, end, n) == 0;
}

// <prefix> of <prefix>/lib/ondavari/<Name>.app/Contents/Resources; "" is the root.
bool InstalledPrefix(const char* resources, char* prefix, size_t size) {
    if (!resources || resources[0] != '/') return false;
    size_t len = strlen(resources);
    while (len > 1 && resources[len - 1] == '/') len--;
    if (!EndsWith(resources, len, "/Contents/Resources")) return false;
    // With "/usr/lib/ondavari/Foo.app/Contents/Resources", len drops to 25 here, name stops at 18,
    // and cutting the slash and "/lib/ondavari" leaves 4: "/usr".
    len -= strlen("/Contents/Resources");
    size_t name = len;
    while (name > 0 && resources[name - 1] != '/') name--;
    if (len - name <= strlen(".app") || !EndsWith(resources, len, ".app") || name == 0) return false;
    len = name - 1;
    if (!EndsWith(resources, len, "/lib/ondavari")) return false;
    len -= strlen("/lib/ondavari");
    // len may be 0 here; the empty prefix then yields paths such as "/share/mime".
    int n = snprintf(prefix, size, "%.*s", static_cast<int>(len), resources);
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool IsFile(const char* folder, const char* name) {
    char path[PATH_MAX];
    struct stat st;
    int n = snprintf(path, sizeof path, "%s/%s", folder, name);
    return n > 0 && static_cast<size_t>(n) < sizeof path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Only a cache that is there is rebuilt: where the install made none, none is made now.
bool CacheFolder(const char* prefix, const char* folder, const char* cache, char* out, size_t size) {
    // On success out is left holding the folder's path, which the caller hands to the tool.
    int n = snprintf(out, size, "%s/%s", prefix, folder);
    struct stat st;
    return n > 0 && static_cast<size_t>(n) < size && stat(out, &st) == 0 && S_ISDIR(st.st_mode) &&
           IsFile(out, cache);
}

}  // namespace

void RefreshDesktopCaches(const char* resources) {
    char prefix[PATH_MAX];
    if (!InstalledPrefix(resources, prefix, sizeof prefix)) return;
    char folder[PATH_MAX];
    if (CacheFolder(prefix, "share/applications", "mimeinfo.cache", folder, sizeof folder)) {
        const char* argv[] = {"update-desktop-database", "-q", folder, nullptr};
        RunQuietlyAndWait(argv);
    }
    if (CacheFolder(prefix, "share/mime", "mime.cache", folder, sizeof folder)) {
        // The tool refuses a database without its packages folder, which the
        // uninstall removed when the game's package was the last one.
        char packages[PATH_MAX];
        int n = snprintf(packages, sizeof packages, "%s/packages", folder);
        // True only when this call created the folder: one already there fails with EEXIST, so the
        // rmdir below leaves it alone.
        bool made = n > 0 && static_cast<size_t>(n) < sizeof packages && mkdir(packages, 0755) == 0;
        const char* argv[] = {"update-mime-database", folder, nullptr};
        RunQuietlyAndWait(argv);
        if (made) rmdir(packages);
    }
    if (CacheFolder(prefix, "share/icons/hicolor", "icon-theme.cache", folder, sizeof folder)) {
        const char* argv[] = {"gtk-update-icon-cache", "-q", "-t", "-f", folder, nullptr};
        RunQuietlyAndWait(argv);
    }
}

}  // namespace os
