/*
 * Picks the display name: a non-empty bundle name wins, else argv[0]'s base name, or "" when
 * argv[0] is null.
 */
#include "shell/app_name.h"

#include "util/base_name.h"

namespace shell {

std::string ProcessName(const char* argv0) {
    if (!argv0) return "";
    return BaseName(argv0);
}

std::string ApplicationName(const std::string& bundleName, const char* argv0) {
    return bundleName.empty() ? ProcessName(argv0) : bundleName;
}

}  // namespace shell
