#include "wyvel.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A byte image with its NULs, from a literal: Bytes("a\0b") is 3 bytes.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
    return std::string(s, N - 1);
}

using Item = std::optional<std::string>;  // nullopt: a missing item
const Item kMissing = std::nullopt;

std::vector<Item> ItemsOf(const SStringList& list) {
    std::vector<Item> items;
    for (int i = 0; i < list.m_nCount; ++i) {
        int offset = list.m_pOffsets[i];
        if (offset == -1)
            items.push_back(kMissing);
        else
            items.push_back(std::string(list.m_pText + offset));
    }
    return items;
}

struct SplitCase {
    const char* text;
    char sep;
    int trim;
    int keepTabs;
    std::vector<Item> items;
    std::string copy;  // the list's copy of the text afterwards, without its final NUL
};

// Test names show the source text, separator and flags, with controls escaped.
void PrintTo(const SplitCase& c, std::ostream* os) {
    auto put = [os](char ch) {
        if (ch == '\t') *os << "\\t";
        else if (ch == '\r') *os << "\\r";
        else if (ch == '\n') *os << "\\n";
        else if (ch == 0) *os << "\\0";
        else *os << ch;
    };
    *os << '[';
    for (const char* p = c.text; *p; ++p) put(*p);
    *os << "] sep '";
    put(c.sep);
    *os << "' trim " << c.trim << " keepTabs " << c.keepTabs;
}

class SplitTable : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, ItemsAndCopy) {
    const SplitCase& c = GetParam();
    SStringList list;
    int count = list.Split(c.text, c.sep, c.trim, 0, c.keepTabs);
    EXPECT_EQ(count, static_cast<int>(c.items.size()));
    EXPECT_EQ(list.m_nCount, count);
    EXPECT_EQ(ItemsOf(list), c.items);
    ASSERT_NE(list.m_pText, nullptr);
    EXPECT_EQ(std::string(list.m_pText, c.copy.size() + 1), c.copy + '\0');

    // Every item, missing ones as the empty text, reads back through both accessors.
    for (int i = 0; i < count; ++i) {
        std::string expected = c.items[i].value_or("");
        EXPECT_EQ(list.GetItem(i), expected) << "item " << i;
        EXPECT_EQ(list[i], expected) << "item " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(SourceTexts, SplitTable, testing::Values(
    SplitCase{"a,b,c", ',', 0, 0, {"a", "b", "c"}, Bytes("a\0b\0c")},
    SplitCase{"", ',', 0, 0, {""}, ""},
    SplitCase{"a,", ',', 0, 0, {"a", ""}, Bytes("a\0")},
    SplitCase{"a,,b", ',', 0, 0, {"a", kMissing, "b"}, Bytes("a\0\0b")},
    SplitCase{",,", ',', 0, 0, {"", kMissing, ""}, Bytes("\0\0")},
    SplitCase{"'x,y',z", ',', 0, 0, {"x,y ", "z"}, Bytes("'x,y \0z")},
    SplitCase{"'x,y',z", ',', 1, 0, {"x,y", "z"}, Bytes("'x,y\0\0z")},
    SplitCase{"'a'b,c", ',', 0, 0, {"a b", "c"}, Bytes("'a b\0c")},
    SplitCase{"'a,b", ',', 0, 0, {"a,b"}, "'a,b"},
    SplitCase{"'',b", ',', 0, 0, {" ", "b"}, Bytes("' \0b")},
    SplitCase{"'',b", ',', 1, 0, {"", "b"}, Bytes("'\0\0b")},
    SplitCase{"a,'',b", ',', 0, 0, {"a", "',b"}, Bytes("a\0'',b")},
    SplitCase{"a'b,c", ',', 0, 0, {"a'b", "c"}, Bytes("a'b\0c")},
    SplitCase{" a\t ", ',', 1, 0, {"a"}, Bytes(" a\0\0")},
    SplitCase{" a\t ", ',', 1, 1, {"a\t"}, Bytes(" a\t\0")},
    // Either quotation mark closes what the other opened.
    SplitCase{"\"x,y',z", ',', 0, 0, {"x,y ", "z"}, Bytes("\"x,y \0z")},
    SplitCase{"a,\"b,c\",d", ',', 0, 0, {"a", "b,c ", "d"}, Bytes("a\0\"b,c \0d")},
    // Item 0's first quoted character is examined, a later item's is not.
    SplitCase{"''x,y", ',', 0, 0, {" x", "y"}, Bytes("' x\0y")},
    SplitCase{"a,''x,y", ',', 0, 0, {"a", "'x,y"}, Bytes("a\0''x,y")},
    // A quotation mark that ends the text opens an empty item at the text's end.
    SplitCase{"a,'", ',', 0, 0, {"a", ""}, Bytes("a\0'")},
    SplitCase{"'", ',', 0, 0, {""}, "'"},
    SplitCase{"a,'b", ',', 0, 0, {"a", "b"}, Bytes("a\0'b")},
    SplitCase{"a,'b,c'", ',', 0, 0, {"a", "b,c "}, Bytes("a\0'b,c ")},
    // Trimming: blank-only items become empty, missing ones stay missing.
    SplitCase{"a,  ,b", ',', 1, 0, {"a", "", "b"}, Bytes("a\0\0\0\0b")},
    SplitCase{"a,,b", ',', 1, 0, {"a", kMissing, "b"}, Bytes("a\0\0b")},
    SplitCase{"x\r\n, \ty\t", ',', 1, 0, {"x", "y"}, Bytes("x\0\0\0 \ty\0")},
    SplitCase{"\ta\t,b", ',', 1, 1, {"\ta\t", "b"}, Bytes("\ta\t\0b")},
    SplitCase{"   ", ',', 1, 0, {""}, Bytes("\0\0\0")},
    // Other separators, the NUL among them: then the whole text is one item,
    // even when a closing mark ends it and the scan stops on the copy's NUL.
    SplitCase{"a  b", ' ', 0, 0, {"a", kMissing, "b"}, Bytes("a\0\0b")},
    SplitCase{"k=v;'x;y';", ';', 0, 0, {"k=v", "x;y ", ""}, Bytes("k=v\0'x;y \0")},
    SplitCase{"a,'b'", '\0', 0, 0, {"a,'b'"}, "a,'b'"},
    SplitCase{"'a,b'", '\0', 0, 0, {"a,b "}, "'a,b "}));

TEST(StringList, EmptyListGivesTheEmptyTextEverywhere) {
    SStringList list;
    EXPECT_EQ(list.m_pText, nullptr);
    EXPECT_EQ(list.m_pOffsets, nullptr);
    EXPECT_EQ(list.m_nCount, 0);
    EXPECT_STREQ(list.GetItem(0), "");
    EXPECT_STREQ(list[0], "");
    EXPECT_EQ(list.GetItemAsInt(0), 0);
    EXPECT_EQ(list.GetItemAsFloat(0), 0.0f);
    EXPECT_EQ(list.FindItem(""), -1);
    EXPECT_EQ(list.CharCount('a'), 0);
    list.TrimItems(0);
    EXPECT_EQ(list.m_nCount, 0);
}

TEST(StringList, NullTextAndNoTextIndexAsTheEmptyText) {
    SStringList fromNull(nullptr, ',', 1, 0, 0);
    EXPECT_EQ(fromNull.m_nCount, 1);
    EXPECT_STREQ(fromNull.GetItem(0), "");

    SStringList list;
    EXPECT_EQ(list.Split(nullptr, ',', 0, 0, 0), 1);
    EXPECT_STREQ(list.GetItem(0), "");

    SStringList noText;
    EXPECT_EQ(noText.IndexList(',', 0, 0, 0), 1);
    EXPECT_STREQ(noText.GetItem(0), "");
    EXPECT_EQ(noText.FindItem(""), 0);
}

TEST(StringList, ConstructorSplitsAndKeepsTheCount) {
    SStringList list(" x , y ", ',', 1, 12345, 0);
    EXPECT_EQ(list.m_nCount, 2);
    EXPECT_STREQ(list.GetItem(0), "x");
    EXPECT_STREQ(list.GetItem(1), "y");
}

TEST(StringList, SplitAgainReplacesTheItems) {
    SStringList list("a,b,c", ',', 0, 0, 0);
    const char* source = "x;y";
    EXPECT_EQ(list.Split(source, ';', 0, 0, 0), 2);
    EXPECT_STREQ(source, "x;y");  // the list cuts its own copy
    EXPECT_STREQ(list.GetItem(0), "x");
    EXPECT_STREQ(list.GetItem(1), "y");
    EXPECT_STREQ(list.GetItem(2), "");
}

// The text to split may lie inside the list's own copy (the sanitizer build
// catches a read of the freed copy).
TEST(StringList, SplitOfItsOwnItem) {
    struct Case {
        const char* text;
        int item;
        std::vector<std::string> items;
    } cases[] = {{"one two three,x", 0, {"one", "two", "three"}},
                 {"a,left right", 1, {"left", "right"}},
                 {"whole text", 0, {"whole", "text"}}};
    for (const Case& c : cases) {
        SStringList list(c.text, ',', 0, 0, 0);
        ASSERT_EQ(list.Split(list.GetItem(c.item), ' ', 0, 0, 0), static_cast<int>(c.items.size())) << c.text;
        for (size_t i = 0; i < c.items.size(); i++)
            EXPECT_STREQ(list.GetItem(static_cast<int>(i)), c.items[i].c_str()) << c.text;
    }
}

TEST(StringList, IndexListAndTrimItemsWorkOnTheStoredText) {
    SStringList list;
    list.m_pText = strdup(" a , b ");  // the list frees what it holds
    EXPECT_EQ(list.IndexList(',', 0, 0, 0), 2);
    EXPECT_STREQ(list.GetItem(0), " a ");
    EXPECT_STREQ(list.GetItem(1), " b ");
    list.TrimItems(0);
    EXPECT_STREQ(list.GetItem(0), "a");
    EXPECT_STREQ(list.GetItem(1), "b");
}

TEST(StringList, MissingAndOutOfRangeGiveTheSharedEmptyText) {
    SStringList list("a,,b", ',', 0, 0, 0);
    SStringList other("q", ',', 0, 0, 0);
    const char* shared = list.GetItem(1);
    EXPECT_STREQ(shared, "");
    EXPECT_EQ(list.GetItem(-1), shared);
    EXPECT_EQ(list.GetItem(list.m_nCount), shared);
    EXPECT_EQ(list[1], shared);
    EXPECT_EQ(list[-1], shared);
    EXPECT_EQ(other.GetItem(1), shared);
    EXPECT_EQ(list.FindItem(""), 1);
    EXPECT_EQ(list.GetItemAsInt(1), 0);
    EXPECT_EQ(list.GetItemAsFloat(1), 0.0f);
    EXPECT_EQ(list.GetItemAsInt(-1), 0);
    EXPECT_EQ(list.GetItemAsInt(3), 0);
    EXPECT_EQ(list.GetItemAsFloat(3), 0.0f);
}

TEST(StringList, ItemsAsNumbers) {
    SStringList list(" 42,x,2.5,-7,12abc, -0.25e1,", ',', 0, 0, 0);
    EXPECT_EQ(list.GetItemAsInt(0), 42);
    EXPECT_EQ(list.GetItemAsInt(1), 0);
    EXPECT_EQ(list.GetItemAsFloat(2), 2.5f);
    EXPECT_EQ(list.GetItemAsInt(2), 2);
    EXPECT_EQ(list.GetItemAsInt(3), -7);
    EXPECT_EQ(list.GetItemAsInt(4), 12);
    EXPECT_EQ(list.GetItemAsFloat(5), -2.5f);
    EXPECT_EQ(list.GetItemAsFloat(1), 0.0f);
    EXPECT_EQ(list.GetItemAsInt(6), 0);
}

TEST(StringList, FindItemIsExactAndGivesTheLowestIndex) {
    SStringList single("a", ',', 0, 0, 0);
    EXPECT_EQ(single.FindItem("A"), -1);
    EXPECT_EQ(single.FindItem("a"), 0);
    EXPECT_EQ(single.FindItem("a "), -1);

    SStringList list("b,a,a,'c,d'", ',', 1, 0, 0);
    EXPECT_EQ(list.FindItem("a"), 1);
    EXPECT_EQ(list.FindItem("c,d"), 3);
    EXPECT_EQ(list.FindItem("c"), -1);
    EXPECT_EQ(list.FindItem(""), -1);
}

TEST(StringList, CharCountCoversTheFirstItemOnly) {
    struct {
        const char* text;
        int trim;
        char c;
        int count;
    } cases[] = {
        {"a,b,a", 0, 'a', 1},
        {"aaa", 0, 'a', 3},
        {"'a',a", 0, '\'', 1},  // the opening mark stays in front of item 0
        {"'a',a", 0, ' ', 1},   // the closing mark became a blank
        {" a ,a", 1, ' ', 1},   // leading blanks stay, trailing ones are gone
        {" a ,a", 0, ' ', 2},
        {"", 0, 'a', 0},
    };
    for (const auto& c : cases) {
        SStringList list(c.text, ',', c.trim, 0, 0);
        EXPECT_EQ(list.CharCount(c.c), c.count) << c.text << " '" << c.c << "'";
    }
}

TEST(StringList, InitVarsForgetsWithoutFreeing) {
    SStringList list("a,b", ',', 0, 0, 0);
    char* text = list.m_pText;
    int* offsets = list.m_pOffsets;
    list.InitVars();
    EXPECT_EQ(list.m_pText, nullptr);
    EXPECT_EQ(list.m_pOffsets, nullptr);
    EXPECT_EQ(list.m_nCount, 0);
    EXPECT_STREQ(list.GetItem(0), "");
    EXPECT_EQ(list.FindItem("a"), -1);
    EXPECT_EQ(list.CharCount('a'), 0);
    // Still allocated: the sanitizer build would report a read of freed memory.
    EXPECT_EQ(text[0], 'a');
    EXPECT_EQ(offsets[1], 2);
    free(text);
    free(offsets);
}

// Engines reach members and the virtual operator by position.
TEST(StringList, BinaryLayout) {
    SStringList list;
    const char* base = reinterpret_cast<const char*>(&list);
    EXPECT_EQ(reinterpret_cast<const char*>(&list.m_pText) - base, 1 * static_cast<long>(sizeof(void*)));
    EXPECT_EQ(reinterpret_cast<const char*>(&list.m_pOffsets) - base, 2 * static_cast<long>(sizeof(void*)));
    EXPECT_EQ(reinterpret_cast<const char*>(&list.m_nCount) - base, 3 * static_cast<long>(sizeof(void*)));

    // A pointer to a virtual member holds 1 + its byte offset in the virtual
    // table; the destructor takes the two slots in front of operator[].
    auto op = &SStringList::operator[];
    struct {
        ptrdiff_t ptr;
        ptrdiff_t adj;
    } rep;
    static_assert(sizeof(op) == sizeof(rep), "two-word member pointers");
    memcpy(&rep, &op, sizeof(rep));
    EXPECT_EQ(rep.ptr, 1 + 2 * static_cast<ptrdiff_t>(sizeof(void*)));

    SStringList indexed("p,q", ',', 0, 0, 0);
    SStringList& ref = indexed;
    EXPECT_STREQ(ref[1], "q");
}

}  // namespace
