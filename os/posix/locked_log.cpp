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

bool Empty(int fd) { return ftruncate(fd, 0) == 0; }

// The log as a stream to append to: one stream made for the descriptor that stays the log.
FILE* AppendStream(int fd) {
    FILE* stream = fdopen(fd, "a");
    if (!stream) close(fd);
    return stream;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The log at path, open as fd and locked, replaced by a new empty file: that
// file's descriptor, or fd itself emptied where it cannot be replaced.
// named: what stands at path itself, a link not followed.
int StartAfresh(int fd, const char* path, const struct stat& open, const struct stat& named) {
    // A link or a second name would stop leading to the log.
    if (!S_ISREG(named.st_mode) || !SameFile(named, open) || named.st_nlink != 1) {
        Empty(fd);
        return fd;
    }
    std::string temp = std::string(path) + ".new";
    mode_t mode = open.st_mode & 07777;
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int made = ::open(temp.c_str(), flags, mode);
    // Only a holder of the log's lock makes one, so one there is a dead launch's.
    if (made < 0 && errno == EEXIST && unlink(temp.c_str()) == 0) made = ::open(temp.c_str(), flags, mode);
    struct stat info;
    bool ok = made >= 0 && fstat(made, &info) == 0;
    // Another owner's file keeps its owner: the new file is this process's own.
    bool ownLog = ok && info.st_uid == named.st_uid;
    ok = ownLog && ((info.st_mode & 07777) == mode || fchmod(made, mode) == 0) && TryLockExclusive(made) &&
         rename(temp.c_str(), path) == 0;
    if (!ok) {
        if (made >= 0) {
            close(made);
            unlink(temp.c_str());
        }
        Empty(fd);
        return fd;
    }
    // The old file stays open a little longer, so that freeing it costs this thread nothing.
    CloseLastReference(fd);
    return made;
}

}  // namespace

FILE* OpenLog(const char* path, bool fresh) {
    for (int attempt = 0;; ++attempt) {
        // Nearly always a plain file: opened not through a link, it is what the name
        // led to, and a replacement since shows as its last name gone.
        int fd = ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        bool plain = fd >= 0;
        if (!plain) fd = OpenToAppend(path);
        if (fd < 0) return nullptr;
        bool locked = TryLockExclusive(fd);
        struct stat open, named, followed;
        bool known = fstat(fd, &open) == 0;
        if (plain) {
            named = open;
        } else {
            // What the name leads to now; a link is followed only for that.
            known = known && lstat(path, &named) == 0 && (!S_ISLNK(named.st_mode) || stat(path, &followed) == 0);
        }
        // Replaced by a fresh log meanwhile: that one is the log now.
        bool replaced = plain ? known && open.st_nlink == 0
                              : known && !SameFile(open, S_ISLNK(named.st_mode) ? followed : named);
        if (replaced && attempt < 3) {
            close(fd);
            continue;
        }
        if (locked && fresh && (!known || open.st_size > 0))
            fd = known ? StartAfresh(fd, path, open, named) : (Empty(fd), fd);
        return AppendStream(fd);
    }
}

}  // namespace os
