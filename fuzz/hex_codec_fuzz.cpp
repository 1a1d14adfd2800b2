// HexToBytes and BytesToHex against plain reference codecs written from the rules.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "wyvel.h"

namespace {

const unsigned char kMarker = 0xEE;

int Digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The characters the decoder may see: the text, its NUL, and past it -1 for
// characters that must never be looked at.
int ReferenceHexToBytes(const char* text, size_t textSize, unsigned char* out, int outSize,
                        int textLen) {
    size_t n = textLen < 0 ? textSize : static_cast<size_t>(textLen);
    std::vector<int> c(n);
    for (size_t i = 0; i < n; ++i)
        c[i] = i < textSize ? static_cast<unsigned char>(text[i]) : i == textSize ? 0 : -1;
    size_t start = 0;
    if (n > 2 && c[0] == '0' && (c[1] == 'x' || c[1] == 'X')) start = 2;
    size_t end = n;
    if (end > start && (c[end - 1] == 'l' || c[end - 1] == 'L')) --end;
    size_t digits = end - start;
    size_t count = (digits + 1) / 2;
    if (outSize < 0 || count > static_cast<size_t>(outSize)) return 0;
    size_t i = start;
    if (digits % 2) {
        if (Digit(c[i]) < 0) return 0;
        *out++ = static_cast<unsigned char>(Digit(c[i++]));
    }
    for (; i < end; i += 2) {
        if (Digit(c[i]) < 0 || Digit(c[i + 1]) < 0) return 0;
        *out++ = static_cast<unsigned char>(Digit(c[i]) * 16 + Digit(c[i + 1]));
    }
    return static_cast<int>(count);
}

void CheckHexToBytes(const uint8_t* data, size_t size) {
    if (size < 2) return;
    // Small sizes for the edges, larger ones for the codec's blocks and their tails.
    int outSize = data[0] < 0xC0 ? data[0] % 48 - 2 : (data[0] - 0xC0) * 3 - 2;
    // textLen: the whole text, or a length that may reach past its NUL.
    int textLen = data[1] == 0xFF ? -1 : data[1] < 0xC0 ? data[1] % 64 : (data[1] - 0xC0) * 5;
    const char* body = reinterpret_cast<const char*>(data + 2);
    size_t textSize = strnlen(body, size - 2);
    // Exactly the text and its NUL, so that a read past the NUL is caught.
    std::unique_ptr<char[]> text(new char[textSize + 1]);
    memcpy(text.get(), body, textSize);
    text[textSize] = 0;

    size_t room = static_cast<size_t>(outSize > 0 ? outSize : 0) + 8;
    std::vector<unsigned char> got(room, kMarker), want(room, kMarker);
    int gotResult = HexToBytes(text.get(), got.data(), outSize, textLen);
    int wantResult = ReferenceHexToBytes(text.get(), textSize, want.data(), outSize, textLen);
    if (gotResult != wantResult || got != want) abort();
}

void CheckBytesToHex(const uint8_t* data, size_t size) {
    if (size < 1) return;
    int outSize = data[0] < 0xC0 ? data[0] % 64 - 1 : (data[0] - 0xC0) * 6 - 1;
    int count = static_cast<int>(size - 1);
    const unsigned char* bytes = data + 1;
    size_t room = static_cast<size_t>(outSize > 0 ? outSize : 0) + 8;
    std::vector<char> got(room, static_cast<char>(kMarker));
    std::vector<char> want(room, static_cast<char>(kMarker));
    int gotResult = BytesToHex(bytes, count, got.data(), outSize);

    static const char hex[] = "0123456789ABCDEF";
    int wantResult = 0;
    if (outSize >= 1) {
        int pairs = 0;
        while (pairs < count && 2 * (pairs + 1) < outSize) {
            want[2 * pairs] = hex[bytes[pairs] >> 4];
            want[2 * pairs + 1] = hex[bytes[pairs] & 15];
            ++pairs;
        }
        if (pairs == count) {
            want[2 * pairs] = 0;
            wantResult = 1;
        }
    }
    if (gotResult != wantResult || got != want) abort();
    if (gotResult) {
        std::vector<unsigned char> back(static_cast<size_t>(count) + 1);
        if (HexToBytes(got.data(), back.data(), count, -1) != count && count > 0) abort();
        if (memcmp(back.data(), bytes, static_cast<size_t>(count)) != 0) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckHexToBytes(data, size);
    CheckBytesToHex(data, size);
    return 0;
}
