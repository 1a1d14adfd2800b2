// What the bundle's Contents/Info.plist says about the application.
#ifndef ONDAVARI_OS_BUNDLE_INFO_H
#define ONDAVARI_OS_BUNDLE_INFO_H

#include <string>

namespace os {

// The Info.plist of the bundle whose Contents/MacOS folder is exeDir; false
// when exeDir is no such folder (a program outside a bundle has none).
bool InfoPlistForExecutableDirectory(const std::string& exeDir, std::string* path);

// The string under key in the root dictionary of a property list file (XML or
// binary); false when the file, the dictionary or a string value is missing.
bool InfoPlistString(const std::string& path, const char* key, std::string* value);

// CFBundleName of the bundle that holds the running executable, found from the
// executable's own location; empty when there is none.
std::string BundleName();

}  // namespace os

#endif
