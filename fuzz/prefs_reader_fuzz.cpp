// The preference reader on arbitrary file bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "os/store/prefs_store.h"

namespace {

// The parser is a system library without coverage feedback, so the bytes are
// also read as a sequence of property-list tokens to reach its deeper states.
const char* const kTokens[32] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"PropertyList-1.0.dtd\">\n",
    "<plist version=\"1.0\">", "</plist>", "<dict>", "</dict>", "<dict/>", "<key>", "</key>",
    "<string>", "</string>", "<string/>", "<array>", "</array>", "<integer>", "</integer>",
    "<real>", "</real>", "<true/>", "<false/>", "<data>", "</data>", "<date>", "</date>",
    "&amp;", "&lt;", "&#", "&#x", "<![CDATA[", "]]>", "<!--", "-->",
};

std::string Expand(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] >= 0xE0) text += kTokens[data[i] - 0xE0];
        else text += static_cast<char>(data[i]);
    }
    return text;
}

// Seeds that every run checks first: values nested far past the bound, which
// the writer once recursed on until the stack ran out; the token bytes 0xEC
// ("<array>") reach such depths from short inputs as well.
std::string Nested(int depth, const char* open, const char* close) {
    std::string text = "<plist version=\"1.0\"><dict><key>deep</key>";
    for (int k = 0; k < depth; ++k) text += open;
    for (int k = 0; k < depth; ++k) text += close;
    return text + "</dict></plist>";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const std::string& seed : {Nested(50000, "<array>", "</array>"),
                                    Nested(50000, "<dict><key>k</key>", "</dict>"),
                                    Nested(os::kMaxPreferenceDepth, "<array>", "</array>")}) {
        os::PrefsView view;
        if (os::ParsePreferences(seed.data(), seed.size(), &view)) abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    os::PrefsView view;
    if (!os::ParsePreferences(reinterpret_cast<const char*>(data), size, &view) && !view.empty())
        abort();
    std::string text = Expand(data, size);
    if (!os::ParsePreferences(text.data(), text.size(), &view) && !view.empty()) abort();
    return 0;
}
