// Bounded text copies into fixed buffers: never past the buffer, always NUL-terminated.
#pragma once

#include <stddef.h>
#include <string.h>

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
