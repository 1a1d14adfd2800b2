// The engines' hex codec: the one of util/, under its exported names.
#include "util/hex.h"
#include "wyvel.h"

int BytesToHex(const unsigned char* data, int count, char* out, int outSize) {
    return util::HexEncode(data, count, out, outSize);
}

int HexToBytes(const char* text, unsigned char* out, int outSize, int textLen) {
    return util::HexDecode(text, out, outSize, textLen);
}
