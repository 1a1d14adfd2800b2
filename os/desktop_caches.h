// The desktop's menu, file-type and icon caches of an installed game's prefix.
#ifndef ONDAVARI_OS_DESKTOP_CACHES_H
#define ONDAVARI_OS_DESKTOP_CACHES_H

namespace os {

// For a bundle installed as <prefix>/<WYVEL_GAMES_DIR>/<Name>.app (the build's
// games folder, lib/ondavari by default), whose resources folder (an absolute
// path) is given, rebuilds the caches that <prefix>/<WYVEL_DATA_DIR> holds with
// their own tools. Anything else, a missing cache or tool: nothing.
void RefreshDesktopCaches(const char* resources);

}  // namespace os

#endif
