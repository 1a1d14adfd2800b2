#include "os/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "os/clock.h"
#include "os/files.h"

namespace os {

bool TryLockExclusive(FILE* stream) {
    int rc;
    do rc = flock(fileno(stream), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

int OpenLockFile(const std::string& path, mode_t mode) {
    return OpenRegularFile(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, mode);
}

bool TakeWriteLock(int fd, double seconds) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    double deadline = Now() + seconds;
    useconds_t pause = 200;
    for (;;) {
        // F_OFD_SETLK never blocks; the deadline bounds the wait.
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
        if (Now() >= deadline) return false;
        usleep(pause);
        if (pause < 5000) pause *= 2;
    }
}

bool Truncate(FILE* stream) { return fflush(stream) == 0 && ftruncate(fileno(stream), 0) == 0; }

}  // namespace os
