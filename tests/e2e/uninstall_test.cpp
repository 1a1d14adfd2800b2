// "-Uninstall" against the real launcher: questions answered on a terminal,
// the exit poll opened through a recording BROWSER.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::Exists;
using e2e::RunResult;

namespace {

const char* kLong = "Test Game";
const char* kAsk = "Test Game Uninstall\r\n\r\nAre you sure you want to remove Test Game from your computer?";
const char* kDone = "Test Game has succesfully been removed from your computer.\r\n"
                    "Would you like to take an exit poll to tell us why you're uninstalling?";
const char* kNoList = "Test Game could not be removed from your computer: its list of installed files is "
                      "missing.\r\nWould you like to take an exit poll";
const char* kPoll = "https://example.org/poll.html";

// The bundle's Info.plist, naming the exit-poll page when one is given.
void WriteInfoPlist(const std::string& app, const std::string& poll) {
    std::string entry = poll.empty() ? "" : "\t<key>WyvelExitPollURL</key>\n\t<string>" + poll + "</string>\n";
    e2e::WriteFile(app + "/Contents/Info.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                   "\t<key>CFBundleName</key>\n\t<string>Game</string>\n" + entry + "</dict>\n</plist>\n");
}

// A bundle whose questions come to the terminal and whose web pages go to a
// script that records its arguments.
struct UninstallBundle : Bundle {
    explicit UninstallBundle(const std::string& prefix = "") : Bundle("Game", TEST_ENGINE_LIB, prefix) {
        env["TEST_ENGINE_LONG"] = kLong;
        env["TEST_ENGINE_ID"] = "test.game";
        env["TEST_ENGINE_BUILD"] = "42";
        env["ONDAVARI_NOTICES"] = "terminal";
        opened = root + "/opened.txt";
        std::string script = root + "/browser";
        e2e::WriteFile(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"" + opened + "\"\n");
        chmod(script.c_str(), 0755);
        env["BROWSER"] = script;
        WriteInfoPlist(app, kPoll);
    }
    std::string In(const std::string& name) const { return resources + "/" + name; }
    std::string UserFolder() const { return Bundle::UserFolder(kLong); }
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : e2e::Lines(Log(UserFolder())))
            lines.push_back(line.rfind("EXE LOG ", 0) == 0 ? line.substr(0, 14) : line);
        return lines;
    }
    // What the browser script recorded; waits a while, as the browser is not waited for.
    std::string Opened(bool expectSomething) const {
        std::string text = e2e::ReadFile(opened);
        if (expectSomething) e2e::Eventually([&] { return !(text = e2e::ReadFile(opened)).empty(); }, 5);
        return text;
    }
    bool Created() const {
        for (const std::string& line : RecordLines())
            if (line.rfind("wyvCreate", 0) == 0) return true;
        return false;
    }
    std::string opened;
};

bool Has(const RunResult& r, const std::string& text) { return r.output.find(text) != std::string::npos; }

}  // namespace

TEST(Uninstall, DeclinedRemovesNothingAndLeavesTheLogOpen) {
    UninstallBundle b;
    e2e::WriteFile(b.In("a.txt"), "x");
    e2e::WriteFile(b.In("uninstall.log"), "File:a.txt\nSelf:");
    RunResult r = b.RunOnTerminal({"-Uninstall"}, {"cancel"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r, std::string(kLong) + "\r\n\r\n" + kAsk)) << r.output;
    EXPECT_FALSE(Has(r, "exit poll"));
    EXPECT_TRUE(Exists(b.In("a.txt")));
    EXPECT_TRUE(Exists(b.In("uninstall.log")));
    EXPECT_FALSE(b.Created());
    EXPECT_EQ(b.LogLines(), (std::vector<std::string>{"EXE LOG opened", "",
                                                      std::string("[main] Wyvel Initialized: ") + kLong}));
}

TEST(Uninstall, ConfirmedRemovesTheListedEntriesInOrder) {
    UninstallBundle b;
    for (const char* folder : {"Logs", "Data", "Empty"}) mkdir(b.In(folder).c_str(), 0755);
    for (const char* name : {"a.txt", "Logs/x.txt", "Logs/y.txt", "Logs/keep.dat", "Data/z.bin"})
        e2e::WriteFile(b.In(name), "x");
    // Data is named before its file, so it still holds it when its turn comes.
    e2e::WriteFile(b.In("uninstall.log"),
                   "File:a.txt\nPattern:Logs:*.txt\nFolder:Empty\nFolder:Data\nFile:Data/z.bin\nSelf:");
    RunResult r = b.RunOnTerminal({"-Uninstall"}, {"ok", "cancel"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r, kAsk));
    EXPECT_TRUE(Has(r, std::string(kLong) + "\r\n\r\n" + kDone)) << r.output;
    for (const char* gone : {"a.txt", "Logs/x.txt", "Logs/y.txt", "Empty", "Data/z.bin", "uninstall.log"})
        EXPECT_FALSE(Exists(b.In(gone))) << gone;
    for (const char* kept : {"Logs/keep.dat", "Data", "wyvelc.dylib"}) EXPECT_TRUE(Exists(b.In(kept))) << kept;
    EXPECT_FALSE(b.Created());
    EXPECT_EQ(b.Opened(false), "");
    // The log is closed before anything is removed, and nothing follows.
    EXPECT_EQ(b.LogLines(),
              (std::vector<std::string>{"EXE LOG opened", "", std::string("[main] Wyvel Initialized: ") + kLong,
                                        "[main] Uninstalling", "EXE LOG closed", ""}));
}

TEST(Uninstall, TheListMayNameTheUserDataFolderAndItsLog) {
    UninstallBundle b;
    e2e::WriteFile(b.In("uninstall.log"), "File:" + b.UserFolder() + "/Game.txt\nFolder:" + b.UserFolder() + "\n");
    RunResult r = b.RunOnTerminal({"-Uninstall"}, {"ok", "cancel"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_FALSE(Exists(b.UserFolder()));
    EXPECT_TRUE(Exists(b.In("uninstall.log")));
}

TEST(Uninstall, TheExitPollOpensWithTheIdentifierAndBuild) {
    struct Case {
        const char* what;
        const char* list;  // null: no list
        const char* question;
        const char* heading;  // a failure's is "Error", a success's the game's name
        const char* page;     // what the Info.plist names
        const char* opened;
    } cases[] = {{"a list", "File:a.txt\n", kDone, kLong, kPoll, "?"},
                 {"an empty list", "", kDone, kLong, kPoll, "?"},
                 {"no list", nullptr, kNoList, "Error", kPoll, "?"},
                 {"a page with a query", "", kDone, kLong, "https://example.org/poll?lang=en", "&"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UninstallBundle b;
        WriteInfoPlist(b.app, c.page);
        e2e::WriteFile(b.In("a.txt"), "x");
        if (c.list) e2e::WriteFile(b.In("uninstall.log"), c.list);
        RunResult r = b.RunOnTerminal({"-Uninstall"}, {"", "y"});
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Has(r, std::string(c.heading) + "\r\n\r\n" + c.question)) << r.output;
        EXPECT_EQ(b.Opened(true), std::string("1|") + c.page + c.opened + "From=test.game&Build=42\n");
        EXPECT_EQ(Exists(b.In("a.txt")), c.list == nullptr || !*c.list);
    }
}

// A game that names no poll page (or names something that is no web address)
// asks nothing after the removal and opens nothing: it tells what happened.
TEST(Uninstall, WithoutAPollPageNoQuestionAndNoPage) {
    struct Case {
        const char* what;
        const char* page;
        const char* list;
        const char* told;
    } cases[] = {
        {"no page", "", "File:a.txt\n", "Test Game\r\n\r\nTest Game has succesfully been removed from your computer."},
        {"no web address", "file:///etc/passwd", "File:a.txt\n",
         "Test Game\r\n\r\nTest Game has succesfully been removed from your computer."},
        {"no page and no list", "", nullptr,
         "Error\r\n\r\nTest Game could not be removed from your computer: its list of installed files is missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UninstallBundle b;
        WriteInfoPlist(b.app, c.page);
        e2e::WriteFile(b.In("a.txt"), "x");
        if (c.list) e2e::WriteFile(b.In("uninstall.log"), c.list);
        RunResult r = b.RunOnTerminal({"-Uninstall"}, {"", "", "y"});
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Has(r, c.told)) << r.output;
        EXPECT_FALSE(Has(r, "exit poll")) << r.output;
        EXPECT_EQ(Exists(b.In("a.txt")), c.list == nullptr);
        EXPECT_EQ(b.Opened(false), "");
    }
}

TEST(Uninstall, OnlyTheExactOptionAndNeverInQuietMode) {
    struct Case {
        std::vector<std::string> args;
        bool asked, created;
    } cases[] = {{{"-Uninstall", "-MakeGob"}, false, false},
                 {{"-MakePatchGob", "-Uninstall"}, false, false},
                 {{"-uninstall"}, false, true},
                 {{"-Uninstall2"}, false, true},
                 {{"x", "-Uninstall", "-Uninstall"}, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        UninstallBundle b;
        e2e::WriteFile(b.In("a.txt"), "x");
        e2e::WriteFile(b.In("uninstall.log"), "File:a.txt\nSelf:");
        RunResult r = b.RunOnTerminal(c.args, {"ok", "cancel"});
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Has(r, "Uninstall\r\n"), c.asked) << r.output;
        EXPECT_EQ(Exists(b.In("a.txt")), !c.asked);
        EXPECT_EQ(b.Created(), c.created);
        if (c.created) {
            std::vector<std::string> record = b.RecordLines();
            EXPECT_NE(std::find(record.begin(), record.end(), "  argv[1]=" + c.args[0]), record.end());
        }
    }
}

// A folder or a FIFO where the list should be: no list, so the second question
// says nothing was removed, and the FIFO never holds the uninstall up.
TEST(Uninstall, AListThatIsNoRegularFileCountsAsMissing) {
    for (const char* kind : {"folder", "fifo"}) {
        SCOPED_TRACE(kind);
        UninstallBundle b;
        e2e::WriteFile(b.In("a.txt"), "x");
        if (std::string(kind) == "folder") ASSERT_EQ(mkdir(b.In("uninstall.log").c_str(), 0755), 0);
        else ASSERT_EQ(mkfifo(b.In("uninstall.log").c_str(), 0644), 0);
        RunResult r = b.RunOnTerminal({"-Uninstall"}, {"", "n"}, 30);
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Has(r, kNoList)) << r.output;
        EXPECT_FALSE(Has(r, kDone)) << r.output;
        EXPECT_TRUE(Exists(b.In("a.txt")));
        EXPECT_TRUE(Exists(b.In("uninstall.log")));
    }
}

// A run that could not enter its resources folder stands elsewhere: an
// "uninstall.log" found there is not the game's, and nothing it names goes.
TEST(Uninstall, OutsideTheResourcesFolderNoListIsRead) {
    const std::string planted = "/uninstall.log";
    if (Exists(planted) || access("/", W_OK) != 0) GTEST_SKIP() << "cannot plant " << planted;
    UninstallBundle b;
    // The engine comes from the loader's search, the resources folder is gone.
    ASSERT_EQ(mkdir((b.root + "/lib").c_str(), 0755), 0);
    ASSERT_EQ(rename(b.In("wyvelc.dylib").c_str(), (b.root + "/lib/wyvelc.dylib").c_str()), 0);
    ASSERT_EQ(rmdir(b.resources.c_str()), 0);
    b.env["LD_LIBRARY_PATH"] = b.root + "/lib";
    std::string victim = b.root + "/victim.txt";
    e2e::WriteFile(victim, "x");
    e2e::WriteFile(planted, "File:" + victim + "\n");
    RunResult r = b.RunOnTerminal({"-Uninstall"}, {"", "n"}, 30);
    unlink(planted.c_str());
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_TRUE(Has(r, kAsk)) << r.output;
    EXPECT_TRUE(Has(r, kNoList)) << r.output;
    EXPECT_TRUE(Exists(victim));
}

// An installed game's uninstall rebuilds the desktop's caches (a stand-in tool
// records it), but only after its list was read: without one nothing was removed.
TEST(Uninstall, TheDesktopCachesAreRebuiltOnlyAfterTheListWasRead) {
    for (bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "a list" : "no list");
        UninstallBundle b("/p/lib/ondavari");
        std::string applications = b.root + "/p/share/applications", calls = b.root + "/calls.txt";
        e2e::RunCommand({"mkdir", "-p", applications, b.root + "/bin"});
        e2e::WriteFile(applications + "/mimeinfo.cache", "[MIME Cache]\n");
        std::string tool = b.root + "/bin/update-desktop-database";
        e2e::WriteFile(tool, "#!/bin/sh\necho \"$*\" >> \"" + calls + "\"\n");
        ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
        b.env["PATH"] = b.root + "/bin:" + b.env["PATH"];
        if (listed) e2e::WriteFile(b.In("uninstall.log"), "");
        RunResult r = b.RunOnTerminal({"-Uninstall"}, {"", "n"});
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Has(r, listed ? kDone : kNoList)) << r.output;
        EXPECT_EQ(e2e::ReadFile(calls), listed ? "-q " + applications + "\n" : "");
    }
}

// The log is closed for the uninstall; a crash after that (here while the
// second question waits) is still reported in it.
TEST(Uninstall, ACrashAfterTheLogWasClosedIsReportedInIt) {
    UninstallBundle b;
    e2e::WriteFile(b.In("uninstall.log"), "");
    RunResult r = b.RunOnTerminal({"-Uninstall"}, {""}, 60, [](size_t prompt, int pid) {
        if (prompt != 1) return true;
        // To the main thread, the one that asks: as a fault of its own would.
        syscall(SYS_tgkill, pid, pid, SIGSEGV);
        return false;
    });
    EXPECT_EQ(r.signal, SIGSEGV) << r.output;
    EXPECT_TRUE(Has(r, kDone)) << r.output;
    std::string log = b.Log(b.UserFolder());
    EXPECT_NE(log.find("EXE LOG closed"), std::string::npos) << log;
    EXPECT_NE(log.find("[main] Crashed: SIGSEGV (signal 11)\n"), std::string::npos) << log;
}

// An uninstall that removed the folder the game stood in starts the caches' tool
// and the exit poll's browser in the home folder: started in the removed one,
// neither could name its own working folder.
TEST(Uninstall, NothingStartsInTheFolderTheUninstallRemoved) {
    UninstallBundle b("/p/lib/ondavari");
    std::string applications = b.root + "/p/share/applications", starts = b.root + "/starts.txt";
    e2e::RunCommand({"mkdir", "-p", applications, b.root + "/bin"});
    e2e::WriteFile(applications + "/mimeinfo.cache", "[MIME Cache]\n");
    // Each records where it stands and where its home folder is.
    std::string record = "#!/bin/sh\necho \"$(basename \"$0\") $(pwd -P 2>/dev/null || echo '(gone)') "
                         "$(cd \"$HOME\" && pwd -P)\" >> \"" + starts + "\"\n";
    for (const std::string& tool : {b.root + "/bin/update-desktop-database", b.root + "/browser"}) {
        e2e::WriteFile(tool, record);
        ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    }
    b.env["PATH"] = b.root + "/bin:" + b.env["PATH"];
    e2e::WriteFile(b.In("uninstall.log"), "Pattern:" + b.resources + ":*\nFolder:" + b.resources + "\n");
    RunResult r = b.RunOnTerminal({"-Uninstall"}, {"", "y"});
    ASSERT_TRUE(r.exited) << r.output;
    ASSERT_FALSE(Exists(b.resources));
    ASSERT_TRUE(e2e::Eventually([&] { return e2e::Lines(e2e::ReadFile(starts)).size() >= 2; }, 30));
    std::vector<std::string> lines = e2e::Lines(e2e::ReadFile(starts));
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        std::string name = line.substr(0, line.find(' ')), rest = line.substr(line.find(' ') + 1);
        std::string here = rest.substr(0, rest.find(' ')), home = rest.substr(rest.find(' ') + 1);
        EXPECT_EQ(here, home) << name;
    }
}
