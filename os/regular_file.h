// Whole small files read without waiting on whatever stands in their place.
#ifndef ONDAVARI_OS_REGULAR_FILE_H
#define ONDAVARI_OS_REGULAR_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace os {

// Appends the bytes of a regular file, at most about limit of them; false for
// anything else (a pipe is refused rather than waited on) or a failed read.
bool ReadRegularFile(const std::string& path, std::string* bytes, size_t limit = SIZE_MAX);

}  // namespace os

#endif
