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
    if (!ReadRegularFile(path.c_str(), &bytes) || bytes.empty() || bytes.size() > UINT32_MAX) return false;
    plist_t root = nullptr;
    // libplist tells XML from binary itself and reports failure only by a null root.
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistOwner owned(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return false;
    return PlistStringValue(plist_dict_get_item(root, key), value);
}

std::string BundleName() {
    char dir[PATH_MAX];
    std::string plist, name;
    if (!ExecutableDirectory(dir, sizeof dir)) return "";
    if (!InfoPlistForExecutableDirectory(dir, &plist)) return "";
    if (!InfoPlistString(plist, "CFBundleName", &name)) return "";
    return name;
}

}  // namespace os
