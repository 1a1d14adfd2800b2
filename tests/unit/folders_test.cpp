// The well-known-folder getters and the user-data folder search, with HOME in a
// temporary folder.
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/temp_path.h"
#include "util/bounded.h"
#include "launcher/launcher_steps.h"
#include "wyvel.h"

namespace {

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void MakeFile(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

void MakeDir(const std::string& path, mode_t mode = 0755) {
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;  // past the umask
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Root writes anywhere, so a test of a read-only folder gives up root first;
// only ever called in a death test's child.
void BecomeOrdinaryUser() {
    if (geteuid() != 0) return;
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
        _exit(3);
}

class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ondavari-folders-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        home_ = root_ + "/home";
        MakeDir(home_);
        setenv("HOME", home_.c_str(), 1);
        setenv("ONDAVARI_ANY_USER_PREFERENCES", (root_ + "/any").c_str(), 1);
        setenv("ONDAVARI_NOTICES", "none", 1);
        g_UserPath[0] = 0;
        g_bNoNativeGui = 0;
        CopyBounded(g_AppNameLong, sizeof g_AppNameLong, "Game");
    }
    void TearDown() override { nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

    std::string AppSupport() const { return home_ + "/Library/Application Support"; }
    std::string Documents() const { return home_ + "/Documents"; }

    std::string root_, home_;
};

TEST_F(Folders, GettersShareOneBufferAndCreateNothing) {
    const char* home = GetHomePath();
    ASSERT_EQ(home, s_sTempPath);
    EXPECT_EQ(std::string(home), home_);

    const char* appData = GetAppDataPath();
    ASSERT_EQ(appData, s_sTempPath);
    EXPECT_EQ(std::string(appData), AppSupport());

    // The earlier pointer now shows the later result.
    EXPECT_EQ(GetMyDocumentsPath(), s_sTempPath);
    EXPECT_EQ(std::string(appData), Documents());

    EXPECT_FALSE(Exists(home_ + "/Library"));
    EXPECT_FALSE(Exists(Documents()));
}

TEST_F(Folders, HomeNeedNotExist) {
    setenv("HOME", (root_ + "/nowhere").c_str(), 1);
    ASSERT_NE(GetMyDocumentsPath(), nullptr);
    EXPECT_EQ(std::string(s_sTempPath), root_ + "/nowhere/Documents");
    EXPECT_FALSE(Exists(root_ + "/nowhere"));
}

// The home path with its suffix must fit the result buffer whole, or there is no path.
TEST_F(Folders, GetterLengthLimits) {
    const size_t suffixLen = strlen("/Library/Application Support");
    struct Case {
        const char* (*getter)();
        size_t homeLen;
        bool found;
    } cases[] = {
        {GetHomePath, 1023, true},
        {GetHomePath, 1024, false},
        {GetAppDataPath, 1023 - suffixLen, true},
        {GetAppDataPath, 1024 - suffixLen, false},
        {GetMyDocumentsPath, 1023 - strlen("/Documents"), true},
        {GetMyDocumentsPath, 1024 - strlen("/Documents"), false},
        {GetMyDocumentsPath, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.homeLen);
        std::string home = "/" + std::string(c.homeLen - 1, 'h');
        setenv("HOME", home.c_str(), 1);
        const char* got = c.getter();
        if (c.found) {
            ASSERT_EQ(got, s_sTempPath);
            EXPECT_EQ(strlen(got), 1023u);
            EXPECT_EQ(std::string(got).substr(0, home.size()), home);
        } else {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(s_sTempPath[0], 0) << "no cut path left behind";
        }
    }
}

TEST_F(Folders, UserPathMadeBelowApplicationSupport) {
    GetUserPath();
    std::string folder = AppSupport() + "/Ondavari/Game";
    EXPECT_EQ(std::string(g_UserPath), folder + "/");
    EXPECT_TRUE(IsDir(folder));
    EXPECT_FALSE(Exists(folder + "/__ONDAVARI_WRITE_TEST__.txt"));
    EXPECT_FALSE(Exists(Documents()));
}

TEST_F(Folders, EmptyLongNameUsesOndavariItself) {
    g_AppNameLong[0] = 0;
    GetUserPath();
    EXPECT_EQ(std::string(g_UserPath), AppSupport() + "/Ondavari//");
    EXPECT_TRUE(IsDir(AppSupport() + "/Ondavari"));
}

// Each way the first candidate can fail sends the search to the documents folder.
TEST_F(Folders, UserPathFallsBackToDocuments) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& home);
    } cases[] = {
        {"Ondavari is a regular file",
         [](const std::string& home) {
             MakeDir(home + "/Library");
             MakeDir(home + "/Library/Application Support");
             MakeFile(home + "/Library/Application Support/Ondavari");
         }},
        {"Library is a regular file", [](const std::string& home) { MakeFile(home + "/Library"); }},
        {"the game's folder is a regular file",
         [](const std::string& home) {
             MakeDir(home + "/Library");
             MakeDir(home + "/Library/Application Support");
             MakeDir(home + "/Library/Application Support/Ondavari");
             MakeFile(home + "/Library/Application Support/Ondavari/Game");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nftw(home_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        MakeDir(home_);
        c.spoil(home_);
        g_UserPath[0] = 0;

        GetUserPath();
        EXPECT_EQ(std::string(g_UserPath), Documents() + "/Ondavari/Game/");
        EXPECT_TRUE(IsDir(Documents() + "/Ondavari/Game"));
    }
}

TEST_F(Folders, ReadOnlyApplicationSupportFallsBackToDocuments) {
    MakeDir(home_ + "/Library");
    MakeDir(AppSupport(), 0555);
    MakeDir(Documents(), 0777);
    const std::string expected = Documents() + "/Ondavari/Game/";
    EXPECT_EXIT(
        {
            BecomeOrdinaryUser();
            GetUserPath();
            _exit(expected == g_UserPath ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_FALSE(Exists(AppSupport() + "/Ondavari"));
    EXPECT_TRUE(IsDir(Documents() + "/Ondavari/Game"));
}

// No usable folder ends the process with status 0, shown or quiet.
TEST_F(Folders, NoWriteableFolderEndsTheProcess) {
    struct Case {
        const char* name;
        bool quiet;
        bool dropRoot;
        // Spoils a fresh case folder and returns the home folder to use.
        std::string (*spoil)(const std::string& dir);
    } cases[] = {
        {"home below a regular file", true, false,
         [](const std::string& dir) {
             MakeFile(dir + "/file");
             return dir + "/file/home";
         }},
        {"both base folders are regular files", false, false,
         [](const std::string& dir) {
             MakeFile(dir + "/Library");
             MakeFile(dir + "/Documents");
             return dir;
         }},
        {"both Ondavari folders are regular files", true, false,
         [](const std::string& dir) {
             MakeDir(dir + "/Library");
             MakeDir(dir + "/Library/Application Support");
             MakeFile(dir + "/Library/Application Support/Ondavari");
             MakeDir(dir + "/Documents");
             MakeFile(dir + "/Documents/Ondavari");
             return dir;
         }},
        {"read-only home", true, true,
         [](const std::string& dir) {
             EXPECT_EQ(chmod(dir.c_str(), 0555), 0);
             return dir;
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = root_ + "/case" + std::to_string(index++);
        MakeDir(dir);
        setenv("HOME", c.spoil(dir).c_str(), 1);
        g_bNoNativeGui = c.quiet;
        EXPECT_EXIT(
            {
                if (c.dropRoot) BecomeOrdinaryUser();
                GetUserPath();
                _exit(9);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(g_UserPath[0], 0);
    }
}

// g_UserPath leaves room for its closing "/": a candidate of 254 characters is
// the longest, and a longer one is skipped, never cut into another folder's name.
TEST_F(Folders, CandidateLengthLimit) {
    const size_t fixed = AppSupport().size() + strlen("/Ondavari/");
    ASSERT_LT(fixed, 254u - 10);

    CopyBounded(g_AppNameLong, sizeof g_AppNameLong, std::string(254 - fixed, 'g').c_str());
    GetUserPath();
    EXPECT_EQ(strlen(g_UserPath), 255u);
    EXPECT_EQ(std::string(g_UserPath), AppSupport() + "/Ondavari/" + g_AppNameLong + "/");
    EXPECT_TRUE(IsDir(AppSupport() + "/Ondavari/" + g_AppNameLong));

    nftw(home_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    MakeDir(home_);
    g_UserPath[0] = 0;
    CopyBounded(g_AppNameLong, sizeof g_AppNameLong, std::string(255 - fixed, 'g').c_str());
    GetUserPath();
    EXPECT_EQ(std::string(g_UserPath), Documents() + "/Ondavari/" + g_AppNameLong + "/");
    EXPECT_FALSE(Exists(home_ + "/Library"));
}

TEST_F(Folders, CandidatesTooLongEndTheProcess) {
    std::string home = root_ + "/" + std::string(250, 'h');
    setenv("HOME", home.c_str(), 1);
    g_bNoNativeGui = 1;
    EXPECT_EXIT(
        {
            GetUserPath();
            _exit(9);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(Exists(home));
}

// A later run keeps the folder found first without testing it again.
TEST_F(Folders, FoundFolderIsKeptUntested) {
    GetUserPath();
    const std::string found = g_UserPath;
    ASSERT_EQ(found, AppSupport() + "/Ondavari/Game/");

    nftw(home_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    MakeFile(home_);
    CopyBounded(g_AppNameLong, sizeof g_AppNameLong, "Other");
    GetUserPath();
    EXPECT_EQ(std::string(g_UserPath), found);

    CopyBounded(g_UserPath, sizeof g_UserPath, "/nowhere/at/all/");
    GetUserPath();
    EXPECT_EQ(std::string(g_UserPath), "/nowhere/at/all/");
    EXPECT_FALSE(Exists("/nowhere"));
}

}  // namespace
