// The single-instance lock: one preference entry "PSN" in the application's
// domain names the process that holds it. The store's lock is held across the
// read, the live test and the write, so of simultaneous launches one holds it.
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/stages.h"
#include "os/instance_socket.h"
#include "os/process_identity.h"
#include "platform/locked_preference.h"
#include "util/bounded.h"
#include "wyvel.h"

namespace {

const char kLockKey[] = "PSN";
const int kIdentityDigits = 2 * os::kProcessIdentitySize;
// A later launch never waits longer than this for a holder that does not answer.
const double kDeliverySeconds = 1.0;

// The live holder the last check found, for the delivery of the forwarding message.
os::ProcessIdentity g_holder;
bool g_holderFound = false;

std::optional<std::string> ReadUnlocked(int anyUser) {
    const char* entry = GetSystemPreference(anyUser, g_AppNameLong, kLockKey, nullptr);
    if (!entry) return std::nullopt;
    return std::string(entry);
}

std::optional<std::string> Read(const LockedPreference& scope, int anyUser) {
    return scope.held() ? scope.Get(kLockKey) : ReadUnlocked(anyUser);
}

bool Decode(const std::optional<std::string>& entry, os::ProcessIdentity& identity) {
    return entry && entry->size() == kIdentityDigits &&
           HexToBytes(entry->c_str(), identity, os::kProcessIdentitySize, kIdentityDigits) ==
               os::kProcessIdentitySize;
}

bool NamesLiveHolder(const std::optional<std::string>& entry) {
    os::ProcessIdentity holder;
    if (!Decode(entry, holder) || !os::IsProcessAlive(holder)) return false;
    memcpy(g_holder, holder, sizeof g_holder);
    g_holderFound = true;
    return true;
}

bool NamesThisProcess(const std::optional<std::string>& entry, const os::ProcessIdentity& self) {
    os::ProcessIdentity named;
    return Decode(entry, named) && memcmp(named, self, sizeof named) == 0;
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

// Removes the entry of one scope when it still names this process; an
// unlocked look first, so a scope without our entry costs no wait for its lock.
void ReleaseIn(int anyUser, const os::ProcessIdentity& self) {
    if (!NamesThisProcess(ReadUnlocked(anyUser), self)) return;
    LockedPreference scope(anyUser, g_AppNameLong, false);
    if (NamesThisProcess(scope.Get(kLockKey), self)) scope.Set(kLockKey, nullptr);
}

}  // namespace

int AlreadyRunning() {
    g_holderFound = false;
    LockedPreference anyUser(1, g_AppNameLong, true);
    // The entry of the any-user scope hides the current-user one, whatever it holds.
    std::optional<std::string> entry = Read(anyUser, 1);
    if (!entry) entry = ReadUnlocked(0);
    if (NamesLiveHolder(entry)) return 1;

    os::ProcessIdentity self;
    if (!os::CurrentProcessIdentity(self)) {
        g_HaveLock = 1;
        return 0;
    }
    char text[256];
    BytesToHex(self, os::kProcessIdentitySize, text, sizeof text);
    // Socket before entry: a launch that reads the entry finds the socket.
    os::ListenAsInstance(self);
    if (anyUser.Set(kLockKey, text)) {
        g_HaveLock = 1;
        return 0;
    }

    // The any-user save failed, so an entry there (a stale one of another user,
    // say) must not hide a live holder of this user in the current-user scope.
    LockedPreference user(0, g_AppNameLong, true);
    if (NamesLiveHolder(Read(user, 0))) {
        if (!g_HaveLock) os::StopListening();
        return 1;
    }
    g_HaveLock = 1;
    user.Set(kLockKey, text);
    return 0;
}

// Later launches deliver through the holder's socket, in the single-instance stage.
void SendToInstance(const char*) {}

int SingleInstanceStage(int argc, char** argv) {
    if (!AlreadyRunning()) return 0;
    ComposeForwardingMessage(argc, argv);
    std::vector<std::string> messages = {g_AppCommandLine};
    if (g_sDelayedIPC[0]) messages.push_back(g_sDelayedIPC);
    if (g_holderFound) os::SendToRunningInstance(g_holder, messages, kDeliverySeconds);
    return 1;
}

void LockReleaseStage() {
    if (!g_HaveLock) return;
    os::ProcessIdentity self;
    if (!os::CurrentProcessIdentity(self)) return;
    ReleaseIn(1, self);
    ReleaseIn(0, self);
}
