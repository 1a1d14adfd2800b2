// The bundle the running launcher belongs to, and the prefix an installed one lies in.
#pragma once

#include <string>
#include <vector>

namespace bundle {

// The Info.plist of the bundle whose Contents/MacOS folder is exeDir; false
// when exeDir is no such folder (a program outside a bundle has none).
bool InfoPlistBeside(const std::string& exeDir, std::string* path);

// The string under key in the Info.plist of the bundle that holds the running
// executable, found from the executable's own location; empty when there is none.
std::string String(const char* key);

// CFBundleName of the running executable's bundle; empty when there is none.
std::string Name();

// The file of the bundle's Contents/Resources folder that Info.plist names under
// key; empty when it names none, or names anything but a plain file name there.
std::string Resource(const char* key);

}  // namespace bundle

// For a bundle installed as <prefix>/<WYVEL_GAMES_DIR>/<Name>.app (the build's
// games folder, lib/ondavari by default), whose resources folder (an absolute
// path) is given, rebuilds the desktop's caches that <prefix>/<WYVEL_DATA_DIR>
// holds, as os::RefreshDesktopCaches does; anything else: nothing.
std::vector<std::string> RefreshInstalledCaches(const char* resources,
                                                const std::vector<std::string>& madeFolders = {});
