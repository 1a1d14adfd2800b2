// The user-data folder: found once per process, then reused by every run.
#include "services/user_folder.h"

#include <stdio.h>
#include <string.h>

#include "os/posix/diagnostics.h"
#include "os/posix/files.h"
#include "services/folder_moves.h"
#include "services/fs_helpers.h"
#include "util/bounded.h"
#include "wyvel.h"

namespace {

// Puts the candidate below base into folder, without its closing "/", when it
// can be written; leaves folder empty otherwise. The candidate's text stays in
// tried for the developer's line (empty when there was no base).
void TryCandidate(const char* base, const char* appName, char* folder, size_t size, char* tried,
                  size_t triedSize) {
    folder[0] = 0;
    tried[0] = 0;
    if (!base) return;
    int n = snprintf(tried, triedSize, "%s%cOndavari%c%s", base, '/', '/', appName);
    // Room is left for the closing "/"; a cut text would name some other folder.
    if (n < 0 || static_cast<size_t>(n) + 1 >= size) return;
    const char* place = UserFolderPlace(tried);
    // The player's own folders are private, whatever the umask; those there already stay as they are.
    // MakeFolders has seen the folder there: the write test alone is left.
    if (os::MakeFolders(place, 0, os::kPrivateFolderMode) != 0 || !WriteTestInFolder(place)) return;
    CopyBounded(folder, size, place);
}

}  // namespace

bool FindUserFolder(const char* appName, char* folder, size_t size) {
    if (folder[0]) return true;
    // Once per process, as the folder itself: a restart run finds nothing more to move.
    MovePreferenceFiles();

    char first[1536] = "", second[1536] = "";  // a getter's 1024 bytes and the rest
    TryCandidate(GetAppDataPath(), appName, folder, size, first, sizeof first);
    if (!folder[0]) TryCandidate(GetMyDocumentsPath(), appName, folder, size, second, sizeof second);
    if (!folder[0]) {
        Alertf("FAILED to find a writeable folder for game data!");
        os::WriteDiagnostic("no writable folder for game data: neither \"%s\" nor \"%s\" could be "
                            "used; the process ends",
                            first[0] ? first : "(no home folder)", second[0] ? second : "(no home folder)");
        return false;
    }

    size_t len = strlen(folder);
    folder[len] = '/';
    folder[len + 1] = 0;
    return true;
}

bool FindUserDataFolder() { return FindUserFolder(g_AppNameLong, g_UserPath, sizeof g_UserPath); }
