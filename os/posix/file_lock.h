// Advisory whole-file locks.
#pragma once

#include <sys/types.h>

#include <string>

namespace os {

// Opens (or creates with mode) a lock file for writing, never through a link,
// without blocking on a FIFO; -1 unless it is a regular file.
int OpenLockFile(const std::string& path, mode_t mode);

// Takes a write lock on the whole file, waiting at most seconds for another
// holder. Only a descriptor open for writing can take it, so a user who may
// merely read the file cannot hold it against its writers. Released when the
// descriptor is closed; threads and forks with their own descriptors exclude
// each other too.
bool TakeWriteLock(int fd, double seconds);

struct LockTurns;

// The write lock of a lock file, for which the threads of this process queue in
// their order of arrival: only another process can make a thread wait long.
// The wait for another process's holder is bounded by seconds, counted over the
// whole queue, so threads queued behind a foreign holder give up together; a
// queue that has not moved for seconds (its holder is this very thread, called
// again from a signal handler) is given up too. The thread is not cancelled
// while the object lives. A forked child holds none of its parent's locks, nor
// their descriptors.
class QueuedWriteLock {
public:
    // Opens (or creates with mode) the lock file as OpenLockFile does, once it is
    // this thread's turn, and takes its write lock.
    QueuedWriteLock(const std::string& path, mode_t mode, double seconds);
    // Closes the lock file, then lets the next thread of the process have it.
    ~QueuedWriteLock();
    QueuedWriteLock(const QueuedWriteLock&) = delete;
    QueuedWriteLock& operator=(const QueuedWriteLock&) = delete;

    // Taken, and by this process (not by the parent of a forked child).
    bool held() const;

private:
    LockTurns* turns_ = nullptr;
    unsigned long generation_ = 0;
    int fd_ = -1;
    bool held_ = false;
    int cancelState_ = 0;
};

}  // namespace os
