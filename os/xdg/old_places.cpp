#include "os/xdg/old_places.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "os/posix/files.h"
#include "os/xdg/home.h"

namespace os {

namespace {

std::mutex g_lock;
std::vector<std::string> g_notes;
std::set<std::string> g_keptFiles;
std::string g_keptFolder;
std::atomic<bool> g_anyKept{false};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool EndsWith(const std::string& text, size_t at, const char* part) {
    size_t len = strlen(part);
    return text.size() >= at + len && text.compare(text.size() - at - len, len, part) == 0;
}

// A lock or a dead writer's temporary file of the store ("<file>.tmp-XXXXXX"): no data of its own.
bool IsStoreHelperFile(const std::string& name) {
    return EndsWith(name, 0, ".lock") || EndsWith(name, 0, ".tmp") || EndsWith(name, 6, ".tmp-");
}

}  // namespace

bool OldUserFolder(const char* longName, std::string* path) {
    std::string name = longName;
    if (name.empty()) return false;
    for (size_t start = 0; start <= name.size();) {
        size_t end = std::min(name.find('/', start), name.size());
        std::string part = name.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    std::string home;
    if (!HomePath(&home)) return false;
    *path = home + "/Library/Application Support/Ondavari/" + name;
    return true;
}

OldPlace LookAt(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return OldPlace::None;
    return S_ISDIR(info.st_mode) ? OldPlace::Folder : OldPlace::Other;
}

bool NothingAt(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

std::string MoveFailure(const std::string& what, const std::string& from, const std::string& to, int error) {
    return "Could not move " + what + Quoted(from) + " to " + Quoted(to) + " (" + strerror(error) +
           "): it stays in use where it is";
}

int MoveWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a link never replaces either, for a file.
    struct stat info;
    if (lstat(from.c_str(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    if (unlink(from.c_str()) != 0) {
        int error = errno;
        unlink(to.c_str());
        return error;
    }
    return 0;
}

void MovePreferenceFiles() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_keptFiles.clear();
        g_anyKept = false;
    }
    std::string home, folder;
    size_t createFrom = 0;
    if (!HomePath(&home) || !CurrentUserPreferencesFolder(&folder, &createFrom)) return;
    const std::string old = home + "/Library/Preferences/ByHost";
    struct stat info;
    if (lstat(old.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || old == folder) return;
    DIR* dir = opendir(old.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && !IsStoreHelperFile(name)) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    bool moved = false;
    int folderError = -1;  // not yet made
    for (const std::string& name : names) {
        const std::string from = old + "/" + name, to = folder + "/" + name;
        if (lstat(from.c_str(), &info) != 0) continue;
        if (!S_ISREG(info.st_mode)) {
            AddMoveNote("Left " + Quoted(from) + " where it is: not a plain file");
            continue;
        }
        // The new place's own file wins; the old one stays as it is.
        if (lstat(to.c_str(), &info) == 0) continue;
        if (folderError != 0) folderError = MakeFolders(folder, createFrom, kPrivateFolderMode);
        int error = folderError == 0 ? MoveWithoutReplacing(from, to) : folderError;
        // Gone meanwhile: another launch moved it, and it stays in use nowhere here.
        bool gone = error != 0 && NothingAt(from);
        if (error == 0 || gone) {
            moved = true;
            unlink((from + ".lock").c_str());
            if (error == 0) AddMoveNote("Moved the preference file " + Quoted(from) + " to " + Quoted(to));
            continue;
        }
        // Another launch saved a new file meanwhile: it wins, as above.
        if (LookAt(to) != OldPlace::None) continue;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_keptFiles.insert(name);
            g_keptFolder = old;
            g_anyKept = true;
        }
        AddMoveNote(MoveFailure("the preference file ", from, to, error));
    }
    if (moved) RemoveEmptyOldFolders();
}

bool KeptPreferenceFolder(const std::string& name, std::string* folder) {
    if (!g_anyKept) return false;
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_keptFiles.count(name)) return false;
    *folder = g_keptFolder;
    return true;
}

void RemoveEmptyOldFolders() {
    std::string home;
    if (!HomePath(&home)) return;
    // Deepest first; rmdir leaves every folder that still holds anything.
    for (const char* below : {"/Library/Application Support/Ondavari", "/Library/Application Support",
                              "/Library/Preferences/ByHost", "/Library/Preferences", "/Library"})
        rmdir((home + below).c_str());
}

void AddMoveNote(const std::string& note) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (std::find(g_notes.begin(), g_notes.end(), note) == g_notes.end()) g_notes.push_back(note);
}

std::vector<std::string> TakeMoveNotes() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<std::string> notes;
    notes.swap(g_notes);
    return notes;
}

}  // namespace os
