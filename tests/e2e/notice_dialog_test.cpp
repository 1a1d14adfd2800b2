// Message boxes on a real X server, answered with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <thread>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::RunResult;
using e2e::Xvfb;

namespace {

// Starts notice-dialog on the display; returns its pid.
pid_t StartDialog(const Xvfb& x, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", x.display.c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(NOTICE_DIALOG_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(NOTICE_DIALOG_EXE, argv.data());
        _exit(127);
    }
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    if (!e2e::WaitForExit(pid, 30, &status)) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string WindowName(const Xvfb& x, const std::string& window) {
    std::string out;
    e2e::RunCommand({"xdotool", "getwindowname", window}, &out, {{"DISPLAY", x.display}});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string WindowPid(const Xvfb& x, const std::string& window) {
    std::string out;
    e2e::RunCommand({"xdotool", "getwindowpid", window}, &out, {{"DISPLAY", x.display}});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A key that reaches the box before it takes input is lost: it is sent again
// until the window is gone or belongs to another program.
void Answer(const Xvfb& x, const std::string& window, const std::string& key) {
    std::string pid = WindowPid(x, window);
    double deadline = e2e::Now() + 15;
    while (e2e::Now() < deadline) {
        x.Key(window, key);
        if (e2e::Eventually([&] { return WindowPid(x, window) != pid; }, 0.5, 50)) return;
    }
}

// A library that, once loaded into any process, leaves the file marker behind.
struct MarkerLibrary {
    MarkerLibrary() : dir(e2e::MakeTempDir()), path(dir + "/module.so"), marker(dir + "/loaded") {
        e2e::WriteFile(dir + "/module.c",
                       "#include <stdio.h>\n"
                       "__attribute__((constructor)) static void Loaded(void) {\n"
                       "    FILE* f = fopen(\"" + marker + "\", \"w\");\n"
                       "    if (f) fclose(f);\n"
                       "}\n");
        built = e2e::RunCommand({"cc", "-shared", "-fPIC", "-o", path, dir + "/module.c"}) == 0;
    }
    ~MarkerLibrary() { e2e::RemoveTree(dir); }
    std::string dir, path, marker;
    bool built = false;
};

// Texts that GTK would take for its own options if it ever saw them as such.
std::vector<std::string> OptionLikeTexts(const MarkerLibrary& library) {
    return {"--gtk-module=" + library.path, "--name=x", "--class=y", "--g-fatal-warnings",
            "--display=:99"};
}

}  // namespace

TEST(NoticeDialog, TextsThatLookLikeOptionsAreShownAsTheyStand) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    MarkerLibrary library;
    ASSERT_TRUE(library.built);
    for (const std::string& text : OptionLikeTexts(library)) {
        SCOPED_TRACE(text);
        pid_t pid = StartDialog(x, {"okcancel", text, text});
        std::string window = x.WaitForWindow();
        ASSERT_FALSE(window.empty());
        EXPECT_EQ(WindowName(x, window), text);  // the heading is the window's title
        EXPECT_TRUE(x.Key(window, "Escape"));
        EXPECT_EQ(WaitExit(pid), 1);
        EXPECT_FALSE(e2e::Exists(library.marker));
    }
}

// The text is cut to 255 bytes; a UTF-8 text loses only the character the cut
// split, and is not read as Latin-1 for it.
TEST(NoticeDialog, ALongUtf8TextIsCutAtACharacterBoundary) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    auto repeat = [](const std::string& piece, size_t times) {
        std::string out;
        for (size_t i = 0; i < times; i++) out += piece;
        return out;
    };
    struct Case {
        std::string text, shown;
    } cases[] = {
        {repeat("\xc3\xa9", 150), repeat("\xc3\xa9", 127)},                  // a 2-byte character split
        {"a" + repeat("\xe2\x82\xac", 100), "a" + repeat("\xe2\x82\xac", 84)},  // a 3-byte one
        {repeat("\xe2\x82\xac", 100), repeat("\xe2\x82\xac", 85)},            // 255 bytes, nothing split
        {repeat("\xe9", 300), repeat("\xc3\xa9", 255)},                       // Latin-1 stays Latin-1
        {"Caf\xc3", "Caf\xc3\x83"},  // short: an unfinished character is Latin-1
    };
    for (const Case& c : cases) {
        pid_t pid = StartDialog(x, {"ok", c.text, "text"});
        std::string window = x.WaitForWindow();
        ASSERT_FALSE(window.empty());
        EXPECT_EQ(WindowName(x, window), c.shown) << c.text.size();
        EXPECT_TRUE(x.Key(window, "Return"));
        EXPECT_EQ(WaitExit(pid), 0);
    }
}

TEST(NoticeDialog, KeysAnswerOkAndCancel) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    struct Case {
        const char* buttons;
        const char* key;
        int status;
    } cases[] = {{"okcancel", "Return", 0}, {"okcancel", "Escape", 1}, {"ok", "Return", 0}, {"ok", "Escape", 1}};
    for (const Case& c : cases) {
        pid_t pid = StartDialog(x, {c.buttons, "Error", "Are you sure?"});
        std::string window = x.WaitForWindow();
        ASSERT_FALSE(window.empty()) << c.buttons;
        EXPECT_EQ(WindowName(x, window), "Error");
        EXPECT_TRUE(x.Key(window, c.key));
        EXPECT_EQ(WaitExit(pid), c.status) << c.buttons << " " << c.key;
    }
}

TEST(NoticeDialog, WithoutADisplayItSaysNoBoxWasShown) {
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(NOTICE_DIALOG_EXE, NOTICE_DIALOG_EXE, "ok", "Error", "text", static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_EQ(WaitExit(pid), 2);
}

TEST(NoticeDialog, LauncherShowsItsErrorBoxAndWaitsForIt) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Bundle b("Game", "");
    b.env.erase("ONDAVARI_NOTICES");  // the automatic choice picks the dialog
    b.env["DISPLAY"] = x.display;
    int pid = b.Start({});
    std::string window = x.WaitForWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(WindowName(x, window), "Error");
    EXPECT_TRUE(x.Screenshot(b.root + "/box.png"));
    EXPECT_TRUE(x.Key(window, "Return"));
    RunResult r = b.Wait(pid);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 1);  // no engine: the game could not start
}

TEST(NoticeDialog, ABoxThatCannotBeShownFallsBackToTheTerminal) {
    Bundle b("Game", "");
    b.env["ONDAVARI_NOTICES"] = "gui";  // but there is no display
    RunResult r = b.RunOnTerminal({}, {""});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Can't load wyvelc.dylib!"), std::string::npos) << r.output;
}

namespace {

// A game whose uninstall question goes to the dialog on x, with a terminal
// behind it that would take OK for an answer if it were ever asked.
struct DialogUninstall : Bundle {
    DialogUninstall(const Xvfb& x, const std::string& longName) {
        env.erase("ONDAVARI_NOTICES");
        env["DISPLAY"] = x.display;
        env["TEST_ENGINE_LONG"] = longName;
        e2e::WriteFile(resources + "/a.txt", "x");
        e2e::WriteFile(resources + "/uninstall.log", "File:a.txt\nSelf:");
    }
    RunResult Uninstall() const { return RunOnTerminal({"-Uninstall"}, {"ok", "ok"}); }
    bool Removed() const { return !e2e::Exists(resources + "/a.txt"); }
};

bool Asked(const RunResult& r) { return r.output.find("Enter for OK] ") != std::string::npos; }

}  // namespace

TEST(NoticeDialog, AnEngineNameThatLooksLikeAnOptionIsNeverOneForGtk) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    MarkerLibrary library;
    ASSERT_TRUE(library.built);
    for (const std::string& name : OptionLikeTexts(library)) {
        SCOPED_TRACE(name);
        DialogUninstall b(x, name);
        std::string title;
        std::thread answer([&] {
            std::string window = x.WaitForWindow();
            if (window.empty()) return;
            title = WindowName(x, window);
            Answer(x, window, "Escape");
        });
        RunResult r = b.Uninstall();
        answer.join();
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(title, name) << "the question's heading is the name, and no option";
        EXPECT_FALSE(Asked(r)) << r.output;
        EXPECT_FALSE(b.Removed());
        EXPECT_FALSE(e2e::Exists(library.marker));
    }
}

// Ctrl-C at the question ends the dialog by SIGINT: that is no OK, and no
// reason to ask again on the terminal.
TEST(NoticeDialog, ADialogEndedByASignalIsACancel) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    DialogUninstall b(x, "Test Game");
    bool killed = false;
    std::thread interrupt([&] {
        std::string window = x.WaitForWindow();
        if (window.empty()) return;
        int pid = atoi(WindowPid(x, window).c_str());
        killed = pid > 0 && kill(pid, SIGINT) == 0;
    });
    RunResult r = b.Uninstall();
    interrupt.join();
    ASSERT_TRUE(killed);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(Asked(r)) << r.output;
    EXPECT_FALSE(b.Removed());
    EXPECT_TRUE(e2e::Exists(b.resources + "/uninstall.log"));
}

// An uninstall whose list removes the dialog program itself still asks its last
// question in a box, and that box's OK opens the exit poll.
TEST(NoticeDialog, TheExitPollIsAskedInABoxAfterTheListRemovedTheDialog) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    DialogUninstall b(x, "Test Game");
    b.env["ONDAVARI_NOTICES"] = "gui";
    b.env["TEST_ENGINE_ID"] = "test.game";
    b.env["TEST_ENGINE_BUILD"] = "42";
    std::string opened = b.root + "/opened.txt", browser = b.root + "/browser";
    e2e::WriteFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened + "\"\n");
    chmod(browser.c_str(), 0755);
    b.env["BROWSER"] = browser;
    // The page the game names, in the Info.plist its list removes too.
    e2e::WriteFile(b.app + "/Contents/Info.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                   "\t<key>WyvelExitPollURL</key>\n\t<string>https://example.org/poll.html</string>\n"
                   "</dict>\n</plist>\n");
    e2e::WriteFile(b.resources + "/uninstall.log",
                   "File:../Info.plist\nFile:a.txt\nFile:../MacOS/notice-dialog\nFile:../MacOS/crash-names\nFile:../MacOS/Game\n"
                   "Folder:../MacOS\nSelf:\n");

    std::string firstPid, secondPid;
    std::thread answer([&] {
        std::string window = x.WaitForWindow();
        if (window.empty()) return;
        firstPid = WindowPid(x, window);
        Answer(x, window, "Return");
        // The second box is another run of the dialog program.
        for (time_t end = time(nullptr) + 30; secondPid.empty() && time(nullptr) < end;) {
            window = x.WaitForWindow(1);
            std::string pid = window.empty() ? "" : WindowPid(x, window);
            if (!pid.empty() && pid != firstPid) {
                secondPid = pid;
                Answer(x, window, "Return");
            } else {
                usleep(100000);
            }
        }
    });
    RunResult r = b.RunOnTerminal({"-Uninstall"}, {});
    answer.join();
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(firstPid.empty());
    EXPECT_FALSE(secondPid.empty()) << "no second box";
    EXPECT_FALSE(Asked(r)) << r.output;
    EXPECT_TRUE(b.Removed());
    EXPECT_FALSE(e2e::Exists(b.app + "/Contents/MacOS"));
    std::string poll;
    e2e::Eventually([&] { return !(poll = e2e::ReadFile(opened)).empty(); }, 5);
    EXPECT_EQ(poll, "https://example.org/poll.html?From=test.game&Build=42\n");
}
