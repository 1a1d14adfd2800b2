// The log file, opened to append under a lock that keeps one writer at a time.
#pragma once

#include <stdio.h>

namespace os {

// Opens the log file at path to append, under an exclusive advisory lock kept
// until the stream is closed, when no other open file holds one. With fresh, and
// only with that lock, the log starts empty: a new empty file with the old one's
// mode is renamed over it, and the old file's last close, which frees its blocks,
// is left to the quit-signal watcher. A name that is a link, or a file with other
// names or another owner, is emptied in place instead. A log replaced between
// the open and the lock is opened again. Null when it cannot be opened.
FILE* OpenLog(const char* path, bool fresh);

}  // namespace os
