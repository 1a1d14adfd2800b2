#include "os/store/prefs_store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include "os/plist/plist_compat.h"
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "os/posix/file_lock.h"
#include "os/posix/files.h"
#include "os/posix/folder_entries.h"
#include "os/linux/host_id.h"
#include "os/xdg/old_places.h"
#include "os/plist/plist_values.h"
#include "os/posix/late_close.h"
#include "os/posix/write_all.h"

namespace os {

namespace {

using Plist = PlistOwner;

struct Folder {
    std::string path;   // no closing "/"
    size_t createFrom;  // components after this many characters may be created
    mode_t mode;
};

std::atomic<PrefsFolderOf> g_folderOf{nullptr};

bool ScopeFolder(PrefsScope scope, Folder* folder) {
    PrefsFolderOf folderOf = g_folderOf;
    if (!folderOf || !folderOf(scope, &folder->path, &folder->createFrom)) return false;
    // Readable by every user in the any-user scope, by its owner alone otherwise.
    folder->mode = scope == PrefsScope::AnyUser ? 0755 : kPrivateFolderMode;
    return true;
}

// 0 or the errno.
int MakeFolder(const Folder& folder) { return MakeFolders(folder.path, folder.createFrom, folder.mode); }

// The store's helper files beside a domain file "<file>": its lock, its
// temporary file and the temporaries under unique names of earlier versions.
const char kLockSuffix[] = ".lock";
const char kTempSuffix[] = ".tmp";
const char kUniqueTempSuffix[] = ".tmp-XXXXXX";

// What follows "<file>" in the name of one of its temporary files.
bool IsTemporaryTail(std::string_view tail) {
    const size_t temp = sizeof kTempSuffix - 1, unique = sizeof kUniqueTempSuffix - 1;
    return tail.compare(0, temp, kTempSuffix) == 0 &&
           (tail.size() == temp || (tail.size() == unique && tail[temp] == kUniqueTempSuffix[temp]));
}

// A helper file of some domain file, which holds no data of its own.
bool IsHelperFile(std::string_view name) {
    const size_t lock = sizeof kLockSuffix - 1, temp = sizeof kTempSuffix - 1, unique = sizeof kUniqueTempSuffix - 1;
    return (name.size() >= lock && name.compare(name.size() - lock, lock, kLockSuffix) == 0) ||
           (name.size() >= temp && IsTemporaryTail(name.substr(name.size() - temp))) ||
           (name.size() >= unique && IsTemporaryTail(name.substr(name.size() - unique)));
}

// The current user's domain files that could not be moved from an earlier
// build's folder, which stay in use there.
struct KeptFiles {
    std::mutex lock;
    std::set<std::string> names;
    std::string folder;
    std::atomic<bool> any{false};
};
KeptFiles& TheKept() {
    static KeptFiles* kept = new KeptFiles;
    return *kept;
}

bool KeptPreferenceFolder(const std::string& name, std::string* folder) {
    KeptFiles& kept = TheKept();
    if (!kept.any) return false;
    std::lock_guard<std::mutex> guard(kept.lock);
    if (!kept.names.count(name)) return false;
    *folder = kept.folder;
    return true;
}

// The domain and the host become one file name; they must not lead out of the folder.
// A current user's file that could not be moved from an earlier build's folder stays there.
bool FileIn(PrefsScope scope, Folder* folder, const char* domain, std::string* path) {
    const char* host = HostId();
    if (!host[0] || strchr(host, '/')) return false;
    if (strchr(domain, '/') || !strcmp(domain, ".") || !strcmp(domain, "..")) return false;
    std::string name = std::string(domain) + "." + host + ".plist";
    if (scope == PrefsScope::CurrentUser && KeptPreferenceFolder(name, &folder->path))
        folder->createFrom = folder->path.size();
    *path = folder->path + "/" + name;
    return true;
}

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadWhole(const std::string& path, std::string* bytes) {
    bytes->clear();
    off_t fileSize = 0;
    int fd = OpenRegularFile(path.c_str(), O_RDONLY, 0, &fileSize);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    // Every read asks for more than the size leaves, so one that ends at the size
    // stopped at the end: no read is needed to find it.
    size_t size = static_cast<size_t>(fileSize);
    size_t used = 0;
    for (;;) {
        if (bytes->size() < used + 4096) bytes->resize(used + (used ? used : size + 1) + 4096);
        ssize_t got = read(fd, &(*bytes)[used], bytes->size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            bytes->clear();
            return ReadResult::Failed;
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
        if (used == size) break;
    }
    bytes->resize(used);
    close(fd);
    return ReadResult::Ok;
}

bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Counts the nesting of container tags in the text before libplist sees it: its
// parser, writer and free all recurse once per level, and a deep enough text
// overflows the stack while it is still being parsed. Comments, CDATA and
// declarations are skipped as the parser skips them; a stray closing tag never
// takes the count below zero.
bool NestsTooDeep(const char* bytes, size_t size) {
    std::string_view text(bytes, size);
    int depth = 0;
    for (size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1)) {
        if (i + 1 < size && (text[i + 1] == '!' || text[i + 1] == '?')) {
            size_t skipTo = text.compare(i, 4, "<!--") == 0        ? text.find("-->", i + 4)
                            : text.compare(i, 9, "<![CDATA[") == 0 ? text.find("]]>", i + 9)
                                                                   : text.find('>', i + 2);
            if (skipTo == std::string_view::npos) return false;
            i = skipTo;
            continue;
        }
        size_t at = i + 1;
        bool closing = at < size && text[at] == '/';
        if (closing) ++at;
        size_t name = at;
        while (at < size && IsNameChar(text[at])) ++at;
        std::string_view tag = text.substr(name, at - name);
        if (tag != "dict" && tag != "array") continue;
        if (closing) {
            if (depth > 0) --depth;
            continue;
        }
        size_t end = text.find('>', at);
        if (end == std::string_view::npos) return false;
        i = end;
        if (text[end - 1] == '/') continue;  // <dict/> holds nothing
        if (++depth > kMaxPreferenceDepth) return true;
    }
    return false;
}

// The depth of the parsed tree, counted without recursion.
bool TreeTooDeep(plist_t root) {
    std::vector<std::pair<plist_t, int>> pending{{root, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxPreferenceDepth) return true;
        plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY) {
            uint32_t count = plist_array_get_size(node);
            for (uint32_t k = 0; k < count; ++k)
                pending.push_back({plist_array_get_item(node, k), depth + 1});
        } else if (type == PLIST_DICT) {
            int below = depth + 1;
            ForEachEntry(node, [&pending, below](const char*, plist_t child) { pending.push_back({child, below}); });
        }
    }
    return false;
}

// The reader: the root dictionary of a domain file, or null when it has none.
Plist ParseRoot(const char* bytes, size_t size) {
    if (size == 0) return Plist(plist_new_dict());
    if (size > UINT32_MAX || NestsTooDeep(bytes, size)) return nullptr;
    plist_t root = nullptr;
    // libplist reports a failed parse only by leaving the root null.
    plist_from_xml(bytes, static_cast<uint32_t>(size), &root);
    Plist owned(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT || TreeTooDeep(root)) return nullptr;
    return owned;
}

// The last few domain files this process read or saved, each with the root its
// bytes parse to: a call that reads the very same bytes again skips the parse.
// A root is moved out to one user at a time and only comes back while it still
// matches its bytes; a saved root does: its strings read back as they were, and
// a parse of its bytes writes the same bytes again.
struct ParsedFile {
    std::string path, bytes;
    Plist root;
    bool written = false;  // the bytes are what libplist writes for the root
    unsigned long used = 0;
};
const size_t kParsedFilesKept = 4;
const size_t kParsedBytesKept = 1 << 20;  // a larger file is parsed each time
struct ParsedFiles {
    std::mutex lock;
    ParsedFile files[kParsedFilesKept];
    unsigned long clock = 0;
};
// Never destroyed, so that a thread still reading while the process exits finds it.
ParsedFiles& TheParsed() {
    static ParsedFiles* parsed = new ParsedFiles;
    return *parsed;
}

// The root of these bytes of the file: the one kept when it was made from the
// same bytes, else a fresh parse. written: the bytes are libplist's own writing
// of the root (only known of a kept one).
Plist TakeRoot(const std::string& path, const std::string& bytes, bool* written) {
    *written = false;
    {
        ParsedFiles& parsed = TheParsed();
        std::lock_guard<std::mutex> guard(parsed.lock);
        for (ParsedFile& kept : parsed.files) {
            if (!kept.root || kept.path != path || kept.bytes != bytes) continue;
            Plist root = std::move(kept.root);
            *written = kept.written;
            kept.path.clear();
            kept.bytes.clear();
            return root;
        }
    }
    return ParseRoot(bytes.data(), bytes.size());
}

// Keeps a root that is exactly what bytes parse to, in place of the least
// recently kept one.
void KeepRoot(const std::string& path, std::string bytes, Plist root, bool written) {
    if (!root || bytes.size() > kParsedBytesKept) return;
    ParsedFiles& parsed = TheParsed();
    std::lock_guard<std::mutex> guard(parsed.lock);
    ParsedFile* slot = nullptr;
    for (ParsedFile& kept : parsed.files)
        if (kept.root && kept.path == path) slot = &kept;
    if (!slot) {
        slot = &parsed.files[0];
        for (ParsedFile& kept : parsed.files)
            if (slot->root && (!kept.root || kept.used < slot->used)) slot = &kept;
    }
    slot->path = path;
    slot->bytes = std::move(bytes);
    slot->root = std::move(root);
    slot->written = written;
    slot->used = ++parsed.clock;
}

const double kLockWaitSeconds = 2.0;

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

// Under the lock every temporary file beside the domain file is a dead writer's.
void RemoveDeadTemporaries(const std::string& folder, const std::string& path) {
    std::string file = path.substr(path.rfind('/') + 1);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    auto remove = [&](const char* name, unsigned char) {
        if (strncmp(name, file.c_str(), file.size()) == 0 && IsTemporaryTail(name + file.size()))
            unlinkat(fd, name, 0);
    };
    while (ReadFolderEntries(fd, remove) > 0) {
    }
    close(fd);
}

// Whether the folder still needs a look for temporary files under unique names
// (which earlier versions of the store used) that a killed writer left. Asked
// once per file and process: this store's own temporary file has a fixed name,
// so a dead writer's is found by the very open that makes the next one.
bool FirstSaveOf(const std::string& path) {
    static std::mutex lock;
    static std::vector<std::string>* looked = new std::vector<std::string>;
    std::lock_guard<std::mutex> guard(lock);
    for (const std::string& done : *looked)
        if (done == path) return false;
    if (looked->size() >= 64) looked->clear();
    looked->push_back(path);
    return true;
}

// Creates the temporary file beside the domain file exclusively, so never
// through a planted file or link; one there already is a dead writer's (the
// lock is held) and goes. Where it cannot go, a unique name does instead.
int CreateTemporary(const std::string& path, mode_t mode, std::string* temp) {
    *temp = path + kTempSuffix;
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(temp->c_str(), flags, mode);
    if (fd < 0 && errno == EEXIST) {
        if (unlink(temp->c_str()) == 0) fd = open(temp->c_str(), flags, mode);
        if (fd < 0) {
            *temp = path + kUniqueTempSuffix;
            fd = mkostemp(&(*temp)[0], O_CLOEXEC);
        }
    }
    if (fd < 0) return -1;
    // The mode exactly, whatever the umask: one fchmod only where it took bits away.
    struct stat info;
    if (fstat(fd, &info) != 0 || ((info.st_mode & 07777) != mode && fchmod(fd, mode) != 0)) {
        close(fd);
        unlink(temp->c_str());
        return -1;
    }
    return fd;
}

// The bytes libplist writes for root; false when it writes none.
bool WriteXml(plist_t root, std::string* xml) {
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &text, &length);
    if (!text) return false;
    xml->assign(text, length);
    FreePlistText(text);
    return true;
}

const char kDictEnd[] = "</dict>\n</plist>\n";

// The bytes libplist would write for a root after one change of key, made from
// the bytes it wrote for the root before it, which keeps its other entries as
// they were: a changed key keeps its place, a new one comes last. Each entry of
// the root is a line "\t<key>" at the start (libplist writes "<" in a text only
// as "&lt;", and deeper entries have more tabs), so the key's entry runs from its
// key line to the next one or the end of the dictionary. The entry is written
// by libplist itself, in a dictionary of its own; false when the parts do not
// line up as expected, and the caller writes the whole root instead.
bool RewriteEntry(const std::string& before, const char* key, const char* value, std::string* after) {
    plist_t one = plist_new_dict();
    plist_dict_set_item(one, key, plist_new_string(value ? value : ""));
    std::string alone;
    bool written = WriteXml(one, &alone);
    plist_free(one);
    const size_t endSize = sizeof kDictEnd - 1;
    size_t start = alone.find("<dict>\n");
    if (!written || start == std::string::npos || alone.size() < start + 7 + endSize ||
        alone.compare(alone.size() - endSize, endSize, kDictEnd) != 0)
        return false;
    start += 7;
    // The same opening and closing as the file's.
    if (before.size() < start + endSize || before.compare(0, start, alone, 0, start) != 0 ||
        before.compare(before.size() - endSize, endSize, kDictEnd) != 0)
        return false;
    std::string_view entry(alone.data() + start, alone.size() - start - endSize);
    size_t keyLineEnd = entry.find('\n');
    if (entry.compare(0, 6, "\t<key>") != 0 || keyLineEnd == std::string_view::npos) return false;
    std::string keyLine = "\n" + std::string(entry.substr(0, keyLineEnd + 1));
    size_t dictEnd = before.size() - endSize;
    size_t at = before.find(keyLine, start - 1);
    size_t from = at == std::string::npos ? dictEnd : at + 1, to = from;
    if (at != std::string::npos) {
        size_t next = before.find("\n\t<key>", at + keyLine.size() - 1);
        to = next == std::string::npos || next >= dictEnd ? dictEnd : next + 1;
    } else if (!value) {
        return false;  // nothing to remove: the caller saved nothing anyway
    }
    after->clear();
    after->reserve(before.size() + entry.size());
    after->append(before, 0, from);
    if (value) after->append(entry.data(), entry.size());
    after->append(before, to, std::string::npos);
    return true;
}

// Writes the domain's bytes to a new temporary file and renames it over the old
// one, so that a reader or a crash sees either the old file or the new one, whole.
bool Save(const std::string& xml, const Folder& folder, const std::string& path, bool keepOld,
          Durability durability) {
    if (FirstSaveOf(path)) RemoveDeadTemporaries(folder.path, path);
    mode_t mode = folder.mode & 0644;
    std::string temp;
    int fd = CreateTemporary(path, mode, &temp);
    bool full = durability == Durability::Full;
    bool ok = fd >= 0 && WriteAll(fd, xml.data(), xml.size()) && (!full || fsync(fd) == 0);
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (ok && keepOld) ok = SetAside(path);
    // Held across the rename, so that the old file's blocks are freed off this thread.
    int old = ok ? open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (old >= 0) close(old);
        if (fd >= 0) unlink(temp.c_str());
        return false;
    }
    CloseLastReference(old);
    return !full || SyncFolder(folder.path);
}

// Removes the domain's file; it too is freed off this thread.
bool RemoveDomainFile(const std::string& path) {
    int old = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        if (old >= 0) close(old);
        return false;
    }
    CloseLastReference(old);
    return true;
}

}  // namespace

void SetPrefsFolders(PrefsFolderOf folderOf) { g_folderOf = folderOf; }

bool PreferencesFile(PrefsScope scope, const char* domain, std::string* path) {
    Folder folder;
    return ScopeFolder(scope, &folder) && FileIn(scope, &folder, domain, path);
}

bool ReadPreference(PrefsScope scope, const char* domain, const char* key, std::string* value) {
    std::string path, bytes;
    if (!PreferencesFile(scope, domain, &path)) return false;
    if (ReadWhole(path, &bytes) != ReadResult::Ok) return false;
    bool written = false;
    Plist root = TakeRoot(path, bytes, &written);
    if (!root) return false;
    bool found = PlistStringValue(plist_dict_get_item(root.get(), key), value);
    KeepRoot(path, std::move(bytes), std::move(root), written);
    return found;
}

struct LockedPreferences::State {
    Folder folder;
    std::string path;
    // Threads of this process queue for it in turn, other processes by the file lock.
    std::unique_ptr<QueuedWriteLock> lock;
    Plist root;
    bool unparsable = false;
    // The bytes root is exactly what they parse to; false once a change was not saved.
    std::string bytes;
    bool matchesBytes = false;
    // The bytes are libplist's writing of root, so a change can rewrite one entry.
    bool written = false;
};

LockedPreferences::LockedPreferences(PrefsScope scope, const char* domain, bool makeFolders)
    : state_(new State) {
    State& s = *state_;
    if (!ScopeFolder(scope, &s.folder) || !FileIn(scope, &s.folder, domain, &s.path)) return;
    if (makeFolders && MakeFolder(s.folder) != 0) return;
    s.lock.reset(new QueuedWriteLock(s.path + kLockSuffix, s.folder.mode & 0644, kLockWaitSeconds));
    if (!s.lock->held()) return;
    // A file that exists but cannot be read is not ours to replace.
    if (ReadWhole(s.path, &s.bytes) == ReadResult::Failed) return;
    s.root = TakeRoot(s.path, s.bytes, &s.written);
    s.unparsable = !s.root;
    s.matchesBytes = !s.unparsable;
    if (s.unparsable) s.root.reset(plist_new_dict());
    held_ = true;
}

LockedPreferences::~LockedPreferences() {
    State& s = *state_;
    if (s.matchesBytes) KeepRoot(s.path, std::move(s.bytes), std::move(s.root), s.written);
    s.lock.reset();
}

bool LockedPreferences::Read(const char* key, std::string* value) const {
    return held() && PlistStringValue(plist_dict_get_item(state_->root.get(), key), value);
}

bool LockedPreferences::held() const { return held_ && state_->lock->held(); }

bool LockedPreferences::Write(const char* key, const char* value, Durability durability, EmptyDomain empty) {
    if (!held()) return false;
    State& s = *state_;
    if (!value) {
        // plist_dict_remove_item asserts on a key that is not there.
        if (!plist_dict_get_item(s.root.get(), key)) return true;
        plist_dict_remove_item(s.root.get(), key);
    } else {
        plist_dict_set_item(s.root.get(), key, plist_new_string(value));
    }
    // The other keys of the file are data: a save unsynced could lose them all.
    if (plist_dict_get_size(s.root.get()) > (value ? 1u : 0u)) durability = Durability::Full;
    s.matchesBytes = false;
    // No file left behind, and the next save has no old file to free. Not where
    // the removal must be synced first: an unlink is seen at once.
    if (empty == EmptyDomain::Remove && plist_dict_get_size(s.root.get()) == 0 &&
        durability != Durability::Full) {
        if (!RemoveDomainFile(s.path)) return false;
        s.bytes.clear();
        s.unparsable = false;
        s.matchesBytes = true;
        s.written = false;
        return true;
    }
    // An empty dictionary is written in a form of its own, so the whole root then.
    std::string xml;
    bool rewritten = s.written && plist_dict_get_size(s.root.get()) > 0 &&
                     RewriteEntry(s.bytes, key, value, &xml);
    if (!rewritten && !WriteXml(s.root.get(), &xml)) return false;
    if (!Save(xml, s.folder, s.path, s.unparsable, durability)) return false;
    s.bytes = std::move(xml);
    s.unparsable = false;
    s.matchesBytes = true;
    s.written = true;
    return true;
}

bool WritePreference(PrefsScope scope, const char* domain, const char* key, const char* value) {
    std::string path;
    struct stat info;
    bool removal = value == nullptr;
    // Nothing stored, nothing to remove: leave no folder, file or lock behind.
    if (removal && PreferencesFile(scope, domain, &path) && stat(path.c_str(), &info) != 0 &&
        (errno == ENOENT || errno == ENOTDIR))
        return true;
    LockedPreferences locked(scope, domain, !removal);
    return locked.Write(key, value, Durability::Full);
}

bool MovePreferenceFiles(const std::string& oldFolder, std::vector<MoveNote>* notes) {
    KeptFiles& kept = TheKept();
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        kept.names.clear();
        kept.any = false;
    }
    Folder folder;
    if (!ScopeFolder(PrefsScope::CurrentUser, &folder)) return false;
    struct stat info;
    if (lstat(oldFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || oldFolder == folder.path) return false;
    DIR* dir = opendir(oldFolder.c_str());
    if (!dir) return false;
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && !IsHelperFile(name)) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    bool moved = false;
    int folderError = -1;  // not yet made
    for (const std::string& name : names) {
        const std::string from = oldFolder + "/" + name, to = folder.path + "/" + name;
        if (lstat(from.c_str(), &info) != 0) continue;
        if (!S_ISREG(info.st_mode)) {
            notes->push_back({MoveNote::Kind::NotPlain, from, to});
            continue;
        }
        // The new place's own file wins; the old one stays as it is.
        if (lstat(to.c_str(), &info) == 0) continue;
        if (folderError != 0) folderError = MakeFolder(folder);
        int error = folderError == 0 ? MoveWithoutReplacing(from, to) : folderError;
        // Gone meanwhile: another launch moved it, and it stays in use nowhere here.
        bool gone = error != 0 && NothingAt(from);
        if (error == 0 || gone) {
            moved = true;
            unlink((from + kLockSuffix).c_str());
            if (error == 0) notes->push_back({MoveNote::Kind::Moved, from, to});
            continue;
        }
        // Another launch saved a new file meanwhile: it wins, as above.
        if (LookAt(to) != OldPlace::None) continue;
        {
            std::lock_guard<std::mutex> guard(kept.lock);
            kept.names.insert(name);
            kept.folder = oldFolder;
            kept.any = true;
        }
        notes->push_back({MoveNote::Kind::Failed, from, to, error});
    }
    return moved;
}

bool ParsePreferences(const char* bytes, size_t size, PrefsView* view) {
    view->clear();
    Plist root = ParseRoot(bytes, size);
    if (!root) return false;
    ForEachEntry(root.get(), [view](const char* key, plist_t node) {
        std::string text;
        std::optional<std::string>& entry = (*view)[key];
        if (PlistStringValue(node, &text)) entry = text;
        else entry.reset();
    });
    return true;
}

}  // namespace os
