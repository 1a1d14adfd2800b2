#include "os/xdg/desktop_caches.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/posix/child_process.h"

namespace os {

namespace {

bool IsFile(const char* folder, const char* name) {
    char path[PATH_MAX];
    struct stat st;
    int n = snprintf(path, sizeof path, "%s/%s", folder, name);
    return n > 0 && static_cast<size_t>(n) < sizeof path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The one rule the install follows too (packaging/install_game.cmake): each cache
// rebuilt by its tool with the same flags where it is there (the game's files,
// which would make one, are gone now).
bool CacheFolder(const char* data, const char* folder, const char* cache, char* out, size_t size) {
    int n = snprintf(out, size, "%s/%s", data, folder);
    struct stat st;
    return n > 0 && static_cast<size_t>(n) < size && stat(out, &st) == 0 && S_ISDIR(st.st_mode) &&
           IsFile(out, cache);
}

// What each tool writes into its folder, by name.
const char* const kDesktopOutput[] = {"mimeinfo.cache", nullptr};
const char* const kMimeOutput[] = {"mime.cache", "globs",  "globs2",        "magic",   "aliases",
                                   "subclasses", "types",  "icons",         "generic-icons",
                                   "treemagic",  "XMLnamespaces", "version", nullptr};
const char* const kIconOutput[] = {"icon-theme.cache", nullptr};

bool IsOutput(const char* name, const char* const* output) {
    for (; *output; output++)
        if (strcmp(name, *output) == 0) return true;
    return false;
}

bool IsEmptyFolder(const char* path) {
    DIR* dir = opendir(path);
    if (!dir) return false;
    bool empty = true;
    while (dirent* d = readdir(dir))
        if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0) empty = false;
    closedir(dir);
    return empty;
}

// The one of folders that is folder itself (by its inode: the texts may differ), or null.
const std::string* OneOf(const char* folder, const std::vector<std::string>& folders) {
    struct stat st, other;
    if (stat(folder, &st) != 0) return nullptr;
    for (const std::string& f : folders)
        if (stat(f.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino) return &f;
    return nullptr;
}

// In a folder the install made: the tool's files and the folders it left empty
// go when they are all the folder holds; anything else keeps them all.
void DropToolOutput(const char* data, const char* name, const char* const* output,
                    const std::vector<std::string>& madeFolders, std::vector<std::string>* emptied) {
    char folder[PATH_MAX];
    int n = snprintf(folder, sizeof folder, "%s/%s", data, name);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof folder) return;
    const std::string* made = OneOf(folder, madeFolders);
    if (!made) return;
    DIR* dir = opendir(folder);
    if (!dir) return;
    std::vector<std::string> files, folders;
    bool onlyOutput = true;
    while (dirent* d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        std::string path = std::string(folder) + "/" + d->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            onlyOutput = false;
        } else if (S_ISREG(st.st_mode) && IsOutput(d->d_name, output)) {
            files.push_back(path);
        } else if (S_ISDIR(st.st_mode) && IsEmptyFolder(path.c_str())) {
            folders.push_back(path);
        } else {
            onlyOutput = false;
        }
    }
    closedir(dir);
    if (!onlyOutput) return;
    for (const std::string& file : files) unlink(file.c_str());
    for (const std::string& empty : folders) rmdir(empty.c_str());
    emptied->push_back(*made);
}

}  // namespace

std::vector<std::string> RefreshDesktopCaches(const std::string& dataFolder,
                                              const std::vector<std::string>& madeFolders) {
    std::vector<std::string> emptied;
    const char* data = dataFolder.c_str();
    char folder[PATH_MAX];
    if (CacheFolder(data, "applications", "mimeinfo.cache", folder, sizeof folder)) {
        const char* argv[] = {"update-desktop-database", "-q", folder, nullptr};
        RunQuietlyAndWait(argv);
    }
    DropToolOutput(data, "applications", kDesktopOutput, madeFolders, &emptied);
    if (CacheFolder(data, "mime", "mime.cache", folder, sizeof folder)) {
        // The tool refuses a database without its packages folder, which the
        // uninstall removed when the game's package was the last one.
        char packages[PATH_MAX];
        int n = snprintf(packages, sizeof packages, "%s/packages", folder);
        bool made = n > 0 && static_cast<size_t>(n) < sizeof packages && mkdir(packages, 0755) == 0;
        const char* argv[] = {"update-mime-database", folder, nullptr};
        RunQuietlyAndWait(argv);
        if (made) rmdir(packages);
    }
    DropToolOutput(data, "mime", kMimeOutput, madeFolders, &emptied);
    if (CacheFolder(data, "icons/hicolor", "icon-theme.cache", folder, sizeof folder)) {
        const char* argv[] = {"gtk-update-icon-cache", "-q", "-t", "-f", folder, nullptr};
        RunQuietlyAndWait(argv);
    }
    DropToolOutput(data, "icons/hicolor", kIconOutput, madeFolders, &emptied);
    return emptied;
}

}  // namespace os
