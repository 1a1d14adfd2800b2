#include "os/worker/worker.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "os/posix/clock.h"
#include "os/posix/late_close.h"

namespace os {

namespace {

// What wakes the worker, one byte each: a note of a signal handler, descriptors
// or a job waiting, the end.
const char kNoteByte = 1;
const char kCloseByte = 2;
const char kEndByte = 3;
const char kJobByte = 4;
// Beyond this many waiting descriptors a caller closes its own.
const size_t kMaxWaitingCloses = 256;
// Its job (the instance socket's listener) uses a few pages; the
// sanitizers' frames need far more.
#if defined(__SANITIZE_ADDRESS__)
const size_t kStackBytes = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const size_t kStackBytes = 0;
#else
const size_t kStackBytes = 256 * 1024;
#endif
#else
const size_t kStackBytes = 256 * 1024;
#endif

int g_wakeWrite = -1;
int g_wakeRead = -1;
void (*g_onNote)() = nullptr;
// The preparing thread's mask and the blocked signals, whichever thread starts the worker.
sigset_t g_threadMask;
pid_t g_workerProcess = 0;
thread_local bool t_onWorker = false;
// Under WorkerLock: the thread started (for JoinWorker); set for good when it could not.
bool g_started = false;
pthread_t g_worker;
std::atomic<bool> g_noThread{false};
// Asked to end (read by the worker only), and ended: from then on, under
// WorkerLock, nothing more is handed to it.
bool g_endAsked = false;
bool g_ended = false;
// Set by LeaveWorker: notes are dropped.
std::atomic<bool> g_left{false};
// Set by GatherLateCloses: closes wake no one, the end's wake takes them.
std::atomic<bool> g_gathering{false};
// Jobs handed over and not yet done, under WorkerLock: one may run for long
// (the instance socket's listener), and an end never waits for it.
int g_jobsPending = 0;

struct Job {
    void (*run)(void*);
    void* data;
};

// Never destroyed: a worker still running while the process exits finds them.
struct Waiting {
    std::mutex lock;
    std::vector<int> closes;
    std::vector<Job> jobs;
};
Waiting& TheWaiting() {
    static Waiting* waiting = new Waiting;
    return *waiting;
}

void CloseWaiting() {
    std::vector<int> closes;
    {
        std::lock_guard<std::mutex> guard(TheWaiting().lock);
        closes.swap(TheWaiting().closes);
    }
    for (int fd : closes) close(fd);
}

// Runs the first job waiting, if one is; false when none was.
bool RunWaitingJob() {
    Job job = {};
    {
        std::lock_guard<std::mutex> guard(TheWaiting().lock);
        std::vector<Job>& jobs = TheWaiting().jobs;
        if (jobs.empty()) return false;
        job = jobs.front();
        jobs.erase(jobs.begin());
    }
    job.run(job.data);
    std::lock_guard<std::mutex> guard(TheWaiting().lock);
    g_jobsPending--;
    return true;
}

void* Work(void*);

// Under WorkerLock, in the process that prepared it: starts the thread at the
// first thing handed to it; false when it could not be started.
bool ThreadRunning() {
    if (g_started || g_noThread.load()) return g_started;
    sigset_t old;
    pthread_sigmask(SIG_SETMASK, &g_threadMask, &old);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (kStackBytes) pthread_attr_setstacksize(&attributes, kStackBytes);
    // Joinable, for JoinWorker; a process that leaves it exits without waiting.
    g_started = pthread_create(&g_worker, &attributes, Work, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    g_noThread.store(!g_started);
    return g_started;
}

// Where no thread could be started, what was noted is passed on by whoever
// finds it so, out of WorkerLock.
bool NoThread() {
    if (!g_noThread.load()) return false;
    TakeWorkerWakes();
    return true;
}

// The late closer: not in a child forked without the worker, nor past the bound.
bool CloseOnWorker(int fd) {
    if (g_workerProcess != getpid()) return false;
    {
        std::lock_guard<std::mutex> guard(TheWaiting().lock);
        if (g_ended || TheWaiting().closes.size() >= kMaxWaitingCloses) return false;
        if (ThreadRunning()) TheWaiting().closes.push_back(fd);
    }
    if (NoThread()) return false;
    if (g_gathering.load()) return true;
    // A full pipe wakes the worker anyway; the descriptor goes with the next wake.
    char byte = kCloseByte;
    ssize_t ignored = write(g_wakeWrite, &byte, 1);
    (void)ignored;
    return true;
}

void* Work(void*) {
    t_onWorker = true;
    // What was noted before the thread started goes first.
    TakeWorkerWakes();
    for (;;) {
        // Jobs whose byte a running job took are found here too.
        while (!g_endAsked && RunWaitingJob()) {
        }
        if (g_endAsked) break;
        struct pollfd fd = {g_wakeRead, POLLIN, 0};
        if (poll(&fd, 1, -1) < 0) {
            // Only EINTR with an open pipe; anything else is not retried at full speed.
            if (errno != EINTR) PauseMilliseconds(10);
            continue;
        }
        TakeWorkerWakes();
    }
    {
        std::lock_guard<std::mutex> guard(TheWaiting().lock);
        g_ended = true;
    }
    // What was handed over before the end is still done.
    CloseWaiting();
    while (RunWaitingJob()) {
    }
    return nullptr;
}

}  // namespace

bool PrepareWorker(void (*onNote)(), const sigset_t& blocked) {
    if (g_onNote || !onNote) return false;
    int fds[2];
    // A signal handler must never block; the worker polls its end.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    pthread_sigmask(SIG_BLOCK, nullptr, &g_threadMask);
    sigorset(&g_threadMask, &g_threadMask, &blocked);
    g_wakeRead = fds[0];
    g_wakeWrite = fds[1];
    g_onNote = onNote;
    g_workerProcess = getpid();
    SetLateCloser(CloseOnWorker);
    return true;
}

bool NoteForWorker() {
    if (g_noThread.load()) return false;
    if (g_wakeWrite < 0) return true;
    int saved = errno;
    char byte = kNoteByte;
    ssize_t ignored = write(g_wakeWrite, &byte, 1);
    (void)ignored;
    errno = saved;
    return true;
}

void TakeWorkerWakes() {
    if (g_wakeRead < 0) return;
    for (;;) {
        char bytes[64];
        ssize_t got = read(g_wakeRead, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        for (ssize_t k = 0; k < got; k++) {
            if (bytes[k] == kEndByte) g_endAsked = OnWorker();
            else if (bytes[k] == kNoteByte && !g_left.load()) g_onNote();
        }
        // Any wake takes the descriptors waiting: one whose byte a full pipe lost, or gathered ones.
        CloseWaiting();
    }
}

int WorkerWakeDescriptor() { return g_wakeRead; }

bool RunOnWorker(void (*run)(void*), void* data) {
    if (g_wakeWrite < 0 || !run || g_workerProcess != getpid()) return false;
    {
        // Under the lock, so that no job comes in after the worker's last look.
        std::lock_guard<std::mutex> guard(TheWaiting().lock);
        if (g_ended || g_left.load()) return false;
        if (ThreadRunning()) {
            g_jobsPending++;
            TheWaiting().jobs.push_back({run, data});
        }
    }
    if (NoThread()) return false;
    // A full pipe wakes the worker anyway; the job goes with the next wake.
    char byte = kJobByte;
    ssize_t ignored = write(g_wakeWrite, &byte, 1);
    (void)ignored;
    return true;
}

namespace {

// Whether the end was asked; a wake pipe left full by a worker that reads
// nothing loses the request, and then nothing waits for the end.
bool g_endSent = false;

}  // namespace

void GatherLateCloses() { g_gathering.store(true); }

void EndWorker() {
    static bool asked = false;
    if (asked || g_wakeWrite < 0 || g_workerProcess != getpid()) return;
    asked = true;
    {
        // Nothing was handed over yet: nothing will be, and no thread is started to end.
        std::lock_guard<std::mutex> guard(TheWaiting().lock);
        if (!g_started) {
            g_ended = true;
            return;
        }
    }
    char byte = kEndByte;
    ssize_t put;
    while ((put = write(g_wakeWrite, &byte, 1)) < 0 && errno == EINTR) {
    }
    g_endSent = put == 1;
}

void JoinWorker() {
    static bool joined = false;
    if (joined || g_wakeWrite < 0 || g_workerProcess != getpid() || OnWorker()) return;
    {
        // A job still running or waiting may never end: the exit then ends the worker.
        std::lock_guard<std::mutex> guard(TheWaiting().lock);
        if (g_jobsPending > 0) return;
    }
    EndWorker();
    if (g_endSent) joined = pthread_join(g_worker, nullptr) == 0;
}

void LeaveWorker() {
    if (g_wakeWrite < 0 || g_workerProcess != getpid()) return;
    g_left.store(true);
    // Closes handed over from now on are done in place.
    std::lock_guard<std::mutex> guard(TheWaiting().lock);
    g_ended = true;
}

bool OnWorker() { return t_onWorker; }

}  // namespace os
