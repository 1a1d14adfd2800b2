// The few libplist calls whose form changed in 2.3: plist_from_memory took a
// format out-parameter, and plist_mem_free replaced the *_to_xml/_bin_free pair.
// CMake sets PLIST_API_VERSION to major * 100 + minor of the version found.
#pragma once

#include <plist/plist.h>

#include <cstdint>

#ifndef PLIST_API_VERSION
#error "PLIST_API_VERSION is set by the build from libplist's version"
#endif

namespace os {

// Frees text that plist_to_xml or plist_to_bin wrote.
inline void FreePlistText(char* text) {
#if PLIST_API_VERSION >= 203
    plist_mem_free(text);
#else
    plist_to_xml_free(text);
#endif
}

// Parses XML or binary bytes; *root stays null when they are no property list.
inline void PlistFromMemory(const char* bytes, uint32_t length, plist_t* root) {
#if PLIST_API_VERSION >= 203
    plist_from_memory(bytes, length, root, nullptr);
#else
    plist_from_memory(bytes, length, root);
#endif
}

}  // namespace os
