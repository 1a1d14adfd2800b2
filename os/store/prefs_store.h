// The preference files: one XML property list per domain, user scope and host,
// whose root dictionary maps keys to string values. Texts here are UTF-8.
#pragma once

#include <stddef.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace os {

enum class PrefsScope { AnyUser, CurrentUser };

// Where a scope's files lie: the folder (no closing "/") and how many of its
// first characters name folders never created for it. False when it has none.
using PrefsFolderOf = bool (*)(PrefsScope scope, std::string* folder, size_t* createFrom);
// Names the product's folders, which only the room above knows, before the
// first call; until then no scope has a folder.
void SetPrefsFolders(PrefsFolderOf folderOf);

// The file that holds a domain of a scope for this host. False when there is
// no such folder (no home folder, no host id) or when the domain cannot name a
// file inside it: one holding "/", or "." or "..".
bool PreferencesFile(PrefsScope scope, const char* domain, std::string* path);

// The text stored under key when its value is a string; false otherwise.
// Reads only: takes no lock and creates nothing.
bool ReadPreference(PrefsScope scope, const char* domain, const char* key, std::string* value);

// Stores value under key, or removes the key when value is null, under the
// domain's lock, keeping every other entry; true when the file was saved. A
// removal that finds nothing to remove saves nothing and gives true.
bool WritePreference(PrefsScope scope, const char* domain, const char* key, const char* value);

// Full: the file and its folder are synced before a save counts. RenameOnly
// keeps the atomic rename but skips the syncs, for entries that are worthless
// after a crash anyway; a file that holds other keys too is saved in full.
enum class Durability { Full, RenameOnly };
// Keep: a domain left without keys stays as an empty file. Remove: its file
// goes (where the save is RenameOnly: an unlink is seen at once).
enum class EmptyDomain { Keep, Remove };

// A domain file read under its lock, which is held for this object's life, so
// a read, a decision and a write make one step for every writer of the file.
// The lock waits a bounded time (about two seconds) for another holder; one
// that is not taken counts as a save that could not be made.
class LockedPreferences {
public:
    // makeFolders: create the scope's folders when missing (for a write).
    LockedPreferences(PrefsScope scope, const char* domain, bool makeFolders);
    ~LockedPreferences();
    LockedPreferences(const LockedPreferences&) = delete;
    LockedPreferences& operator=(const LockedPreferences&) = delete;

    // The lock is held and the file could be read (or is missing).
    bool held() const;
    // As ReadPreference, from the file as it was read under the lock.
    bool Read(const char* key, std::string* value) const;
    // Stores value under key, or removes the key when value is null; true when
    // the file was saved (or a removal found nothing to remove).
    bool Write(const char* key, const char* value, Durability durability,
               EmptyDomain empty = EmptyDomain::Keep);

private:
    struct State;
    std::unique_ptr<State> state_;
    bool held_ = false;
};

// How deep values may nest in a domain file; a deeper file counts as unparsable.
constexpr int kMaxPreferenceDepth = 256;

// Every key of a domain file as a read sees it: its text, or none when the
// value is not a string.
using PrefsView = std::map<std::string, std::optional<std::string>>;

// Parses a domain file's bytes with the reader's own code; false when they are
// not an XML property list with a dictionary root. No bytes are an empty domain.
bool ParsePreferences(const char* bytes, size_t size, PrefsView* view);

// What one step of a move did, for the room above to tell: moved, left where
// it is for not being a plain file, or not moved for error (it stays in use).
struct MoveNote {
    enum class Kind { Moved, NotPlain, Failed };
    Kind kind;
    std::string from, to;
    int error = 0;
};

// Moves each of the current user's domain files that oldFolder holds and the
// scope's folder lacks (the store's own helper files stay); a file whose move
// fails stays in use where it is. Links and other non-files are left alone.
// What it did goes to notes; true when anything left the old folder.
bool MovePreferenceFiles(const std::string& oldFolder, std::vector<MoveNote>* notes);

}  // namespace os
