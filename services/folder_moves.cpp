#include "services/folder_moves.h"

#include <string.h>

#include <string>

#include "os/posix/files.h"
#include "os/xdg/old_places.h"
#include "util/bounded.h"
#include "wyvel.h"

const char* UserFolderPlace(const char* candidate) {
    static char kept[256];
    std::string old;
    // Only a folder that fits g_UserPath with its closing "/" was ever used there.
    if (!os::OldUserFolder(g_AppNameLong, &old) || old.size() + 1 >= sizeof kept) return candidate;
    os::OldPlace place = os::LookAt(old);
    if (place == os::OldPlace::None) return candidate;
    if (place == os::OldPlace::Other) {
        // A link is not followed and a file is no folder: neither is moved or used.
        os::AddMoveNote("Left \"" + old + "\" where it is: not a plain folder");
        return candidate;
    }
    if (!os::NothingAt(candidate)) return candidate;
    const char* slash = strrchr(candidate, '/');
    std::string parent(candidate, slash ? static_cast<size_t>(slash - candidate) : 0);
    // A parent that cannot be made fails the candidate's own test.
    if (!parent.empty() && os::MakeFolders(parent, 0, os::kPrivateFolderMode) != 0) return candidate;
    int error = os::MoveWithoutReplacing(old, candidate);
    if (error == 0) {
        os::AddMoveNote("Moved the user-data folder \"" + old + "\" to \"" + candidate + "\"");
        os::RemoveEmptyOldFolders();
        return candidate;
    }
    // Another launch moved it, or made the new folder, meanwhile: the new folder wins as
    // above. Gone or unwritable: the candidate as usual. The look first, for the write
    // test would make the old folder anew.
    os::OldPlace left = os::LookAt(old);
    if (left == os::OldPlace::None) os::RemoveEmptyOldFolders();
    if (os::LookAt(candidate) != os::OldPlace::None || left != os::OldPlace::Folder ||
        !fsIsDirectoryWriteable(old.c_str()))
        return candidate;
    os::AddMoveNote(os::MoveFailure("the user-data folder ", old, candidate, error));
    CopyBounded(kept, sizeof kept, old.c_str());
    return kept;
}

void LogFolderMoves() {
    for (const std::string& note : os::TakeMoveNotes()) Logf("[main] %s\n", note.c_str());
}
