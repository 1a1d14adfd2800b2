#include "os/worker/quit_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "os/posix/clock.h"

namespace os {

namespace {

const int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_wakeWrite = -1;
int g_wakeRead = -1;
void (*g_onQuit)() = nullptr;
// Work handed to the watcher thread: one job a write, read whole (a pipe
// writes that few bytes at once).
int g_jobWrite = -1;
int g_jobRead = -1;
pthread_t g_watcher;

// The bytes of the wake pipe: a quit signal, descriptors waiting to be closed,
// or the end of the watcher.
const char kSignalByte = 1;
const char kCloseByte = 2;
const char kEndByte = 3;
// Beyond this many waiting descriptors a caller closes its own.
const size_t kMaxWaitingCloses = 256;
pid_t g_watcherProcess = 0;
// Asked to end (read by the watcher only), and ended: from then on, under
// WatcherLock, nothing more is handed to it.
bool g_endAsked = false;
bool g_ended = false;
// Jobs handed over and not yet done, under WatcherLock: one may run for long
// (the instance socket's listener), and an end never waits for it.
int g_jobsPending = 0;

std::mutex& WatcherLock() {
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
        std::lock_guard<std::mutex> guard(WatcherLock());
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

// Runs the job waiting in the pipe, if one is; false when none was.
bool RunWaitingJob() {
    struct pollfd fd = {g_jobRead, POLLIN, 0};
    if (poll(&fd, 1, 0) != 1) return false;
    Job job = {};
    ssize_t got = read(g_jobRead, &job, sizeof job);
    if (got != static_cast<ssize_t>(sizeof job) || !job.run) return false;
    job.run(job.data);
    std::lock_guard<std::mutex> guard(WatcherLock());
    g_jobsPending--;
    return true;
}

void* Watch(void*) {
    while (!g_endAsked) {
        struct pollfd fds[] = {{g_wakeRead, POLLIN, 0}, {g_jobRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            // Only EINTR with two open pipes; anything else is not retried at full speed.
            if (errno != EINTR) PauseMilliseconds(10);
            continue;
        }
        if (fds[0].revents) TakeQuitSignals();
        if (fds[1].revents) RunWaitingJob();
    }
    {
        std::lock_guard<std::mutex> guard(WatcherLock());
        g_ended = true;
    }
    // What was handed over before the end is still done.
    CloseWaiting();
    while (RunWaitingJob()) {
    }
    return nullptr;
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
    // Joinable: a process that ends it waits for it before exit, so nothing of it
    // still runs while the exit handlers do.
    bool started = pthread_create(&thread, nullptr, Watch, nullptr) == 0;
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
            else if (bytes[k] == kEndByte) g_endAsked = OnQuitWatcher();
            else g_onQuit();
        }
        if (closes) CloseWaiting();
    }
}

int QuitSignalsDescriptor() { return g_wakeRead; }

bool RunOnQuitWatcher(void (*run)(void*), void* data) {
    if (g_jobWrite < 0) return false;
    // Held across the write (a pipe of thousands of jobs never fills), so that
    // no job comes in after the watcher's last look.
    std::lock_guard<std::mutex> guard(WatcherLock());
    if (g_ended) return false;
    g_jobsPending++;
    // The job itself goes through the pipe, so one never run frees nothing.
    Job job = {run, data};
    ssize_t put;
    while ((put = write(g_jobWrite, &job, sizeof job)) < 0 && errno == EINTR) {
    }
    if (put != static_cast<ssize_t>(sizeof job)) {
        g_jobsPending--;
        return false;
    }
    return true;
}

void CloseOnWatcher(int fd) {
    if (fd < 0) return;
    // Not in a child forked without the watcher, nor past the bound.
    bool queued = false;
    if (g_wakeWrite >= 0 && g_watcherProcess == getpid()) {
        std::lock_guard<std::mutex> guard(WatcherLock());
        if (!g_ended && WaitingCloses().size() < kMaxWaitingCloses) {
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

namespace {

// Whether the end was asked; a wake pipe left full by a watcher that reads
// nothing loses the request, and then nothing waits for the end.
bool g_endSent = false;

}  // namespace

void EndQuitWatcher() {
    static bool asked = false;
    if (asked || g_wakeWrite < 0 || g_watcherProcess != getpid()) return;
    asked = true;
    char byte = kEndByte;
    ssize_t put;
    while ((put = write(g_wakeWrite, &byte, 1)) < 0 && errno == EINTR) {
    }
    g_endSent = put == 1;
}

void JoinQuitWatcher() {
    static bool joined = false;
    if (joined || g_wakeWrite < 0 || g_watcherProcess != getpid() || OnQuitWatcher()) return;
    {
        // A job still running or waiting may never end: the exit then ends the watcher.
        std::lock_guard<std::mutex> guard(WatcherLock());
        if (g_jobsPending > 0) return;
    }
    EndQuitWatcher();
    if (g_endSent) joined = pthread_join(g_watcher, nullptr) == 0;
}

bool OnQuitWatcher() { return g_jobWrite >= 0 && pthread_equal(pthread_self(), g_watcher); }

}  // namespace os
