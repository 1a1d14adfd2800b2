// Writing a whole buffer to a file descriptor; async-signal-safe.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <unistd.h>

namespace os {

// Writes all size bytes, going on after interruptions; false on a write error.
inline bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace os
