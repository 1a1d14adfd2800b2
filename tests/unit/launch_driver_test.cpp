// SetPath: the program path, the executable's name and the resources folder.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "e2e/harness.h"
#include "launcher/launcher_steps.h"
#include "wyvel.h"

namespace {
std::atomic<bool> g_ownPathUnreadable{false};
}  // namespace

// This program's own readlink takes the launcher's: while asked, the link to
// the running executable cannot be read, as where /proc is not mounted.
extern "C" ssize_t readlink(const char* path, char* buf, size_t size) noexcept {
    if (g_ownPathUnreadable && strcmp(path, "/proc/self/exe") == 0) {
        errno = ENOENT;
        return -1;
    }
    return syscall(SYS_readlinkat, AT_FDCWD, path, buf, size);
}

namespace {

// The resources folder beside this test program: <dir>/../Resources.
std::string OwnResources() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    std::string path(exe, static_cast<size_t>(n));
    path.erase(path.rfind('/'));
    return path.substr(0, path.rfind('/') + 1) + "Resources";
}

std::string Cwd() {
    char now[4096];
    return getcwd(now, sizeof now) ? now : "";
}

}  // namespace

TEST(SetPath, DerivesNameAndResourcesFolder) {
    // A bare name was found through PATH: the folder comes from the executable itself.
    const std::string own = OwnResources();
    ASSERT_FALSE(own.empty());
    struct Case {
        const char* exePath;
        const char* file;
        std::string resources;
    } cases[] = {
        {"/Applications/Game.app/Contents/MacOS/Game", "Game", "/Applications/Game.app/Contents/Resources"},
        {"Game", "Game", own},
        {"./Game", "Game", "Resources"},
        {"/Game", "Game", "Resources"},
        {"a//Game", "Game", "a/Resources"},
        {"a/b/", "", "a/Resources"},
        {"", "", own},
    };
    for (const Case& c : cases) {
        std::string path = c.exePath;
        int entered = SetPath(&path[0]);
        // None of these folders exists (the test beside may make its own for a while).
        if (c.resources != own) {
            EXPECT_EQ(entered, -1) << c.exePath;
        }
        EXPECT_STREQ(g_AppExePath, c.exePath);
        EXPECT_STREQ(g_AppFilename, c.file) << c.exePath;
        EXPECT_EQ(std::string(g_AppPath), c.resources) << c.exePath;
    }
}

TEST(SetPath, ABareNameEntersTheFolderBesideTheExecutable) {
    const std::string own = OwnResources();
    bool made = mkdir(own.c_str(), 0755) == 0;
    std::string elsewhere = e2e::MakeTempDir();
    ASSERT_EQ(mkdir((elsewhere + "/Resources").c_str(), 0755), 0);
    ASSERT_EQ(chdir(elsewhere.c_str()), 0);
    char name[] = "launch_driver_test";
    EXPECT_EQ(SetPath(name), 0);
    EXPECT_EQ(Cwd(), own);
    EXPECT_STREQ(g_AppExePath, "launch_driver_test");
    EXPECT_STREQ(g_AppFilename, "launch_driver_test");
    ASSERT_EQ(chdir("/"), 0);
    if (made) rmdir(own.c_str());
    e2e::RemoveTree(elsewhere);
}

// A folder that cannot be entered leaves the run nowhere near where it was
// started, so no library lying there is taken for the game's.
TEST(SetPath, AFolderThatCannotBeEnteredLeavesTheStartingFolder) {
    std::string dir = e2e::MakeTempDir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    e2e::WriteFile(dir + "/wyvelc.dylib", "planted");
    char path[] = "nowhere/MacOS/Game";
    EXPECT_EQ(SetPath(path), -1);
    EXPECT_STREQ(g_AppPath, "nowhere/Resources");
    EXPECT_EQ(Cwd(), "/");
    e2e::RemoveTree(dir);
}

// Where the executable's own path cannot be read, a bare name finds no resources
// folder, and never the one where the caller stands.
TEST(SetPath, ABareNameWithoutTheOwnPathEntersNoFolder) {
    std::string elsewhere = e2e::MakeTempDir();
    ASSERT_EQ(mkdir((elsewhere + "/Resources").c_str(), 0755), 0);
    e2e::WriteFile(elsewhere + "/Resources/wyvelc.dylib", "planted");
    ASSERT_EQ(chdir(elsewhere.c_str()), 0);
    char name[] = "Game";
    g_ownPathUnreadable = true;
    int entered = SetPath(name);
    g_ownPathUnreadable = false;
    EXPECT_EQ(entered, -1);
    EXPECT_STREQ(g_AppPath, "");
    EXPECT_EQ(Cwd(), "/");
    EXPECT_STREQ(g_AppFilename, "Game");
    e2e::RemoveTree(elsewhere);
}

TEST(SetPath, EntersTheResourcesFolder) {
    std::string dir = e2e::MakeTempDir();
    std::string resources = dir + "/G.app/Contents/Resources";
    e2e::RunCommand({"mkdir", "-p", resources, dir + "/G.app/Contents/MacOS"});
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    std::string exe = dir + "/G.app/Contents/MacOS/G";
    EXPECT_EQ(SetPath(&exe[0]), 0);
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), resources);
    ASSERT_EQ(chdir(previous), 0);
    e2e::RemoveTree(dir);
}

TEST(SetPath, TextsBeyondTheBuffersAreCutOrLeftOut) {
    std::string longName(300, 'n');
    std::string exe = "/x/" + longName;
    SetPath(&exe[0]);
    EXPECT_EQ(std::string(g_AppExePath), exe.substr(0, 255));
    EXPECT_EQ(std::string(g_AppFilename), longName.substr(0, 255));
    EXPECT_STREQ(g_AppPath, "/Resources");

    // The resources folder: 246 characters and "Resources" fit 255, one more does not.
    for (size_t folder : {246u, 247u}) {
        std::string path = "/" + std::string(folder - 2, 'd') + "/MacOS/Game";
        SetPath(&path[0]);
        std::string expected = folder == 246 ? path.substr(0, folder) + "Resources" : "";
        EXPECT_EQ(std::string(g_AppPath), expected) << folder;
    }
}
