// Quit signals: each one becomes one call on the watcher thread, and from
// there one SDL quit event; an inherited ignore stays.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/quit_signals.h"
#include "shell/application.h"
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
