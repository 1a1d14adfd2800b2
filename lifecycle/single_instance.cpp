// The single-instance lock: one preference entry "PSN" in the application's
// domain names the process that holds it. The store's lock is held across the
// read, the live test and the write, so of simultaneous launches one holds it.
#include "lifecycle/single_instance.h"

#include <string.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "os/posix/clock.h"
#include "os/instance/instance_socket.h"
#include "os/xdg/launch_tokens.h"
#include "services/preference_under_lock.h"
#include "util/bounded.h"
#include "util/message_verbs.h"
#include "wyvel.h"

namespace {

const char kLockKey[] = "PSN";
// A later launch never waits longer than this for a holder that does not answer.
const double kDeliverySeconds = 1.0;
// Nor longer than this for the lock entry of a holder that has stopped listening
// (it is ending) to go.
const double kEndingSeconds = 3.0;

// The folder of this product's instance sockets, in the runtime folder or /tmp.
const char kSocketFolderName[] = "ondavari";
// What SingleInstanceStage sends: at most two desktop tokens, then the command
// line and one held message.
const size_t kTokensPerLaunch = 2;
const os::InstanceRules kInstanceRules = {kSocketFolderName, kInstanceVerbs,       std::size(kInstanceVerbs),
                                          kActivateVerb,     kTokensPerLaunch + 2, kTokensPerLaunch};

std::optional<std::string> ReadUnlocked(const char* domain, int anyUser) {
    const char* entry = GetSystemPreference(anyUser, domain, kLockKey, nullptr);
    if (!entry) return std::nullopt;
    return std::string(entry);
}

std::optional<std::string> Read(const char* domain, const PreferenceUnderLock& scope, int anyUser) {
    return scope.held() ? scope.Get(kLockKey) : ReadUnlocked(domain, anyUser);
}

bool Decode(const std::optional<std::string>& entry, os::ProcessIdentity& identity) {
    return entry && os::ProcessIdentityFromText(entry->c_str(), entry->size(), identity);
}

bool NamesLiveHolder(const std::optional<std::string>& entry, InstanceHolder* found) {
    os::ProcessIdentity holder;
    if (!Decode(entry, holder) || !os::IsProcessAlive(holder)) return false;
    if (found) {
        memcpy(found->identity, holder, sizeof holder);
        found->known = true;
    }
    return true;
}

bool NamesThisProcess(const std::optional<std::string>& entry, const os::ProcessIdentity& self) {
    os::ProcessIdentity named;
    return Decode(entry, named) && memcmp(named, self, sizeof named) == 0;
}

// The verb and every argument closed by "|". An argument that does not fit is
// left out with all after it, so the text never ends in a cut one.
void ComposeForwardingMessage(int argc, char** argv, char* text, size_t size) {
    if (!CopyBounded(text, size, kCommandLineVerb)) {
        if (size) text[0] = 0;
        return;
    }
    for (int k = 0; k < argc; k++)
        if (!AppendWhole(text, size, {argv[k], "|"})) return;
}

// Until neither scope's entry names that live holder, or the time is up.
bool AwaitEntryGone(const char* domain, const os::ProcessIdentity& holder, double deadline) {
    for (;;) {
        bool named = false;
        for (int anyUser : {1, 0}) {
            os::ProcessIdentity identity;
            named = named || (Decode(ReadUnlocked(domain, anyUser), identity) && memcmp(identity, holder, sizeof holder) == 0);
        }
        if (!named || !os::IsProcessAlive(holder)) return true;
        if (os::Now() >= deadline) return false;
        os::PauseMilliseconds(5);
    }
}

// Removes the entry of one scope when it still names this process; an
// unlocked look first, so a scope without our entry costs no wait for its lock
// (not in the any-user scope, which holds the entry this process wrote).
void ReleaseIn(const char* domain, int anyUser, const os::ProcessIdentity& self) {
    if (!anyUser && !NamesThisProcess(ReadUnlocked(domain, anyUser), self)) return;
    PreferenceUnderLock scope(anyUser, domain, false);
    if (NamesThisProcess(scope.Get(kLockKey), self)) scope.Set(kLockKey, nullptr);
}

// This process's entry went to the any-user scope alone: an identity is its
// process's own, so no current-user entry can name it unless written there.
bool s_entryInAnyUserOnly = false;

// TakeInstanceLock with this process's identity when the caller knows it already.
bool TakeLock(const char* domain, int32_t* haveLock, InstanceHolder* holder, const os::ProcessIdentity* known) {
    if (holder) *holder = InstanceHolder();
    PreferenceUnderLock anyUser(1, domain, true);
    // The entry of the any-user scope hides the current-user one, whatever it holds.
    std::optional<std::string> entry = Read(domain, anyUser, 1);
    if (!entry) entry = ReadUnlocked(domain, 0);
    if (NamesLiveHolder(entry, holder)) return false;

    os::ProcessIdentity self;
    if (known) {
        memcpy(self, *known, sizeof self);
    } else if (!os::CurrentProcessIdentity(self)) {
        *haveLock = 1;
        return true;
    }
    char text[os::kProcessIdentityTextSize];
    os::ProcessIdentityText(self, text);
    // Socket before entry: a launch that reads the entry finds the socket.
    os::ListenAsInstance(self, kInstanceRules);
    if (anyUser.Set(kLockKey, text)) {
        *haveLock = 1;
        s_entryInAnyUserOnly = true;
        return true;
    }
    s_entryInAnyUserOnly = false;

    // The any-user save failed, so an entry there (a stale one of another user,
    // say) must not hide a live holder of this user in the current-user scope.
    PreferenceUnderLock user(0, domain, true);
    if (NamesLiveHolder(Read(domain, user, 0), holder)) {
        if (!*haveLock) os::StopListening();
        return false;
    }
    *haveLock = 1;
    user.Set(kLockKey, text);
    return true;
}

}  // namespace

bool TakeInstanceLock(const char* domain, int32_t* haveLock, InstanceHolder* holder) {
    return TakeLock(domain, haveLock, holder, nullptr);
}

InstanceStage SingleInstanceStage(const char* domain, int argc, char** argv, const char* heldMessage,
                                  int32_t* haveLock, char* forward, size_t forwardSize, bool* notDelivered) {
    if (notDelivered) *notDelivered = false;
    os::ProcessIdentity self = {};
    bool knowSelf = os::CurrentProcessIdentity(self);
    double endingDeadline = os::Now() + kEndingSeconds;
    std::vector<std::string> messages;
    for (;;) {
        InstanceHolder holder;
        if (TakeLock(domain, haveLock, &holder, knowSelf ? &self : nullptr)) return InstanceStage::OnlyInstance;
        if (messages.empty()) {
            ComposeForwardingMessage(argc, argv, forward, forwardSize);
            // The desktop's token first, so the holder has it when it hands the requests on.
            const os::LaunchTokens& tokens = os::TheLaunchTokens();
            if (!tokens.startupId.empty())
                messages.push_back(std::string(kActivateVerb) + "DESKTOP_STARTUP_ID=" + tokens.startupId);
            if (!tokens.activationToken.empty())
                messages.push_back(std::string(kActivateVerb) + "XDG_ACTIVATION_TOKEN=" + tokens.activationToken);
            messages.push_back(forward);
            if (heldMessage && heldMessage[0]) messages.push_back(heldMessage);
        }
        if (!holder.known) return InstanceStage::AnotherRunning;
        os::Handover handover =
            os::SendToRunningInstance(kSocketFolderName, holder.identity, messages, kDeliverySeconds);
        // A holder that no longer listens is ending: once its entry has gone this
        // launch takes the lock itself. Its own entry left behind never goes.
        bool ending = handover == os::Handover::NoListener &&
                      !(knowSelf && memcmp(holder.identity, self, sizeof self) == 0);
        if (ending && os::Now() < endingDeadline && AwaitEntryGone(domain, holder.identity, endingDeadline)) continue;
        if (notDelivered) *notDelivered = handover != os::Handover::Delivered && handover != os::Handover::NoSocket;
        return InstanceStage::AnotherRunning;
    }
}

bool LockEntryNamesThisProcess(const char* domain) {
    os::ProcessIdentity self;
    if (!os::CurrentProcessIdentity(self)) return false;
    for (int anyUser : {1, 0})
        if (NamesThisProcess(ReadUnlocked(domain, anyUser), self)) return true;
    return false;
}

const os::InstanceRules& InstanceSocketRules() { return kInstanceRules; }

void LockReleaseStage(const char* domain, bool haveLock) {
    if (!haveLock) return;
    os::ProcessIdentity self;
    if (!os::CurrentProcessIdentity(self)) return;
    ReleaseIn(domain, 1, self);
    if (!s_entryInAnyUserOnly) ReleaseIn(domain, 0, self);
}
