// libplist is loaded at its first use: the bundle's own copy in its libraries folder
// when it holds one that loads, else the system's by its soname; without any, the
// launch ends at once with the loader's status, naming the library.
#include <gtest/gtest.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::RunResult;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A bundle that names itself in its Info.plist, as every game's does: its first
// read is the launch's first use of libplist.
void Describe(Bundle& b) {
    e2e::WriteFile(b.app + "/Contents/Info.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                   "\t<key>CFBundleName</key>\n\t<string>Game</string>\n</dict>\n</plist>\n");
}

// The canonical form of a path, as the launcher sees its own folder.
std::string Real(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : path;
}

// The libplist files the loader started ("calling init: <path>") in the files
// LD_DEBUG_OUTPUT=<prefix> wrote, one for each process.
std::vector<std::string> LoadedPlists(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> loaded;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return loaded;
    while (dirent* entry = readdir(dir)) {
        if (std::string(entry->d_name).rfind(prefix + ".", 0) != 0) continue;
        for (const std::string& line : e2e::Lines(e2e::ReadFile(folder + "/" + entry->d_name))) {
            size_t at = line.find("calling init: ");
            if (at != std::string::npos && Has(line, "/libplist")) loaded.push_back(line.substr(at + 14));
        }
    }
    closedir(dir);
    return loaded;
}

TEST(PlistLoading, TheBundlesOwnCopyWhenItLoadsElseTheSystems) {
    struct Case {
        const char* name;
        const char* copy;  // what the libraries folder holds under the soname; null: no folder
        bool own;          // the bundle's copy is the one loaded
        size_t started;    // libraries started under the soname's name
    } cases[] = {
        {"no libraries folder", nullptr, false, 1},
        {"its own copy", "library", true, 1},
        {"a file that is no library", "garbage", false, 1},
        // It loads, but lacks libplist's functions: put back, and the system's taken.
        {"another library", "other", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle b;
        Describe(b);
        std::string own = b.app + "/Contents/Frameworks/" ONDAVARI_PLIST_SONAME;
        if (c.copy) {
            mkdir((b.app + "/Contents/Frameworks").c_str(), 0755);
            if (std::string(c.copy) == "library")
                e2e::WriteFile(own, e2e::ReadFile(ONDAVARI_PLIST_LIBRARY));
            else if (std::string(c.copy) == "other")
                e2e::WriteFile(own, e2e::ReadFile(TEST_ENGINE_LIB));
            else
                e2e::WriteFile(own, "not a library\n");
        }
        b.env["LD_DEBUG"] = "libs";
        b.env["LD_DEBUG_OUTPUT"] = b.root + "/loader";
        RunResult r = b.Run();
        EXPECT_TRUE(r.exited && r.status == 0) << r.output;
        std::vector<std::string> loaded = LoadedPlists(b.root, "loader");
        ASSERT_EQ(loaded.size(), c.started) << r.output;
        EXPECT_EQ(loaded.back() == Real(own), c.own) << loaded.back();
        EXPECT_TRUE(Has(loaded.back(), "/" ONDAVARI_PLIST_SONAME)) << loaded.back();
    }
}

TEST(PlistLoading, WithoutLibplistTheLaunchEndsAtOnceWithTheLoadersStatus) {
    Bundle b;
    Describe(b);
    b.env["LD_PRELOAD"] = NO_PLIST_LIB;
    RunResult r = b.Run();
    EXPECT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 127) << r.output;
    EXPECT_EQ(r.output, b.exe + ": cannot load " ONDAVARI_PLIST_SONAME ": " ONDAVARI_PLIST_SONAME
                                ".absent: cannot open shared object file: No such file or directory\n");
    // Nothing of the game's was begun: no user folder, no log.
    EXPECT_FALSE(e2e::Exists(b.home + "/.local")) << r.output;
}

}  // namespace
