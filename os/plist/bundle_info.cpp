#include "os/plist/bundle_info.h"

#include <limits.h>
#include "os/plist/plist_compat.h"
#include <stdint.h>
#include <string.h>

#include <mutex>

#include "os/linux/exe_location.h"
#include "os/posix/files.h"
#include "os/plist/plist_values.h"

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

namespace {

// The root dictionary of a property list file (XML or binary); null when there is none.
PlistOwner ReadDictionary(const std::string& path) {
    std::string bytes;
    if (!ReadRegularFile(path.c_str(), &bytes) || bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    plist_t root = nullptr;
    // libplist tells XML from binary itself and reports failure only by a null root.
    PlistFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistOwner owned(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return nullptr;
    return owned;
}

// The running executable's Info.plist, read once a process: several steps of
// every launch ask it, and the bundle is the one the process started from.
struct OwnBundle {
    std::string plist;  // empty outside a bundle
    PlistOwner root;    // null when it cannot be read
    std::mutex lock;    // libplist may index a dictionary at its first lookup
};

OwnBundle& TheOwnBundle() {
    static OwnBundle* own = [] {
        OwnBundle* bundle = new OwnBundle;
        char dir[PATH_MAX];
        if (ExecutableDirectory(dir, sizeof dir) && InfoPlistForExecutableDirectory(dir, &bundle->plist))
            bundle->root = ReadDictionary(bundle->plist);
        return bundle;
    }();
    return *own;
}

}  // namespace

bool InfoPlistString(const std::string& path, const char* key, std::string* value) {
    PlistOwner root = ReadDictionary(path);
    return root && PlistStringValue(plist_dict_get_item(root.get(), key), value);
}

std::string BundleString(const char* key) {
    OwnBundle& own = TheOwnBundle();
    std::string value;
    std::lock_guard<std::mutex> guard(own.lock);
    if (!own.root || !PlistStringValue(plist_dict_get_item(own.root.get(), key), &value)) return "";
    return value;
}

std::string BundleName() { return BundleString("CFBundleName"); }

std::string BundleResource(const char* key) {
    std::string name = BundleString(key);
    // A name only: the value must not lead out of the resources folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return "";
    const std::string& plist = TheOwnBundle().plist;
    return plist.substr(0, plist.size() - strlen("Info.plist")) + "Resources/" + name;
}

}  // namespace os
