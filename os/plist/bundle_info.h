// What a property list file, such as a bundle's description of itself, says: its root
// dictionary's string values.
#pragma once

#include <map>
#include <string>

namespace os {

// The string under key in the root dictionary of a property list file (XML or
// binary); false when the file, the dictionary or a string value is missing.
bool InfoPlistString(const std::string& path, const char* key, std::string* value);

// Every string value of that root dictionary, by key, read in one go; false
// (and none) when the file or the dictionary is missing.
bool PlistFileStrings(const std::string& path, std::map<std::string, std::string>* strings);

}  // namespace os
