// Reading values out of libplist nodes.
#ifndef ONDAVARI_OS_PLIST_VALUES_H
#define ONDAVARI_OS_PLIST_VALUES_H

#include <plist/plist.h>

#include <string>

namespace os {

// The UTF-8 text of a string node; false for a null node or one of another type.
bool PlistStringValue(plist_t node, std::string* text);

}  // namespace os

#endif
