#include "shell/replace_substring.h"

#include <vector>

namespace shell {

namespace {

// The byte length of the well-formed UTF-8 sequence at text[at], or 0 when
// there is none; *units gets its length in UTF-16 units.
size_t Sequence(const std::string& text, size_t at, size_t* units) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const auto trail = [&](size_t k) { return at + k < text.size() && (byte(k) & 0xC0) == 0x80; };
    unsigned char lead = byte(0);
    *units = 1;
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;  // a trail byte, or an overlong two-byte form
    if (lead < 0xE0) return trail(1) ? 2 : 0;
    if (lead < 0xF0) {
        if (!trail(1) || !trail(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return 0;  // a surrogate has no UTF-8 form
        return 3;
    }
    if (lead < 0xF5) {
        if (!trail(1) || !trail(2) || !trail(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // past U+10FFFF
        *units = 2;
        return 4;
    }
    return 0;
}

// For every UTF-16 unit boundary of text, the byte offset it falls on, or
// npos where it falls inside a character; false when text is not UTF-8.
bool Boundaries(const std::string& text, std::vector<size_t>* offsets) {
    offsets->clear();
    offsets->push_back(0);
    for (size_t at = 0; at < text.size();) {
        size_t units = 0;
        size_t bytes = Sequence(text, at, &units);
        if (bytes == 0) return false;
        if (units == 2) offsets->push_back(std::string::npos);
        at += bytes;
        offsets->push_back(at);
    }
    return true;
}

}  // namespace

std::optional<size_t> Utf16Length(const std::string& text) {
    std::vector<size_t> offsets;
    if (!Boundaries(text, &offsets)) return std::nullopt;
    return offsets.size() - 1;
}

std::optional<std::string> StringByReplacingRange(const std::string& text, uint32_t location,
                                                  uint32_t length, const std::string& replacement) {
    std::vector<size_t> offsets;
    if (!Boundaries(text, &offsets) || !Utf16Length(replacement)) return std::nullopt;
    uint64_t end = static_cast<uint64_t>(location) + length;
    if (end >= offsets.size()) return std::nullopt;
    size_t from = offsets[location], to = offsets[static_cast<size_t>(end)];
    if (from == std::string::npos || to == std::string::npos) return std::nullopt;
    std::string result;
    result.reserve(text.size() - (to - from) + replacement.size());
    result.append(text, 0, from).append(replacement).append(text, to, std::string::npos);
    return result;
}

}  // namespace shell
