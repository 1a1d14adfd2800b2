// Bounded text copies into fixed buffers: never past the buffer, always NUL-terminated.
#pragma once

#include <stddef.h>
#include <string.h>

#include <initializer_list>

// Copies src into dst of size bytes, cutting it to fit; true when it fit whole.
inline bool CopyBounded(char* dst, size_t size, const char* src) {
    if (size == 0) return false;
    size_t len = strlen(src);
    bool fits = len < size;
    if (!fits) len = size - 1;
    memcpy(dst, src, len);
    dst[len] = 0;
    return fits;
}

// Appends src to the text in dst of size bytes, cutting it to fit; true when it fit whole.
inline bool AppendBounded(char* dst, size_t size, const char* src) {
    size_t used = strnlen(dst, size);
    if (used >= size) return false;
    return CopyBounded(dst + used, size - used, src);
}

// Appends the pieces to the text in dst only when all of them fit whole; false
// (and dst unchanged) otherwise. A caller that stops at the first false never
// leaves a cut piece, nor a piece after one that was left out.
inline bool AppendWhole(char* dst, size_t size, std::initializer_list<const char*> pieces) {
    size_t used = strnlen(dst, size), need = 0;
    for (const char* piece : pieces) need += strlen(piece);
    if (used + need >= size) return false;
    for (const char* piece : pieces) {
        size_t len = strlen(piece);
        memcpy(dst + used, piece, len);
        used += len;
    }
    dst[used] = 0;
    return true;
}
