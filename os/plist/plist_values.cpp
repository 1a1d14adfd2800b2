#include "os/plist/plist_values.h"

#include <stdint.h>

namespace os {

bool PlistStringValue(plist_t node, std::string* text) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return false;
    uint64_t length = 0;
    const char* chars = plist_get_string_ptr(node, &length);
    if (!chars) return false;
    text->assign(chars, static_cast<size_t>(length));
    return true;
}

}  // namespace os
