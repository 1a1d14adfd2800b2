// A folder's entries read with getdents64 on its own open descriptor: a stream
// of entries (opendir) would first ask the folder for its size.
#pragma once

#include <dirent.h>
#include <string.h>
#include <sys/types.h>

namespace os {

// The bytes one read takes.
constexpr size_t kFolderBatch = 16384;

// One read of the open folder fd: visit(name, type) for each entry but "." and
// "..", type as getdents64 gives it (DT_UNKNOWN where the file system does not
// say). The bytes read: 0 at the folder's end, -1 on an error.
template <typename Visit>
ssize_t ReadFolderEntries(int fd, Visit visit) {
    alignas(struct dirent64) char batch[kFolderBatch];
    ssize_t got = getdents64(fd, batch, sizeof batch);
    for (ssize_t at = 0; at < got;) {
        auto entry = reinterpret_cast<const struct dirent64*>(batch + at);
        at += entry->d_reclen;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) visit(entry->d_name, entry->d_type);
    }
    return got;
}

// Whether a read of got bytes stopped at the folder's end: it left room for the longest entry.
inline bool ReadToFolderEnd(ssize_t got) {
    return got >= 0 && static_cast<size_t>(got) + sizeof(struct dirent64) <= kFolderBatch;
}

}  // namespace os
