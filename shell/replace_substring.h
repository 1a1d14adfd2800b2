// Replacing a range of a text, with the range counted in UTF-16 units as the
// desktop's strings count them. Texts are UTF-8.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>

namespace shell {

// The text's length in UTF-16 units; none when it is not valid UTF-8.
std::optional<size_t> Utf16Length(const std::string& text);

// A new text: the units of text before location, then replacement, then the
// units of text from location + length on. None when either text is not valid
// UTF-8, when the range reaches past the end of text, or when an end of the
// range falls between the two units of one character (no text has half of one).
std::optional<std::string> StringByReplacingRange(const std::string& text, uint32_t location,
                                                  uint32_t length, const std::string& replacement);

}  // namespace shell
