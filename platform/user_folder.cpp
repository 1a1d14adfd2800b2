// The user-data folder: found once per process, then reused by every run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/stages.h"
#include "wyvel.h"

namespace {

// Puts the candidate below base into g_UserPath, without its closing "/", when
// it can be written; leaves g_UserPath empty otherwise.
void TryCandidate(const char* base) {
    g_UserPath[0] = 0;
    if (!base) return;
    char candidate[sizeof g_UserPath];
    int n = snprintf(candidate, sizeof candidate, "%s%cOndavari%c%s", base, '/', '/', g_AppNameLong);
    // Room is left for the closing "/"; a cut text would name some other folder.
    if (n < 0 || static_cast<size_t>(n) + 1 >= sizeof candidate) return;
    if (!fsIsDirectoryWriteable(candidate)) return;
    memcpy(g_UserPath, candidate, static_cast<size_t>(n) + 1);
}

}  // namespace

void GetUserPath() {
    if (g_UserPath[0]) return;

    TryCandidate(GetAppDataPath());
    if (!g_UserPath[0]) TryCandidate(GetMyDocumentsPath());
    if (!g_UserPath[0]) {
        Alertf("FAILED to find a writeable folder for game data!");
        exit(0);
    }

    size_t len = strlen(g_UserPath);
    g_UserPath[len] = '/';
    g_UserPath[len + 1] = 0;
}

void UserDataFolderStage() { GetUserPath(); }
