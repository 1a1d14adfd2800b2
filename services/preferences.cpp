// Text values per preference domain, user scope and key, for this host only.
#include <stdio.h>
#include <string.h>

#include <string>

#include "util/latin1.h"
#include "os/posix/environment.h"
#include "os/store/prefs_store.h"
#include "os/xdg/home.h"
#include "services/preference_folders.h"
#include "services/preference_under_lock.h"
#include "services/shared_result.h"
#include "wyvel.h"

bool PreferencesFolder(os::PrefsScope scope, std::string* folder, size_t* createFrom) {
    if (scope == os::PrefsScope::AnyUser) {
        const char* base = os::GetEnvironment("ONDAVARI_ANY_USER_PREFERENCES");
        *folder = base && base[0] ? base : "/var/lib/ondavari/Preferences";
        *folder += std::string("/") + kHostFolder;
        *createFrom = 0;
        return true;
    }
    return os::ConfigFolder((std::string("ondavari/") + kHostFolder).c_str(), folder, createFrom);
}

namespace {

// The store knows the folders before any call can reach it.
struct NameFolders {
    NameFolders() { os::SetPrefsFolders(PreferencesFolder); }
} g_nameFolders;

os::PrefsScope ScopeOf(int anyUser) {
    return anyUser ? os::PrefsScope::AnyUser : os::PrefsScope::CurrentUser;
}

// "!X" names the domain X itself, anything else a domain of ours. False when the
// domain does not fit its buffer: a cut name would be another domain.
bool ComposeDomain(const char* app, char (&domain)[256]) {
    int n = app[0] == '!' ? snprintf(domain, sizeof domain, "%s", app + 1)
                          : snprintf(domain, sizeof domain, "com.ondavari.%s", app);
    return n >= 0 && static_cast<size_t>(n) < sizeof domain;
}

// The domain as the store names it, in UTF-8; false when it does not fit.
bool DomainOf(const char* app, std::string* utf8) {
    char domain[256];
    if (!ComposeDomain(app, domain)) return false;
    *utf8 = os::Latin1ToUtf8(domain);
    return true;
}

int Store(int anyUser, const char* app, const char* key, const char* value) {
    std::string domain;
    if (!DomainOf(app, &domain)) return 0;
    std::string utf8Value = value ? os::Latin1ToUtf8(value) : std::string();
    return os::WritePreference(ScopeOf(anyUser), domain.c_str(),
                               os::Latin1ToUtf8(key).c_str(), value ? utf8Value.c_str() : nullptr)
               ? 1
               : 0;
}

}  // namespace

int SetSystemPreference(int anyUser, const char* app, const char* key, const char* value) {
    return Store(anyUser, app, key, value);
}

int RemoveSystemPreference(int anyUser, const char* app, const char* key) {
    return Store(anyUser, app, key, nullptr);
}

const char* GetSystemPreference(int anyUser, const char* app, const char* key,
                                const char* defaultValue) {
    std::string domain;
    if (!DomainOf(app, &domain)) return defaultValue;
    std::string value;
    if (!os::ReadPreference(ScopeOf(anyUser), domain.c_str(),
                            os::Latin1ToUtf8(key).c_str(), &value))
        return defaultValue;
    if (!os::Utf8ToLatin1(value, g_sharedResult, sizeof g_sharedResult)) return defaultValue;
    return g_sharedResult;
}

PreferenceUnderLock::PreferenceUnderLock(int anyUser, const char* app, bool forWrite) {
    std::string domain;
    if (DomainOf(app, &domain))
        domain_.reset(new os::LockedPreferences(ScopeOf(anyUser), domain.c_str(), forWrite));
}

PreferenceUnderLock::~PreferenceUnderLock() = default;

bool PreferenceUnderLock::held() const { return domain_ && domain_->held(); }

std::optional<std::string> PreferenceUnderLock::Get(const char* key) const {
    std::string value;
    char text[sizeof g_sharedResult];
    if (!held() || !domain_->Read(os::Latin1ToUtf8(key).c_str(), &value) ||
        !os::Utf8ToLatin1(value, text, sizeof text))
        return std::nullopt;
    return std::string(text);
}

bool PreferenceUnderLock::Set(const char* key, const char* value) {
    if (!held()) return false;
    std::string utf8Value = value ? os::Latin1ToUtf8(value) : std::string();
    // The single-instance lock's entry: worthless after a crash, and once it goes
    // no file of it stays behind, as its removal from a domain without one makes none.
    return domain_->Write(os::Latin1ToUtf8(key).c_str(), value ? utf8Value.c_str() : nullptr,
                          os::Durability::RenameOnly, os::EmptyDomain::Remove);
}
