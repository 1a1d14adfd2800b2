#include "os/prefs_store.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <plist/plist.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "os/environment.h"
#include "os/home.h"
#include "os/host_id.h"
#include "os/plist_values.h"
#include "os/write_all.h"

namespace os {

namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Plist = std::unique_ptr<void, PlistFree>;

struct Folder {
    std::string path;   // no closing "/"
    size_t createFrom;  // components after this many characters may be created
    mode_t mode;
};

bool ScopeFolder(PrefsScope scope, Folder* folder) {
    if (scope == PrefsScope::AnyUser) {
        const char* base = GetEnvironment("ONDAVARI_ANY_USER_PREFERENCES");
        folder->path = base && base[0] ? base : "/var/lib/ondavari/Preferences";
        folder->path += "/ByHost";
        folder->createFrom = 0;
        folder->mode = 0755;
        return true;
    }
    char home[PATH_MAX];
    if (!HomeFolder(home, sizeof home)) return false;
    folder->path = home;
    while (!folder->path.empty() && folder->path.back() == '/') folder->path.pop_back();
    // The home folder itself is never made here.
    folder->createFrom = folder->path.size();
    folder->path += "/Library/Preferences/ByHost";
    folder->mode = 0700;
    return true;
}

// The domain and the host become one file name; they must not lead out of the folder.
bool FileIn(const Folder& folder, const char* domain, std::string* path) {
    const char* host = HostId();
    if (!host[0] || strchr(host, '/')) return false;
    if (strchr(domain, '/') || !strcmp(domain, ".") || !strcmp(domain, "..")) return false;
    *path = folder.path + "/" + domain + "." + host + ".plist";
    return true;
}

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadWhole(const std::string& path, std::string* bytes) {
    bytes->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    char buffer[16384];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return ReadResult::Failed;
        }
        if (got == 0) break;
        bytes->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return ReadResult::Ok;
}

// The reader: the root dictionary of a domain file, or null when it has none.
Plist ParseRoot(const char* bytes, size_t size) {
    if (size == 0) return Plist(plist_new_dict());
    if (size > UINT32_MAX) return nullptr;
    plist_t root = nullptr;
    // libplist reports a failed parse only by leaving the root null.
    plist_from_xml(bytes, static_cast<uint32_t>(size), &root);
    Plist owned(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return nullptr;
    return owned;
}

bool MakeFolders(const Folder& folder) {
    const std::string& path = folder.path;
    for (size_t end = folder.createFrom + 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        std::string part = path.substr(0, end);
        if (part.empty() || part.back() == '/') continue;
        if (mkdir(part.c_str(), folder.mode) != 0 && errno != EEXIST) return false;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An exclusive flock held for as long as this object lives.
class FileLock {
public:
    explicit FileLock(const std::string& path, mode_t mode) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
        if (fd_ < 0) return;
        int rc;
        do rc = flock(fd_, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// Keeps the bytes of a file that could not be parsed under a name of its own;
// an earlier .corrupt is never overwritten.
bool SetAside(const std::string& path) {
    for (int n = 0; n < 100; ++n) {
        std::string aside = path + ".corrupt";
        if (n > 0) aside += "." + std::to_string(n);
        if (link(path.c_str(), aside.c_str()) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // EINVAL: this file system cannot sync a folder, so there is nothing more to wait for.
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

// Writes the domain to a temporary file and renames it over the old one, so
// that a reader or a crash sees either the old file or the new one, whole.
bool Save(plist_t root, const Folder& folder, const std::string& path, bool keepOld) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (!xml) return false;
    // Readable by every user in the any-user scope, by its owner alone otherwise.
    mode_t mode = folder.mode & 0644;
    // The lock is held, so a temporary file found here is a dead writer's.
    std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool ok = fd >= 0 && WriteAll(fd, xml, length) && fsync(fd) == 0;
    plist_to_xml_free(xml);
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (ok && keepOld) ok = SetAside(path);
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (fd >= 0) unlink(temp.c_str());
        return false;
    }
    return SyncFolder(folder.path);
}

}  // namespace

bool PreferencesFile(PrefsScope scope, const char* domain, std::string* path) {
    Folder folder;
    return ScopeFolder(scope, &folder) && FileIn(folder, domain, path);
}

bool ReadPreference(PrefsScope scope, const char* domain, const char* key, std::string* value) {
    std::string path, bytes;
    if (!PreferencesFile(scope, domain, &path)) return false;
    if (ReadWhole(path, &bytes) != ReadResult::Ok) return false;
    Plist root = ParseRoot(bytes.data(), bytes.size());
    return root && PlistStringValue(plist_dict_get_item(root.get(), key), value);
}

bool WritePreference(PrefsScope scope, const char* domain, const char* key, const char* value) {
    Folder folder;
    std::string path;
    if (!ScopeFolder(scope, &folder) || !FileIn(folder, domain, &path)) return false;

    struct stat info;
    bool removal = value == nullptr;
    // Nothing stored, nothing to remove: leave no folder, file or lock behind.
    if (removal && stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return true;
    if (!removal && !MakeFolders(folder)) return false;

    FileLock lock(path + ".lock", folder.mode & 0644);
    if (!lock.held()) return false;
    std::string bytes;
    // A file that exists but cannot be read is not ours to replace.
    if (ReadWhole(path, &bytes) == ReadResult::Failed) return false;
    Plist root = ParseRoot(bytes.data(), bytes.size());
    bool unparsable = !root;
    if (unparsable) root.reset(plist_new_dict());

    if (removal) {
        // plist_dict_remove_item asserts on a key that is not there.
        if (!plist_dict_get_item(root.get(), key)) return true;
        plist_dict_remove_item(root.get(), key);
    } else {
        plist_dict_set_item(root.get(), key, plist_new_string(value));
    }
    return Save(root.get(), folder, path, unparsable);
}

bool ParsePreferences(const char* bytes, size_t size, PrefsView* view) {
    view->clear();
    Plist root = ParseRoot(bytes, size);
    if (!root) return false;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root.get(), &it);
    for (;;) {
        char* key = nullptr;
        plist_t node = nullptr;
        plist_dict_next_item(root.get(), it, &key, &node);
        if (!node) break;
        std::string text;
        std::optional<std::string>& entry = (*view)[key ? key : ""];
        if (PlistStringValue(node, &text)) entry = text;
        else entry.reset();
        free(key);
    }
    free(it);
    return true;
}

}  // namespace os
