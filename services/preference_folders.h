// The folders of the player's preference files, as this product names them.
#pragma once

#include <stddef.h>

#include <string>

#include "os/store/prefs_store.h"

// Each host's files lie in a folder of this name, now and in an earlier build's place.
constexpr char kHostFolder[] = "ByHost";

// The any-user scope's: $ONDAVARI_ANY_USER_PREFERENCES when it is set and not
// empty, else /var/lib/ondavari/Preferences; the current user's: ondavari in
// the config home. The host's folder below either. Given to the store.
bool PreferencesFolder(os::PrefsScope scope, std::string* folder, size_t* createFrom);
