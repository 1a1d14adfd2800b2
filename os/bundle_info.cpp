/*
 * Finds the Info.plist of the bundle around the running executable and reads single strings from
 * it. The path is worked out from the executable's folder as text, then the file is read and
 * parsed anew for each lookup. A failure at any step reaches the callers of the Bundle functions
 * as an empty string.
 */
#include "os/bundle_info.h"

#include <limits.h>
#include <plist/plist.h>
#include <stdint.h>
#include <string.h>

#include "os/exe_location.h"
#include "os/files.h"
#include "os/plist_values.h"

namespace os {

bool InfoPlistForExecutableDirectory(const std::string& exeDir, std::string* path) {
    static const std::string kMacOS = "/Contents/MacOS";
    // Trailing slashes go first, or the suffix test would fail: "/g/Contents/MacOS/" becomes
    // "/g/Contents/MacOS", and cutting "MacOS" leaves "/g/Contents/" for the file name.
    std::string dir = exeDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.size() < kMacOS.size() ||
        dir.compare(dir.size() - kMacOS.size(), kMacOS.size(), kMacOS) != 0)
        return false;
    *path = dir.substr(0, dir.size() - strlen("MacOS")) + "Info.plist";
    return true;
}

bool InfoPlistString(const std::string& path, const char* key, std::string* value) {
    std::string bytes;
    // The parser takes a 32-bit length, so a larger file is refused before the cast below could
    // shorten it.
    if (!ReadRegularFile(path.c_str(), &bytes) || bytes.empty() || bytes.size() > UINT32_MAX) return false;
    plist_t root = nullptr;
    // libplist tells XML from binary itself and reports failure only by a null root.
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistOwner owned(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return false;
    return PlistStringValue(plist_dict_get_item(root, key), value);
}

namespace {

bool OwnInfoPlist(std::string* plist) {
    char dir[PATH_MAX];
    return ExecutableDirectory(dir, sizeof dir) && InfoPlistForExecutableDirectory(dir, plist);
}

}  // namespace

std::string BundleString(const char* key) {
    std::string plist, value;
    if (!OwnInfoPlist(&plist) || !InfoPlistString(plist, key, &value)) return "";
    return value;
}

std::string BundleName() { return BundleString("CFBundleName"); }

std::string BundleResource(const char* key) {
    std::string plist, name;
    if (!OwnInfoPlist(&plist) || !InfoPlistString(plist, key, &name)) return "";
    // A name only: the value must not lead out of the resources folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return "";
    // The path ends in "Info.plist"; without it, the bundle's "Contents/" remains. Whether the
    // resource exists is not checked.
    return plist.substr(0, plist.size() - strlen("Info.plist")) + "Resources/" + name;
}

}  // namespace os
