// Splits arbitrary text with an arbitrary separator and checks the list's
// invariants; the sanitizers catch any access outside the copy or the offsets.
#include "wyvel.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

bool IsTrimmed(char c, int keepTabs) {
    return c == ' ' || c == '\r' || c == '\n' || (c == '\t' && !keepTabs);
}

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    char sep = static_cast<char>(data[0]);
    int trim = data[1] & 1;
    int keepTabs = (data[1] >> 1) & 1;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const char* source = text.c_str();  // up to its first NUL
    size_t len = strlen(source);

    size_t seps = 0;
    for (size_t i = 0; i < len; ++i)
        if (source[i] == sep) ++seps;

    SStringList list;
    int count = list.Split(source, sep, trim, 0, keepTabs);
    Check(count == list.m_nCount);
    Check(count >= 1 && static_cast<size_t>(count) <= seps + 1);
    // Item 0 is never missing; trimming may only move its start forward.
    int first = (source[0] == '\'' || source[0] == '"') ? 1 : 0;
    Check(trim ? list.m_pOffsets[0] >= first : list.m_pOffsets[0] == first);

    for (int i = 0; i < count; ++i) {
        int offset = list.m_pOffsets[i];
        Check(offset == -1 || (offset >= 0 && static_cast<size_t>(offset) <= len));
        if (offset == -1) {
            Check(*list.GetItem(i) == 0);
            continue;
        }
        const char* item = list.m_pText + offset;
        Check(memchr(item, 0, len + 1 - offset) != nullptr);
        Check(list.GetItem(i) == item && list[i] == item);
        if (trim && *item) {
            Check(!IsTrimmed(item[0], keepTabs));
            Check(!IsTrimmed(item[strlen(item) - 1], keepTabs));
        }
        int found = list.FindItem(item);
        Check(found >= 0 && found <= i);
        (void)list.GetItemAsInt(i);
        (void)list.GetItemAsFloat(i);
    }
    Check(*list.GetItem(-1) == 0 && *list.GetItem(count) == 0);
    Check(list.CharCount(sep) >= 0);

    // Indexing and trimming again work on the cut copy without leaving it.
    list.TrimItems(keepTabs);
    int again = list.IndexList(sep, trim, 0, keepTabs);
    Check(again >= 1 && static_cast<size_t>(again) <= seps + 1);
    return 0;
}
