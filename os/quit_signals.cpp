#include "os/quit_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace os {

namespace {

const int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_wakeWrite = -1;
int g_wakeRead = -1;
void (*g_onQuit)() = nullptr;
// Work handed to the watcher thread: one pointer a write, read whole.
int g_jobWrite = -1;
int g_jobRead = -1;
pthread_t g_watcher;

// The bytes of the wake pipe: a quit signal, or descriptors waiting to be closed.
const char kSignalByte = 1;
const char kCloseByte = 2;
// Beyond this many waiting descriptors a caller closes its own.
const size_t kMaxWaitingCloses = 256;
pid_t g_watcherProcess = 0;

std::mutex& ClosesLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::vector<int>& WaitingCloses() {
    static std::vector<int>* closes = new std::vector<int>;
    return *closes;
}

void CloseWaiting() {
    std::vector<int> closes;
    {
        std::lock_guard<std::mutex> guard(ClosesLock());
        closes.swap(WaitingCloses());
    }
    for (int fd : closes) close(fd);
}

struct Job {
    void (*run)(void*);
    void* data;
};

// All a handler may safely do: one byte into the pipe. A full pipe loses the
// request, as a full event queue would.
void OnSignal(int) {
    int saved = errno;
    char byte = kSignalByte;
    ssize_t ignored = write(g_wakeWrite, &byte, 1);
    (void)ignored;
    errno = saved;
}

void* Watch(void*) {
    for (;;) {
        struct pollfd fds[] = {{g_wakeRead, POLLIN, 0}, {g_jobRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) TakeQuitSignals();
        if (fds[1].revents) {
            Job* job = nullptr;
            ssize_t got = read(g_jobRead, &job, sizeof job);
            if (got == static_cast<ssize_t>(sizeof job) && job) {
                job->run(job->data);
                delete job;
            }
        }
    }
}

bool IgnoredAtStart(int signal) {
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

bool WatchQuitSignals(void (*onQuit)()) {
    if (g_onQuit || !onQuit) return false;
    int fds[2], jobs[2];
    // The handler must never block; the watcher polls its end.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (pipe2(jobs, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    g_wakeRead = fds[0];
    g_wakeWrite = fds[1];
    g_jobRead = jobs[0];
    g_jobWrite = jobs[1];
    g_onQuit = onQuit;

    // The watcher takes no signals itself, so it is never the one interrupted.
    sigset_t quit, old;
    sigemptyset(&quit);
    for (int s : kQuitSignals) sigaddset(&quit, s);
    pthread_sigmask(SIG_BLOCK, &quit, &old);
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    bool started = pthread_create(&thread, &attr, Watch, nullptr) == 0;
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        const int opened[] = {fds[0], fds[1], jobs[0], jobs[1]};
        for (int fd : opened) close(fd);
        g_wakeRead = g_wakeWrite = g_jobRead = g_jobWrite = -1;
        g_onQuit = nullptr;
        return false;
    }
    g_watcher = thread;
    g_watcherProcess = getpid();

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on: a quit request is news for the engine, not an error.
    action.sa_flags = SA_RESTART;
    for (int s : kQuitSignals)
        if (!IgnoredAtStart(s)) sigaction(s, &action, nullptr);
    return true;
}

void TakeQuitSignals() {
    if (g_wakeRead < 0) return;
    for (;;) {
        char bytes[64];
        ssize_t got = read(g_wakeRead, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        bool closes = false;
        for (ssize_t k = 0; k < got; k++) {
            if (bytes[k] == kCloseByte) closes = true;
            else g_onQuit();
        }
        if (closes) CloseWaiting();
    }
}

int QuitSignalsDescriptor() { return g_wakeRead; }

bool RunOnQuitWatcher(void (*run)(void*), void* data) {
    if (g_jobWrite < 0) return false;
    Job* job = new Job{run, data};
    ssize_t put;
    while ((put = write(g_jobWrite, &job, sizeof job)) < 0 && errno == EINTR) {
    }
    if (put != static_cast<ssize_t>(sizeof job)) {
        delete job;
        return false;
    }
    return true;
}

void CloseOnWatcher(int fd) {
    if (fd < 0) return;
    // Not in a child forked without the watcher, nor past the bound.
    bool queued = false;
    if (g_wakeWrite >= 0 && g_watcherProcess == getpid()) {
        std::lock_guard<std::mutex> guard(ClosesLock());
        if (WaitingCloses().size() < kMaxWaitingCloses) {
            WaitingCloses().push_back(fd);
            queued = true;
        }
    }
    if (!queued) {
        close(fd);
        return;
    }
    // A full pipe wakes the watcher anyway; the descriptor goes with the next wake.
    char byte = kCloseByte;
    ssize_t ignored = write(g_wakeWrite, &byte, 1);
    (void)ignored;
}

bool OnQuitWatcher() { return g_jobWrite >= 0 && pthread_equal(pthread_self(), g_watcher); }

}  // namespace os
