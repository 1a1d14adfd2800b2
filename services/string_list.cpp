// SStringList: one owned copy of a text, cut in place into items at a
// separator; items are NUL-terminated stretches of that copy, found through an
// array of start offsets (-1 for a missing item).
#include "wyvel.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Returned for missing items and indexes out of range; never written.
const char s_EmptyText[] = "";

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

bool IsTrimmed(char c, int keepTabs) {
    return c == ' ' || c == '\r' || c == '\n' || (c == '\t' && !keepTabs);
}

// Trims the item at *offset whose NUL is at end; trailing trimmed characters
// become NULs, back to the start of the text at most.
void TrimItem(char* text, int* offset, char* end, int keepTabs) {
    char* start = text + *offset;
    while (IsTrimmed(*start, keepTabs)) ++start;
    *offset = static_cast<int>(start - text);
    while (end > text && IsTrimmed(end[-1], keepTabs)) *--end = 0;
}

}  // namespace

SStringList::SStringList() {
    InitVars();
}

SStringList::SStringList(const char* text, char sep, int trim, int ignored, int keepTabs) {
    InitVars();
    Split(text, sep, trim, ignored, keepTabs);
}

SStringList::~SStringList() {
    free(m_pText);
    free(m_pOffsets);
}

void SStringList::InitVars() {
    m_pText = nullptr;
    m_pOffsets = nullptr;
    m_nCount = 0;
}

int SStringList::Split(const char* text, char sep, int trim, int ignored, int keepTabs) {
    // The copy comes first: text may be one of this list's own items.
    if (!text) text = "";
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(size));
    if (copy) memcpy(copy, text, size);

    free(m_pText);
    free(m_pOffsets);
    m_pText = copy;
    m_pOffsets = nullptr;
    m_nCount = 0;
    if (!m_pText) return 0;
    return IndexList(sep, trim, ignored, keepTabs);
}

int SStringList::IndexList(char sep, int trim, int /*ignored*/, int keepTabs) {
    free(m_pOffsets);
    m_pOffsets = nullptr;
    m_nCount = 0;

    // A list without text indexes as the empty text, so item 0 has a place to point at.
    if (!m_pText) {
        m_pText = static_cast<char*>(calloc(1, 1));
        if (!m_pText) return 0;
    }

    char* text = m_pText;
    size_t len = strlen(text);
    size_t seps = 0;
    for (size_t i = 0; i < len; ++i)
        if (text[i] == sep) ++seps;
    m_pOffsets = static_cast<int*>(malloc((seps + 1) * sizeof(int)));
    if (!m_pOffsets) return 0;

    // Every item after the first starts behind an unquoted separator, each
    // separator counted above, so k never passes seps + 1. Reads stop at
    // text[len], the copy's NUL, which is never a quotation mark.
    bool quoted = IsQuote(text[0]);
    size_t j = quoted ? 1 : 0;
    m_pOffsets[0] = static_cast<int>(j);
    int k = 1;
    while (j < len) {
        if (quoted) {
            // Separators are ordinary here; the next quotation mark of either
            // kind closes the item, and the character behind it is tested next.
            while (j < len && !IsQuote(text[j])) ++j;
            if (j >= len) break;
            text[j++] = ' ';
            quoted = false;
            continue;
        }
        // Unquoted, only a separator matters. The range ends before text[len],
        // so a NUL separator is never found.
        char* next = static_cast<char*>(memchr(text + j, sep, len - j));
        if (!next) break;
        j = static_cast<size_t>(next - text);
        text[j] = 0;
        // The item this separator ends is whole now and nothing later
        // reaches into it, so it is trimmed here, while it is in the cache.
        if (trim && m_pOffsets[k - 1] != -1) TrimItem(text, &m_pOffsets[k - 1], text + j, keepTabs);
        if (text[j + 1] == sep) {
            m_pOffsets[k++] = -1;
            ++j;
        } else {
            size_t start = j + 1;
            if (IsQuote(text[start])) {
                ++start;
                quoted = true;
            }
            m_pOffsets[k++] = static_cast<int>(start);
            // The item's first character is taken without a look.
            j = start + 1;
        }
    }
    m_nCount = k;
    if (trim && m_pOffsets[k - 1] != -1) TrimItem(text, &m_pOffsets[k - 1], text + len, keepTabs);
    return m_nCount;
}

void SStringList::TrimItems(int keepTabs) {
    if (!m_pText || !m_pOffsets) return;
    for (int i = 0; i < m_nCount; ++i) {
        if (m_pOffsets[i] == -1) continue;
        char* item = m_pText + m_pOffsets[i];
        TrimItem(m_pText, &m_pOffsets[i], item + strlen(item), keepTabs);
    }
}

const char* SStringList::GetItem(int index) {
    if (index < 0 || index >= m_nCount || !m_pText || !m_pOffsets) return s_EmptyText;
    int offset = m_pOffsets[index];
    if (offset == -1) return s_EmptyText;
    return m_pText + offset;
}

const char* SStringList::operator[](int index) {
    return GetItem(index);
}

int SStringList::GetItemAsInt(int index) {
    return atoi(GetItem(index));
}

float SStringList::GetItemAsFloat(int index) {
    return static_cast<float>(atof(GetItem(index)));
}

int SStringList::FindItem(const char* text) {
    if (!text) text = "";
    for (int i = 0; i < m_nCount; ++i)
        if (strcmp(GetItem(i), text) == 0) return i;
    return -1;
}

int SStringList::CharCount(char c) {
    if (!m_pText) return 0;
    int count = 0;
    for (const char* p = m_pText; *p; ++p)
        if (*p == c) ++count;
    return count;
}
