// Each later launch's startup id reaches the running game with its request, which
// ends that launch's feedback once (the "remove" message on the root window) and asks
// for the game's window to come forward with the time the id carries. A later launch
// without an id ends no other and carries no time.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
// Xlib last: its macros (None, Bool) would rename gtest's own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Collects the startup-notification messages sent to the root window, whole, and the
// times of the requests to activate a window.
class StartupListener {
public:
    explicit StartupListener(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) return;
        begin_ = XInternAtom(d_, "_NET_STARTUP_INFO_BEGIN", False);
        more_ = XInternAtom(d_, "_NET_STARTUP_INFO", False);
        activate_ = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
        XSelectInput(d_, DefaultRootWindow(d_), PropertyChangeMask | SubstructureNotifyMask);
        XSync(d_, False);
    }
    ~StartupListener() {
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }
    std::vector<long> activations;

    // Reads until a message names the id or the seconds pass; every message so far.
    const std::vector<std::string>& Until(const std::string& id, double seconds) {
        const std::string wanted = "remove: ID=\"" + id + "\"";
        for (double deadline = e2e::Now() + seconds; !Seen(wanted) && e2e::Now() < deadline;) {
            if (!XPending(d_)) {
                struct pollfd p = {ConnectionNumber(d_), POLLIN, 0};
                poll(&p, 1, 100);
                continue;
            }
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == ClientMessage && e.xclient.message_type == activate_ && e.xclient.format == 32) {
                // From an application (1), with its time.
                activations.push_back(e.xclient.data.l[0] == 1 ? e.xclient.data.l[1] : -1);
                continue;
            }
            if (e.type != ClientMessage || (e.xclient.message_type != begin_ && e.xclient.message_type != more_))
                continue;
            if (e.xclient.message_type == begin_) partial_.clear();
            size_t n = strnlen(e.xclient.data.b, 20);
            partial_.append(e.xclient.data.b, n);
            if (n < 20) messages_.push_back(partial_);
        }
        return messages_;
    }

private:
    bool Seen(const std::string& message) const {
        for (const std::string& m : messages_)
            if (m == message) return true;
        return false;
    }
    Display* d_;
    Atom begin_ = 0, more_ = 0, activate_ = 0;
    std::string partial_;
    std::vector<std::string> messages_;
};

bool RecordHas(const e2e::Bundle& b, const std::string& line) {
    for (const std::string& l : b.RecordLines())
        if (l == line) return true;
    return false;
}

}  // namespace

TEST(StartupHandover, EachLaterLaunchsIdIsCompletedOnceAndThenForgotten) {
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    StartupListener listener(x.display);
    ASSERT_TRUE(listener.ok());
    e2e::Bundle b;
    b.env.erase("SDL_VIDEODRIVER");
    b.env["DISPLAY"] = x.display;
    b.env["TEST_ENGINE_LONG"] = "Test Game";
    b.env["TEST_ENGINE_DRAW"] = "1";
    b.env["TEST_ENGINE_WAIT_QUIT"] = "600";
    b.env["DESKTOP_STARTUP_ID"] = "first_TIME1";
    int pid = b.Start({});
    ASSERT_TRUE(e2e::Eventually([&] { return RecordHas(b, "wyvRun drew=1"); }, 60)) << b.Record();
    // Later launches record apart, so the holder's record stays its own.
    b.env["TEST_ENGINE_RECORD"] = b.root + "/later.txt";
    b.env.erase("TEST_ENGINE_WAIT_QUIT");
    listener.Until("first_TIME1", 30);
    // SDL 2 asks for its new window to be activated itself, on the connection the
    // launcher then completes the launch on: whatever came before is not the launcher's.
    listener.activations.clear();
    struct Launch {
        const char* arg;
        const char* id;  // null: a launch without one, from a terminal
    } launches[] = {{"-a", "later-a_TIME2"}, {"-b", nullptr}, {"-c", "later-c_TIME3"}};
    for (const Launch& l : launches) {
        if (l.id) b.env["DESKTOP_STARTUP_ID"] = l.id;
        else b.env.erase("DESKTOP_STARTUP_ID");
        EXPECT_TRUE(b.Run({l.arg}).exited);
        EXPECT_TRUE(e2e::Eventually(
            [&] { return RecordHas(b, std::string("wyvSendIPC CommandLine|") + b.exe + "|" + l.arg + "|"); }, 60))
            << l.arg << "\n" << b.Record();
    }
    // Handed over in order: once the last one's id is removed, the ones before are done.
    std::vector<std::string> messages = listener.Until("later-c_TIME3", 30);
    kill(pid, SIGTERM);
    e2e::RunResult end = b.Wait(pid);
    EXPECT_TRUE(end.exited) << end.output;
    EXPECT_EQ(messages, (std::vector<std::string>{"remove: ID=\"first_TIME1\"", "remove: ID=\"later-a_TIME2\"",
                                                  "remove: ID=\"later-c_TIME3\""}));
    EXPECT_EQ(listener.activations, (std::vector<long>{2, 0, 3}));
}
