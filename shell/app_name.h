// The application's display name, which the menu titles carry.
#pragma once

#include <string>

namespace shell {

// The name under which the process runs: argv[0] after its last "/".
std::string ProcessName(const char* argv0);

// The bundle's name (its CFBundleName) unless that is empty, else the process name.
std::string ApplicationName(const std::string& bundleName, const char* argv0);

}  // namespace shell
