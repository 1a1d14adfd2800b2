// The single-instance lock: one preference entry "PSN" in the application's
// domain names the process that holds it.
#include <string.h>

#include "launcher/stages.h"
#include "os/process_identity.h"
#include "util/bounded.h"
#include "wyvel.h"

namespace {

const char kLockKey[] = "PSN";
const int kIdentityDigits = 2 * os::kProcessIdentitySize;

// The entry of the any-user scope hides the current-user one, whatever it holds.
const char* ReadLockEntry() {
    const char* entry = GetSystemPreference(1, g_AppNameLong, kLockKey, nullptr);
    if (!entry) entry = GetSystemPreference(0, g_AppNameLong, kLockKey, nullptr);
    return entry;
}

bool NamesLiveProcess(const char* entry) {
    os::ProcessIdentity holder;
    if (!entry || strlen(entry) != kIdentityDigits) return false;
    if (HexToBytes(entry, holder, os::kProcessIdentitySize, kIdentityDigits) != os::kProcessIdentitySize)
        return false;
    return os::IsProcessAlive(holder);
}

// "CommandLine|" and every argument closed by "|". An argument that does not
// fit is left out with all after it, so the text never ends in a cut one.
void ComposeForwardingMessage(int argc, char** argv) {
    CopyBounded(g_AppCommandLine, sizeof g_AppCommandLine, "CommandLine|");
    size_t used = strlen(g_AppCommandLine);
    for (int k = 0; k < argc; k++) {
        size_t len = strlen(argv[k]);
        if (used + len + 1 >= sizeof g_AppCommandLine) return;
        memcpy(g_AppCommandLine + used, argv[k], len);
        g_AppCommandLine[used + len] = '|';
        used += len + 1;
        g_AppCommandLine[used] = 0;
    }
}

}  // namespace

int AlreadyRunning() {
    if (NamesLiveProcess(ReadLockEntry())) return 1;

    g_HaveLock = 1;
    os::ProcessIdentity self;
    if (!os::CurrentProcessIdentity(self)) return 0;
    char text[256];
    BytesToHex(self, os::kProcessIdentitySize, text, sizeof text);
    if (!SetSystemPreference(1, g_AppNameLong, kLockKey, text))
        SetSystemPreference(0, g_AppNameLong, kLockKey, text);
    return 0;
}

// Nothing delivers the forwarding message to the holder.
void SendToInstance(const char*) {}

int SingleInstanceStage(int argc, char** argv) {
    if (!AlreadyRunning()) return 0;
    ComposeForwardingMessage(argc, argv);
    return 1;
}

void LockReleaseStage() {
    if (!g_HaveLock) return;
    RemoveSystemPreference(1, g_AppNameLong, kLockKey);
    RemoveSystemPreference(0, g_AppNameLong, kLockKey);
}
