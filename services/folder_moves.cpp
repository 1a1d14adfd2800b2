#include "services/folder_moves.h"

#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "os/posix/files.h"
#include "os/store/prefs_store.h"
#include "os/xdg/home.h"
#include "os/xdg/old_places.h"
#include "services/fs_helpers.h"
#include "services/preference_folders.h"
#include "util/bounded.h"
#include "wyvel.h"

namespace {

// The earlier build's folders below the home.
const char kOldLibrary[] = "/Library";
const char kOldSupport[] = "/Library/Application Support";
const char kOldGames[] = "/Library/Application Support/Ondavari";
const char kOldPreferences[] = "/Library/Preferences";

std::mutex g_lock;
std::vector<std::string> g_notes;

void AddMoveNote(const std::string& note) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (std::find(g_notes.begin(), g_notes.end(), note) == g_notes.end()) g_notes.push_back(note);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The log's note for a move that failed with error: the old place stays in use.
std::string MoveFailure(const std::string& what, const std::string& from, const std::string& to, int error) {
    return "Could not move " + what + Quoted(from) + " to " + Quoted(to) + " (" + strerror(error) +
           "): it stays in use where it is";
}

// <home>/Library/Application Support/Ondavari/<longName>, without a closing
// "/". False for a name that would not name a folder of its own there (empty,
// or with a "." or ".." component).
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
    if (!os::HomePath(&home)) return false;
    *path = home + kOldGames + "/" + name;
    return true;
}

// Removes the old folders that a move left empty, deepest first.
void RemoveEmptyOldFolders() {
    std::string home;
    if (!os::HomePath(&home)) return;
    os::RemoveEmptyFolders({home + kOldGames, home + kOldSupport, home + kOldPreferences + "/" + kHostFolder,
                            home + kOldPreferences, home + kOldLibrary});
}

}  // namespace

const char* UserFolderPlace(const char* candidate) {
    static char kept[256];
    std::string old;
    // Only a folder that fits g_UserPath with its closing "/" was ever used there.
    if (!OldUserFolder(g_AppNameLong, &old) || old.size() + 1 >= sizeof kept) return candidate;
    os::OldPlace place = os::LookAt(old);
    if (place == os::OldPlace::None) return candidate;
    if (place == os::OldPlace::Other) {
        // A link is not followed and a file is no folder: neither is moved or used.
        AddMoveNote("Left " + Quoted(old) + " where it is: not a plain folder");
        return candidate;
    }
    if (!os::NothingAt(candidate)) return candidate;
    const char* slash = strrchr(candidate, '/');
    std::string parent(candidate, slash ? static_cast<size_t>(slash - candidate) : 0);
    // A parent that cannot be made fails the candidate's own test.
    if (!parent.empty() && os::MakeFolders(parent, 0, os::kPrivateFolderMode) != 0) return candidate;
    int error = os::MoveWithoutReplacing(old, candidate);
    if (error == 0) {
        AddMoveNote("Moved the user-data folder " + Quoted(old) + " to " + Quoted(candidate));
        RemoveEmptyOldFolders();
        return candidate;
    }
    // Another launch moved it, or made the new folder, meanwhile: the new folder wins as
    // above. Gone or unwritable: the candidate as usual. The look first, for the write
    // test would make the old folder anew.
    os::OldPlace left = os::LookAt(old);
    if (left == os::OldPlace::None) RemoveEmptyOldFolders();
    if (os::LookAt(candidate) != os::OldPlace::None || left != os::OldPlace::Folder ||
        !EnsureWritableFolder(old.c_str()))
        return candidate;
    AddMoveNote(MoveFailure("the user-data folder ", old, candidate, error));
    CopyBounded(kept, sizeof kept, old.c_str());
    return kept;
}

void MovePreferenceFiles() {
    std::string home;
    std::vector<os::MoveNote> notes;
    // Without a home there is no old folder, and the store forgets the files it kept there.
    std::string old = os::HomePath(&home) ? home + kOldPreferences + "/" + kHostFolder : "";
    bool moved = os::MovePreferenceFiles(old, &notes);
    for (const os::MoveNote& note : notes) {
        switch (note.kind) {
        case os::MoveNote::Kind::Moved:
            AddMoveNote("Moved the preference file " + Quoted(note.from) + " to " + Quoted(note.to));
            break;
        case os::MoveNote::Kind::NotPlain:
            AddMoveNote("Left " + Quoted(note.from) + " where it is: not a plain file");
            break;
        case os::MoveNote::Kind::Failed:
            AddMoveNote(MoveFailure("the preference file ", note.from, note.to, note.error));
            break;
        }
    }
    if (moved) RemoveEmptyOldFolders();
}

std::vector<std::string> TakeMoveNotes() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<std::string> notes;
    notes.swap(g_notes);
    return notes;
}

void LogFolderMoves() {
    for (const std::string& note : TakeMoveNotes()) Logf("[main] %s\n", note.c_str());
}
