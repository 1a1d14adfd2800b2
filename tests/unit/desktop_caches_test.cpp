// Rebuilding the desktop's caches after an uninstall, with stand-in tools on PATH
// that record how they were started.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "e2e/harness.h"
#include "services/own_bundle.h"

namespace {

// Paired by index with kCaches: kTools[1] rebuilds kCaches[1]. WhereNoCacheIsNoneIsMade relies on
// this, so both lists must keep the same order.
const char* const kTools[] = {"update-desktop-database", "update-mime-database", "gtk-update-icon-cache"};
const char* const kCaches[] = {"share/applications/mimeinfo.cache", "share/mime/mime.cache",
                               "share/icons/hicolor/icon-theme.cache"};

// A temporary root with the tools in <root>/bin and a prefix <root>/p.
struct Fixture {
    Fixture() : root(e2e::MakeTempDir()), prefix(root + "/p"), record(root + "/record.txt") {
        mkdir((root + "/bin").c_str(), 0755);
        for (const char* tool : kTools) AddTool(root + "/bin", tool);
        const char* path = getenv("PATH");
        savedPath = path ? path : "";
        setenv("PATH", (root + "/bin").c_str(), 1);
    }
    ~Fixture() {
        setenv("PATH", savedPath.c_str(), 1);
        e2e::RemoveTree(root);
    }
    // Records its name, its arguments, where its output went and, for the MIME
    // tool, whether the packages folder was there; it talks on both streams.
    void AddTool(const std::string& folder, const std::string& name, const std::string& tag = "") const {
        std::string script = folder + "/" + name;
        // The script sets a PATH of its own because the fixture's holds no readlink. The empty
        // loop leaves the last argument in dir, which is the folder each tool is given. Inside
        // $(...) the $$ is still the script's shell, so the links show where the tool's own output
        // goes and not the pipe of the substitution.
        e2e::WriteFile(script, "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                               "for dir; do :; done\n"
                               "packages=; [ -d \"$dir/packages\" ] && packages=' packages'\n"
                               "echo \"" + tag + name + " $*$packages $(readlink /proc/$$/fd/1)" +
                                   " $(readlink /proc/$$/fd/2)\" >> \"" + record + "\"\n"
                               "echo out; echo err >&2\n");
        chmod(script.c_str(), 0755);
    }
    void MakeCaches() const {
        for (const char* cache : kCaches) {
            std::string path = prefix + "/" + cache;
            // Makes each parent in turn. The search starts after the root's own slash, so for
            // <root>/p/share/mime/mime.cache it makes p, p/share and p/share/mime. Later caches
            // meet folders that already exist; mkdir then fails and the result is ignored.
            for (size_t at = path.find('/', root.size() + 1); at != std::string::npos; at = path.find('/', at + 1))
                mkdir(path.substr(0, at).c_str(), 0755);
            e2e::WriteFile(path, "old");
        }
    }
    // This path is all that RefreshDesktopCaches is given, so it has to work out the prefix, and
    // from it the share folder, by taking the known parts off the end.
    std::string Resources(const std::string& name = "Game.app") const {
        return prefix + "/" WYVEL_GAMES_DIR "/" + name + "/Contents/Resources";
    }
    // One line for each tool started, in the order they ran. The record is made by the first tool,
    // so no calls means no file.
    std::vector<std::string> Calls() const { return e2e::Lines(e2e::ReadFile(record)); }

    // The order matters: members are initialised as declared, and prefix and record are built from
    // root.
    std::string root, prefix, record, savedPath;
};

}  // namespace

TEST(DesktopCaches, AnInstalledBundleHasEachOfItsCachesRebuiltQuietly) {
    Fixture f;
    f.MakeCaches();
    RefreshInstalledCaches(f.Resources().c_str());
    std::string share = f.prefix + "/share";
    // The MIME tool gets the packages folder it insists on; it is gone again afterwards.
    EXPECT_EQ(f.Calls(), (std::vector<std::string>{
                             "update-desktop-database -q " + share + "/applications /dev/null /dev/null",
                             "update-mime-database " + share + "/mime packages /dev/null /dev/null",
                             "gtk-update-icon-cache -q -t -f " + share + "/icons/hicolor /dev/null /dev/null"}));
    EXPECT_FALSE(e2e::Exists(share + "/mime/packages"));
}

TEST(DesktopCaches, AnExistingPackagesFolderStays) {
    Fixture f;
    f.MakeCaches();
    mkdir((f.prefix + "/share/mime/packages").c_str(), 0755);
    RefreshInstalledCaches(f.Resources().c_str());
    EXPECT_TRUE(e2e::Exists(f.prefix + "/share/mime/packages"));
}

TEST(DesktopCaches, OnlyABundleInstalledAsTheInstallLaysItOutIsLookedAt) {
    Fixture f;
    f.MakeCaches();
    const std::string lib = f.prefix + "/" WYVEL_GAMES_DIR "/";
    const std::string notInstalled[] = {
        f.prefix + "/lib/other/Game.app/Contents/Resources",  // another folder than lib/ondavari
        f.prefix + "/ondavari/Game.app/Contents/Resources",   // no lib
        lib + ".app/Contents/Resources",                      // a bundle without a name
        lib + "Game/Contents/Resources",                      // no bundle
        lib + "Game.app/Contents/MacOS",                      // not the resources folder
        lib + "Game.app/Resources",                           // no Contents
        lib + "Game.app/Contents/Resources/levels",           // below it
        "p/lib/ondavari/Game.app/Contents/Resources",         // relative
        "",
    };
    for (const std::string& resources : notInstalled) {
        RefreshInstalledCaches(resources.c_str());
        EXPECT_TRUE(f.Calls().empty()) << resources;
    }
    RefreshInstalledCaches(nullptr);
    EXPECT_TRUE(f.Calls().empty());
    RefreshInstalledCaches((f.Resources() + "/").c_str());
    EXPECT_EQ(f.Calls().size(), 3u) << "a closing slash is the same folder";
}

TEST(DesktopCaches, WhereNoCacheIsNoneIsMade) {
    for (int missing = 0; missing < 3; missing++) {
        SCOPED_TRACE(kCaches[missing]);
        Fixture f;
        f.MakeCaches();
        unlink((f.prefix + "/" + kCaches[missing]).c_str());
        RefreshInstalledCaches(f.Resources().c_str());
        std::vector<std::string> calls = f.Calls();
        ASSERT_EQ(calls.size(), 2u);
        for (const std::string& call : calls) EXPECT_NE(call.rfind(kTools[missing], 0), 0u) << call;
    }
}

TEST(DesktopCaches, AMissingToolIsSkippedAndARelativePathEntryNeverSearched) {
    Fixture f;
    f.MakeCaches();
    unlink((f.root + "/bin/update-mime-database").c_str());
    // A folder named relative to where the process stands, which holds the missing tool.
    mkdir((f.root + "/here").c_str(), 0755);
    f.AddTool(f.root + "/here", "update-mime-database", "relative ");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(f.root.c_str()), 0);
    setenv("PATH", ("here::" + f.root + "/bin").c_str(), 1);
    RefreshInstalledCaches(f.Resources().c_str());
    ASSERT_EQ(chdir(cwd), 0);
    std::vector<std::string> calls = f.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("update-desktop-database ", 0), 0u);
    EXPECT_EQ(calls[1].rfind("gtk-update-icon-cache ", 0), 0u);
}

// Earlier on PATH, a file of the tool's name that cannot be run, or a folder of that name,
// is passed over for the tool further on.
TEST(DesktopCaches, ANameEarlierOnPathThatCannotRunIsPassedOver) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> plant;
    } cases[] = {
        {"a file without the execute bit", [](const std::string& path) {
             e2e::WriteFile(path, "#!/bin/sh\nexit 0\n");
             chmod(path.c_str(), 0644);
         }},
        {"a folder", [](const std::string& path) { mkdir(path.c_str(), 0755); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.MakeCaches();
        std::string early = f.root + "/early";
        mkdir(early.c_str(), 0755);
        for (const char* tool : kTools) c.plant(early + "/" + tool);
        setenv("PATH", (early + ":" + f.root + "/bin").c_str(), 1);
        RefreshInstalledCaches(f.Resources().c_str());
        std::vector<std::string> calls = f.Calls();
        ASSERT_EQ(calls.size(), 3u);
        for (size_t k = 0; k < calls.size(); k++) EXPECT_EQ(calls[k].rfind(kTools[k], 0), 0u) << calls[k];
    }
}

// A cache folder the install made goes once nothing but its tool's output is
// left in it: that output goes here, the folder is the uninstaller's to remove.
// Anything else in it, or a folder that was there before, keeps it all.
TEST(DesktopCaches, AFolderTheInstallMadeLosesWhatOnlyItsToolWrote) {
    struct Case {
        const char* what;
        const char* extra;  // also in the folder; a closing "/" makes a folder
        bool made;          // the install made the folder
        bool emptied;
    } cases[] = {
        {"only the tool's output", nullptr, true, true},
        {"a folder that was there before", nullptr, false, false},
        {"another program's file too", "other.desktop", true, false},
        {"an empty folder the tool left", "application/", true, true},
        {"a folder that holds a file", "application/x.xml", true, false},
    };
    const char* const kFolders[] = {"share/applications", "share/mime", "share/icons/hicolor"};
    for (const Case& c : cases) {
        for (const char* kind : kFolders) {
            SCOPED_TRACE(std::string(c.what) + ", " + kind);
            Fixture f;
            f.MakeCaches();
            std::string folder = f.prefix + "/" + kind;
            if (std::string(kind) == "share/mime")
                for (const char* name : {"globs2", "types", "version"}) e2e::WriteFile(folder + "/" + name, "x");
            std::string extra = c.extra ? folder + "/" + c.extra : "";
            if (c.extra) {
                mkdir((folder + "/application").c_str(), 0755);
                if (extra.back() != '/') e2e::WriteFile(extra, "x");
            }
            // Named as the list may name it: the same folder by another text.
            std::string listed = f.prefix + "/share/./" + std::string(kind).substr(strlen("share/"));
            std::vector<std::string> made = {f.prefix + "/share/elsewhere"};
            if (c.made) made.push_back(listed);
            std::vector<std::string> emptied = RefreshInstalledCaches(f.Resources().c_str(), made);
            EXPECT_EQ(emptied, c.emptied ? std::vector<std::string>{listed} : std::vector<std::string>{});
            EXPECT_EQ(e2e::Exists(f.prefix + "/" + kind + "/" +
                                  (std::string(kind) == "share/applications" ? "mimeinfo.cache"
                                   : std::string(kind) == "share/mime"       ? "mime.cache"
                                                                             : "icon-theme.cache")),
                      !c.emptied);
            if (c.extra) {
                EXPECT_EQ(e2e::Exists(extra), !c.emptied);
            }
            EXPECT_TRUE(e2e::Exists(folder));
            EXPECT_EQ(f.Calls().size(), 3u) << "each cache there was rebuilt first";
        }
    }
}
