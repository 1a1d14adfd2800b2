#include "os/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "os/clock.h"
#include "os/files.h"
#include "os/quit_signals.h"

namespace os {

namespace {

bool TryLockExclusive(int fd) {
    int rc;
    do rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool Truncate(FILE* stream) { return fflush(stream) == 0 && ftruncate(fileno(stream), 0) == 0; }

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
            return fopen(path, "ae");
        }
        Truncate(stream);
        return stream;
    }
    // The old file stays open a little longer, so that freeing it costs this thread nothing.
    int old = dup(fileno(stream));
    fclose(stream);
    CloseOnWatcher(old);
    return fresh;
}

}  // namespace

FILE* OpenLog(const char* path, bool fresh) {
    for (int attempt = 0;; ++attempt) {
        FILE* stream = fopen(path, "ae");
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
    std::mutex lock;
    std::condition_variable turnChanged;
    unsigned long nextTicket = 0, serving = 0;
    int users = 0;  // holders and waiters; the entry goes when none is left
    // Seconds the threads at the head have waited for another process, in all.
    double foreignWait = 0;
};

namespace {

struct TurnRegistry {
    std::mutex lock;
    std::map<std::string, LockTurns*> byPath;
};

// Never destroyed, so a thread still saving while the process exits finds it. A
// forked child starts a fresh one: the threads that held turns are not in it, and
// their locks may have been held at the fork.
TurnRegistry* g_registry = nullptr;
unsigned long g_generation = 0;
std::once_flag g_registryOnce;

void FreshRegistry() {
    g_registry = new TurnRegistry;
    ++g_generation;
}

TurnRegistry& Registry() {
    std::call_once(g_registryOnce, [] {
        FreshRegistry();
        pthread_atfork(nullptr, nullptr, FreshRegistry);
    });
    return *g_registry;
}

}  // namespace

QueuedWriteLock::QueuedWriteLock(const std::string& path, mode_t mode, double seconds) {
    TurnRegistry& registry = Registry();
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        generation_ = g_generation;
        LockTurns*& entry = registry.byPath[path];
        if (!entry) entry = new LockTurns(path);
        turns_ = entry;
        ++turns_->users;
    }
    std::unique_lock<std::mutex> guard(turns_->lock);
    unsigned long ticket = turns_->nextTicket++;
    double waitedBefore = turns_->foreignWait;
    turns_->turnChanged.wait(guard, [&] { return turns_->serving == ticket; });
    // What the threads ahead already waited for another process counts for this one too.
    double left = seconds - (turns_->foreignWait - waitedBefore);
    guard.unlock();
    fd_ = OpenLockFile(path, mode);
    if (fd_ < 0) return;
    double start = Now();
    held_ = TakeWriteLock(fd_, left > 0 ? left : 0);
    double waited = Now() - start;
    guard.lock();
    turns_->foreignWait += waited;
}

QueuedWriteLock::~QueuedWriteLock() {
    if (fd_ >= 0) close(fd_);
    // A turn taken before a fork belongs to a registry the child left behind.
    if (generation_ != g_generation) return;
    {
        std::lock_guard<std::mutex> guard(turns_->lock);
        ++turns_->serving;
        turns_->turnChanged.notify_all();
    }
    TurnRegistry& registry = *g_registry;
    std::lock_guard<std::mutex> guard(registry.lock);
    if (--turns_->users > 0) return;
    registry.byPath.erase(turns_->path);
    delete turns_;
}

}  // namespace os
