/*
 * Takes an absolute HOME first and the user's password entry otherwise, copying the result whole
 * or not at all.
 */
#include "os/home.h"

#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "os/environment.h"

namespace os {

namespace {

bool CopyWhole(char* out, size_t size, const char* text) {
    size_t len = strlen(text);
    if (len >= size) return false;
    memcpy(out, text, len + 1);
    return true;
}

}  // namespace

bool HomeFolder(char* out, size_t size) {
    const char* home = GetEnvironment("HOME");
    // An absolute HOME that is too long fails here, without trying the password entry.
    if (home && home[0] == '/') return CopyWhole(out, size, home);

    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // A user without an entry also gives 0, with found left null.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    if (!found->pw_dir || found->pw_dir[0] != '/') return false;
    return CopyWhole(out, size, found->pw_dir);
}

}  // namespace os
