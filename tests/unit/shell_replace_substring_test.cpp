// Replacing a range counted in UTF-16 units inside UTF-8 text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/replace_substring.h"

using shell::StringByReplacingRange;
using shell::Utf16Length;

namespace {

// U+00E9 (2 bytes, 1 unit), U+20AC (3 bytes, 1 unit), U+1F600 (4 bytes, 2 units).
const std::string kE = "\xC3\xA9";
const std::string kEuro = "\xE2\x82\xAC";
const std::string kSmile = "\xF0\x9F\x98\x80";

}  // namespace

// Ranges count UTF-16 units while the strings hold UTF-8 bytes. In "a" + kSmile + "b" the units
// are a = 0, the pair = 1 and 2, b = 3, so location 1 with length 2 covers the whole character and
// gives "a:)b", whereas location 2 or length 1 would split the pair and must be refused.
TEST(ReplaceSubString, Cases) {
    struct Case {
        const char* what;
        std::string text;
        // Both are 32-bit, so an end computed as location + length can wrap: 1 + 0xFFFFFFFF
        // becomes 0 and 0xFFFFFFFF + 2 becomes 1, both of which look as if they lie inside six
        // units. The two wrapping rows expect a refusal.
        uint32_t location, length;
        std::string replacement;
        // nullopt means the call is refused. That is different from an empty string, which is the
        // valid result of the "nothing at all" row.
        std::optional<std::string> result;
    } cases[] = {
        {"replace", "abcdef", 2, 3, "XY", "abXYf"},
        {"insert", "abcdef", 2, 0, "XY", "abXYcdef"},
        {"delete", "abcdef", 2, 3, "", "abf"},
        {"at the start", "abcdef", 0, 1, "Z", "Zbcdef"},
        {"at the end", "abcdef", 6, 0, "!", "abcdef!"},
        {"everything", "abcdef", 0, 6, "new", "new"},
        {"empty receiver", "", 0, 0, "x", "x"},
        {"nothing at all", "", 0, 0, "", ""},
        {"past the end", "abcdef", 5, 2, "x", std::nullopt},
        {"location past the end", "abcdef", 7, 0, "x", std::nullopt},
        {"range that wraps", "abcdef", 1, 0xFFFFFFFFu, "x", std::nullopt},
        {"location that wraps", "abcdef", 0xFFFFFFFFu, 2, "x", std::nullopt},
        {"two-byte character is one unit", "a" + kE + "b", 1, 1, "e", "aeb"},
        {"three-byte character is one unit", kEuro + kEuro, 1, 1, "$", kEuro + "$"},
        {"surrogate pair is two units", "a" + kSmile + "b", 1, 2, ":)", "a:)b"},
        {"after a pair", "a" + kSmile + "b", 3, 1, "c", "a" + kSmile + "c"},
        {"insert before a pair", kSmile, 0, 0, kE, kE + kSmile},
        {"insert after a pair", kSmile, 2, 0, kE, kSmile + kE},
        {"range starts inside a pair", "a" + kSmile + "b", 2, 1, "x", std::nullopt},
        {"range ends inside a pair", "a" + kSmile + "b", 1, 1, "x", std::nullopt},
        {"insert inside a pair", kSmile, 1, 0, "x", std::nullopt},
        {"replacement not UTF-8", "abc", 1, 1, "\xFF", std::nullopt},
        {"receiver not UTF-8", "a\x80" "c", 0, 1, "x", std::nullopt},
        {"receiver cut mid-character", "ab\xE2\x82", 0, 1, "x", std::nullopt},
        {"NUL is a character", std::string("a\0b", 3), 1, 1, "-", "a-b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StringByReplacingRange(c.text, c.location, c.length, c.replacement), c.result);
        // This measures the table's expected text, so a row with a wrong expectation shows up too.
        // For "a" + kSmile + "b" with ":)" the sum is 4 + 2 - 2 = 4 units. Refused rows are
        // skipped because they have no text, and some of their inputs have no length either.
        if (c.result) {
            // The result's length is length(S) + length(R) - N.
            EXPECT_EQ(*Utf16Length(*c.result),
                      *Utf16Length(c.text) + *Utf16Length(c.replacement) - c.length);
        }
    }
}

TEST(ReplaceSubString, LengthCountsUnitsAndRefusesWhatIsNotUTF8) {
    struct Case {
        std::string text;
        // An absent length marks text that is not valid UTF-8. Zero is a real answer, the one for
        // the empty text.
        std::optional<size_t> length;
    } cases[] = {
        {"", 0u},
        {"abc", 3u},
        {kE + kEuro, 2u},
        {kSmile, 2u},
        {"\xF4\x8F\xBF\xBF", 2u},    // U+10FFFF, the last character
        {"\xF4\x90\x80\x80", {}},    // past U+10FFFF
        {"\xED\x9F\xBF", 1u},        // U+D7FF
        {"\xED\xA0\x80", {}},        // a surrogate written as UTF-8
        {"\xC0\xAF", {}},            // overlong "/"
        {"\xE0\x80\xAF", {}},        // overlong "/"
        {"\xF0\x80\x80\xAF", {}},    // overlong "/"
        {"\xC2", {}},                // cut short
        {"\xBF", {}},                // a trail byte alone
        {"\xF8\x88\x80\x80\x80", {}},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the bytes, so a row of malformed UTF-8 can still be recognised in
        // the failure output.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(Utf16Length(c.text), c.length);
    }
}
