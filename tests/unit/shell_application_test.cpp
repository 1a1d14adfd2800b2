// The application object, its event loop and delegate, the argument rule and
// the quit request turned into an SDL event.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "shell/application.h"
#include "shell/arguments.h"
#include "shell/delegate.h"
#include "launcher/launcher_steps.h"
#include "wyvel.h"

using shell::Action;

namespace {

const char kMarker = '\xEE';

class RecordingDelegate : public shell::ApplicationDelegate {
public:
    void ApplicationDidFinishLaunching() override { calls.push_back("finished"); }
    bool ApplicationOpenFile(const char* path) override {
        calls.push_back(std::string("open ") + path);
        return true;
    }
    std::vector<std::string> calls;
};

class QuietApplication : public shell::Application {
public:
    void Terminate() override {}
};

// Takes the quit events out of SDL's queue and counts them.
int QueuedQuits() {
    SDL_PumpEvents();
    SDL_Event events[16];
    return SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_QUITMASK);
}

struct Args {
    explicit Args(std::vector<std::string> texts) : texts(std::move(texts)) {
        for (std::string& t : this->texts) pointers.push_back(&t[0]);
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() { return pointers.data(); }
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

}  // namespace

TEST(Arguments, ADesktopLaunchHandsOnTheProgramPathAlone) {
    struct Case {
        std::vector<std::string> args;
        int argc;
        std::vector<std::string> documents;
    } cases[] = {
        {{"/G.app/Contents/MacOS/G", "-psn_0_4242"}, 1, {}},
        {{"/G.app/Contents/MacOS/G", "-psn_0_4242", "-Uninstall"}, 1, {"/start/-Uninstall"}},
        {{"G", "-psn_0_1", "a.txt", "/b.txt", ""}, 1, {"/start/a.txt", "/b.txt", ""}},
        {{"G", "-psn", "/a.txt", "/b.txt"}, 1, {"/a.txt", "/b.txt"}},
        {{"G", "-psnanything"}, 1, {}},
        {{"G", "-ps", "/a.txt"}, 3, {}},
        {{"G", "-PSN_0_1"}, 2, {}},
        {{"G", "/a.txt", "-psn_0_1"}, 3, {}},
        {{"G", ""}, 2, {}},
        {{"G"}, 1, {}},
    };
    // Relative documents are taken against the working directory at start.
    std::string start = e2e::MakeTempDir();
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(start.c_str()), 0);
    for (Case& c : cases) {
        for (std::string& d : c.documents)
            if (d.rfind("/start/", 0) == 0) d.replace(0, 6, start);
        Args args(c.args);
        SCOPED_TRACE(args.argc() > 1 ? c.args[1] : "(argc 1)");
        shell::LaunchArguments handed = shell::ArgumentsForLauncher(args.argc(), args.argv());
        EXPECT_EQ(handed.argc, c.argc);
        EXPECT_EQ(handed.argv, args.argv());
        EXPECT_EQ(shell::DocumentsAtStart(args.argc(), args.argv()), c.documents);
    }
    ASSERT_EQ(chdir(previous), 0);
    e2e::RemoveTree(start);
}

TEST(EventLoop, DeliversRequestsInOrderOnTheCallingThread) {
    QuietApplication app;
    RecordingDelegate delegate;
    app.SetDelegate(&delegate);
    app.PostOpenDocument("/docs/first.txt");
    app.PostOpenDocument("/docs/second.txt");
    app.PostFinishLaunching();
    app.Run();
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"open /docs/first.txt", "open /docs/second.txt", "finished"}));

    // Requests without a delegate find nobody, and the loop still ends.
    app.SetDelegate(nullptr);
    app.PostOpenDocument("/docs/lost.txt");
    app.PostFinishLaunching();
    app.Run();
    app.SetDelegate(&delegate);
    app.Run();
    EXPECT_EQ(delegate.calls.size(), 3u);
}

TEST(OpenFileMessage, PathUpTo246BytesFitsWholeAndNothingIsWrittenPastTheBuffer) {
    struct Case {
        size_t pathLength;
        bool fits;
    } cases[] = {{0, true}, {1, true}, {245, true}, {246, true}, {247, false}, {300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathLength);
        std::string path = "/" + std::string(c.pathLength ? c.pathLength - 1 : 0, 'p');
        if (c.pathLength == 0) path.clear();
        char room[shell::kOpenFileMessageSize + 16];
        memset(room, kMarker, sizeof room);
        auto& message = reinterpret_cast<char(&)[shell::kOpenFileMessageSize]>(room);
        EXPECT_EQ(shell::ComposeOpenFileMessage(path.c_str(), message), c.fits);
        std::string expected = c.fits ? "OpenFile|" + path : "";
        EXPECT_EQ(std::string(message), expected);
        EXPECT_LE(strlen(message), 255u);
        for (size_t k = shell::kOpenFileMessageSize; k < sizeof room; k++)
            ASSERT_EQ(room[k], kMarker) << "changed at " << k;
    }
}

TEST(OpenFileMessage, DelegateHandsTheMessageToSendIPCAndAlwaysReportsSuccess) {
    // No engine is bound here, so SendIPC holds the latest message.
    ASSERT_EQ(wyvSendIPC, nullptr);
    shell::SDLMain delegate;
    g_sDelayedIPC[0] = 0;
    EXPECT_TRUE(delegate.ApplicationOpenFile("/docs/first.txt"));
    EXPECT_TRUE(delegate.ApplicationOpenFile("/docs/second.txt"));
    EXPECT_STREQ(g_sDelayedIPC, "OpenFile|/docs/second.txt");
    // A path that would be cut sends nothing: the held message stays.
    std::string tooLong = "/" + std::string(299, 'x');
    EXPECT_TRUE(delegate.ApplicationOpenFile(tooLong.c_str()));
    EXPECT_STREQ(g_sDelayedIPC, "OpenFile|/docs/second.txt");
    g_sDelayedIPC[0] = 0;
}

TEST(SDLApplication, TerminatePostsOneQuitEventOnlyWhileSDLRuns) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    shell::SDLApplication& app = shell::SDLApplication::Shared();
    EXPECT_EQ(shell::App(), &app);
    EXPECT_EQ(&shell::SDLApplication::Shared(), &app);

    app.Terminate();  // before SDL starts: lost, and nothing breaks
    ASSERT_EQ(SdlMainInit(), 1);
    EXPECT_EQ(QueuedQuits(), 0);
    app.Terminate();
    EXPECT_EQ(QueuedQuits(), 1);

    // The quit item and Command-Q reach the same handler.
    shell::InstallMainMenu(app, "Game");
    EXPECT_TRUE(app.PerformKeyEquivalent("q", shell::kCommandKeyMask));
    EXPECT_EQ(QueuedQuits(), 1);
    EXPECT_TRUE(app.SendAction(Action::Terminate));
    EXPECT_EQ(QueuedQuits(), 1);

    // hide: with and without a window; the process goes on either way.
    EXPECT_TRUE(app.SendAction(Action::Hide));
    ASSERT_NE(SDL_SetVideoMode(64, 48, 0, 0), nullptr);
    EXPECT_TRUE(app.SendAction(Action::Hide));
    SdlQuit();
    app.Terminate();  // after SDL stopped: lost
    ASSERT_EQ(SdlMainInit(), 1);
    EXPECT_EQ(QueuedQuits(), 0);
    SdlQuit();
}

TEST(SDLApplication, RequestsFromAnotherThreadMeetAWholeQueueOrNone) {
    // SDL starts and stops over and over while a second thread keeps asking to
    // quit; every request lands in a running queue or is lost, never in one
    // being torn down (the sanitizer build would catch that).
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    shell::SDLApplication& app = shell::SDLApplication::Shared();
    std::atomic<bool> stop{false};
    std::thread asker([&] {
        while (!stop) app.Terminate();
    });
    for (int round = 0; round < 50; round++) {
        ASSERT_EQ(SdlMainInit(), 1);
        // At least one request gets through in every round, so the two overlap.
        bool got = false;
        while (!got) {
            SDL_Event event;
            if (SDL_PollEvent(&event)) got = event.type == SDL_QUIT;
        }
        SdlQuit();
    }
    stop = true;
    asker.join();
}
