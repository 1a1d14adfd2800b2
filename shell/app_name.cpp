#include "shell/app_name.h"

#include <string.h>

namespace shell {

std::string ProcessName(const char* argv0) {
    if (!argv0) return "";
    const char* slash = strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

std::string ApplicationName(const std::string& bundleName, const char* argv0) {
    return bundleName.empty() ? ProcessName(argv0) : bundleName;
}

}  // namespace shell
