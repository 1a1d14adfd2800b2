// Reading values out of libplist nodes.
#pragma once

#include <plist/plist.h>

#include <functional>
#include <memory>
#include <string>

namespace os {

// Frees a whole node tree when its owner goes.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistOwner = std::unique_ptr<void, PlistFree>;

// The UTF-8 text of a string node; false for a null node or one of another type.
bool PlistStringValue(plist_t node, std::string* text);

// Calls visit with each entry of a dictionary in order; a null key reads as "".
void ForEachEntry(plist_t dict, const std::function<void(const char* key, plist_t node)>& visit);

}  // namespace os
