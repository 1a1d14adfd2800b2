// On Wayland a later launch brings the running game's window forward with the
// activation token the desktop gave it: under a compositor that has
// xdg_activation_v1 (sway, headless), on the SDL 1.2 over SDL 2, which alone
// speaks Wayland. Whether the window takes the focus is the compositor's
// choice; this one is told to give it.
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::RunResult;

namespace {

const char* kLong = "Test Game";
const uid_t kNobody = 65534;

// The messages the test engine recorded, in order.
std::vector<std::string> Messages(const Bundle& b) {
    std::vector<std::string> out;
    for (const std::string& line : b.RecordLines())
        if (line.rfind("wyvSendIPC ", 0) == 0) out.push_back(line.substr(strlen("wyvSendIPC ")));
    return out;
}

std::string FirstEntry(const std::string& folder, const std::string& prefix) {
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.rfind(prefix, 0) == 0 && name.find(".lock") == std::string::npos) found = name;
        }
        closedir(d);
    }
    return found;
}

// A headless sway in a folder of its own inside the bundle's root, run as an
// unprivileged user when the test runs as root (it refuses root).
class Sway {
public:
    explicit Sway(const Bundle& b) : folder_(b.root + "/sway") {
        mkdir(folder_.c_str(), 0700);
        e2e::WriteFile(folder_ + "/config", "xwayland disable\nfocus_on_window_activation focus\n");
        chmod((folder_ + "/config").c_str(), 0644);
        ipc_ = folder_ + "/ipc.sock";
        bool asNobody = geteuid() == 0;
        // It must reach its folder through the bundle's root.
        if (asNobody && (chmod(b.root.c_str(), 0711) != 0 || chown(folder_.c_str(), kNobody, kNobody) != 0 ||
                         chown((folder_ + "/config").c_str(), kNobody, kNobody) != 0))
            return;
        std::map<std::string, std::string> env = {
            {"HOME", folder_}, {"XDG_RUNTIME_DIR", folder_}, {"SWAYSOCK", ipc_}, {"WLR_BACKENDS", "headless"},
            {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}, {"WLR_HEADLESS_OUTPUTS", "1"}};
        for (char** e = environ; *e; ++e) {
            std::string entry = *e, key = entry.substr(0, entry.find('='));
            if (key != "WAYLAND_DISPLAY" && key != "DISPLAY" && !env.count(key)) env[key] = entry.substr(key.size() + 1);
        }
        std::vector<std::string> entries;
        for (const auto& kv : env) entries.push_back(kv.first + "=" + kv.second);
        std::vector<char*> envp;
        for (std::string& entry : entries) envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        std::string config = folder_ + "/config", log = folder_ + "/sway.log";
        char* argv[] = {const_cast<char*>("sway"), const_cast<char*>("-c"), &config[0], nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
            if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
            execvpe(argv[0], argv, envp.data());
            _exit(127);
        }
        if (pid_ <= 0) return;
        e2e::Eventually([&] { return !FirstEntry(folder_, "wayland-").empty() && Command("nop"); }, 30);
        std::string socket = FirstEntry(folder_, "wayland-");
        if (!socket.empty()) display = folder_ + "/" + socket;
    }
    ~Sway() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!e2e::WaitForExit(pid_, 10, nullptr)) ADD_FAILURE() << "sway did not end";
    }
    bool ok() const { return !display.empty(); }
    std::string Log() const { return e2e::ReadFile(folder_ + "/sway.log"); }
    // A command to sway; true when it succeeded (one with criteria that match
    // no window fails).
    bool Command(const std::string& command) const {
        return e2e::RunCommand({"swaymsg", "-s", ipc_, command}) == 0;
    }
    bool Focused(int pid) const { return Command("[pid=" + std::to_string(pid) + " con_id=__focused__] nop"); }
    // The process of each window, from the tree.
    std::vector<int> WindowPids() const {
        std::string tree, flat;
        e2e::RunCommand({"swaymsg", "-s", ipc_, "-r", "-t", "get_tree"}, &tree);
        for (char c : tree)
            if (!isspace(static_cast<unsigned char>(c))) flat += c;
        std::vector<int> pids;
        for (size_t at = flat.find("\"pid\":"); at != std::string::npos; at = flat.find("\"pid\":", at + 1))
            pids.push_back(atoi(flat.c_str() + at + strlen("\"pid\":")));
        return pids;
    }

    std::string display;  // the Wayland socket's path

private:
    std::string folder_, ipc_;
    int pid_ = -1;
};

// The running game, drawing its window on Wayland.
class Holder {
public:
    Holder(Bundle& b, const Sway& sway) : b_(b) {
        if (!sway.ok()) return;
        b.env["SDL_VIDEODRIVER"] = "wayland";
        b.env["WAYLAND_DISPLAY"] = sway.display;
        b.env["TEST_ENGINE_LONG"] = kLong;
        b.env["TEST_ENGINE_WAIT_QUIT"] = "600";
        b.env["TEST_ENGINE_DRAW"] = "1";
        pid = b.Start({});
        shown = e2e::Eventually([&] {
            return e2e::ReadFile(b.record).find("wyvRun drew=1") != std::string::npos && sway.Focused(pid);
        }, 60);
        shownAt = e2e::Now();
        b.env["TEST_ENGINE_RECORD"] = b.root + "/later.txt";
        b.env.erase("TEST_ENGINE_WAIT_QUIT");
        b.env.erase("TEST_ENGINE_DRAW");
    }
    ~Holder() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        RunResult r = b_.Wait(pid);
        EXPECT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
    }
    bool WaitForMessages(size_t count) const {
        return e2e::Eventually([&] { return Messages(b_).size() >= count; }, 60);
    }

    int pid = -1;
    bool shown = false;
    double shownAt = 0;

private:
    Bundle& b_;
};

// Another client's window, in front of the game, with a token it made.
class FrontWindow {
public:
    FrontWindow(const Bundle& b, const Sway& sway) : tokenFile_(b.root + "/token") {
        if (!sway.ok()) return;
        pid = e2e::StartCommand({FRONT_WINDOW_EXE, tokenFile_},
                                {{"WAYLAND_DISPLAY", sway.display}, {"XDG_RUNTIME_DIR", b.runtime}});
        if (pid > 0 && e2e::Eventually([&] { return e2e::Exists(tokenFile_); }, 30)) token = e2e::ReadFile(tokenFile_);
    }
    ~FrontWindow() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        e2e::WaitForExit(pid, 10, nullptr);
    }

    int pid = -1;
    std::string token;

private:
    std::string tokenFile_;
};

// The game and, in front of it, a window of another client that holds the
// focus; the first launch shown more than a second ago, so that what SDL 2
// does itself after a window is shown is over.
struct Desktop {
    explicit Desktop(Bundle& b) : sway(b), holder(b, sway), front(b, sway) {
        if (!ready()) return;
        double wait = holder.shownAt + 1.5 - e2e::Now();
        if (wait > 0) usleep(static_cast<useconds_t>(wait * 1e6));
    }
    bool ready() const { return holder.shown && !front.token.empty() && sway.Focused(front.pid); }
    std::string Why() const {
        return std::string(holder.shown ? "" : "the game's window did not come; ") +
               (front.token.empty() ? "the window in front made no token; " : "") + "sway said:\n" + sway.Log();
    }

    Sway sway;
    Holder holder;
    FrontWindow front;
};

// A later launch with its document, and with the token when one is given;
// true when it ended at once and the running game got the document.
bool Launch(Bundle& b, const Holder& holder, const std::string& token, const std::string& document) {
    if (token.empty()) b.env.erase("XDG_ACTIVATION_TOKEN");
    else b.env["XDG_ACTIVATION_TOKEN"] = token;
    e2e::WriteFile(document, "level");
    size_t before = Messages(b).size();
    RunResult r = b.Run({"-psn_0_1", document});
    b.env.erase("XDG_ACTIVATION_TOKEN");
    EXPECT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    if (!holder.WaitForMessages(before + 2)) return false;
    std::vector<std::string> got = Messages(b);
    return got.size() == before + 2 && got.back() == "OpenFile|" + document;
}

}  // namespace

class WaylandActivation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::SdlIsCompat()) GTEST_SKIP() << "the classic SDL 1.2 has no Wayland driver";
        if (!FRONT_WINDOW_EXE[0]) GTEST_SKIP() << "built without wayland-protocols and wayland-scanner";
        desktop_.reset(new Desktop(b));
        ASSERT_TRUE(desktop_->sway.ok()) << "sway did not start:\n" << desktop_->sway.Log();
        ASSERT_TRUE(desktop_->ready()) << desktop_->Why() << b.Record();
    }
    void TearDown() override { desktop_.reset(); }

    Bundle b;
    std::unique_ptr<Desktop> desktop_;
};

TEST_F(WaylandActivation, ALaterLaunchsTokenBringsTheGameForwardWithItsDocument) {
    Desktop& desktop = *desktop_;

    EXPECT_TRUE(Launch(b, desktop.holder, desktop.front.token, b.root + "/level.odlevel")) << b.Record();
    EXPECT_TRUE(e2e::Eventually([&] { return desktop.sway.Focused(desktop.holder.pid); }, 20))
        << "the game's window did not take the focus";
    // One window of the game, beside the other client's: the later launch made none.
    std::vector<int> pids = desktop.sway.WindowPids();
    EXPECT_EQ(std::count(pids.begin(), pids.end(), desktop.holder.pid), 1);
    EXPECT_EQ(pids.size(), 2u);
}

// A token that was used already, or none the compositor made, is refused: the
// window in front keeps the focus, and the document still arrives.
TEST_F(WaylandActivation, AUsedOrBogusTokenLeavesTheFocusWhereItWas) {
    Desktop& desktop = *desktop_;
    ASSERT_TRUE(Launch(b, desktop.holder, desktop.front.token, b.root + "/first.odlevel"));
    ASSERT_TRUE(e2e::Eventually([&] { return desktop.sway.Focused(desktop.holder.pid); }, 20));

    int n = 0;
    for (const std::string& token : {desktop.front.token, std::string("bogus-token-0123456789abcdef")}) {
        SCOPED_TRACE(token);
        ASSERT_TRUE(desktop.sway.Command("[pid=" + std::to_string(desktop.front.pid) + "] focus"));
        ASSERT_TRUE(e2e::Eventually([&] { return desktop.sway.Focused(desktop.front.pid); }, 20));
        EXPECT_TRUE(Launch(b, desktop.holder, token, b.root + "/level" + std::to_string(++n) + ".odlevel"));
        // The game handles one launch's requests, its activation included,
        // before the next launch's: once this one's document is there, the
        // compositor has answered the token.
        EXPECT_TRUE(Launch(b, desktop.holder, "", b.root + "/after" + std::to_string(n) + ".odlevel"));
        EXPECT_TRUE(desktop.sway.Focused(desktop.front.pid)) << "the token moved the focus";
    }
}
