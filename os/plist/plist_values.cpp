#include "os/plist/plist_values.h"

#include <stdint.h>
#include <stdlib.h>

namespace os {

bool PlistStringValue(plist_t node, std::string* text) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return false;
    uint64_t length = 0;
    const char* chars = plist_get_string_ptr(node, &length);
    if (!chars) return false;
    text->assign(chars, static_cast<size_t>(length));
    return true;
}

void ForEachEntry(plist_t dict, const std::function<void(const char* key, plist_t node)>& visit) {
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    for (;;) {
        char* key = nullptr;
        plist_t node = nullptr;
        plist_dict_next_item(dict, it, &key, &node);
        if (!node) break;
        visit(key ? key : "", node);
        free(key);
    }
    free(it);
}

}  // namespace os
