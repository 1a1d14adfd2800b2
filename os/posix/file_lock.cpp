#include "os/posix/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <pthread.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "os/posix/clock.h"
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

// The threads of the process waiting for one lock file, served in ticket order.
struct LockTurns {
    explicit LockTurns(const std::string& lockPath) : path(lockPath) {}
    std::string path;
    unsigned long nextTicket = 0, serving = 0;
    std::set<unsigned long> abandoned;  // tickets whose waiters gave up
    int users = 0;  // holders and waiters; the entry goes when none is left
    // Seconds the threads at the head have waited for another process, in all.
    double foreignWait = 0;
    int fd = -1;  // the lock file, open while a thread holds the turn
};

namespace {

// Every turn of the process, under one mutex, which also covers each lock
// file's open: a fork then always finds each descriptor recorded.
struct TurnRegistry {
    pthread_mutex_t lock;
    pthread_cond_t turnChanged;
    std::map<std::string, LockTurns*> byPath;
};

// Never destroyed, so a thread still saving while the process exits finds it. A
// forked child starts a fresh one: the threads that held turns are not in it.
TurnRegistry* g_registry = nullptr;
unsigned long g_generation = 0;
bool g_lockedForFork = false;
pthread_once_t g_registryOnce = PTHREAD_ONCE_INIT;

void FreshRegistry() {
    auto* registry = new TurnRegistry;
    pthread_mutexattr_t kind;
    pthread_mutexattr_init(&kind);
    // A thread that asks again while it holds the mutex (a signal handler's call) is told so.
    pthread_mutexattr_settype(&kind, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&registry->lock, &kind);
    pthread_mutexattr_destroy(&kind);
    pthread_condattr_t clock;
    pthread_condattr_init(&clock);
    pthread_condattr_setclock(&clock, CLOCK_MONOTONIC);
    pthread_cond_init(&registry->turnChanged, &clock);
    pthread_condattr_destroy(&clock);
    g_registry = registry;
    ++g_generation;
}

void LockForFork() { g_lockedForFork = pthread_mutex_lock(&g_registry->lock) == 0; }

void UnlockAfterFork() {
    if (g_lockedForFork) pthread_mutex_unlock(&g_registry->lock);
}

// The child holds no lock of its parent's threads: their descriptors would keep
// the parent's locks alive for as long as the child lives.
void ForgetTurnsInChild() {
    for (const auto& entry : g_registry->byPath)
        if (entry.second->fd >= 0) close(entry.second->fd);
    FreshRegistry();
}

void MakeRegistry() {
    FreshRegistry();
    pthread_atfork(LockForFork, UnlockAfterFork, ForgetTurnsInChild);
}

TurnRegistry& Registry() {
    pthread_once(&g_registryOnce, MakeRegistry);
    return *g_registry;
}

struct timespec TimeSpecOf(double seconds) {
    struct timespec at;
    at.tv_sec = static_cast<time_t>(seconds);
    at.tv_nsec = static_cast<long>((seconds - static_cast<double>(at.tv_sec)) * 1e9);
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec++;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

// Bounded, so that a call made while this very thread holds the mutex (from a
// signal handler) or while another thread stalls inside it fails instead of waiting.
bool LockRegistry(TurnRegistry& registry, double seconds) {
    struct timespec deadline = TimeSpecOf(Now() + seconds);
    int rc;
    do rc = pthread_mutex_clocklock(&registry.lock, CLOCK_MONOTONIC, &deadline);
    while (rc == EINTR);
    return rc == 0;
}

// Waits, with the registry locked, until ticket is served. A queue that has not
// moved for seconds has a holder that will not let go (this very thread, in a
// signal handler, or a sibling stuck): the ticket is given up.
bool AwaitTurn(TurnRegistry& registry, LockTurns& turns, unsigned long ticket, double seconds) {
    unsigned long seen = turns.serving;
    double stallEnd = Now() + seconds;
    while (turns.serving != ticket) {
        if (turns.serving != seen) {
            seen = turns.serving;
            stallEnd = Now() + seconds;
        }
        if (Now() >= stallEnd) {
            turns.abandoned.insert(ticket);
            return false;
        }
        struct timespec deadline = TimeSpecOf(stallEnd);
        pthread_cond_timedwait(&registry.turnChanged, &registry.lock, &deadline);
    }
    return true;
}

// The next turn goes to the first ticket whose waiter still waits.
void PassTurn(TurnRegistry& registry, LockTurns& turns) {
    ++turns.serving;
    while (turns.abandoned.erase(turns.serving)) ++turns.serving;
    pthread_cond_broadcast(&registry.turnChanged);
}

void LeaveTurns(TurnRegistry& registry, LockTurns* turns) {
    if (--turns->users > 0) return;
    registry.byPath.erase(turns->path);
    delete turns;
}

}  // namespace

QueuedWriteLock::QueuedWriteLock(const std::string& path, mode_t mode, double seconds) {
    // A thread cancelled in its wait or its turn would leave the turn taken for good.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState_);
    TurnRegistry& registry = Registry();
    if (!LockRegistry(registry, seconds)) return;
    generation_ = g_generation;
    LockTurns*& entry = registry.byPath[path];
    if (!entry) entry = new LockTurns(path);
    LockTurns& turns = *entry;
    ++turns.users;
    unsigned long ticket = turns.nextTicket++;
    double waitedBefore = turns.foreignWait;
    if (!AwaitTurn(registry, turns, ticket, seconds)) {
        LeaveTurns(registry, &turns);
        pthread_mutex_unlock(&registry.lock);
        return;
    }
    turns_ = &turns;
    // What the threads ahead already waited for another process counts for this one too.
    double left = seconds - (turns.foreignWait - waitedBefore);
    turns.fd = fd_ = OpenLockFile(path, mode);
    pthread_mutex_unlock(&registry.lock);
    if (fd_ < 0) return;
    double start = Now();
    held_ = TakeWriteLock(fd_, left > 0 ? left : 0);
    double waited = Now() - start;
    // The threads queued behind share the bound.
    pthread_mutex_lock(&registry.lock);
    turns.foreignWait += waited;
    pthread_mutex_unlock(&registry.lock);
}

QueuedWriteLock::~QueuedWriteLock() {
    // A turn taken before a fork belongs to a registry the child left behind,
    // which closed its descriptor already.
    if (turns_ && generation_ == g_generation) {
        TurnRegistry& registry = *g_registry;
        pthread_mutex_lock(&registry.lock);
        if (fd_ >= 0) close(fd_);
        turns_->fd = -1;
        PassTurn(registry, *turns_);
        LeaveTurns(registry, turns_);
        pthread_mutex_unlock(&registry.lock);
    }
    pthread_setcancelstate(cancelState_, nullptr);
}

bool QueuedWriteLock::held() const { return held_ && generation_ == g_generation; }

}  // namespace os
