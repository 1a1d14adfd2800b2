// SetPath: the program path, the executable's name and the resources folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"
#include "wyvel.h"

TEST(SetPath, DerivesNameAndResourcesFolder) {
    struct Case {
        const char* exePath;
        const char* file;
        const char* resources;
    } cases[] = {
        {"/Applications/Game.app/Contents/MacOS/Game", "Game", "/Applications/Game.app/Contents/Resources"},
        {"Game", "Game", "Resources"},
        {"./Game", "Game", "Resources"},
        {"/Game", "Game", "Resources"},
        {"a//Game", "Game", "a/Resources"},
        {"a/b/", "", "a/Resources"},
        {"", "", "Resources"},
    };
    for (const Case& c : cases) {
        std::string path = c.exePath;
        EXPECT_EQ(SetPath(&path[0]), -1) << c.exePath;  // none of these folders exists
        EXPECT_STREQ(g_AppExePath, c.exePath);
        EXPECT_STREQ(g_AppFilename, c.file) << c.exePath;
        EXPECT_STREQ(g_AppPath, c.resources) << c.exePath;
    }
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
