// Message boxes on a real X server, answered with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    for (int i = 0; i < 3000; i++) {  // up to 30 s
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

std::string WindowName(const Xvfb& x, const std::string& window) {
    std::string out;
    e2e::RunCommand({"xdotool", "getwindowname", window}, &out, {{"DISPLAY", x.display}});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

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
    EXPECT_EQ(r.status, 0);
}

TEST(NoticeDialog, ABoxThatCannotBeShownFallsBackToTheTerminal) {
    Bundle b("Game", "");
    b.env["ONDAVARI_NOTICES"] = "gui";  // but there is no display
    RunResult r = b.RunOnTerminal({}, {""});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Can't load wyvelc.dylib!"), std::string::npos) << r.output;
}
