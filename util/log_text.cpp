#include "util/log_text.h"

#include <stdio.h>

size_t LogCharacterLength(const unsigned char* c) {
    size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the bounds of the second byte
    if (*c >= 0xc2 && *c <= 0xdf) {
        length = 2;
        if (*c == 0xc2) low = 0xa0;
    } else if (*c >= 0xe0 && *c <= 0xef) {
        length = 3;
        if (*c == 0xe0) low = 0xa0;
        if (*c == 0xed) high = 0x9f;
    } else if (*c >= 0xf0 && *c <= 0xf4) {
        length = 4;
        if (*c == 0xf0) low = 0x90;
        if (*c == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (c[1] < low || c[1] > high) return 0;  // also the text's end
    for (size_t k = 2; k < length; k++)
        if ((c[k] & 0xc0) != 0x80) return 0;
    return length;
}

std::string LogText(const char* text) {
    std::string out;
    if (!text) return out;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c;) {
        if (*c >= 0x20 && *c < 0x7f) {
            out += static_cast<char>(*c++);
        } else if (size_t length = LogCharacterLength(c)) {
            out.append(reinterpret_cast<const char*>(c), length);
            c += length;
        } else {
            char piece[5];
            snprintf(piece, sizeof piece, "\\x%02x", *c++);
            out += piece;
        }
    }
    return out;
}
