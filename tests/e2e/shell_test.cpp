// The desktop shell seen from outside: quit signals reach the engine as one
// SDL quit event each, and a desktop launch hands on the program path alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::RunResult;

namespace {

const char* kLong = "Shell Game";

// The engine names the game, and with it the user-data folder that holds the log.
void Name(Bundle& b) { b.env["TEST_ENGINE_LONG"] = kLong; }

std::string LogOf(const Bundle& b) {
    return b.UserLog(kLong);
}

size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Waits until the engine's record holds the line, or the launcher has ended;
// the limit only keeps a broken launcher from hanging the test.
bool WaitForRecord(const Bundle& b, int pid, const std::string& line) {
    bool found = false;
    e2e::Eventually(
        [&] {
            std::vector<std::string> lines = b.RecordLines();
            found = std::find(lines.begin(), lines.end(), line) != lines.end();
            return found || kill(pid, 0) != 0;
        },
        60);
    return found;
}

// The bits of a signal mask line of /proc/<pid>/status ("SigCgt:", "SigIgn:").
unsigned long long SignalMask(int pid, const std::string& field) {
    for (const std::string& line : e2e::Lines(e2e::ReadFile("/proc/" + std::to_string(pid) + "/status")))
        if (line.rfind(field, 0) == 0) return strtoull(line.c_str() + field.size(), nullptr, 16);
    return 0;
}

bool InMask(unsigned long long mask, int signal) { return (mask >> (signal - 1)) & 1; }

std::string InfoPlist(const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleName</key>\n\t<string>" + name + "</string>\n</dict>\n</plist>\n";
}

// The engine got exactly one SDL quit event in its run, and the run then ended
// as every run does: closed, SDL stopped, exit status 0.
void ExpectOneQuitAndANormalEnd(const Bundle& b, const RunResult& r) {
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> record = b.RecordLines();
    EXPECT_EQ(CountOf(record, "wyvRun got SDL_QUIT"), 1u);
    EXPECT_EQ(CountOf(record, "wyvRun no SDL_QUIT"), 0u);
    auto quit = std::find(record.begin(), record.end(), "wyvRun got SDL_QUIT");
    ASSERT_NE(quit, record.end());
    ASSERT_NE(quit + 1, record.end());
    EXPECT_EQ(*(quit + 1), "wyvClose -> 0");
    std::string log = LogOf(b);
    EXPECT_TRUE(Has(log, "[main] Closing\n[main] SDL_Quit\n")) << log;
    EXPECT_TRUE(Has(log, "[main] Exiting\n")) << log;
}

}  // namespace

TEST(Shell, EachQuitSignalBecomesOneQuitEventForTheEngine) {
    struct Case {
        int signal;
        std::vector<std::string> args;
        const char* infoPlist;  // null: none in the bundle
    } cases[] = {
        {SIGTERM, {}, nullptr},
        {SIGINT, {"-psn_0_77"}, "named"},
        {SIGHUP, {"-psn_0_77", "/docs/a.txt"}, "garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        Bundle b;
        Name(b);
        b.env["TEST_ENGINE_WAIT_QUIT"] = "120";
        if (c.infoPlist) {
            std::string text = std::string(c.infoPlist) == "named" ? InfoPlist("Named Game") : "<plist><dict>";
            e2e::WriteFile(b.app + "/Contents/Info.plist", text);
        }
        int pid = b.Start(c.args);
        ASSERT_GT(pid, 0);
        // A request before SDL runs would be lost: wait until the engine runs.
        bool running = WaitForRecord(b, pid, "wyvRun");
        if (running) {
            unsigned long long caught = SignalMask(pid, "SigCgt:");
            EXPECT_TRUE(InMask(caught, SIGTERM) && InMask(caught, SIGINT) && InMask(caught, SIGHUP));
            kill(pid, c.signal);
        }
        RunResult r = b.Wait(pid, 120);
        ASSERT_TRUE(running) << r.output;
        ExpectOneQuitAndANormalEnd(b, r);
        EXPECT_EQ(CountOf(b.RecordLines(), "wyvCreate argc=1"), 1u);
    }
}

TEST(Shell, AHangupIgnoredAtStartStaysIgnored) {
    // As under nohup: the launcher inherits SIGHUP ignored and keeps it so.
    Bundle b;
    Name(b);
    b.env["TEST_ENGINE_WAIT_QUIT"] = "120";
    struct sigaction ignore = {}, old;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &old);
    int pid = b.Start({});
    sigaction(SIGHUP, &old, nullptr);
    ASSERT_GT(pid, 0);
    bool running = WaitForRecord(b, pid, "wyvRun");
    if (running) {
        EXPECT_TRUE(InMask(SignalMask(pid, "SigIgn:"), SIGHUP));
        EXPECT_FALSE(InMask(SignalMask(pid, "SigCgt:"), SIGHUP));
        // Were the hangup a request, the engine would see two quit events.
        kill(pid, SIGHUP);
        kill(pid, SIGTERM);
    }
    RunResult r = b.Wait(pid, 120);
    ASSERT_TRUE(running) << r.output;
    ExpectOneQuitAndANormalEnd(b, r);
}

TEST(Shell, WithoutAQuitRequestTheEngineWaitsItsTimeAndEndsNormally) {
    Bundle b;
    Name(b);
    b.env["TEST_ENGINE_WAIT_QUIT"] = "0.2";
    RunResult r = b.Run({"-psn_0_1"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> record = b.RecordLines();
    EXPECT_EQ(CountOf(record, "wyvRun no SDL_QUIT"), 1u);
    EXPECT_EQ(CountOf(record, "wyvRun got SDL_QUIT"), 0u);
    EXPECT_TRUE(Has(LogOf(b), "[main] Exiting\n"));
}

TEST(Shell, DesktopLaunchHandsOnThePathAloneAndHoldsTheLatestWholeDocument) {
    std::string fits = "/" + std::string(245, 'f');   // 246 bytes: 255 with "OpenFile|"
    std::string tooLong = "/" + std::string(299, 'l');  // would be cut: not sent
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int argc;
        std::string delivered;  // "" for no message
    } cases[] = {
        {"documents", {"-psn_0_4242", "/docs/first.txt", "/docs/second.txt"}, 1, "OpenFile|/docs/second.txt"},
        {"a path of 246 bytes", {"-psn_0_1", fits}, 1, "OpenFile|" + fits},
        {"a path too long", {"-psn_0_1", "/docs/first.txt", tooLong}, 1, "OpenFile|/docs/first.txt"},
        {"only a path too long", {"-psn_0_1", tooLong}, 1, ""},
        // A relative document names what it named where the launch started ("@/").
        {"an option behind -psn", {"-psn_0_1", "-Uninstall"}, 1, "OpenFile|@/-Uninstall"},
        {"a relative document", {"-psn_0_1", "level.odlevel"}, 1, "OpenFile|@/level.odlevel"},
        {"a relative path with folders", {"-psn_0_1", "/docs/a", "../up/b.odlevel"}, 1,
         "OpenFile|@/../up/b.odlevel"},
        {"no desktop launch", {"-ps", "/docs/first.txt"}, 3, ""},
        {"-psn elsewhere", {"/docs/first.txt", "-psn_0_1"}, 3, ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bundle b;
        Name(b);
        if (c.delivered.rfind("OpenFile|@/", 0) == 0) c.delivered.replace(9, 1, b.root);
        RunResult r = b.Run(c.args);
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> record = b.RecordLines();
        EXPECT_EQ(CountOf(record, "wyvCreate argc=" + std::to_string(c.argc)), 1u);
        EXPECT_EQ(CountOf(record, "  argv[0]=" + b.exe), 1u);
        // The vector ends at its count: the engine sees no "-psn" behind the program path.
        for (const std::string& line : record) EXPECT_NE(line.rfind("  argv[argc] is not null", 0), 0u) << line;
        EXPECT_EQ(CountOf(record, "wyvRun"), 1u);  // "-Uninstall" never reached the launcher
        size_t messages = 0;
        for (const std::string& line : record) messages += line.rfind("wyvSendIPC ", 0) == 0;
        EXPECT_EQ(messages, c.delivered.empty() ? 0u : 1u);
        if (!c.delivered.empty()) {
            auto sent = std::find(record.begin(), record.end(), "wyvSendIPC " + c.delivered);
            ASSERT_NE(sent, record.end());
            EXPECT_EQ(*(sent + 1), "wyvRun");
        }
    }
}

// A document's name is outside text: the engine gets it whole, the log shows
// the bytes that would drive a reader's terminal only as their codes.
TEST(Shell, ADocumentsNameReachesTheEngineWholeAndTheLogOnlyAsCharacters) {
    const std::string path = "/docs/\x1b[31mred\x07 caf\xe9 \xc2\x9b" "2J \xc3\xa9t\xc3\xa9.odlevel";
    const std::string shown = "/docs/\\x1b[31mred\\x07 caf\\xe9 \\xc2\\x9b2J \xc3\xa9t\xc3\xa9.odlevel";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string engineGot, logged;
    } cases[] = {
        {"a desktop launch", {"-psn_0_1", path}, "wyvSendIPC OpenFile|" + path, "\n[SendIPC] OpenFile|" + shown + "\n"},
        {"an argument", {path}, "  argv[1]=" + path, "\n       " + shown + "\n[main] DllName: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bundle b;
        Name(b);
        RunResult r = b.Run(c.args);
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(CountOf(b.RecordLines(), c.engineGot), 1u);
        std::string log = LogOf(b);
        EXPECT_TRUE(Has(log, c.logged)) << log;
        for (unsigned char ch : log) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch != 0x7f)) << static_cast<int>(ch);
        EXPECT_FALSE(Has(log, "caf\xe9") || Has(log, "\xc2\x9b")) << log;
    }
}
