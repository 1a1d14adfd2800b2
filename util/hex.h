// Bytes to upper-case hexadecimal text and back: the engines' codec, and the
// form the single-instance entry names its holder in.
#pragma once

namespace util {

// Writes count bytes as 2 * count digits and a NUL; 0 (out holding the pairs
// that fit) when outSize is too small.
int HexEncode(const unsigned char* data, int count, char* out, int outSize);
// Decodes textLen characters (-1: up to the NUL), an optional "0x" and a
// closing "l" or "L" aside; an odd first digit is a byte alone. The number of
// bytes, or 0 for a character that is no digit or an out too small.
int HexDecode(const char* text, unsigned char* out, int outSize, int textLen);

}  // namespace util
