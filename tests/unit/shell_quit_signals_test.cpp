// Quit signals: each one becomes one call on the watcher thread, and from
// there one SDL quit event; an inherited ignore stays.
#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/posix/late_close.h"
#include "os/worker/quit_signals.h"
#include "os/worker/worker.h"
#include "shell/application.h"
#include "launcher/launcher_steps.h"
#include "wyvel.h"

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
int g_calls = 0;
std::thread::id g_caller;

void OnQuit() {
    shell::SDLApplication::Shared().SendAction(shell::Action::Terminate);
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls++;
    g_caller = std::this_thread::get_id();
    g_changed.notify_all();
}

// Waits for the watcher to have made this many calls; the limit only keeps a
// broken watcher from hanging the test.
bool WaitForCalls(int calls) {
    std::unique_lock<std::mutex> guard(g_lock);
    return g_changed.wait_for(guard, std::chrono::seconds(60), [&] { return g_calls >= calls; });
}

void (*Handler(int signal))(int) {
    struct sigaction current;
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

int TakeQuits() {
    SDL_Event events[16];
    return SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_QUITMASK);
}

// The worker's thread starts at the first thing handed to it: here a late close,
// as a launch's first is.
void StartTheWorker() {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    os::CloseLastReference(ends[1]);
    close(ends[0]);
}

}  // namespace

// One test: the watcher is set up once per process.
TEST(QuitSignals, EachSignalBecomesOneQuitEvent) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    shell::SDLApplication::Shared();
    signal(SIGHUP, SIG_IGN);  // as under nohup
    ASSERT_EQ(Handler(SIGTERM), SIG_DFL);
    ASSERT_EQ(Handler(SIGINT), SIG_DFL);

    EXPECT_FALSE(os::WatchQuitSignals(nullptr));
    ASSERT_TRUE(os::WatchQuitSignals(OnQuit));
    EXPECT_FALSE(os::WatchQuitSignals(OnQuit));  // only once
    StartTheWorker();
    EXPECT_NE(Handler(SIGTERM), SIG_DFL);
    EXPECT_NE(Handler(SIGINT), SIG_DFL);
    EXPECT_EQ(Handler(SIGHUP), SIG_IGN);

    // SDL keeps the handlers it finds in place.
    void (*ours)(int) = Handler(SIGTERM);
    ASSERT_EQ(SdlMainInit(), 1);
    EXPECT_EQ(Handler(SIGTERM), ours);
    EXPECT_EQ(Handler(SIGINT), ours);

    int expected = 0;
    for (int s : {SIGTERM, SIGINT, SIGTERM}) {
        SCOPED_TRACE(s);
        ASSERT_EQ(raise(s), 0);
        ASSERT_TRUE(WaitForCalls(++expected));
        EXPECT_NE(g_caller, std::this_thread::get_id());
        EXPECT_EQ(TakeQuits(), 1);
    }
    // An ignored SIGHUP writes nothing ahead of the next request's byte.
    raise(SIGHUP);
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(WaitForCalls(++expected));
    EXPECT_EQ(TakeQuits(), 1);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        EXPECT_EQ(g_calls, expected);
    }
    SdlQuit();
    EXPECT_EQ(Handler(SIGTERM), ours);  // SDL's shutdown leaves them too
    EXPECT_EQ(Handler(SIGHUP), SIG_IGN);

    // While SDL is stopped a request is lost; the process goes on.
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_TRUE(WaitForCalls(++expected));
    ASSERT_EQ(SdlMainInit(), 1);
    EXPECT_EQ(TakeQuits(), 0);
    SdlQuit();
}

namespace {

// This process's threads, as the system lists them.
int Threads() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (struct dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') count++;
        closedir(tasks);
    }
    return count;
}

struct FirstHanded {
    const char* name;
    void (*hand)();
};

const FirstHanded kFirstHanded[] = {
    {"LateClose", [] { StartTheWorker(); }},
    {"Job", [] { ASSERT_TRUE(os::RunOnWorker([](void*) {}, nullptr)); }},
};

void PrintTo(const FirstHanded& first, std::ostream* out) { *out << first.name; }

class QuitBeforeTheThread : public ::testing::TestWithParam<FirstHanded> {};

}  // namespace

// No thread until something is handed to the worker; a quit signal before that
// waits, and reaches the callback once, on the thread, as soon as it starts.
TEST_P(QuitBeforeTheThread, ReachesTheCallbackOnceTheThreadStarts) {
    int before = Threads();
    ASSERT_GT(before, 0);
    ASSERT_TRUE(os::WatchQuitSignals(OnQuit));
    EXPECT_EQ(Threads(), before);
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(Threads(), before);
    GetParam().hand();
    EXPECT_GT(Threads(), before);
    ASSERT_TRUE(WaitForCalls(1));
    std::lock_guard<std::mutex> guard(g_lock);
    EXPECT_EQ(g_calls, 1);
    EXPECT_NE(g_caller, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(FirstHanded, QuitBeforeTheThread, ::testing::ValuesIn(kFirstHanded),
                         [](const ::testing::TestParamInfo<FirstHanded>& info) { return info.param.name; });

namespace {

// Whether the other end of the pipe is closed: its reader sees the end, within seconds.
bool Closed(int readEnd, int milliseconds) {
    struct pollfd fd = {readEnd, POLLIN, 0};
    char byte;
    return poll(&fd, 1, milliseconds) == 1 && read(readEnd, &byte, 1) == 0;
}

}  // namespace

// Descriptors handed over are closed soon on the watcher, and at once without
// one (before it is set up, or in a child forked without it); none counts as a quit.
TEST(QuitSignals, DescriptorsHandedToTheWatcherAreClosed) {
    int early[2];
    ASSERT_EQ(pipe(early), 0);
    os::CloseLastReference(early[1]);
    EXPECT_TRUE(Closed(early[0], 0));
    ASSERT_TRUE(os::WatchQuitSignals(OnQuit));
    for (int n = 0; n < 3; ++n) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        os::CloseLastReference(ends[1]);
        EXPECT_TRUE(Closed(ends[0], 60000));
        close(ends[0]);
    }
    pid_t child = fork();
    if (child == 0) {
        int ends[2];
        if (pipe(ends) != 0) _exit(2);
        os::CloseLastReference(ends[1]);
        _exit(Closed(ends[0], 0) ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::lock_guard<std::mutex> guard(g_lock);
    EXPECT_EQ(g_calls, 0);
}

// An end waits for what was handed over first; after it the caller closes its
// own descriptors and starts its own threads.
TEST(QuitSignals, AnEndedWatcherFirstDoesWhatItWasHanded) {
    ASSERT_TRUE(os::WatchQuitSignals(OnQuit));
    int before[2], after[2];
    ASSERT_EQ(pipe(before), 0);
    ASSERT_EQ(pipe(after), 0);
    os::CloseLastReference(before[1]);
    os::EndWorker();
    os::JoinWorker();
    EXPECT_TRUE(Closed(before[0], 0));
    os::CloseLastReference(after[1]);
    EXPECT_TRUE(Closed(after[0], 0));
    EXPECT_FALSE(os::RunOnWorker([](void*) {}, nullptr));
}

// Closes gathered for the end wake no one, and the end still does them.
TEST(QuitSignals, ClosesGatheredForTheEndAreDoneByIt) {
    ASSERT_TRUE(os::WatchQuitSignals(OnQuit));
    StartTheWorker();
    os::GatherLateCloses();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    os::CloseLastReference(ends[1]);
    os::EndWorker();
    os::JoinWorker();
    EXPECT_TRUE(Closed(ends[0], 0));
}

namespace {

std::mutex g_jobLock;
std::condition_variable g_jobChanged;
bool g_jobStarted = false, g_jobReleased = false, g_jobDone = false;
void (*g_afterRelease)() = nullptr;

// Hands the worker a job that holds it until ReleaseTheJob, then calls
// afterRelease (when given) there; true once the job runs.
bool HoldTheWorker(void (*afterRelease)()) {
    g_afterRelease = afterRelease;
    bool handed = os::RunOnWorker(
        [](void*) {
            std::unique_lock<std::mutex> guard(g_jobLock);
            g_jobStarted = true;
            g_jobChanged.notify_all();
            g_jobChanged.wait(guard, [] { return g_jobReleased; });
            guard.unlock();
            if (g_afterRelease) g_afterRelease();
            guard.lock();
            g_jobDone = true;
            g_jobChanged.notify_all();
        },
        nullptr);
    std::unique_lock<std::mutex> guard(g_jobLock);
    return handed && g_jobChanged.wait_for(guard, std::chrono::seconds(60), [] { return g_jobStarted; });
}

void ReleaseTheJob() {
    std::lock_guard<std::mutex> guard(g_jobLock);
    g_jobReleased = true;
    g_jobChanged.notify_all();
}

bool WaitForTheJobsEnd() {
    std::unique_lock<std::mutex> guard(g_jobLock);
    return g_jobChanged.wait_for(guard, std::chrono::seconds(60), [] { return g_jobDone; });
}

}  // namespace

// A job that may run for the rest of the process (a listener) is not waited for.
TEST(QuitSignals, AJoinDoesNotWaitForAJobStillRunning) {
    alarm(60);  // a join that waits would wait for ever
    ASSERT_TRUE(os::WatchQuitSignals(OnQuit));
    ASSERT_TRUE(HoldTheWorker(nullptr));
    os::JoinWorker();  // returns at once
    ReleaseTheJob();
}

// A process that leaves the worker is ending: SDL is stopped, so a quit signal
// noted after it reaches no one. The worker, held by a job, reads that note only
// once the job takes it, so nothing here waits on time.
TEST(QuitSignals, ALeftWorkerDropsTheNotesThatFollow) {
    ASSERT_TRUE(os::WatchQuitSignals(OnQuit));
    ASSERT_TRUE(HoldTheWorker(os::TakeWorkerWakes));
    os::LeaveWorker();
    raise(SIGTERM);
    ReleaseTheJob();
    ASSERT_TRUE(WaitForTheJobsEnd());
    std::lock_guard<std::mutex> calls(g_lock);
    EXPECT_EQ(g_calls, 0);
}

namespace {

std::mutex g_busyLock;
std::condition_variable g_busyChanged;
int g_busyCalls = 0;
bool g_released = false;

// Each call posts its quit; the first then keeps the watcher busy until released.
void BusyQuit() {
    shell::SDLApplication::Shared().SendAction(shell::Action::Terminate);
    std::unique_lock<std::mutex> guard(g_busyLock);
    g_busyCalls++;
    g_busyChanged.notify_all();
    g_busyChanged.wait(guard, [] { return g_released; });
}

bool WaitForBusyCalls(int calls) {
    std::unique_lock<std::mutex> guard(g_busyLock);
    return g_busyChanged.wait_for(guard, std::chrono::seconds(10), [&] { return g_busyCalls >= calls; });
}

// One request makes the watcher busy, three more come while it is; says what came of them.
void SendABurst() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    shell::SDLApplication::Shared();
    if (!os::WatchQuitSignals(BusyQuit) || SdlMainInit() != 1) exit(1);
    StartTheWorker();
    raise(SIGTERM);
    if (!WaitForBusyCalls(1)) exit(1);
    for (int s : {SIGTERM, SIGINT, SIGTERM}) raise(s);
    {
        std::lock_guard<std::mutex> guard(g_busyLock);
        g_released = true;
        g_busyChanged.notify_all();
    }
    WaitForBusyCalls(4);
    int calls;
    {
        std::lock_guard<std::mutex> guard(g_busyLock);
        calls = g_busyCalls;
    }
    fprintf(stderr, "calls=%d quits=%d\n", calls, TakeQuits());
    SdlQuit();
    exit(0);
}

}  // namespace

// Requests that pile up while the watcher is busy are read together, and each
// still counts. In a fresh process, since the watcher is set up once per process.
TEST(QuitSignals, BurstWhileTheWatcherIsBusyGivesOneQuitPerRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SendABurst(), ::testing::ExitedWithCode(0), "calls=4 quits=4\n");
}
