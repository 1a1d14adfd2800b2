// The uninstall list and removal by pattern, in-process, in a temporary
// working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "launcher/launcher_steps.h"
#include "wyvel.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder made the working directory for the test's lifetime.
class InFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Named for the test program, so one that aborts leaves nothing for long.
        dir_ = e2e::MakeTempDir();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir("/"), 0);
        fs::remove_all(dir_);
    }

    // Names ending in "/" are folders, the others files.
    static void Make(const std::vector<std::string>& names) {
        // Names must not be empty, since back() needs a last character.
        for (const std::string& name : names) {
            if (name.back() == '/') {
                fs::create_directories(name);
            } else {
                // A bare name such as "a.txt" has an empty parent path, which is nothing to
                // create.
                if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
                std::ofstream(name) << "x";
            }
        }
    }
    static void Clear() {
        // Empties the folder but keeps the folder itself, which is still the working directory.
        for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    }
    // Replaces any earlier list and writes the string byte for byte, NULs and carriage returns
    // included. The temporary stream closes at the end of the statement, so the text is on disk
    // before the list is read.
    static void WriteList(const std::string& text) { std::ofstream("uninstall.log", std::ios::binary) << text; }

    // Everything below the working directory, folders with a closing "/".
    static std::set<std::string> Tree() {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(".")) {
            std::string name = entry.path().lexically_relative(".").string();
            // is_directory follows links, so without the second test a link to a folder would be
            // listed like a real one. Links appear without the closing "/", as "Logs/to-dir" does
            // further down.
            names.insert(entry.is_directory() && !entry.is_symlink() ? name + "/" : name);
        }
        return names;
    }

    std::string dir_;
};

}  // namespace

// A key runs to its ":", and what follows depends on the key. In
// "Note:hello\nFile:a.txt\nFile:b.txt\n" the unknown Note takes no value, so the next keys are
// "hello\nFile" and "a.txt\nFile", and neither file is removed. Entries act in order: Sub still
// holds x when its Folder entry is read and stays, while Two goes because y was removed first.
TEST_F(InFolder, ListEntriesTakeEffectAsTheyAreRead) {
    // Fills a key to its limit. After 32 k's the next key starts at "File", so a.txt is removed;
    // with 28 k's "File" is still part of the same 32-character key, and a.txt stays.
    const std::string key32(32, 'k');
    struct Case {
        const char* what;
        std::string list;
        std::vector<std::string> before;
        // 1 if a self entry was carried out, 0 if the list ended without one.
        int result;
        std::set<std::string> after;  // without uninstall.log, which result 1 removes
    } cases[] = {
        {"file, empty folder, self", "File:a.txt\nFolder:Sub\nSelf:", {"a.txt", "Sub/", "b.txt"}, 1, {"b.txt"}},
        {"keys in any case", "file:a.txt\nFILE:b.txt\nfOlDeR:Sub\nSELF:", {"a.txt", "b.txt", "Sub/"}, 1, {}},
        {"empty lines and leading blanks skipped", "File:a.txt\n\n\n  \tFile:b.txt\n\nFolder:Sub\n",
         {"a.txt", "b.txt", "Sub/"}, 0, {}},
        {"order: a folder goes only once empty", "Folder:Sub\nFile:Sub/x\nFile:Two/y\nFolder:Two\n",
         {"Sub/x", "Two/y"}, 0, {"Sub/"}},
        {"a folder that holds something stays", "Folder:Sub\n", {"Sub/keep"}, 0, {"Sub/", "Sub/keep"}},
        {"a missing file does not stop the list", "File:gone.txt\nFolder:Gone\nFile:a.txt\n", {"a.txt"}, 0, {}},
        {"no self entry: the list stays", "File:a.txt\n", {"a.txt"}, 0, {}},
        {"an empty list", "", {"a.txt"}, 0, {"a.txt"}},
        {"self alone", "Self:", {"a.txt"}, 1, {"a.txt"}},
        {"the line after self starts with its line feed", "Self:\nFile:a.txt\n", {"a.txt"}, 1, {"a.txt"}},
        {"so does the line after an unknown key", "Note:\nFile:a.txt\n", {"a.txt"}, 0, {"a.txt"}},
        {"text after an unknown key is the next key", "Note:hello\nFile:a.txt\nFile:b.txt\n",
         {"a.txt", "b.txt"}, 0, {"a.txt", "b.txt"}},
        {"up to the next colon", "Note:hello:File:a.txt\n", {"a.txt"}, 0, {}},
        {"a leading empty line loses the first entry", "\nFile:a.txt\n", {"a.txt"}, 0, {"a.txt"}},
        {"a carriage return stays in the path", "File:a.txt\r\nFile:b.txt\n", {"a.txt", "b.txt"}, 0, {"a.txt"}},
        {"an empty path removes nothing and its line feed starts the next key", "File:\nFile:a.txt\n",
         {"a.txt"}, 0, {"a.txt"}},
        {"an empty folder path", "Folder:\nSelf:", {"Sub/"}, 0, {"Sub/"}},
        {"a key of more than 32 characters goes on as the next key", key32 + "File:a.txt\n", {"a.txt"}, 0, {}},
        {"a key of 32 characters", key32.substr(0, 28) + "File:a.txt\n", {"a.txt"}, 0, {"a.txt"}},
        {"pattern: files only, no dot files", "Pattern:Logs:*.txt\n",
         {"Logs/x.txt", "Logs/y.txt", "Logs/keep.dat", "Logs/sub.txt/inner.txt", "Logs/.hidden.txt", "top.txt"},
         0, {"Logs/", "Logs/keep.dat", "Logs/sub.txt/", "Logs/sub.txt/inner.txt", "Logs/.hidden.txt", "top.txt"}},
        {"pattern: a folder ending in / still matches", "Pattern:Logs/:*.txt\n", {"Logs/x.txt", "Logs/y.dat"}, 0,
         {"Logs/", "Logs/y.dat"}},
        {"pattern: no match, the list goes on", "Pattern:Logs:*.none\nFile:a.txt\n", {"Logs/x.txt", "a.txt"}, 0,
         {"Logs/", "Logs/x.txt"}},
        {"pattern: an empty folder removes nothing but reads its pattern", "Pattern::*.txt\nFile:b.txt\n",
         {"a.txt", ":a.txt", "b.txt"}, 0, {"a.txt", ":a.txt"}},
        {"pattern: an empty pattern removes nothing", "Pattern:Logs:\nFile:a.txt\n", {"Logs/x", "a.txt"}, 0,
         {"Logs/", "Logs/x", "a.txt"}},
        {"unknown keys do nothing", "Junk:\n", {"a.txt"}, 0, {"a.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows share one folder, and a row with result 0 leaves its list behind, so each starts
        // from nothing.
        Clear();
        Make(c.before);
        WriteList(c.list);
        EXPECT_EQ(SelfDestruct(), c.result);
        std::set<std::string> after = c.after;
        if (c.result == 0) after.insert("uninstall.log");
        EXPECT_EQ(Tree(), after);
    }
}

TEST_F(InFolder, MissingOrUnreadableListRemovesNothing) {
    Make({"a.txt"});
    EXPECT_EQ(SelfDestruct(), 0);
    Make({"uninstall.log/"});  // a folder opens but does not read
    EXPECT_EQ(SelfDestruct(), 0);
    EXPECT_EQ(Tree(), (std::set<std::string>{"a.txt", "uninstall.log/"}));
}

// A FIFO named like the list would hold the open until some writer came.
TEST_F(InFolder, AListThatIsAFifoIsNoListAndNeverWaits) {
    Make({"a.txt"});
    ASSERT_EQ(mkfifo("uninstall.log", 0644), 0);
    // The call runs in a child process whose exit code is the return value. If opening the FIFO
    // blocked, the alarm would end the child by a signal, which is not an exit with code 0, so the
    // test fails instead of hanging.
    EXPECT_EXIT(
        {
            alarm(10);
            exit(SelfDestruct());
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Tree(), (std::set<std::string>{"a.txt", "uninstall.log"}));
}

TEST_F(InFolder, AbsolutePathsWork) {
    Make({"a.txt", "Sub/", "Logs/x.txt"});
    // The folder field of a Pattern entry ends at the first ":", so this works only because dir_
    // contains none.
    WriteList("File:" + dir_ + "/a.txt\nFolder:" + dir_ + "/Sub\nPattern:" + dir_ + "/Logs:*\nSelf:");
    EXPECT_EQ(SelfDestruct(), 1);
    EXPECT_EQ(Tree(), (std::set<std::string>{"Logs/"}));
}

// A path reaching the 512-character limit without its line end is cut there;
// the cut path names another file, which must stay. The rest of the line is
// read as the next key.
TEST_F(InFolder, PathOfMoreThan512CharactersRemovesNothing) {
    // Two folders of 200 characters give 402 with their slashes, leaving 110 for a file name to
    // reach 512. The length is spread over several parts because file systems commonly limit a
    // single name to 255 bytes.
    const std::string folder = std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
    const std::string cut = folder + std::string(110, 'c');       // 512 characters
    const std::string exact = folder + std::string(110, 'd');     // 512 characters
    const std::string shorter = folder + std::string(109, 'e');   // 511 characters
    ASSERT_EQ(cut.size(), 512u);
    Make({cut, exact, shorter, "next.txt"});
    // The first path fills all 512 characters with no line end after it, so it is dropped, and the
    // "File:next.txt" behind it is read as an entry of its own and removes next.txt. The second
    // path also has 512 characters but its line feed follows at once, so it counts as complete and
    // is removed, as is the one of 511.
    WriteList("File:" + cut + "File:next.txt\nFile:" + exact + "\nFile:" + shorter + "\n");
    EXPECT_EQ(SelfDestruct(), 0);
    EXPECT_EQ(Tree(), (std::set<std::string>{std::string(200, 'a') + "/", folder, cut, "uninstall.log"}));
}

TEST_F(InFolder, AFieldHoldingANulByteRemovesNothing) {
    Make({"a", "b.txt"});
    // The count of 20 is needed because building the string from the literal alone would stop at
    // the NUL. Read as a C string the path would be "a", a file that exists and must stay; the
    // entry after it still removes b.txt.
    WriteList(std::string("File:a\0b\nFile:b.txt\n", 20));
    EXPECT_EQ(SelfDestruct(), 0);
    EXPECT_EQ(Tree(), (std::set<std::string>{"a", "uninstall.log"}));
    // Such a folder still ends at its ":", so a pattern of 512 characters after
    // it ends at its line end and the next entry is read as written.
    Make({"b.txt"});
    WriteList(std::string("Pattern:x\0y:", 12) + std::string(512, 'p') + "\nFile:b.txt\n");
    EXPECT_EQ(SelfDestruct(), 0);
    EXPECT_EQ(Tree(), (std::set<std::string>{"a", "uninstall.log"}));
}

TEST_F(InFolder, PatternRemovesLinksButNeverWhatTheyPointAt) {
    Make({"Logs/file.txt", "Target/keep.txt", "Target/dir/"});
    // Link targets are resolved from the folder that holds the link, hence the "../".
    fs::create_symlink("../Target/keep.txt", "Logs/to-file");
    fs::create_symlink("../Target/dir", "Logs/to-dir");
    fs::create_symlink("../nowhere", "Logs/dangling");
    // The links to a file and to nowhere are removed as files would be. The link to a folder
    // counts as a folder and stays.
    DelPattern("Logs", "*");
    EXPECT_EQ(Tree(), (std::set<std::string>{"Logs/", "Logs/to-dir", "Target/", "Target/keep.txt", "Target/dir/"}));
}

TEST_F(InFolder, PatternWithoutFolderIsTakenAsItStands) {
    Make({"a.tmp", "b.tmp", "c.txt", "Sub/d.tmp"});
    // With an empty folder the pattern is itself the path, relative to the working directory, so
    // it may name a subfolder as in the next call. This differs from a "Pattern::" entry in the
    // list, which removes nothing.
    DelPattern("", "*.tmp");
    DelPattern("", "Sub/?.tmp");
    EXPECT_EQ(Tree(), (std::set<std::string>{"c.txt", "Sub/"}));
    // A null folder is not the same as an empty one: "*" would match c.txt, yet nothing may go.
    DelPattern(nullptr, "*");
    DelPattern("Sub", nullptr);
    EXPECT_EQ(Tree(), (std::set<std::string>{"c.txt", "Sub/"}));
}

// The pattern text has 511 characters of room. One more would be cut into a
// pattern that matches more files: then nothing is removed.
TEST_F(InFolder, PatternTextThatDoesNotFitRemovesNothing) {
    const std::string tail(10, 'x');
    for (size_t total : {511u, 512u}) {
        SCOPED_TRACE(total);
        Clear();
        std::string folder = std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
        folder += std::string(total - folder.size() - 2 - tail.size(), 'f');
        const std::string whole = folder + "/a" + tail, shorter = folder + "/a" + tail.substr(1);
        Make({whole, shorter});
        DelPattern(folder.c_str(), ("*" + tail).c_str());
        // At 511 the pattern fits and removes the name with ten x's. At 512 a cut would leave "*"
        // and nine x's, which also matches the shorter name, so both files must survive.
        EXPECT_EQ(fs::exists(whole), total > 511);
        EXPECT_TRUE(fs::exists(shorter));
    }
}

// The stage says what became of the request; whatever it says, nothing is
// removed unless the question was answered yes.
TEST_F(InFolder, TheStageTellsANotAskedAndADeclinedUninstall) {
    Make({"a.txt"});
    WriteList("File:a.txt\nSelf:\n");
    std::string program = "/path/Game", uninstall = "-Uninstall", other = "-Other";
    struct Case {
        std::vector<char*> argv;
        UninstallOutcome outcome;
    } cases[] = {
        {{&program[0]}, UninstallOutcome::NotAsked},
        {{&program[0], &other[0]}, UninstallOutcome::NotAsked},
        // argv[0] is the program, never an option.
        {{&uninstall[0]}, UninstallOutcome::NotAsked},
        // Quiet mode answers every question no.
        {{&program[0], &uninstall[0]}, UninstallOutcome::Declined},
    };
    g_bNoNativeGui = 1;
    for (Case& c : cases) {
        for (bool inResources : {true, false}) {
            const UninstallTarget game = {g_AppNameLong, g_AppID, g_nBuild, g_AppPath, inResources};
            EXPECT_EQ(UninstallStage(static_cast<int>(c.argv.size()), c.argv.data(), game), c.outcome);
            EXPECT_EQ(Tree(), (std::set<std::string>{"a.txt", "uninstall.log"}));
        }
    }
    g_bNoNativeGui = 0;
}
