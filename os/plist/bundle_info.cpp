#include "os/plist/bundle_info.h"

#include "os/plist/plist_compat.h"
#include <stdint.h>

#include <set>

#include "os/posix/files.h"
#include "os/plist/plist_values.h"

namespace os {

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

}  // namespace

bool InfoPlistString(const std::string& path, const char* key, std::string* value) {
    PlistOwner root = ReadDictionary(path);
    return root && PlistStringValue(plist_dict_get_item(root.get(), key), value);
}

bool PlistFileStrings(const std::string& path, std::map<std::string, std::string>* strings) {
    strings->clear();
    PlistOwner root = ReadDictionary(path);
    if (!root) return false;
    std::set<std::string> seen;
    ForEachEntry(root.get(), [&](const char* key, plist_t node) {
        std::string text;
        // A key given twice counts once, as a lookup finds the first.
        if (seen.insert(key).second && PlistStringValue(node, &text)) (*strings)[key] = text;
    });
    return true;
}

}  // namespace os
