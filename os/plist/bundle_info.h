// What the bundle's Contents/Info.plist says about the application.
#pragma once

#include <string>

namespace os {

// The Info.plist of the bundle whose Contents/MacOS folder is exeDir; false
// when exeDir is no such folder (a program outside a bundle has none).
bool InfoPlistForExecutableDirectory(const std::string& exeDir, std::string* path);

// The string under key in the root dictionary of a property list file (XML or
// binary); false when the file, the dictionary or a string value is missing.
bool InfoPlistString(const std::string& path, const char* key, std::string* value);

// The string under key in the Info.plist of the bundle that holds the running
// executable, found from the executable's own location; empty when there is none.
std::string BundleString(const char* key);

// CFBundleName of the running executable's bundle; empty when there is none.
std::string BundleName();

// The file of the bundle's Contents/Resources folder that Info.plist names under
// key; empty when it names none, or names anything but a plain file name there.
std::string BundleResource(const char* key);

}  // namespace os
