// A preference domain held under the store's lock, for the single-instance
// lock's entry: its read, live test and write make one step. Texts are 8-bit,
// as in the exported preference functions.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace os {
class LockedPreferences;
}

class PreferenceUnderLock {
public:
    // forWrite: the scope's folders are made when missing.
    PreferenceUnderLock(int anyUser, const char* app, bool forWrite);
    ~PreferenceUnderLock();
    PreferenceUnderLock(const PreferenceUnderLock&) = delete;
    PreferenceUnderLock& operator=(const PreferenceUnderLock&) = delete;

    // False when the lock could not be taken in time or the file not read.
    bool held() const;
    // What GetSystemPreference would give under the lock; none for no usable string.
    std::optional<std::string> Get(const char* key) const;
    // Stores value, or removes the key when it is null. The entry is worthless
    // after a crash, so the save keeps the atomic rename but skips fsync.
    bool Set(const char* key, const char* value);

private:
    std::unique_ptr<os::LockedPreferences> domain_;
};
