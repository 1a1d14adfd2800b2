// The user-data folder, seen from outside: where the real launcher keeps its log.
#include <ftw.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <set>

#include "e2e/harness.h"
#include "os/linux/host_id.h"

using e2e::Bundle;
using e2e::RunResult;

namespace {

std::vector<std::string> UserPaths(const Bundle& b) {
    std::vector<std::string> out;
    for (const std::string& line : b.RecordLines())
        if (line.rfind("  userpath=", 0) == 0) out.push_back(line.substr(11));
    return out;
}

// Every file below a folder, as paths relative to it; links as "<path> -> <target>".
std::set<std::string> FilesBelow(const std::string& folder) {
    static std::set<std::string>* files;
    static size_t prefix;
    std::set<std::string> found;
    files = &found;
    prefix = folder.size() + 1;
    nftw(folder.c_str(), [](const char* path, const struct stat* st, int type, struct FTW*) {
        if (type == FTW_F) files->insert(std::string(path).substr(prefix));
        if (type == FTW_SL) files->insert(std::string(path).substr(prefix) + " (link)");
        (void)st;
        return 0;
    }, 16, FTW_PHYS);
    return found;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

std::string HighScorePlist(const std::string& score) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>HighScore</key>\n\t<string>" + score + "</string>\n</dict>\n</plist>\n";
}

}  // namespace

TEST(UserFolder, ApplicationSupportFirstWithOneClosingSlash) {
    Bundle b;
    b.env["TEST_ENGINE_LONG"] = "Test Game";
    b.env["TEST_ENGINE_CLOSE"] = "1,0";  // the restart run keeps the folder
    RunResult r = b.Run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    std::string folder = b.home + "/.local/share/Ondavari/Test Game/";
    EXPECT_EQ(UserPaths(b), (std::vector<std::string>{folder, folder}));
    EXPECT_NE(b.Log(folder).find("[main] Exiting"), std::string::npos);
    EXPECT_FALSE(e2e::Exists(folder + "__ONDAVARI_WRITE_TEST__.txt"));
    EXPECT_FALSE(e2e::Exists(b.resources + "/Game.txt"));
}

TEST(UserFolder, DocumentsWhenOndavariIsAFile) {
    Bundle b;
    b.env["TEST_ENGINE_LONG"] = "Test Game";
    e2e::RunCommand({"mkdir", "-p", b.home + "/.local/share"});
    e2e::WriteFile(b.home + "/.local/share/Ondavari", "not a folder");
    ASSERT_TRUE(b.Run().exited);
    std::string folder = b.home + "/Documents/Ondavari/Test Game/";
    EXPECT_EQ(UserPaths(b), std::vector<std::string>{folder});
    EXPECT_NE(b.Log(folder).find("[main] Running"), std::string::npos);
}

TEST(UserFolder, EmptyLongNameMakesOndavariItselfTheFolder) {
    Bundle b;
    b.env["TEST_ENGINE_LONG"] = "";
    ASSERT_TRUE(b.Run().exited);
    std::string folder = b.home + "/.local/share/Ondavari//";
    EXPECT_EQ(UserPaths(b), std::vector<std::string>{folder});
    EXPECT_NE(b.Log(b.home + "/.local/share/Ondavari").find("[main] Exiting"),
              std::string::npos);
}

TEST(UserFolder, NoWritableFolderStopsTheProcessWithStatusOne) {
    Bundle b;
    b.env["TEST_ENGINE_LONG"] = "Test Game";
    e2e::WriteFile(b.root + "/plain-file", "");
    b.env["HOME"] = b.root + "/plain-file/home";  // below a regular file: nothing can be made
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({}, {""});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Error\r\n\r\nFAILED to find a writeable folder for game data!"),
              std::string::npos)
        << r.output;
    std::vector<std::string> record = b.RecordLines();
    ASSERT_EQ(record.size(), 1u);  // the engine was asked for its names, nothing more
    EXPECT_EQ(record[0].rfind("wyvGetAppName", 0), 0u);
    EXPECT_FALSE(e2e::Exists(b.resources + "/Game.txt"));
    EXPECT_FALSE(e2e::Exists(b.root + "/Game.txt"));
}

TEST(UserFolder, QuietFatalStopShowsNothing) {
    Bundle b;
    e2e::WriteFile(b.root + "/plain-file", "");
    b.env["HOME"] = b.root + "/plain-file/home";
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({"-MakeGob"}, {});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.find("FAILED"), std::string::npos) << r.output;
}

// A home that an earlier build used: its log and saved file below ~/Library,
// its high score in ~/Library/Preferences. One launch moves them into the
// desktop's folders, reads the high score and leaves nothing twice.
TEST(UserFolder, AnEarlierBuildsFilesAreMovedAtTheFirstLaunch) {
    Bundle b("Game", DEMO_ENGINE_LIB);
    b.env["DEMO_AUTOPLAY_SECONDS"] = "0.3";
    const std::string oldFolder = b.home + "/Library/Application Support/Ondavari/Ondavari Demo";
    const std::string prefsName = "com.ondavari.Ondavari Demo." + std::string(os::HostId()) + ".plist";
    const std::string oldPrefs = b.home + "/Library/Preferences/ByHost/" + prefsName;
    e2e::RunCommand({"mkdir", "-p", oldFolder, b.home + "/Library/Preferences/ByHost"});
    e2e::WriteFile(oldFolder + "/Game.txt", "the earlier build's log\n");
    e2e::WriteFile(oldFolder + "/saved.dat", "the player's save");
    e2e::WriteFile(oldPrefs, HighScorePlist("4242"));
    e2e::WriteFile(oldPrefs + ".lock", "");

    RunResult r = b.Run();
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string folder = b.UserFolder("Ondavari Demo");
    const std::string prefs = b.home + "/.config/ondavari/ByHost/" + prefsName;
    std::string log = b.Log(folder);
    EXPECT_NE(log.find("[demo] High score 4242\n"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "[main] Moved the user-data folder \"" + oldFolder + "\" to \"" + folder + "\"\n"), 1u)
        << log;
    EXPECT_EQ(Count(log, "[main] Moved the preference file \"" + oldPrefs + "\" to \"" + prefs + "\"\n"), 1u)
        << log;
    EXPECT_EQ(log.find("the earlier build's log"), std::string::npos) << "a launch starts its own log";

    // The old places are gone, and each file is there once, in its new place.
    EXPECT_FALSE(e2e::Exists(b.home + "/Library"));
    EXPECT_EQ(FilesBelow(b.home),
              (std::set<std::string>{".local/share/Ondavari/Ondavari Demo/Game.txt",
                                     ".local/share/Ondavari/Ondavari Demo/saved.dat",
                                     ".config/ondavari/ByHost/" + prefsName}));
    EXPECT_EQ(e2e::ReadFile(folder + "/saved.dat"), "the player's save");
    EXPECT_NE(e2e::ReadFile(prefs).find("<string>4242</string>"), std::string::npos);

    // The next launch has nothing to move and says nothing of it.
    ASSERT_TRUE(b.Run().exited);
    log = b.Log(folder);
    EXPECT_NE(log.find("[demo] High score 4242\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Moved"), std::string::npos) << log;
}

// What is no plain folder or file at the old place is neither followed nor
// moved, and the launch starts afresh; a restart run says nothing again.
TEST(UserFolder, OldPlacesThatAreLinksOrFilesAreLeftAlone) {
    struct Case {
        const char* name;
        bool link;  // a link to a folder elsewhere, else a regular file
    } cases[] = {{"a link", true}, {"a file", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle b;
        b.env["TEST_ENGINE_LONG"] = "Test Game";
        b.env["TEST_ENGINE_CLOSE"] = "1,0";
        const std::string old = b.home + "/Library/Application Support/Ondavari/Test Game";
        const std::string prefs = b.home + "/Library/Preferences/ByHost/com.ondavari.Test Game." +
                                  std::string(os::HostId()) + ".plist";
        e2e::RunCommand({"mkdir", "-p", b.home + "/Library/Application Support/Ondavari",
                         b.home + "/Library/Preferences/ByHost", b.root + "/elsewhere"});
        e2e::WriteFile(b.root + "/elsewhere/saved.dat", "kept");
        e2e::WriteFile(b.root + "/elsewhere.plist", HighScorePlist("1"));
        if (c.link) {
            ASSERT_EQ(symlink((b.root + "/elsewhere").c_str(), old.c_str()), 0);
            ASSERT_EQ(symlink((b.root + "/elsewhere.plist").c_str(), prefs.c_str()), 0);
        } else {
            e2e::WriteFile(old, "a file");
        }
        const std::set<std::string> before = FilesBelow(b.home + "/Library");

        RunResult r = b.Run();
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
        const std::string folder = b.UserFolder("Test Game");
        std::string log = b.Log(folder);
        EXPECT_EQ(Count(log, "[main] Left \"" + old + "\" where it is: not a plain folder\n"), 1u) << log;
        if (c.link) {
            EXPECT_EQ(Count(log, "[main] Left \"" + prefs + "\" where it is: not a plain file\n"), 1u) << log;
        }
        EXPECT_EQ(log.find("Moved"), std::string::npos) << log;
        EXPECT_NE(log.find("[main] restart requested"), std::string::npos) << log;
        EXPECT_EQ(FilesBelow(b.home + "/Library"), before);
        EXPECT_EQ(FilesBelow(b.root + "/elsewhere"), std::set<std::string>{"saved.dat"});
        EXPECT_FALSE(e2e::Exists(folder + "/saved.dat"));
    }
}

// The helper that `make run` asks names the very log the launch wrote, also
// where the folder fell back to documents or follows the data setting.
TEST(UserFolder, TheLogPathHelperNamesTheLogOfTheLaunch) {
    struct Case {
        const char* name;
        void (*prepare)(Bundle& b);
        const char* below;  // the log's folder below the temporary root
    } cases[] = {
        {"the data folder", [](Bundle&) {}, "/home/.local/share/Ondavari/Test Game"},
        {"the documents fallback",
         [](Bundle& b) {
             e2e::RunCommand({"mkdir", "-p", b.home + "/.local/share"});
             e2e::WriteFile(b.home + "/.local/share/Ondavari", "not a folder");
         },
         "/home/Documents/Ondavari/Test Game"},
        {"the data setting", [](Bundle& b) { b.env["XDG_DATA_HOME"] = b.root + "/data"; },
         "/data/Ondavari/Test Game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle b;
        b.env["TEST_ENGINE_LONG"] = "Test Game";
        c.prepare(b);
        ASSERT_TRUE(b.Run().exited);
        const std::string log = b.root + c.below + "/Game.txt";
        ASSERT_NE(e2e::ReadFile(log).find("[main] Exiting"), std::string::npos) << log;

        // The settings the launch had, and none of the test's own.
        std::map<std::string, std::string> env = b.env;
        env.insert({"XDG_DATA_HOME", ""});
        env.insert({"XDG_CONFIG_HOME", ""});
        std::string out;
        EXPECT_EQ(e2e::RunCommand({LOG_PATH_EXE, "Game", "Test Game"}, &out, env), 0) << out;
        EXPECT_EQ(out, log + "\n");
    }
}

// Under umask 000 the folders a launch makes for the player are still the
// player's alone, and so is the log.
TEST(UserFolder, MadeForThePlayerAloneUnderAnyUmask) {
    Bundle b;
    b.env["TEST_ENGINE_LONG"] = "Test Game";
    mode_t before = umask(0);
    RunResult r = b.Run();
    umask(before);
    ASSERT_TRUE(r.exited);
    auto mode = [](const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const std::string folder = b.UserFolder("Test Game");
    for (const std::string& made : {b.home + "/.local", b.home + "/.local/share", b.home + "/.local/share/Ondavari",
                                    folder}) {
        EXPECT_EQ(mode(made), 0700u) << made;
    }
    std::set<std::string> files = FilesBelow(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(mode(folder + "/" + *files.begin()), 0600u) << *files.begin();
}
