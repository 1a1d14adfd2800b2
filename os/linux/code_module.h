// Where a loaded library's code lies, to tell whether a call came from inside it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace os {

struct CodeModule {
    static constexpr size_t kMaxSegments = 16;
    struct Segment {
        uintptr_t begin, end;
    };
    Segment segments[kMaxSegments] = {};
    size_t count = 0;

    // Becomes the loaded object (program or library) that holds address; false when none does.
    bool FindContaining(const void* address);
    bool Contains(const void* address) const;
};

}  // namespace os
