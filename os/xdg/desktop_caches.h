// The desktop's menu, file-type and icon caches of an installed game's prefix.
#pragma once

#include <string>
#include <vector>

namespace os {

// For a bundle installed as <prefix>/<WYVEL_GAMES_DIR>/<Name>.app (the build's
// games folder, lib/ondavari by default), whose resources folder (an absolute
// path) is given, rebuilds the caches that <prefix>/<WYVEL_DATA_DIR> holds with
// their own tools. Anything else, a missing cache or tool: nothing.
// madeFolders: folders the install made that are still there. Such a cache
// folder that holds nothing but what its tool writes (its files, folders it
// left empty) loses that too, so that it can go; returns those emptied so.
std::vector<std::string> RefreshDesktopCaches(const char* resources,
                                              const std::vector<std::string>& madeFolders = {});

}  // namespace os
