#include "os/posix/locked_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/posix/files.h"
#include "os/posix/late_close.h"

namespace os {

namespace {

bool TryLockExclusive(int fd) {
    int rc;
    do rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool Truncate(FILE* stream) { return fflush(stream) == 0 && ftruncate(fileno(stream), 0) == 0; }

// The log as a stream to append to; a new one is its owner's alone.
FILE* OpenToAppendStream(const char* path) {
    int fd = OpenToAppend(path);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, "a");
    if (!stream) close(fd);
    return stream;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The log at path, open and locked as stream, replaced by a new empty file:
// the stream of that file, or stream itself emptied where it cannot be replaced.
// named: what stands at path itself, a link not followed.
FILE* StartAfresh(FILE* stream, const char* path, const struct stat& open, const struct stat& named) {
    // A link or a second name would stop leading to the log; another owner's file keeps its owner.
    if (!S_ISREG(named.st_mode) || !SameFile(named, open) || named.st_nlink != 1 || named.st_uid != geteuid()) {
        Truncate(stream);
        return stream;
    }
    std::string temp = std::string(path) + ".new";
    mode_t mode = open.st_mode & 07777;
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temp.c_str(), flags, mode);
    // Only a holder of the log's lock makes one, so one there is a dead launch's.
    if (fd < 0 && errno == EEXIST && unlink(temp.c_str()) == 0) fd = ::open(temp.c_str(), flags, mode);
    struct stat made;
    bool ok = fd >= 0 && fstat(fd, &made) == 0 && ((made.st_mode & 07777) == mode || fchmod(fd, mode) == 0) &&
              TryLockExclusive(fd) && rename(temp.c_str(), path) == 0;
    FILE* fresh = ok ? fdopen(fd, "a") : nullptr;
    if (!fresh) {
        if (fd >= 0) {
            close(fd);
            if (!ok) unlink(temp.c_str());
        }
        // Renamed but no stream: the new file is the log, emptied already.
        if (ok) {
            fclose(stream);
            return OpenToAppendStream(path);
        }
        Truncate(stream);
        return stream;
    }
    // The old file stays open a little longer, so that freeing it costs this thread nothing.
    int old = dup(fileno(stream));
    fclose(stream);
    CloseLastReference(old);
    return fresh;
}

}  // namespace

FILE* OpenLog(const char* path, bool fresh) {
    for (int attempt = 0;; ++attempt) {
        FILE* stream = OpenToAppendStream(path);
        if (!stream) return nullptr;
        bool locked = TryLockExclusive(fileno(stream));
        struct stat open, named, followed;
        // What the name leads to now; a link is followed only for that.
        bool known = fstat(fileno(stream), &open) == 0 && lstat(path, &named) == 0 &&
                     (!S_ISLNK(named.st_mode) || stat(path, &followed) == 0);
        // Replaced by a fresh log meanwhile: that one is the log now.
        if (known && attempt < 3 && !SameFile(open, S_ISLNK(named.st_mode) ? followed : named)) {
            fclose(stream);
            continue;
        }
        if (locked && fresh && (!known || open.st_size > 0))
            stream = known ? StartAfresh(stream, path, open, named) : (Truncate(stream), stream);
        return stream;
    }
}

}  // namespace os
