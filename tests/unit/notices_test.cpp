// Message boxes on the terminal backend and the web-page opener, in-process.
#include <gtest/gtest.h>
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "e2e/harness.h"
#include "os/xdg/url_opener.h"
#include "services/notices.h"
#include "wyvel.h"

namespace {

struct PtyResult {
    int status = -1;
    std::string transcript;
};

// Runs body in a child whose controlling terminal is a pseudo-terminal; types
// answer (when given) at the first prompt, else ends the input (Ctrl-D).
PtyResult OnTerminal(const std::function<int()>& body, const char* answer) {
    std::vector<std::string> answers;
    if (answer) answers.push_back(answer);
    e2e::RunResult run = e2e::OnTerminal(
        [&] {
            setenv("ONDAVARI_NOTICES", "terminal", 1);
            _exit(body());
        },
        answers, 30);
    PtyResult r;
    r.status = run.status;
    r.transcript = run.output;
    return r;
}

}  // namespace

TEST(Notices, AlertShowsHeadingAndAtMost255CharactersOfTheText) {
    for (size_t length : {10u, 255u, 256u, 300u, 1023u, 2000u}) {
        std::string text(length, 'x');
        text[0] = 'A';
        text[length - 1] = 'Z';
        PtyResult r = OnTerminal([&] { Alertf("%s", text.c_str()); return 7; }, "");
        EXPECT_EQ(r.status, 7);
        std::string shown = length <= 255 ? text : text.substr(0, 255);
        EXPECT_NE(r.transcript.find("Error\r\n\r\n" + shown + "\r\n"), std::string::npos) << length;
        EXPECT_EQ(r.transcript.find("Z") != std::string::npos, length <= 255) << length;
    }
}

// A question shows no more of its text than an alert does.
TEST(Notices, QuestionShowsAtMost255CharactersOfTheText) {
    for (size_t length : {255u, 256u, 300u}) {
        std::string text(length, 'x');
        text[length - 1] = 'Z';
        PtyResult r = OnTerminal([&] { return AskYesNof("%s", text.c_str()); }, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.transcript.find(text.substr(0, 255) + "\r\n"), std::string::npos) << length;
        EXPECT_EQ(r.transcript.find("xZ") != std::string::npos, length <= 255) << length;
    }
}

TEST(Notices, QuestionIsYesOnlyForOk) {
    struct Case {
        const char* answer;  // null: end of input
        int yes;
    } cases[] = {{"", 1},       {"ok", 1}, {"OK", 1}, {"o", 1},  {"Yes", 1}, {"y", 1},
                 {"cancel", 0}, {"no", 0}, {"n", 0},  {"oké", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        PtyResult r = OnTerminal([] { return AskYesNof("Remove %s?", "Game"); }, c.answer);
        EXPECT_EQ(r.status, c.yes) << (c.answer ? c.answer : "(end of input)");
    }
}

// A question is no error: the game's long name heads it, the executable's name
// while the engine has named none; the alert and the launcher's question after a
// failure stay "Error".
TEST(Notices, QuestionsCarryTheGamesNameAndErrorsError) {
    struct Case {
        const char* what;
        const char* longName;
        int (*show)();
        const char* heading;
    } cases[] = {
        {"question", "Gem Drop", [] { return AskYesNof("Remove %s?", "Game"); }, "Gem Drop"},
        {"question, no name yet", "", [] { return AskYesNof("Remove %s?", "Game"); }, "game-exe"},
        {"C question", "Gem Drop", [] { return wyv_AskYesNof("Remove %s?", "Game"); }, "Gem Drop"},
        {"question after a failure", "Gem Drop", [] { return AskAfterErrorf("Remove %s?", "Game"); }, "Error"},
        {"alert", "Gem Drop", [] { Alertf("Remove %s?", "Game"); return 0; }, "Error"},
    };
    for (const Case& c : cases) {
        PtyResult r = OnTerminal(
            [&] {
                snprintf(g_AppNameLong, sizeof g_AppNameLong, "%s", c.longName);
                snprintf(g_AppFilename, sizeof g_AppFilename, "%s", "game-exe");
                return c.show();
            },
            "");
        EXPECT_NE(r.transcript.find(std::string("\r\n") + c.heading + "\r\n\r\nRemove Game?"), std::string::npos)
            << c.what << ": " << r.transcript;
    }
}

TEST(Notices, QuietModeShowsNothingAndAnswersNo) {
    PtyResult r = OnTerminal(
        [] {
            g_bNoNativeGui = 1;
            Alertf("never shown");
            return AskYesNof("never asked") + 3;
        },
        "");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.transcript.find("never"), std::string::npos);
}

TEST(Notices, NoBackendAnswersNo) {
    EXPECT_EXIT(
        {
            setenv("ONDAVARI_NOTICES", "none", 1);
            Alertf("nobody sees this");
            exit(AskYesNof("anyone?") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(UrlOpener, OnlyAbsoluteUrlsCount) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"https://www.example.com/uninstallpoll.html?From=a&Build=3", true},
                 {"mailto:someone@example.com", true},
                 {"x-my.app+1:thing", true},
                 {"-psn:x", false},
                 {"--help", false},
                 {"www.example.com", false},
                 {"1http://x", false},
                 {"http://a b", false},
                 {"http://a\tb", false},
                 {"http://caf\xe9", false},
                 {"http://a\x7f" "b", false},
                 {"http:\x7f", false},
                 {"http://~!\"#$%&'()*,/;<=>?@[\\]^_`{|}", true},
                 {":nothing", false},
                 {"", false}};
    for (const Case& c : cases) EXPECT_EQ(os::IsAbsoluteUrl(c.text), c.ok) << c.text;
    // After the scheme every byte counts: only the printable ones without the blank pass.
    for (int byte = 1; byte < 256; byte++) {
        std::string text = std::string("http://a") + static_cast<char>(byte) + "b";
        EXPECT_EQ(os::IsAbsoluteUrl(text.c_str()), byte > ' ' && byte < 0x7f) << byte;
    }
}

// The browser, a stand-in, reports the signals it was started with blocked and ignored.
TEST(UrlOpener, BrowserStartsWithTheDefaultSignalMaskAndDispositions) {
    std::string dir = e2e::MakeTempDir();
    std::string report = dir + "/signals.txt";
    setenv("BROWSER", SIGNAL_REPORT_EXE, 1);

    // As a launcher started under nohup, with signals blocked around the call.
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &old), 0);
    void (*oldHup)(int) = signal(SIGHUP, SIG_IGN);
    void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);
    LaunchWebBrowserf("file://%s", report.c_str());
    signal(SIGPIPE, oldPipe);
    signal(SIGHUP, oldHup);
    sigprocmask(SIG_SETMASK, &old, nullptr);

    std::string got;
    e2e::Eventually([&] { return !(got = e2e::ReadFile(report)).empty(); }, 10);
    EXPECT_EQ(got, "blocked:\nignored:\n");
    unsetenv("BROWSER");
    e2e::RemoveTree(dir);
}

TEST(UrlOpener, HandsTheAddressToTheBrowserDetachedAndUnchanged) {
    std::string dir = e2e::MakeTempDir();
    std::string opened = dir + "/opened.txt";
    std::string script = dir + "/browser";
    e2e::WriteFile(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"" + opened + "\"\n");
    chmod(script.c_str(), 0755);
    setenv("BROWSER", (script + ":/usr/bin/false").c_str(), 1);

    std::string longest = "http://e.invalid/" + std::string(1023 - 17, 'a');
    LaunchWebBrowserf("%s", (longest + "b").c_str());  // 1024 characters: not opened
    LaunchWebBrowserf("not a url");
    LaunchWebBrowserf("%s", "-http://x");
    g_bNoNativeGui = 1;  // quiet mode does not stop a web page
    LaunchWebBrowserf("%s", longest.c_str());
    LaunchWebBrowserf("http://e.invalid/poll?From=%s&Build=%i", "a b", 7);  // a blank: no URL
    LaunchWebBrowserf("http://e.invalid/poll?From=%s&Build=%i;touch%%20x$(id)", "ab", 7);
    g_bNoNativeGui = 0;

    std::string expected =
        "1|" + longest + "\n1|http://e.invalid/poll?From=ab&Build=7;touch%20x$(id)\n";
    std::string got;
    e2e::Eventually([&] { return (got = e2e::ReadFile(opened)).size() >= expected.size(); }, 10);
    // Two browsers run side by side, so their lines may come in either order.
    std::vector<std::string> lines = e2e::Lines(got), want = e2e::Lines(expected);
    std::sort(lines.begin(), lines.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines, want);
    // The caller waited for nobody and was left no child to collect.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    unsetenv("BROWSER");
    e2e::RemoveTree(dir);
}

namespace {

struct ErrResult {
    int status = -1;
    std::string err;
};

// Runs body in a child without a controlling terminal or a display, with the
// notice backend setting given; collects what it writes to standard error.
ErrResult WithoutBoxes(const char* backend, const std::function<int()>& body) {
    int fds[2];
    ErrResult r;
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (backend) setenv("ONDAVARI_NOTICES", backend, 1);
        else unsetenv("ONDAVARI_NOTICES");
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        _exit(body());
    }
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        r.err.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

}  // namespace

TEST(Notices, UnshownBoxGoesToStandardErrorWithTheSameAnswers) {
    // Every way to no box: none chosen, none found, and each fallback failing.
    for (const char* backend : {"none", static_cast<const char*>(nullptr), "terminal", "gui"}) {
        ErrResult r = WithoutBoxes(backend, [] {
            Alertf("Can't load %s!", "wyvelc.dylib");
            snprintf(g_AppNameLong, sizeof g_AppNameLong, "%s", "Gem Drop");
            return AskYesNof("Remove %s?", "Game") + 5;
        });
        EXPECT_EQ(r.status, 5) << (backend ? backend : "(automatic)");
        EXPECT_EQ(r.err,
                  "Error\n\nCan't load wyvelc.dylib!\n[no box could be shown]\n"
                  "Gem Drop\n\nRemove Game?\n[no box could be shown: answered Cancel]\n")
            << (backend ? backend : "(automatic)");
    }
}

TEST(Notices, UnshownBoxShowsWhatTheBoxWouldAndQuietModeNothing) {
    std::string text(300, 'x');
    ErrResult r = WithoutBoxes("none", [&] {
        Alertf("%s", text.c_str());
        g_bNoNativeGui = 1;
        Alertf("never shown");
        return AskYesNof("never asked");
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Error\n\n" + text.substr(0, 255) + "\n[no box could be shown]\n");
}
