// Later launches hand their requests to the running instance: real launchers
// against a holder whose engine reads its events, and hostile peers and
// folders against that holder; at an X11 desktop, each launch's feedback ends.
#include <ctype.h>
#include <dirent.h>
#include <gtest/gtest.h>
// After GoogleTest, whose own names Xlib's macros (None, Bool) would replace.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "os/linux/host_id.h"
#include "os/instance/instance_socket.h"
#include "os/store/prefs_store.h"
#include "os/linux/process_identity.h"
#include "wyvel.h"

using e2e::Bundle;
using e2e::RunResult;

namespace {

const char* kLong = "Test Game";

double Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

// The messages the engine received, in order, each with the thread it came on.
struct Received {
    std::vector<std::string> messages;
    std::vector<std::string> threads;
};
// detailed: the engine was asked for a detail line after each message.
Received ReceivedBy(const std::string& record, bool detailed) {
    Received r;
    std::vector<std::string> lines = e2e::Lines(e2e::ReadFile(record));
    for (size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].rfind("wyvSendIPC ", 0) != 0) continue;
        // The engine writes a message's line and its detail line apart: it counts once both are there.
        if (detailed && k + 1 >= lines.size()) break;
        r.messages.push_back(lines[k].substr(strlen("wyvSendIPC ")));
        std::string detail = k + 1 < lines.size() ? lines[k + 1] : "";
        r.threads.push_back(detail.substr(0, detail.find(' ', 2)));
    }
    return r;
}

// Waits, without a bound of interest to the test, until the condition holds.
template <typename Condition>
bool WaitFor(Condition condition, double seconds = 60) {
    double deadline = Now() + seconds;
    while (!condition()) {
        if (Now() > deadline) return false;
        usleep(10000);
    }
    return true;
}

// A holder whose engine runs until it is asked to quit, reading its events;
// or, untilQuit false, one whose run ends by itself.
class Holder {
public:
    explicit Holder(Bundle& b, const std::vector<std::string>& args = {}, bool untilQuit = true) : b_(b) {
        b.env["TEST_ENGINE_LONG"] = kLong;
        if (untilQuit) b.env["TEST_ENGINE_WAIT_QUIT"] = "600";
        b.env["TEST_ENGINE_IPC_DETAIL"] = "1";
        pid = b.Start(args);
        running = WaitFor([&] { return Has(b.RecordLines(), "wyvRun"); });
        // Later launches record apart, so the holder's record stays its own.
        b.env["TEST_ENGINE_RECORD"] = b.root + "/later.txt";
        b.env.erase("TEST_ENGINE_WAIT_QUIT");
    }
    ~Holder() {
        if (pid > 0) Quit();
    }
    RunResult Quit() {
        kill(pid, SIGCONT);
        kill(pid, SIGTERM);
        RunResult r = b_.Wait(pid);
        pid = -1;
        return r;
    }
    std::string Socket() const { return SocketIn(b_.runtime + "/ondavari"); }
    std::string SocketIn(const std::string& folder) const {
        os::ProcessIdentity identity;
        if (!os::IdentityOfProcess(pid, identity)) return "";
        char text[17];
        BytesToHex(identity, 8, text, sizeof text);
        return folder + "/" + text + ".sock";
    }
    Received Got() const { return ReceivedBy(b_.record, true); }
    std::vector<std::string> Lines() const { return e2e::Lines(e2e::ReadFile(b_.record)); }
    bool WaitForMessages(size_t count) const {
        return WaitFor([&] { return Got().messages.size() >= count; });
    }

    int pid = -1;
    bool running = false;

private:
    Bundle& b_;
};

bool LaterCreated(const Bundle& b) {
    return CountPrefix(e2e::Lines(e2e::ReadFile(b.root + "/later.txt")), "wyvCreate") > 0;
}

int Connect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends the packets, then waits until the holder has read to the end and hung
// up; true when the holder did so. Packets that find the buffer full are lost.
bool SendAndWaitForHangUp(int fd, const std::vector<std::string>& packets) {
    for (const std::string& p : packets) send(fd, p.data(), p.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(fd, SHUT_WR);
    struct pollfd p = {fd, POLLIN, 0};
    char byte;
    bool hungUp = poll(&p, 1, 30000) == 1 && recv(fd, &byte, 1, 0) <= 0;
    close(fd);
    return hungUp;
}

// Runs body in a child that has dropped to the unprivileged user 65534.
bool AsNobody(const std::function<bool()>& body) {
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

size_t Entries(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(d)) n += strcmp(e->d_name, ".") && strcmp(e->d_name, "..");
        closedir(d);
    }
    return n;
}

std::vector<std::string> LogLines(const Bundle& b) { return e2e::Lines(b.UserLog(kLong)); }

bool SaysNotDelivered(const RunResult& r) { return r.output.find("not delivered") != std::string::npos; }

// Starts every launch (each with its own arguments) a few milliseconds apart,
// then waits for them all.
std::vector<RunResult> LaunchAll(const Bundle& b, const std::vector<std::vector<std::string>>& launches) {
    std::vector<int> pids;
    for (const std::vector<std::string>& args : launches) {
        pids.push_back(b.Start(args));
        usleep(4000);
    }
    std::vector<RunResult> results;
    for (int pid : pids) results.push_back(b.Wait(pid));
    return results;
}

}  // namespace

TEST(InstanceDelivery, LaterLaunchesHandTheirRequestsToTheRunningEngine) {
    Bundle b;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    std::string doc = b.root + "/level one.odlevel";
    e2e::WriteFile(doc, "level");

    RunResult desktop = b.Run({"-psn_0_1", doc});
    RunResult command = b.Run({"-x", "two words"});
    for (const RunResult& r : {desktop, command}) {
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_FALSE(LaterCreated(b));
    std::vector<std::string> expected = {"CommandLine|" + b.exe + "|", "OpenFile|" + doc,
                                         "CommandLine|" + b.exe + "|-x|two words|"};
    ASSERT_TRUE(holder.WaitForMessages(expected.size()));
    Received got = holder.Got();
    EXPECT_EQ(got.messages, expected);
    EXPECT_EQ(got.threads, std::vector<std::string>(expected.size(), "  thread=main"));
    EXPECT_EQ(CountPrefix(holder.Lines(), "wyvRun got event"), 0u) << b.Record();

    RunResult end = holder.Quit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    // The holder's own run, whole and in order, with each message as it passed.
    std::vector<std::string> log = LogLines(b), own;
    for (const std::string& line : log)
        if (line.rfind("[main] Running", 0) == 0 || line.rfind("[SendIPC] ", 0) == 0 ||
            line.rfind("[main] Closing", 0) == 0 || line.rfind("[main] Exiting", 0) == 0)
            own.push_back(line);
    std::vector<std::string> run = {"[main] Running"};
    for (const std::string& m : expected) run.push_back("[SendIPC] " + m);
    run.insert(run.end(), {"[main] Closing", "[main] Exiting"});
    EXPECT_EQ(own, run) << b.UserLog(kLong);
    EXPECT_EQ(CountPrefix(log, "[main] Command line:"), 1u);
    // Its socket goes with it.
    EXPECT_FALSE(e2e::Exists(holder.Socket()));
}

// What the desktop gave a later launch for bringing the game forward goes to
// the holder with its request; the engine gets the request alone.
TEST(InstanceDelivery, TheDesktopsTokensGoWithTheRequestButNeverToTheEngine) {
    Bundle b;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    std::string doc = b.root + "/level.odlevel";
    e2e::WriteFile(doc, "level");
    b.env["DESKTOP_STARTUP_ID"] = "file-manager-1-host-game_TIME1234";
    b.env["XDG_ACTIVATION_TOKEN"] = "wayland-token";
    RunResult r = b.Run({"-psn_0_1", doc});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> expected = {"CommandLine|" + b.exe + "|", "OpenFile|" + doc};
    ASSERT_TRUE(holder.WaitForMessages(expected.size()));
    // A message after them shows that nothing else was on its way.
    b.env.erase("DESKTOP_STARTUP_ID");
    b.env.erase("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(b.Run({"-last"}).status, 0);
    expected.push_back("CommandLine|" + b.exe + "|-last|");
    ASSERT_TRUE(holder.WaitForMessages(expected.size()));
    EXPECT_EQ(holder.Got().messages, expected);
}

// "-Uninstall" while the game runs: the running engine gets the request, the
// player gets a box saying to quit the game first, and nothing is removed.
TEST(InstanceDelivery, AnUninstallWhileTheGameRunsIsAnsweredAndRemovesNothing) {
    Bundle b;
    e2e::WriteFile(b.resources + "/a.txt", "x");
    e2e::WriteFile(b.resources + "/uninstall.log", "File:a.txt\nSelf:");
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({"-Uninstall"}, {""});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Error\r\n\r\nTest Game is running.\r\n\r\nQuit Test Game first"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Are you sure"), std::string::npos) << r.output;
    ASSERT_TRUE(holder.WaitForMessages(1));
    EXPECT_EQ(holder.Got().messages, std::vector<std::string>{"CommandLine|" + b.exe + "|-Uninstall|"});
    EXPECT_TRUE(e2e::Exists(b.resources + "/a.txt"));
    EXPECT_TRUE(e2e::Exists(b.resources + "/uninstall.log"));
    EXPECT_FALSE(LaterCreated(b));
    RunResult end = holder.Quit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
}

// An engine blocked in SDL_WaitEvent is woken for each request, and never
// sees the wake-up; the quit request still ends its wait.
TEST(InstanceDelivery, AnEngineWaitingForEventsGetsThemToo) {
    Bundle b;
    b.env["TEST_ENGINE_WAIT_EVENT"] = "1";
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    b.env.erase("TEST_ENGINE_WAIT_EVENT");
    std::vector<std::string> expected;
    for (const char* arg : {"-y", "-z"}) {
        RunResult r = b.Run({arg});
        EXPECT_TRUE(r.exited);
        expected.push_back("CommandLine|" + b.exe + "|" + arg + "|");
        ASSERT_TRUE(holder.WaitForMessages(expected.size()));
    }
    EXPECT_EQ(holder.Got().messages, expected);
    EXPECT_EQ(holder.Got().threads, std::vector<std::string>(expected.size(), "  thread=main"));
    RunResult end = holder.Quit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(CountPrefix(holder.Lines(), "wyvRun got SDL_QUIT"), 1u) << b.Record();
    EXPECT_EQ(CountPrefix(holder.Lines(), "wyvRun got event"), 0u) << b.Record();
}

// Requests that come while wyvCreate sets its video mode and reads its events
// wait for the held document, which comes first, right after wyvCreate.
TEST(InstanceDelivery, NothingComesBeforeTheHeldDocument) {
    Bundle b;
    std::string gate = b.root + "/create-gate", doc = b.root + "/held.odlevel";
    e2e::WriteFile(doc, "level");
    b.env["TEST_ENGINE_LONG"] = kLong;
    b.env["TEST_ENGINE_WAIT_QUIT"] = "600";
    b.env["TEST_ENGINE_CREATE_GATE"] = gate;
    int pid = b.Start({"-psn_0_1", doc});
    ASSERT_TRUE(WaitFor([&] { return CountPrefix(b.RecordLines(), "wyvCreate") > 0; }));
    b.env["TEST_ENGINE_RECORD"] = b.root + "/later.txt";
    RunResult later = b.Run({"-later"});
    EXPECT_TRUE(later.exited);
    EXPECT_FALSE(LaterCreated(b));
    e2e::WriteFile(gate, "");
    EXPECT_TRUE(WaitFor([&] { return ReceivedBy(b.record, false).messages.size() >= 2; }));
    kill(pid, SIGTERM);
    RunResult end = b.Wait(pid);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    std::vector<std::string> lines = b.RecordLines(), order;
    for (const std::string& line : lines)
        if (line == "wyvCreate gate passed" || line.rfind("wyvSendIPC ", 0) == 0 || line == "wyvRun")
            order.push_back(line);
    EXPECT_EQ(order, (std::vector<std::string>{"wyvCreate gate passed", "wyvSendIPC OpenFile|" + doc, "wyvRun",
                                               "wyvSendIPC CommandLine|" + b.exe + "|-later|"}))
        << b.Record();
}

// The library's calls to itself are not the engine's reads: a request never
// comes inside SDL_SetVideoMode (which pumps events over SDL 2), only at the
// engine's next read of its own.
TEST(InstanceDelivery, NothingComesInsideSdlsOwnCalls) {
    Bundle b;
    std::string done = b.root + "/modes-done";
    b.env["TEST_ENGINE_MODE_LOOP"] = done;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    RunResult later = b.Run({"-later"});
    EXPECT_TRUE(later.exited);
    // Long enough for the listener to have the request many times over.
    size_t modes = CountPrefix(holder.Lines(), "wyvRun mode");
    EXPECT_TRUE(WaitFor([&] { return CountPrefix(holder.Lines(), "wyvRun mode") >= modes + 20; }));
    e2e::WriteFile(done, "");
    ASSERT_TRUE(holder.WaitForMessages(1));
    EXPECT_EQ(holder.Got().messages, std::vector<std::string>{"CommandLine|" + b.exe + "|-later|"});
    EXPECT_EQ(CountPrefix(holder.Lines(), "  inside SDL_SetVideoMode"), 0u);
    RunResult end = holder.Quit();
    EXPECT_TRUE(end.exited);
}

// An engine whose wyvSendIPC takes its time: SDL is free meanwhile (a quit
// request gets into the queue), a request that comes meanwhile waits for the
// next read, and each arrives once, in order.
TEST(InstanceDelivery, ASlowHandOverHoldsNoLockOfSdls) {
    Bundle b;
    std::string gate = b.root + "/ipc-gate";
    b.env["TEST_ENGINE_IPC_GATE"] = gate;
    b.env["TEST_ENGINE_IPC_AWAIT_QUIT"] = "30";
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    RunResult first = b.Run({"-first"});
    EXPECT_TRUE(first.exited);
    ASSERT_TRUE(holder.WaitForMessages(1));
    RunResult second = b.Run({"-second"});  // while the first is in wyvSendIPC
    EXPECT_TRUE(second.exited);
    ASSERT_EQ(kill(holder.pid, SIGTERM), 0);
    e2e::WriteFile(gate, "");
    RunResult end = b.Wait(holder.pid);
    holder.pid = -1;
    EXPECT_TRUE(end.exited) << end.output;
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(holder.Got().messages, (std::vector<std::string>{"CommandLine|" + b.exe + "|-first|",
                                                               "CommandLine|" + b.exe + "|-second|"}));
    std::vector<std::string> lines = holder.Lines();
    EXPECT_EQ(CountPrefix(lines, "  quit queued"), 1u) << b.Record();
    EXPECT_EQ(CountPrefix(lines, "wyvRun got SDL_QUIT"), 1u) << b.Record();
}

// Engines that read events inside wyvSendIPC, or read none at all but pump
// and look at the keyboard: each request once, on the main thread, in order;
// the wake-ups never fill the engine's queue.
TEST(InstanceDelivery, EnginesThatReadOddlyGetEachRequestOnce) {
    struct Case {
        const char* what;
        const char* variable;
    } cases[] = {{"reads inside wyvSendIPC", "TEST_ENGINE_IPC_POLL"},
                 {"only pumps and reads the keyboard", "TEST_ENGINE_PUMP_ONLY"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bundle b;
        std::string gate = b.root + "/gate", done = b.root + "/done";
        b.env["TEST_ENGINE_RUN_GATE"] = gate;
        b.env[c.variable] = done;
        Holder holder(b);
        ASSERT_TRUE(holder.running);
        std::string socketPath = holder.Socket();
        std::vector<std::string> expected;
        // Some wait before the engine reads; the rest come one by one while it does.
        auto send = [&](int n) {
            int fd = Connect(socketPath);
            ASSERT_GE(fd, 0);
            std::string packet = "CommandLine|one|" + std::to_string(n) + "|";
            EXPECT_TRUE(SendAndWaitForHangUp(fd, {packet}));
            expected.push_back(packet);
        };
        for (int n = 0; n < 3; ++n) send(n);
        e2e::WriteFile(gate, "");
        ASSERT_TRUE(holder.WaitForMessages(3));
        // More than SDL 1.2's queue holds, each waking the engine.
        for (int n = 3; n < 160; ++n) {
            send(n);
            ASSERT_TRUE(holder.WaitForMessages(expected.size()));
        }
        e2e::WriteFile(done, "");
        RunResult end = std::string(c.variable) == "TEST_ENGINE_PUMP_ONLY" ? b.Wait(holder.pid) : holder.Quit();
        holder.pid = -1;
        EXPECT_TRUE(end.exited) << end.output;
        EXPECT_EQ(end.status, 0);
        Received got = holder.Got();
        EXPECT_EQ(got.messages, expected);
        EXPECT_EQ(got.threads, std::vector<std::string>(expected.size(), "  thread=main"));
        std::vector<std::string> lines = holder.Lines();
        EXPECT_EQ(CountPrefix(lines, "  wyvSendIPC got event"), 0u) << b.Record();
        EXPECT_EQ(CountPrefix(lines, "wyvRun got event"), 0u) << b.Record();
        if (std::string(c.variable) == "TEST_ENGINE_PUMP_ONLY") {
            EXPECT_TRUE(Has(lines, "wyvRun pushed=0 back=1")) << b.Record();
        }
    }
}

// A stopped holder reads nothing: the later launch still ends, and the holder
// gets the request once it goes on.
TEST(InstanceDelivery, AStoppedHolderDoesNotHoldTheLaterLaunch) {
    Bundle b;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    ASSERT_EQ(kill(holder.pid, SIGSTOP), 0);
    RunResult r = b.Run({"-z"}, 10);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(LaterCreated(b));
    ASSERT_EQ(kill(holder.pid, SIGCONT), 0);
    ASSERT_TRUE(holder.WaitForMessages(1));
    EXPECT_EQ(holder.Got().messages, std::vector<std::string>{"CommandLine|" + b.exe + "|-z|"});
}

// A killed holder leaves its socket file behind: the next holder runs and
// removes it, and its own socket takes requests.
TEST(InstanceDelivery, AKilledHoldersSocketNeitherBlocksNorMisleads) {
    Bundle b;
    std::string stale;
    {
        Holder killed(b);
        ASSERT_TRUE(killed.running);
        stale = killed.Socket();
        ASSERT_TRUE(e2e::Exists(stale));
        kill(killed.pid, SIGKILL);
        b.Wait(killed.pid);
        killed.pid = -1;
    }
    ASSERT_TRUE(e2e::Exists(stale));
    b.env["TEST_ENGINE_RECORD"] = b.record = b.root + "/second.txt";
    Holder next(b);
    ASSERT_TRUE(next.running);
    EXPECT_FALSE(e2e::Exists(stale));
    EXPECT_TRUE(e2e::Exists(next.Socket()));
    RunResult r = b.Run({"-after"});
    EXPECT_TRUE(r.exited);
    ASSERT_TRUE(next.WaitForMessages(1));
    EXPECT_EQ(next.Got().messages, std::vector<std::string>{"CommandLine|" + b.exe + "|-after|"});
}

// Nothing a peer sends makes the holder deliver what it should not, block, or
// keep more than 64 messages waiting while its engine reads no events.
TEST(InstanceDelivery, TheHolderTakesOnlyWellFormedPacketsOfItsOwnUser) {
    Bundle b;
    std::string gate = b.root + "/gate";
    b.env["TEST_ENGINE_RUN_GATE"] = gate;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    std::string socketPath = holder.Socket();

    std::vector<std::string> packets = {
        "OpenFile|/first",
        "CommandLine|" + std::string(4096 - strlen("CommandLine|"), 'x'),  // 4096 bytes
        std::string("OpenFile|/a\0b", 13),
        "Quit|now",
        "openfile|/lower",
        "",
    };
    int fd = Connect(socketPath);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(SendAndWaitForHangUp(fd, packets));

    // Another user's peer, let through the folder and the socket file's modes.
    std::string folder = b.runtime + "/ondavari";
    ASSERT_EQ(chmod(b.root.c_str(), 0711), 0);
    ASSERT_EQ(chmod(b.runtime.c_str(), 0711), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(chmod(socketPath.c_str(), 0777), 0);
    EXPECT_TRUE(AsNobody([&] {
        int foreign = Connect(socketPath);
        return foreign >= 0 && SendAndWaitForHangUp(foreign, {"OpenFile|/foreign"});
    }));
    chmod(folder.c_str(), 0700);
    chmod(socketPath.c_str(), 0600);

    // A flood from one peer; what finds the buffer full is lost on the way.
    fd = Connect(socketPath);
    ASSERT_GE(fd, 0);
    std::vector<std::string> flood;
    for (int n = 0; n < 10000; ++n) flood.push_back("CommandLine|flood|" + std::to_string(n) + "|");
    for (const std::string& p : flood) {
        struct pollfd w = {fd, POLLOUT, 0};
        poll(&w, 1, 1000);
        send(fd, p.data(), p.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    EXPECT_TRUE(SendAndWaitForHangUp(fd, {}));

    e2e::WriteFile(gate, "");
    ASSERT_TRUE(holder.WaitForMessages(64));
    // Still listening: a later launch gets through once the engine has read.
    RunResult r = b.Run({"-last"});
    EXPECT_TRUE(r.exited);
    ASSERT_TRUE(holder.WaitForMessages(65));
    Received got = holder.Got();
    ASSERT_EQ(got.messages.size(), 65u);
    EXPECT_EQ(got.messages[0], "OpenFile|/first");
    for (size_t k = 1; k < 64; ++k) EXPECT_EQ(got.messages[k].rfind("CommandLine|flood|", 0), 0u) << k;
    EXPECT_EQ(got.messages[64], "CommandLine|" + b.exe + "|-last|");
    RunResult end = holder.Quit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
}

// More later launches at once than the holder serves at a time: those beyond
// wait in the socket's queue, and every request arrives.
TEST(InstanceDelivery, ABurstOfLaterLaunchesLosesNoRequest) {
    Bundle b;
    std::string gate = b.root + "/gate";
    b.env["TEST_ENGINE_RUN_GATE"] = gate;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    std::string socketPath = holder.Socket();
    const size_t kBurst = 24;  // more than the holder serves at once, fewer than wait
    std::vector<int> peers;
    for (size_t n = 0; n < kBurst; ++n) {
        int fd = Connect(socketPath);
        ASSERT_GE(fd, 0) << n;
        std::string packet = "CommandLine|burst|" + std::to_string(n) + "|";
        ASSERT_EQ(send(fd, packet.data(), packet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(packet.size()));
        peers.push_back(fd);
    }
    for (int fd : peers) close(fd);
    e2e::WriteFile(gate, "");
    ASSERT_TRUE(holder.WaitForMessages(kBurst)) << holder.Got().messages.size();
    EXPECT_EQ(holder.Got().messages.size(), kBurst);
    RunResult end = holder.Quit();
    EXPECT_TRUE(end.exited);
}

// Launches fired while holder after holder ends (each holder reads its events
// for a moment, then ends, and a later launch takes its place): every launch
// either runs its game or reaches one that runs, once, and none fails.
TEST(InstanceDelivery, AroundHoldersThatEndEveryLaunchRunsOrIsDelivered) {
    Bundle b;
    b.env["TEST_ENGINE_LONG"] = kLong;
    b.env["TEST_ENGINE_WAIT_QUIT"] = "0.05";
    const int kLaunches = 120;
    std::vector<std::vector<std::string>> launches;
    for (int n = 0; n < kLaunches; ++n) launches.push_back({"-n" + std::to_string(n)});
    std::vector<RunResult> results = LaunchAll(b, launches);
    std::vector<std::string> lines = b.RecordLines();
    int ran = 0, delivered = 0;
    for (int n = 0; n < kLaunches; ++n) {
        SCOPED_TRACE(n);
        const std::string arg = launches[n][0];
        size_t asHolder = 0, handedOver = 0;
        for (const std::string& line : lines) {
            asHolder += line == "  argv[1]=" + arg;
            handedOver += line == "wyvSendIPC CommandLine|" + b.exe + "|" + arg + "|";
        }
        EXPECT_TRUE(results[n].exited);
        EXPECT_EQ(results[n].status, 0);
        EXPECT_FALSE(SaysNotDelivered(results[n])) << results[n].output;
        EXPECT_EQ(asHolder + handedOver, 1u) << results[n].output;
        ran += asHolder > 0;
        delivered += handedOver > 0;
    }
    RecordProperty("ran", ran);
    RecordProperty("delivered", delivered);
}

// A burst of desktop launches, each with a document, more than the holder's
// queue holds, while its engine reads nothing: every launch ends, and each is
// delivered, whole and once, or says it was not.
TEST(InstanceDelivery, ABurstOverTheQueueIsDeliveredOrSaysSo) {
    Bundle b;
    std::string gate = b.root + "/gate";
    b.env["TEST_ENGINE_RUN_GATE"] = gate;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    const int kLaunches = 40;  // 80 messages
    std::vector<std::vector<std::string>> launches;
    for (int n = 0; n < kLaunches; ++n) {
        std::string doc = b.root + "/level " + std::to_string(n) + ".odlevel";
        e2e::WriteFile(doc, "level");
        launches.push_back({"-psn_0_1", doc});
    }
    std::vector<RunResult> results = LaunchAll(b, launches);
    size_t expected = 0;
    for (const RunResult& r : results) {
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
        expected += SaysNotDelivered(r) ? 0 : 2;
    }
    e2e::WriteFile(gate, "");
    ASSERT_TRUE(holder.WaitForMessages(expected)) << holder.Got().messages.size() << " of " << expected;
    RunResult end = holder.Quit();
    EXPECT_TRUE(end.exited);
    std::vector<std::string> got = holder.Got().messages;
    EXPECT_EQ(got.size(), expected);
    for (int n = 0; n < kLaunches; ++n) {
        SCOPED_TRACE(n);
        size_t opened = 0;
        for (const std::string& m : got) opened += m == "OpenFile|" + launches[n][1];
        EXPECT_EQ(opened, SaysNotDelivered(results[n]) ? 0u : 1u) << results[n].output;
    }
    EXPECT_EQ(CountPrefix(got, "CommandLine|" + b.exe + "|"), expected / 2);
}

// A runtime folder so long that a socket's name in it would not fit an
// address: the socket lives in /tmp/ondavari-<uid>/ instead, and delivery works.
TEST(InstanceDelivery, ARuntimeFolderTooLongForASocketFallsBackToTmp) {
    // That folder is the machine's own: this test's twin on the other library waits
    // for it (the same program, locked), and a folder it made goes again after it.
    struct MachineFolder {
        std::string path = "/tmp/ondavari-" + std::to_string(geteuid());
        int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        bool existed = (flock(self, LOCK_EX), e2e::Exists(path));
        ~MachineFolder() {
            if (!existed) rmdir(path.c_str());
            close(self);
        }
    } machine;
    Bundle b;
    std::string runtime = b.root + "/";
    runtime += std::string(91 - runtime.size(), 'r');
    ASSERT_EQ(runtime.size(), 91u);
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    b.env["XDG_RUNTIME_DIR"] = runtime;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    std::string socketPath = holder.SocketIn(machine.path);
    EXPECT_TRUE(e2e::Exists(socketPath));
    RunResult r = b.Run({"-long"});
    EXPECT_TRUE(r.exited);
    EXPECT_FALSE(SaysNotDelivered(r)) << r.output;
    EXPECT_FALSE(LaterCreated(b));
    ASSERT_TRUE(holder.WaitForMessages(1));
    EXPECT_EQ(holder.Got().messages, std::vector<std::string>{"CommandLine|" + b.exe + "|-long|"});
    EXPECT_EQ(Entries(runtime), 0u);
    RunResult end = holder.Quit();
    EXPECT_TRUE(end.exited);
    EXPECT_FALSE(e2e::Exists(socketPath));
}

// A socket folder that is not plainly this user's own: no socket is made in
// it, nothing is delivered, and every launch still ends as the lock says.
TEST(InstanceDelivery, AnUnsafeSocketFolderIsNotUsed) {
    struct Case {
        const char* what;
        void (*plant)(const Bundle&);
    } cases[] = {
        {"a symlink to a folder of ours",
         [](const Bundle& b) {
             mkdir((b.root + "/elsewhere").c_str(), 0700);
             symlink((b.root + "/elsewhere").c_str(), (b.runtime + "/ondavari").c_str());
         }},
        {"open to others", [](const Bundle& b) {
             mkdir((b.runtime + "/ondavari").c_str(), 0700);
             chmod((b.runtime + "/ondavari").c_str(), 0755);
         }},
        {"another user's", [](const Bundle& b) {
             mkdir((b.runtime + "/ondavari").c_str(), 0700);
             chown((b.runtime + "/ondavari").c_str(), 65534, 65534);
         }},
        {"a regular file", [](const Bundle& b) { e2e::WriteFile(b.runtime + "/ondavari", ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bundle b;
        c.plant(b);
        Holder holder(b);
        ASSERT_TRUE(holder.running);
        RunResult r = b.Run({"-x"}, 10);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
        // Delivery is off here, so only the usual line.
        EXPECT_FALSE(SaysNotDelivered(r)) << r.output;
        EXPECT_FALSE(LaterCreated(b));
        EXPECT_EQ(Entries(b.root + "/elsewhere"), 0u);
        struct stat info;
        EXPECT_NE(stat(holder.Socket().c_str(), &info), 0);
        RunResult end = holder.Quit();
        EXPECT_TRUE(end.exited);
        EXPECT_TRUE(holder.Got().messages.empty());
    }
}

// A live process that never listens, named by the lock entry; its socket's path is for
// the test to fill.
struct StrangerHolder {
    explicit StrangerHolder(const Bundle& b) {
        pid = fork();
        if (pid == 0) {
            pause();
            _exit(0);
        }
        os::ProcessIdentity identity;
        if (!os::IdentityOfProcess(pid, identity)) return;
        char text[17];
        BytesToHex(identity, 8, text, sizeof text);
        std::string prefs = b.root + "/any-user/ByHost";
        e2e::RunCommand({"mkdir", "-p", prefs});
        entry = prefs + "/com.ondavari." + kLong + "." + os::HostId() + ".plist";
        e2e::WriteFile(entry, std::string("<plist version=\"1.0\"><dict><key>PSN</key><string>") + text +
                                  "</string></dict></plist>");
        std::string folder = b.runtime + "/ondavari";
        socket = folder + "/" + text + ".sock";
        ok = mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
    }
    pid_t pid = -1;
    std::string entry, socket;
    bool ok = false;
};

// A live holder whose socket file is a regular file or a socket no one
// listens on: the later launch ends all the same.
TEST(InstanceDelivery, ASocketFileThatTakesNothingEndsTheLaterLaunch) {
    for (bool regular : {true, false}) {
        SCOPED_TRACE(regular ? "regular file" : "dead socket");
        Bundle b;
        b.env["TEST_ENGINE_LONG"] = kLong;
        StrangerHolder stranger(b);
        ASSERT_TRUE(stranger.ok);
        pid_t live = stranger.pid;
        std::string path = stranger.socket;
        if (regular) {
            e2e::WriteFile(path, "CommandLine|");
        } else {
            int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
            struct sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
            close(fd);
        }
        RunResult r = b.Run({"-x"}, 10);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(SaysNotDelivered(r)) << r.output;
        EXPECT_EQ(CountPrefix(b.RecordLines(), "wyvCreate"), 0u);
        EXPECT_TRUE(e2e::Exists(path));
        kill(live, SIGKILL);
        waitpid(live, nullptr, 0);
    }
}

namespace {

// Stops the holder and returns once it is stopped: it accepts no one meanwhile.
bool StopHolder(const Holder& holder) {
    siginfo_t info = {};
    return kill(holder.pid, SIGSTOP) == 0 && waitid(P_PID, holder.pid, &info, WSTOPPED | WNOWAIT) == 0;
}

// True once the holder has hung up on the peer, before the deadline.
bool HungUpOn(int fd, double deadline) {
    struct pollfd p = {fd, POLLIN, 0};
    double left = deadline - Now();
    char byte;
    return poll(&p, 1, left > 0 ? static_cast<int>(left * 1000) : 0) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Whether the process waits in the kernel (a sleep or a poll), or has ended.
bool WaitingOrEnded(pid_t pid) {
    siginfo_t info = {};
    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return true;
    std::string call = e2e::ReadFile("/proc/" + std::to_string(pid) + "/syscall");
    long number = atol(call.c_str());
    for (long waiting : {long{SYS_nanosleep}, long{SYS_clock_nanosleep}, long{SYS_ppoll}, long{SYS_pselect6},
                         long{SYS_epoll_pwait}
#ifdef SYS_poll
                         , long{SYS_poll}, long{SYS_select}, long{SYS_epoll_wait}
#endif
         })
        if (!call.empty() && isdigit(static_cast<unsigned char>(call[0])) && number == waiting) return true;
    return false;
}

// A later launch that ended as it should, its one request delivered to the holder.
void ExpectDeliveredAlone(const Bundle& b, const Holder& holder, const RunResult& r, const std::string& arg) {
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(LaterCreated(b));
    ASSERT_TRUE(WaitFor([&] { return !holder.Got().messages.empty(); }, 20));
    EXPECT_EQ(holder.Got().messages, std::vector<std::string>{"CommandLine|" + b.exe + "|" + arg + "|"});
}

// Connects (at most 100 times) until the stopped holder's queue of new
// connections is full; the connections made.
std::vector<int> FillConnectionQueue(const std::string& socketPath) {
    std::vector<int> filling;
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    for (int n = 0; n < 100; ++n) {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd, 0);
        if (fd < 0) break;
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
            EXPECT_EQ(errno, EAGAIN);
            close(fd);
            break;
        }
        filling.push_back(fd);
    }
    return filling;
}

}  // namespace

// Peers that connect and say nothing are dropped once their time is up: sixteen
// of them, the most the holder serves at once, hold no later launch back.
TEST(InstanceDelivery, SilentPeersAreDroppedAndHoldNoLaterLaunchBack) {
    Bundle b;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    // Taken by the holder all at once, so that not one of them is seen before its time.
    ASSERT_TRUE(StopHolder(holder));
    std::vector<int> silent;
    for (int n = 0; n < 16; ++n) {
        int fd = Connect(holder.Socket());
        ASSERT_GE(fd, 0) << n;
        silent.push_back(fd);
    }
    ASSERT_EQ(kill(holder.pid, SIGCONT), 0);
    double deadline = Now() + 20;
    for (int fd : silent) {
        EXPECT_TRUE(HungUpOn(fd, deadline));
        close(fd);
    }
    RunResult r = b.Run({"-later"});
    ExpectDeliveredAlone(b, holder, r, "-later");
}

// A holder whose queue of new connections is full for a moment: the later
// launch tries again and its request arrives once the queue has room.
TEST(InstanceDelivery, ALaterLaunchWaitsForRoomInAFullQueue) {
    Bundle b;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    ASSERT_TRUE(StopHolder(holder));
    std::vector<int> filling = FillConnectionQueue(holder.Socket());
    ASSERT_LT(filling.size(), 100u) << "the queue never filled";

    int pid = b.Start({"-late"});
    // The queue is freed while the launch waits for room, or once it gave up.
    EXPECT_TRUE(e2e::Eventually([&] { return WaitingOrEnded(pid); }, 10));
    for (int fd : filling) close(fd);
    ASSERT_EQ(kill(holder.pid, SIGCONT), 0);
    RunResult r = b.Wait(pid);
    ExpectDeliveredAlone(b, holder, r, "-late");
}

// A queue that stays full past the later launch's wait: it ends, saying its
// request was not delivered, and that request never arrives.
TEST(InstanceDelivery, AQueueFullPastTheWaitSaysNotDelivered) {
    Bundle b;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    ASSERT_TRUE(StopHolder(holder));
    std::vector<int> filling = FillConnectionQueue(holder.Socket());
    ASSERT_LT(filling.size(), 100u) << "the queue never filled";
    RunResult late = b.Run({"-late"});
    EXPECT_TRUE(late.exited);
    EXPECT_EQ(late.status, 0);
    EXPECT_TRUE(SaysNotDelivered(late)) << late.output;
    for (int fd : filling) close(fd);
    ASSERT_EQ(kill(holder.pid, SIGCONT), 0);
    RunResult after = b.Run({"-after"});
    ExpectDeliveredAlone(b, holder, after, "-after");
}

// An engine that reads events inside its wyvSendIPC: the requests that arrive
// meanwhile wait until it returns, then come once each and in order, never
// inside another call.
TEST(InstanceDelivery, AnEngineReadingEventsInsideItsHandlerGetsEachRequestOnceInOrder) {
    Bundle b;
    std::string gate = b.root + "/handled";
    b.env["TEST_ENGINE_IPC_POLL_UNTIL"] = gate;
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    EXPECT_TRUE(b.Run({"-first"}).exited);
    ASSERT_TRUE(holder.WaitForMessages(1));  // the engine now reads events inside that call
    EXPECT_TRUE(b.Run({"-second"}).exited);
    EXPECT_TRUE(b.Run({"-third"}).exited);
    // Time for a hand-over that called in again to show itself.
    e2e::Eventually([&] { return holder.Got().messages.size() >= 3; }, 2);
    e2e::WriteFile(gate, "");
    ASSERT_TRUE(WaitFor([&] { return holder.Got().messages.size() >= 3; }, 20));
    std::vector<std::string> expected;
    for (const char* arg : {"-first", "-second", "-third"}) expected.push_back("CommandLine|" + b.exe + "|" + arg + "|");
    EXPECT_EQ(holder.Got().messages, expected);
    std::vector<std::string> record = b.RecordLines();
    EXPECT_EQ(CountPrefix(record, "  nested"), 0u);
    EXPECT_EQ(CountPrefix(record, "  returned"), 3u);
}

// Where the any-user entry is stale and cannot be replaced, the holder's entry is
// in the current-user scope: later launches find it and deliver, and one that
// listened for a moment before it found the holder leaves no socket file behind.
TEST(InstanceDelivery, AHolderOfTheCurrentUserScopeTakesRequests) {
    Bundle b;
    std::string anyUser = b.root + "/any-user/ByHost/com.ondavari." + kLong + "." + os::HostId() + ".plist";
    e2e::RunCommand({"mkdir", "-p", anyUser + ".lock"});  // its lock can never be taken
    e2e::WriteFile(anyUser, "<plist version=\"1.0\"><dict><key>PSN</key><string>0000000000000000</string>"
                            "</dict></plist>");
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    os::ProcessIdentity identity;
    ASSERT_TRUE(os::IdentityOfProcess(holder.pid, identity));
    char text[17];
    BytesToHex(identity, 8, text, sizeof text);
    std::string user = b.home + "/.config/ondavari/ByHost/com.ondavari." + kLong + "." + os::HostId() + ".plist";
    ASSERT_NE(e2e::ReadFile(user).find(text), std::string::npos) << "the entry is not the current-user one";

    RunResult r = b.Run({"-later"});
    ExpectDeliveredAlone(b, holder, r, "-later");
    EXPECT_EQ(Entries(b.runtime + "/ondavari"), 1u);
    EXPECT_TRUE(e2e::Exists(holder.Socket()));
}

// Where most players are: a Wayland compositor (weston, nested in Xvfb), which
// only the library over SDL 2 speaks. The game starts, draws, gets a later
// launch's document and quits cleanly.
TEST(InstanceDelivery, OnWaylandAGameDrawsGetsADocumentAndQuitsCleanly) {
    if (!e2e::SdlIsCompat()) GTEST_SKIP() << "the classic SDL 1.2 has no Wayland driver";
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    Bundle b;
    std::string socket = "wayland-ondavari";
    int weston = e2e::StartCommand({"weston", "--backend=x11-backend.so", "--use-pixman", "--idle-time=0",
                                    "--socket=" + socket},
                                   {{"DISPLAY", x.display}, {"XDG_RUNTIME_DIR", b.runtime}});
    ASSERT_GT(weston, 0);
    bool up = WaitFor([&] { return e2e::Exists(b.runtime + "/" + socket); });
    b.env["SDL_VIDEODRIVER"] = "wayland";
    b.env["WAYLAND_DISPLAY"] = socket;
    b.env["TEST_ENGINE_DRAW"] = "1";
    if (up) {
        Holder holder(b);
        EXPECT_TRUE(holder.running);
        std::string doc = b.root + "/level.odlevel";
        e2e::WriteFile(doc, "level");
        RunResult later = b.Run({"-psn_0_1", doc});
        EXPECT_TRUE(later.exited);
        EXPECT_TRUE(holder.WaitForMessages(2));
        EXPECT_EQ(holder.Got().messages, (std::vector<std::string>{"CommandLine|" + b.exe + "|", "OpenFile|" + doc}));
        RunResult end = holder.Quit();
        EXPECT_TRUE(end.exited) << end.output;
        EXPECT_EQ(end.status, 0) << end.output;
        EXPECT_TRUE(Has(holder.Lines(), "wyvRun drew=1")) << b.Record();
        EXPECT_TRUE(Has(LogLines(b), "[main] Exiting")) << b.UserLog(kLong);
    }
    kill(weston, SIGTERM);
    waitpid(weston, nullptr, 0);
    ASSERT_TRUE(up) << "weston did not start";
}

// Peers that flood the socket as the run ends: the engine gets what waited,
// each connection's share and a bounded rest, and the log says how many
// requests were dropped.
TEST(InstanceDelivery, AFloodAtTheEndOfTheRunIsBoundedAndCounted) {
    Bundle b;
    std::string gate = b.root + "/gate";
    b.env["TEST_ENGINE_RUN_GATE"] = gate;
    Holder holder(b, {}, false);
    ASSERT_TRUE(holder.running);
    std::string socketPath = holder.Socket();
    // The engine reads nothing: the waiting messages fill the queue, so the
    // flooders wait in the socket's queue until the stop takes them all.
    int fill = Connect(socketPath);
    ASSERT_GE(fill, 0);
    std::vector<std::string> filling;
    for (int n = 0; n < 80; ++n) filling.push_back("CommandLine|fill|" + std::to_string(n) + "|");
    ASSERT_TRUE(SendAndWaitForHangUp(fill, filling));

    const int kFlooders = 8;
    const std::string packet = "CommandLine|" + std::string(4000 - strlen("CommandLine|") - 1, 'f') + "|";
    std::atomic<size_t> sent{0};
    std::vector<std::thread> flooders;
    for (int n = 0; n < kFlooders; ++n) {
        int fd = Connect(socketPath);
        ASSERT_GE(fd, 0) << n;
        struct timeval slice = {0, 100000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
        flooders.emplace_back([fd, &packet, &sent] {
            double deadline = Now() + 60;
            while (Now() < deadline) {
                if (send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) >= 0) sent++;
                else if (errno != EAGAIN && errno != EINTR) break;  // hung up on
            }
            close(fd);
        });
    }
    e2e::WriteFile(gate, "");
    RunResult end = b.Wait(holder.pid);
    holder.pid = -1;
    for (std::thread& t : flooders) t.join();
    EXPECT_TRUE(end.exited) << end.output;
    EXPECT_EQ(end.status, 0);

    std::vector<std::string> got = ReceivedBy(b.record, false).messages;
    size_t flood = 0;
    for (const std::string& m : got) flood += m == packet;
    EXPECT_EQ(got.size() - flood, 64u);  // the queue that waited
    // Each flooder's share, and 256 more in all.
    EXPECT_LE(flood, kFlooders * 4u + 256u);
    EXPECT_GE(flood, kFlooders * 4u);
    std::vector<std::string> log = LogLines(b);
    size_t dropped = 0, lines = 0;
    for (const std::string& line : log) {
        unsigned long n = 0;
        if (sscanf(line.c_str(), "[main] Dropped %lu requests of later launches at the end of the run, past the most it takes",
                   &n) == 1) {
            dropped = n;
            lines++;
        }
    }
    EXPECT_EQ(lines, 1u) << b.UserLog(kLong);
    EXPECT_GT(dropped, 0u);
    EXPECT_LE(dropped, sent.load() - flood);
    EXPECT_TRUE(Has(log, "[main] Exiting"));
}

namespace {

// The startup-notification messages sent to the root window, whole, each with
// the window it names.
class StartupMessages {
public:
    explicit StartupMessages(const std::string& display) {
        display_ = XOpenDisplay(display.c_str());
        if (!display_) return;
        begin_ = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
        more_ = XInternAtom(display_, "_NET_STARTUP_INFO", False);
        XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
        XSync(display_, False);
    }
    ~StartupMessages() {
        if (display_) XCloseDisplay(display_);
    }
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

    bool ok() const { return display_ != nullptr; }

    // Reads until done() holds for what came, or the seconds pass.
    template <typename Done>
    bool ReadUntil(Done done, double seconds = 30) {
        double deadline = e2e::Now() + seconds;
        while (!done(messages)) {
            while (XPending(display_)) Take();
            if (done(messages)) break;
            double left = deadline - e2e::Now();
            if (left <= 0) return false;
            struct pollfd p = {ConnectionNumber(display_), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left * 1000) + 1);
        }
        return true;
    }

    // The window's _NET_STARTUP_ID, or "<none>".
    std::string StartupIdOf(Window window) const {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string id = "<none>";
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_STARTUP_ID", False), 0, 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data && format == 8)
            id.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return id;
    }

    std::vector<std::pair<std::string, Window>> messages;

private:
    void Take() {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != ClientMessage || event.xclient.format != 8) return;
        Atom type = event.xclient.message_type;
        if (type != begin_ && type != more_) return;
        Window from = event.xclient.window;
        std::string& text = partial_[from];
        if (type == begin_) text.clear();
        const char* bytes = event.xclient.data.b;
        const char* end = static_cast<const char*>(memchr(bytes, 0, 20));
        text.append(bytes, end ? static_cast<size_t>(end - bytes) : 20);
        if (!end) return;
        messages.emplace_back(text, from);
        partial_.erase(from);
    }

    Display* display_ = nullptr;
    Atom begin_ = None, more_ = None;
    std::map<Window, std::string> partial_;
};

std::string Removal(const std::string& id) { return "remove: ID=\"" + id + "\""; }

std::vector<std::string> Texts(const std::vector<std::pair<std::string, Window>>& messages) {
    std::vector<std::string> texts;
    for (const auto& m : messages) texts.push_back(m.first);
    return texts;
}

// A holder at that display whose engine draws its window; gated: it reads no
// events until the gate file is there.
void AtDisplay(Bundle& b, const std::string& display, const std::string& gate) {
    b.env.erase("SDL_VIDEODRIVER");
    b.env["DISPLAY"] = display;
    b.env["TEST_ENGINE_DRAW"] = "1";
    if (!gate.empty()) b.env["TEST_ENGINE_RUN_GATE"] = gate;
    // libX11 never frees the input context SDL's X11 driver makes (the sanitized build).
    e2e::WriteFile(b.root + "/lsan.supp", "leak:libX11.so\n");
    b.env["LSAN_OPTIONS"] = "suppressions=" + b.root + "/lsan.supp";
}

bool Drew(const Holder& holder) {
    return WaitFor([&] { return Has(holder.Lines(), "wyvRun drew=1"); });
}

}  // namespace

// Later launches that reach the game while it reads no events are handed over
// together: every one of them gets its launch feedback ended, and the window
// names the newest.
TEST(InstanceDelivery, EachLaterLaunchInOneHandOverEndsItsFeedback) {
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    StartupMessages seen(x.display);
    ASSERT_TRUE(seen.ok());
    Bundle b;
    std::string gate = b.root + "/gate";
    AtDisplay(b, x.display, gate);
    Holder holder(b);
    ASSERT_TRUE(holder.running && Drew(holder)) << b.Record();
    std::vector<std::string> expected, requests;
    for (int n = 0; n < 5; ++n) {
        std::string id = "menu-" + std::to_string(n) + "-host-game_TIME" + std::to_string(1000 + n);
        b.env["DESKTOP_STARTUP_ID"] = id;
        RunResult r = b.Run({"-n" + std::to_string(n)});
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0) << r.output;
        expected.push_back(Removal(id));
        requests.push_back("CommandLine|" + b.exe + "|-n" + std::to_string(n) + "|");
    }
    // One more without an id of its own: it never completes the one before it again.
    b.env.erase("DESKTOP_STARTUP_ID");
    RunResult plain = b.Run({"-plain"});
    EXPECT_EQ(plain.status, 0) << plain.output;
    requests.push_back("CommandLine|" + b.exe + "|-plain|");
    e2e::WriteFile(gate, "");
    EXPECT_TRUE(seen.ReadUntil([&](const std::vector<std::pair<std::string, Window>>& m) {
        return m.size() >= expected.size();
    })) << ::testing::PrintToString(Texts(seen.messages));
    if (!seen.messages.empty()) {
        EXPECT_EQ(seen.StartupIdOf(seen.messages.back().second), "menu-4-host-game_TIME1004");
    }
    ASSERT_TRUE(holder.WaitForMessages(requests.size()));
    EXPECT_EQ(holder.Got().messages, requests);
    RunResult end = holder.Quit();
    EXPECT_TRUE(end.exited) << end.output;
    // A removal too many would have come in the same hand-over: all it sent has arrived.
    seen.ReadUntil([](const std::vector<std::pair<std::string, Window>>&) { return false; }, 1);
    EXPECT_EQ(Texts(seen.messages), expected);
}

// A peer that sends a startup id and no request is no launch: its id is never
// completed, nor used for a real launch that comes after it, whether that one
// comes in the same hand-over or a later one.
TEST(InstanceDelivery, AStartupIdWithoutALaunchIsNeverUsed) {
    for (bool gated : {true, false}) {
        SCOPED_TRACE(gated ? "in one hand-over" : "in hand-overs of their own");
        e2e::Xvfb x;
        ASSERT_TRUE(x.ok());
        StartupMessages seen(x.display);
        ASSERT_TRUE(seen.ok());
        Bundle b;
        std::string gate = gated ? b.root + "/gate" : "";
        AtDisplay(b, x.display, gate);
        Holder holder(b);
        ASSERT_TRUE(holder.running && Drew(holder)) << b.Record();
        b.env.erase("TEST_ENGINE_RUN_GATE");
        int fd = Connect(holder.Socket());
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(SendAndWaitForHangUp(fd, {"Activate|DESKTOP_STARTUP_ID=stale-peer_TIME7"}));
        RunResult plain = b.Run({"-plain"});
        EXPECT_EQ(plain.status, 0) << plain.output;
        if (!gated) {
            EXPECT_TRUE(holder.WaitForMessages(1));
        }
        b.env["DESKTOP_STARTUP_ID"] = "menu-host-game_TIME9";
        RunResult real = b.Run({"-real"});
        EXPECT_EQ(real.status, 0) << real.output;
        if (gated) e2e::WriteFile(gate, "");
        EXPECT_TRUE(seen.ReadUntil([&](const std::vector<std::pair<std::string, Window>>& m) {
            std::vector<std::string> texts = Texts(m);
            return std::find(texts.begin(), texts.end(), Removal("menu-host-game_TIME9")) != texts.end();
        })) << ::testing::PrintToString(Texts(seen.messages));
        EXPECT_EQ(Texts(seen.messages), std::vector<std::string>{Removal("menu-host-game_TIME9")});
        ASSERT_TRUE(holder.WaitForMessages(2));
        EXPECT_EQ(holder.Got().messages, (std::vector<std::string>{"CommandLine|" + b.exe + "|-plain|",
                                                                   "CommandLine|" + b.exe + "|-real|"}));
        RunResult end = holder.Quit();
        EXPECT_TRUE(end.exited) << end.output;
    }
}

namespace {

// The one socket in the bundle's runtime folder, "" while there is none.
std::string OnlySocket(const Bundle& b) {
    std::string folder = b.runtime + "/ondavari", found;
    if (DIR* d = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(d))
            if (strstr(e->d_name, ".sock")) found = folder + "/" + e->d_name;
        closedir(d);
    }
    return found;
}

}  // namespace

// A peer that connected before the holder stopped listening and sends only after:
// the holder takes what its open connections still send before it closes them.
TEST(InstanceDelivery, WhatAnOpenConnectionSendsAsTheHolderStopsStillArrives) {
    Bundle b;
    std::string gate = b.root + "/gate";
    b.env["TEST_ENGINE_LONG"] = kLong;
    b.env["TEST_ENGINE_RUN_GATE"] = gate;  // wyvRun ends as soon as the gate opens
    b.env["TEST_ENGINE_IPC_DETAIL"] = "1";
    int pid = b.Start({});
    ASSERT_TRUE(WaitFor([&] { return Has(b.RecordLines(), "wyvRun"); }));
    std::string socketPath = OnlySocket(b);
    ASSERT_FALSE(socketPath.empty());
    int fd = Connect(socketPath);
    ASSERT_GE(fd, 0);
    e2e::WriteFile(gate, "");
    // Gone: the holder has stopped listening and takes no newcomer now.
    EXPECT_TRUE(WaitFor([&] { return !e2e::Exists(socketPath); }));
    std::string packet = "OpenFile|/sent as it stopped";
    EXPECT_EQ(send(fd, packet.data(), packet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(packet.size()));
    close(fd);
    RunResult end = b.Wait(pid);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(ReceivedBy(b.record, true).messages, std::vector<std::string>{packet}) << b.Record();
}

// A flood past the queue's bound from one peer while an earlier peer has yet to send:
// the earlier one's share stays free for its four packets, and the queue never
// holds more than its bound.
TEST(InstanceDelivery, AFloodLeavesAnEarlierPeersShareOfTheQueueFree) {
    struct Case {
        const char* name;
        std::vector<std::string> sent;
        size_t tokens;  // of what was sent, the desktop tokens the engine never gets
    } cases[] = {
        {"four documents", {"OpenFile|/early 0", "OpenFile|/early 1", "OpenFile|/early 2", "OpenFile|/early 3"}, 0},
        // A launch's two kinds of token hold a place each; a third kind is no launch's and holds none.
        {"tokens of three kinds",
         {"Activate|DESKTOP_STARTUP_ID=early_TIME5", "Activate|XDG_ACTIVATION_TOKEN=early",
          "Activate|SOMETHING_ELSE=early", "CommandLine|early|", "OpenFile|/early 0"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle b;
        b.env["TEST_ENGINE_RUN_GATE"] = b.root + "/gate";  // the engine reads nothing meanwhile
        Holder holder(b);
        ASSERT_TRUE(holder.running);
        int early = Connect(holder.Socket()), flood = Connect(holder.Socket());
        ASSERT_GE(early, 0);
        ASSERT_GE(flood, 0);
        // The listener reads on whatever the engine does: a blocking send loses nothing.
        for (int n = 0; n < 200; ++n) {
            std::string p = "CommandLine|flood|" + std::to_string(n) + "|";
            ASSERT_EQ(send(flood, p.data(), p.size(), MSG_NOSIGNAL), static_cast<ssize_t>(p.size()));
        }
        // Read to its end by the holder before the earlier peer sends a thing.
        EXPECT_TRUE(SendAndWaitForHangUp(flood, {}));
        EXPECT_TRUE(SendAndWaitForHangUp(early, c.sent));
        e2e::WriteFile(b.root + "/gate", "");
        ASSERT_TRUE(holder.WaitForMessages(os::kMaxWaitingMessages - c.tokens));
        RunResult end = holder.Quit();
        EXPECT_TRUE(end.exited);
        std::vector<std::string> got = holder.Got().messages;
        EXPECT_EQ(got.size(), os::kMaxWaitingMessages - c.tokens);
        for (const std::string& m : c.sent) {
            if (m.rfind("Activate|", 0) != 0) {
                EXPECT_EQ(std::count(got.begin(), got.end(), m), 1) << m;
            }
        }
    }
}

// A live holder whose socket refuses connections has stopped listening: it is
// ending. The later launch tries no more but waits for it to go, then runs the game.
TEST(InstanceDelivery, ALaterLaunchRefusedByALiveHoldersSocketWaitsForItToEnd) {
    Bundle b;
    b.env["TEST_ENGINE_LONG"] = kLong;
    StrangerHolder stranger(b);
    ASSERT_TRUE(stranger.ok);
    pid_t live = stranger.pid;
    std::string entry = stranger.entry, path = stranger.socket;
    int bound = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(bound, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);  // never listens
    // The launch reads the entry once to find the holder; waiting for it to go, it
    // reads it again and again. Only then does the holder end.
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, entry.c_str(), IN_OPEN), 0);
    int pid = b.Start({"-x"});
    int launch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(launch, 0);
    size_t opens = 0;
    bool ended = false;
    for (double deadline = Now() + 60; opens < 20 && !ended && Now() < deadline;) {
        struct pollfd p[2] = {{watch, POLLIN, 0}, {launch, POLLIN, 0}};
        if (poll(p, 2, 1000) <= 0) continue;
        if (p[0].revents & POLLIN) {
            char events[4096];
            ssize_t got = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(events + at);
                opens += (e->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof *e + e->len);
            }
        }
        ended = !(p[0].revents & POLLIN) && (p[1].revents & POLLIN);
    }
    close(watch);
    close(launch);
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    RunResult r = b.Wait(pid);
    close(bound);
    EXPECT_FALSE(ended) << "it ended without waiting for the holder to go:\n" << r.output;
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(SaysNotDelivered(r)) << r.output;
    EXPECT_EQ(CountPrefix(b.RecordLines(), "wyvCreate"), 1u) << r.output;
}

// An engine that takes every event type at once with SDL_PeepEvents, while the
// launcher's wake-up for a request that came during a hand-over waits in the queue:
// the engine never sees the wake-up, and the request comes at its next read.
TEST(InstanceDelivery, AnEngineTakingAllEventsAtOnceNeverGetsTheWakeUp) {
    Bundle b;
    b.env["TEST_ENGINE_WAIT_PEEP"] = "1";
    b.env["TEST_ENGINE_IPC_AWAIT_WAKEUP"] = "60";
    Holder holder(b);
    ASSERT_TRUE(holder.running);
    b.env.erase("TEST_ENGINE_WAIT_PEEP");
    b.env.erase("TEST_ENGINE_IPC_AWAIT_WAKEUP");
    // The first request's hand-over lasts until the second one's wake-up is queued.
    RunResult first = b.Run({"-first"});
    EXPECT_TRUE(first.exited);
    ASSERT_TRUE(holder.WaitForMessages(1));
    RunResult second = b.Run({"-second"});
    EXPECT_TRUE(second.exited);
    ASSERT_TRUE(holder.WaitForMessages(2));
    RunResult end = holder.Quit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(holder.Got().messages, (std::vector<std::string>{"CommandLine|" + b.exe + "|-first|",
                                                              "CommandLine|" + b.exe + "|-second|"}));
    EXPECT_TRUE(Has(holder.Lines(), "  wake-up queued")) << b.Record();
    EXPECT_EQ(CountPrefix(holder.Lines(), "wyvRun got event"), 0u) << b.Record();
    EXPECT_TRUE(Has(holder.Lines(), "wyvRun wake-ups left 0")) << b.Record();
    EXPECT_EQ(CountPrefix(holder.Lines(), "wyvRun got SDL_QUIT"), 1u) << b.Record();
}
