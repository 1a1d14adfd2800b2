// The desktop's menu, file-type and icon caches of an installed game's prefix.
#pragma once

#include <string>
#include <vector>

namespace os {

// Rebuilds the caches that a prefix's data folder (<prefix>/share, say) holds
// with their own tools. A missing cache or tool: nothing.
// madeFolders: folders the install made that are still there. Such a cache
// folder that holds nothing but what its tool writes (its files, folders it
// left empty) loses that too, so that it can go; returns those emptied so.
std::vector<std::string> RefreshDesktopCaches(const std::string& dataFolder,
                                              const std::vector<std::string>& madeFolders);

}  // namespace os
