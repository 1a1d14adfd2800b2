// The crash reports' own files: names by UTC time, a suffix for a second crash
// of one second, the newest ten kept, and no file where the folder is not a real one.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "launcher/crash_report.h"
#include "os/crash/crash_report_files.h"

namespace {

// 2026-12-18 22:04:26 UTC
const time_t kWhen = 1797631466;

std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Folder {
    Folder() : root(e2e::MakeTempDir()), user(root + "/user/") { mkdir(user.c_str(), 0755); }
    ~Folder() { e2e::RemoveTree(root); }
    std::string root, user;
    std::string reports() const { return user + kCrashReportsFolder; }
};

std::string Create(const Folder& f, const char* name, time_t when) {
    char path[PATH_MAX] = "";
    int fd = os::CreateCrashReportFile(f.user.c_str(), kCrashReportFiles, name, when, path, sizeof path);
    if (fd < 0) return "";
    close(fd);
    return path;
}

}  // namespace

TEST(CrashReportFile, NamedByUtcTimeWithASuffixForEachCrashOfOneSecond) {
    Folder f;
    struct {
        time_t when;
        const char* file;
    } cases[] = {
        {kWhen, "Game 2026-12-18-220426.txt"},
        {kWhen, "Game 2026-12-18-220426-2.txt"},
        {kWhen, "Game 2026-12-18-220426-3.txt"},
        {0, "Game 1970-01-01-000000.txt"},
        {951782400, "Game 2000-02-29-000000.txt"},
        {kWhen + 1, "Game 2026-12-18-220427.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(Create(f, "Game", c.when), f.reports() + "/" + c.file) << c.file;
    struct stat info;
    ASSERT_EQ(lstat((f.reports() + "/Game 2026-12-18-220426.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A file or a link at the folder's place: no report file, and nothing written
// where the link points.
TEST(CrashReportFile, NoneWhereTheFolderIsNotARealOne) {
    struct {
        const char* name;
        void (*make)(const Folder& f);
    } cases[] = {
        {"a file", [](const Folder& f) { e2e::WriteFile(f.reports(), "mine\n"); }},
        {"a link to a folder",
         [](const Folder& f) {
             mkdir((f.root + "/elsewhere").c_str(), 0755);
             symlink((f.root + "/elsewhere").c_str(), f.reports().c_str());
         }},
        {"a dangling link", [](const Folder& f) { symlink((f.root + "/elsewhere").c_str(), f.reports().c_str()); }},
    };
    for (const auto& c : cases) {
        Folder f;
        c.make(f);
        EXPECT_EQ(Create(f, "Game", kWhen), "") << c.name;
        EXPECT_TRUE(Files(f.root + "/elsewhere").empty()) << c.name;
        if (std::string(c.name) == "a file") {
            EXPECT_EQ(e2e::ReadFile(f.reports()), "mine\n");
        }
        os::KeepNewestCrashReports(f.user.c_str(), kCrashReportFiles, "Game", 0);
        EXPECT_TRUE(e2e::Exists(f.reports())) << c.name;
    }
}

// Where the folder cannot be made at all, no descriptor is handed out.
TEST(CrashReportFile, NoneWhereTheFolderCannotBeMade) {
    Folder f;
    std::string plain = f.root + "/plain";
    e2e::WriteFile(plain, "mine\n");
    char path[PATH_MAX] = "";
    EXPECT_LT(os::CreateCrashReportFile((plain + "/").c_str(), kCrashReportFiles, "Game", kWhen, path, sizeof path),
              0);
    EXPECT_EQ(e2e::ReadFile(plain), "mine\n");
}

// A name that is no file name of its own makes no report, nor a file elsewhere.
TEST(CrashReportFile, NoneForANameThatIsNoFileName) {
    Folder f;
    e2e::RunCommand({"mkdir", "-p", f.reports() + "/sub"});
    for (const char* name : {"", "sub/Game", "../Game"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Create(f, name, kWhen), "");
    }
    EXPECT_EQ(Files(f.reports() + "/sub"), std::vector<std::string>{});
    EXPECT_EQ(Files(f.reports()), std::vector<std::string>{"sub"});
    EXPECT_EQ(Files(f.user), std::vector<std::string>{kCrashReportsFolder});
}

// The newest ten by modification time, whatever their names say; files that are
// not this game's reports stay.
TEST(CrashReportFile, TheNewestTenAreKept) {
    Folder f;
    std::vector<std::string> made;
    for (int k = 0; k < 14; k++) made.push_back(Create(f, "Game", kWhen + k));
    // The oldest names made the newest files.
    for (int k = 0; k < 14; k++) {
        struct timespec times[2] = {{kWhen + 100 - k, 0}, {kWhen + 100 - k, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, made[k].c_str(), times, 0), 0);
    }
    std::vector<std::string> others = {"Game 2.txt", "Game notes.txt", "Other 2026-12-18-220426.txt",
                                       "Game 2026-12-18-220426-02.txt"};
    for (const std::string& other : others) e2e::WriteFile(f.reports() + "/" + other, "x");
    os::KeepNewestCrashReports(f.user.c_str(), kCrashReportFiles, "Game", kCrashReportsKept);
    std::vector<std::string> expected = others;
    for (int k = 0; k < 10; k++) expected.push_back(made[k].substr(made[k].rfind('/') + 1));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(f.reports()), expected);
}
