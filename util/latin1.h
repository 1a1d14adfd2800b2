// ISO Latin-1 and UTF-8: every byte of a Latin-1 text is the character of the
// same number. Header-only, so the notice dialog (a program of its own) shares it.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

namespace os {

inline std::string Latin1ToUtf8(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | c >> 6);
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// False when a character has no Latin-1 form (above 255, a NUL, or no valid
// UTF-8) or the text does not fit in size bytes with its NUL.
inline bool Utf8ToLatin1(std::string_view utf8, char* out, size_t size) {
    size_t used = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == 0) return false;
        if (c >= 0x80) {
            if ((c != 0xC2 && c != 0xC3) || i + 1 >= utf8.size()) return false;
            unsigned char next = static_cast<unsigned char>(utf8[++i]);
            if ((next & 0xC0) != 0x80) return false;
            c = static_cast<unsigned char>((c & 0x03) << 6 | (next & 0x3F));
        }
        if (used + 1 >= size) return false;
        out[used++] = static_cast<char>(c);
    }
    out[used] = 0;
    return true;
}

}  // namespace os
