#include "os/file_lock.h"

#include <errno.h>
#include <sys/file.h>
#include <unistd.h>

namespace os {

bool TryLockExclusive(FILE* stream) {
    int rc;
    do rc = flock(fileno(stream), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool Truncate(FILE* stream) { return fflush(stream) == 0 && ftruncate(fileno(stream), 0) == 0; }

}  // namespace os
