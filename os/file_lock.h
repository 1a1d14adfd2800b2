// Advisory whole-file locks.
#ifndef ONDAVARI_OS_FILE_LOCK_H
#define ONDAVARI_OS_FILE_LOCK_H

#include <stdio.h>

namespace os {

// Takes an exclusive advisory lock on the open stream without waiting; it is
// released when the stream is closed. False when another open file holds one.
bool TryLockExclusive(FILE* stream);

// Empties the file behind the stream.
bool Truncate(FILE* stream);

}  // namespace os

#endif
