// The demo's bitmap font: a message reaches the screen as it is written, its
// case and signs included, one glyph per character.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>

#include "../../engines/demo/font.h"

namespace {

std::string RowsOf(const unsigned char* rows) {
    return rows ? std::string(reinterpret_cast<const char*>(rows), demo::kGlyphRows) : std::string();
}

}  // namespace

// Every printable ASCII character has a glyph of its own: "Speed" and "speed",
// "l" and "1", "O" and "0" never look alike.
TEST(DemoFont, EveryPrintableCharacterHasAGlyphOfItsOwn) {
    EXPECT_EQ(demo::GlyphRows(' '), nullptr);
    std::map<std::string, char> seen;
    for (char c = '!'; c <= '~'; c++) {
        const unsigned char* rows = demo::GlyphRows(c);
        ASSERT_NE(rows, nullptr) << "no glyph for " << c;
        bool inked = false;
        for (int r = 0; r < demo::kGlyphRows; r++) {
            EXPECT_EQ(rows[r] & ~0x1f, 0) << c << " is wider than its cell";
            inked = inked || rows[r] != 0;
        }
        EXPECT_TRUE(inked) << c << " draws nothing";
        auto other = seen.emplace(RowsOf(rows), c);
        EXPECT_TRUE(other.second) << c << " looks like " << other.first->second;
    }
}

// What a refused level's line can hold: lower case, digits, signs, a quoted
// control byte, and UTF-8, which takes one glyph's room per character.
TEST(DemoFont, DrawsALevelsMessageOneGlyphPerCharacter) {
    struct Case {
        const char* text;
        int characters;
    } cases[] = {
        {"Level capital.txt refused: unknown key: Speed (keys are lower case: speed)", 74},
        {"Level missing.txt refused: cannot open it: No such file or directory", 68},
        {"Level big.txt refused: larger than 4096 bytes", 45},
        {"Level x refused: unknown key: \\x1b[31mcolour\\x07 #$%&*;@^`{|}~\"", 63},
        {"Level n\xc3\xa9.txt: speed=3 lives=3 paddle=96", 39},
        {"\xe2\x82\xac\xf0\x9f\x8e\xae", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(demo::CharCount(c.text), c.characters);
        EXPECT_EQ(demo::TextWidth(c.text, 2), (c.characters * demo::kGlyphAdvance - 1) * 2);
        for (const char* at = c.text; *at; at += demo::CharLength(at))
            EXPECT_EQ(demo::GlyphAt(at) == nullptr, *at == ' ') << "at " << at;
        // A cut keeps whole characters.
        for (int n = 0; n <= c.characters; n++) {
            size_t bytes = demo::PrefixBytes(c.text, n);
            EXPECT_EQ(demo::CharCount(std::string(c.text, bytes).c_str()), n);
        }
        EXPECT_EQ(demo::PrefixBytes(c.text, c.characters + 5), strlen(c.text));
    }
    // A character the font lacks is a box, told apart from every letter.
    const unsigned char* box = demo::GlyphAt("\xc3\xa9");
    ASSERT_NE(box, nullptr);
    for (char c = '!'; c <= '~'; c++) EXPECT_NE(RowsOf(box), RowsOf(demo::GlyphRows(c))) << c;
    // A byte of no UTF-8 sequence is one character of one byte.
    EXPECT_EQ(demo::CharLength("\xc3("), 1u);
    EXPECT_EQ(demo::CharLength("\xff"), 1u);
}

// A byte past ASCII is drawn as the box, the first one too, even where it
// cannot begin a character (a stray continuation byte).
TEST(DemoFont, EveryByteBeyondAsciiIsTheBox) {
    const unsigned char* box = demo::GlyphAt("\xc3\xa9");
    ASSERT_NE(box, nullptr);
    for (const char* text : {"\x80", "\xbf", "\xff"}) EXPECT_EQ(demo::GlyphAt(text), box) << int(text[0] & 0xff);
    EXPECT_NE(demo::GlyphAt("\x7e"), box);
}
