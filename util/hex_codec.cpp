// Bytes to hexadecimal text and back.
#include <string.h>

#include "wyvel.h"

namespace {

// The digit's value, or -1 for any other character, the NUL included.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int BytesToHex(const unsigned char* data, int count, char* out, int outSize) {
    static const char hex[] = "0123456789ABCDEF";
    if (count < 0 || outSize < 1) return 0;
    int room = outSize;
    for (int i = 0; i < count; ++i) {
        room -= 2;
        if (room <= 0) return 0;
        *out++ = hex[data[i] >> 4];
        *out++ = hex[data[i] & 0x0F];
    }
    *out = 0;
    return 1;
}

int HexToBytes(const char* text, unsigned char* out, int outSize, int textLen) {
    size_t n = textLen < 0 ? strlen(text) : static_cast<size_t>(textLen);
    if (n > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        n -= 2;
    }
    // A length that reaches past the NUL must not make us read beyond it, so the
    // suffix is looked for only when the whole length lies inside the text.
    if (n > 0 && strnlen(text, n) == n && (text[n - 1] == 'l' || text[n - 1] == 'L')) --n;

    size_t count = n / 2 + n % 2;
    if (outSize < 0 || count > static_cast<size_t>(outSize)) return 0;

    size_t i = 0;
    if (n % 2) {
        int digit = DigitValue(text[i++]);
        if (digit < 0) return 0;
        *out++ = static_cast<unsigned char>(digit);
    }
    while (i < n) {
        int high = DigitValue(text[i++]);
        if (high < 0) return 0;
        int low = DigitValue(text[i++]);
        if (low < 0) return 0;
        *out++ = static_cast<unsigned char>(high << 4 | low);
    }
    return static_cast<int>(count);
}
