// The launcher log, in-process: file name, stamps, appending, reopening.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"
#include "launcher/launcher_steps.h"
#include "util/log_text.h"
#include "wyvel.h"

namespace {

// The log's path comes from two globals, g_UserPath and g_AppFilename, and its open or closed
// state belongs to the process, so these tests share both. The fixture closes the log around each
// test and points the globals at a new temporary folder.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        CloseLog();
        dir = e2e::MakeTempDir();
        Use(dir + "/", "Game");
    }
    void TearDown() override {
        CloseLog();
        e2e::RemoveTree(dir);
    }
    // The folder must end in "/", as the log's name is put straight after it. An open log stays
    // where it is: the new names count from the next opening, so close first.
    static void Use(const std::string& userPath, const std::string& exe) {
        snprintf(g_UserPath, sizeof g_UserPath, "%s", userPath.c_str());
        snprintf(g_AppFilename, sizeof g_AppFilename, "%s", exe.c_str());
    }
    // Reads Game.txt in the test's own folder, whatever a later Use has set.
    std::string Log() const { return e2e::ReadFile(dir + "/Game.txt"); }
    std::string dir;
};

// A text shorter than the prefix gives false: compare stops at the text's end.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Steps on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

}  // namespace

// An ending of a dot and exactly three characters gives way to ".txt". Shorter or longer ones,
// ".x" and ".html", stay, with ".txt" added behind them.
TEST_F(LogTest, FileIsNamedAfterTheExecutable) {
    struct Case {
        const char* exe;
        const char* file;
    } cases[] = {{"Game", "Game.txt"}, {"Game.exe", "Game.txt"}, {"Game.x", "Game.x.txt"},
                 {"Game.html", "Game.html.txt"}, {"a.abc", "a.txt"}, {".exe", ".txt"}};
    for (const Case& c : cases) {
        Use(dir + "/", c.exe);
        InitLog(0);
        CloseLog();
        EXPECT_TRUE(e2e::Exists(dir + "/" + c.file)) << c.exe;
    }
}

// The path ends in "Game v.2/G", whose fourth character from the end is the folder's dot. Looking
// for the ending in the whole path instead of in the name would cut there and give "Game v.txt"
// beside the folder.
TEST_F(LogTest, ADotInTheFolderNeverMovesTheLogOutOfIt) {
    std::string folder = dir + "/Game v.2";
    mkdir(folder.c_str(), 0755);
    Use(folder + "/", "G");
    EXPECT_GT(Logf("line\n"), 0);
    CloseLog();
    EXPECT_TRUE(e2e::Exists(folder + "/G.txt"));
    EXPECT_FALSE(e2e::Exists(dir + "/Game v.txt"));
}

TEST_F(LogTest, FirstRunEmptiesTheFileAndRestartRunsAppend) {
    e2e::WriteFile(dir + "/Game.txt", "old content\n");
    InitLog(0);
    InitLog(1);  // open already: no second stamp, no mode change
    Logf("[main] one %d\n", 1);
    CloseLog();
    CloseLog();  // closed already: no second closing stamp
    std::string first = Log();
    EXPECT_TRUE(StartsWith(first, "EXE LOG opened ")) << first;
    EXPECT_EQ(first.find("old content"), std::string::npos);
    EXPECT_EQ(Count(first, "EXE LOG opened"), 1u);
    EXPECT_EQ(Count(first, "EXE LOG closed"), 1u);
    EXPECT_NE(first.find("\n\n[main] one 1\nEXE LOG closed "), std::string::npos) << first;

    // The four line feeds belong to the restart's opening stamp, so the first run's text must
    // still stand unchanged before them.
    InitLog(1);
    Logf("[main] two\n");
    CloseLog();
    std::string both = Log();
    EXPECT_TRUE(StartsWith(both, first)) << both;
    EXPECT_TRUE(StartsWith(both.substr(first.size()), "\n\n\n\nEXE LOG opened ")) << both;
}

TEST_F(LogTest, ALogAnotherInstanceHoldsOpenIsAppendedToNotEmptied) {
    InitLog(0);
    Logf("[main] holder\n");
    Logf_flush();
    FILE* holder = fopen((dir + "/Game.txt").c_str(), "a");  // stands for the running instance
    ASSERT_NE(holder, nullptr);
    // An flock belongs to the opened file, not to the process, so this second opening competes
    // with the log's own although both are in one process.
    ASSERT_EQ(flock(fileno(holder), LOCK_EX | LOCK_NB), -1);  // our own log holds the lock
    CloseLog();
    // CloseLog has let go of the lock. With holder owning it, the next InitLog(0) finds the log in
    // use and must append, although its argument asks for a first run.
    ASSERT_EQ(flock(fileno(holder), LOCK_EX | LOCK_NB), 0);

    InitLog(0);  // a second instance's first run
    Logf("[main] second\n");
    CloseLog();
    fputs("[main] holder goes on\n", holder);
    fclose(holder);
    std::string log = Log();
    EXPECT_NE(log.find("[main] holder\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[main] second\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[main] holder goes on\n"), std::string::npos) << log;
    EXPECT_EQ(log.find('\0'), std::string::npos);  // no hole where a cut file was written on
}

// A first run starts the log as a new file in the old one's place, with its mode;
// where that would cut a link or a second name off the log, it is emptied where
// it stands, as are the files those lead to. A dead launch's half-made file is no obstacle.
TEST_F(LogTest, AFirstRunStartsTheLogAfreshWhereverItsNameLeads) {
    // Each round builds the log's name in another way. The old content is written to elsewhere.txt
    // first, then linked, given a second name or moved, so in the Plain and LeftOverNewFile rounds
    // elsewhere.txt is gone.
    std::string log = dir + "/Game.txt", elsewhere = dir + "/elsewhere.txt";
    enum class Kind { Plain, Link, SecondName, LeftOverNewFile };
    for (Kind kind : {Kind::Plain, Kind::Link, Kind::SecondName, Kind::LeftOverNewFile}) {
        SCOPED_TRACE(static_cast<int>(kind));
        unlink(log.c_str());
        unlink(elsewhere.c_str());
        unlink((log + ".new").c_str());
        e2e::WriteFile(elsewhere, "old content\n");
        if (kind == Kind::Link) ASSERT_EQ(symlink(elsewhere.c_str(), log.c_str()), 0);
        else if (kind == Kind::SecondName) ASSERT_EQ(link(elsewhere.c_str(), log.c_str()), 0);
        else ASSERT_EQ(rename(elsewhere.c_str(), log.c_str()), 0);
        if (kind == Kind::LeftOverNewFile) e2e::WriteFile(log + ".new", "a dead launch's\n");
        // chmod follows a link, so in the Link round the mode lands on elsewhere.txt. The stat
        // below reads it back the same way, while lstat tells whether the name itself is still a
        // link.
        ASSERT_EQ(chmod(log.c_str(), 0600), 0);

        InitLog(0);
        Logf("[main] fresh\n");
        CloseLog();
        std::string text = Log();
        EXPECT_TRUE(StartsWith(text, "EXE LOG opened ")) << text;
        EXPECT_EQ(text.find("old content"), std::string::npos) << text;
        EXPECT_EQ(Count(text, "[main] fresh\n"), 1u);
        struct stat named, followed;
        ASSERT_EQ(lstat(log.c_str(), &named), 0);
        ASSERT_EQ(stat(log.c_str(), &followed), 0);
        EXPECT_EQ(followed.st_mode & 0777, 0600u);
        EXPECT_EQ(S_ISLNK(named.st_mode), kind == Kind::Link);
        if (kind == Kind::Link || kind == Kind::SecondName) {
            // Equal texts under both names show that the link or second name still leads to the
            // log.
            EXPECT_EQ(e2e::ReadFile(elsewhere), text);
        }
        EXPECT_FALSE(e2e::Exists(log + ".new"));
    }
}

// Another user's log (a launch with root's rights, say) is emptied where it stands
// and keeps its owner: never replaced by a file of this process's own.
TEST_F(LogTest, AFirstRunEmptiesAnotherOwnersLogInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    std::string log = dir + "/Game.txt";
    e2e::WriteFile(log, "old content\n");
    ASSERT_EQ(chown(log.c_str(), 4321, 4321), 0);
    struct stat before, after;
    ASSERT_EQ(stat(log.c_str(), &before), 0);
    InitLog(0);
    CloseLog();
    ASSERT_EQ(stat(log.c_str(), &after), 0);
    // The same inode number means the file was emptied in place; a new file renamed over it would
    // have another.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(Log().find("old content"), std::string::npos);
    EXPECT_FALSE(e2e::Exists(log + ".new"));
}

TEST_F(LogTest, RestartRunWhoseFileWasDeletedStartsWithFourLineFeeds) {
    InitLog(1);
    CloseLog();
    EXPECT_TRUE(StartsWith(Log(), "\n\n\n\nEXE LOG opened "));
}

TEST_F(LogTest, EveryLineIsInTheFileWhenLogfReturns) {
    InitLog(0);
    // Logf returns the characters written: 6 for "[main]", 1 blank, 7 for "flushed" and the line
    // feed make 15. The file is read before any CloseLog, so Logf itself must have flushed.
    EXPECT_EQ(Logf("[main] %s\n", "flushed"), 15);
    EXPECT_NE(Log().find("[main] flushed\n"), std::string::npos);
}

// Logf opens a closed log by itself. Once this process has had the log open, that opening counts
// as a restart and appends with the four line feeds.
TEST_F(LogTest, AWriteAfterCloseAppendsInsteadOfWipingTheLog) {
    InitLog(0);
    Logf("[main] kept\n");
    CloseLog();
    EXPECT_GT(Logf("[late] line\n"), 0);
    CloseLog();
    std::string log = Log();
    EXPECT_NE(log.find("[main] kept\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n\n\n\nEXE LOG opened "), std::string::npos) << log;
    EXPECT_NE(log.find("[late] line\n"), std::string::npos) << log;
}

TEST_F(LogTest, UnwritableFolderDropsEveryLine) {
    // A plain file stands where the folder should be, so opening a log below it fails even for
    // root, whom permission bits would not stop.
    e2e::WriteFile(dir + "/file", "");
    Use(dir + "/file/", "Game");
    EXPECT_EQ(Logf("[main] lost\n"), 0);
    EXPECT_EQ(Logf("[main] lost again\n"), 0);
    Logf_flush();
    CloseLog();
}

TEST_F(LogTest, NameThatWouldNotFitOpensNoLog) {
    std::string folder = dir + "/" + std::string(200, 'f');
    mkdir(folder.c_str(), 0755);
    // With a folder of 212 characters the names are 38 and 39 long: 212 + 1 + 38 + 4 = 255, which
    // leaves room for the NUL, and one more does not. The temporary folder must have at most 49
    // characters, or the unsigned subtraction wraps.
    for (size_t exeLength : {255 - folder.size() - 1 - 4, 256 - folder.size() - 1 - 4}) {
        Use(folder + "/", std::string(exeLength, 'e'));
        int written = Logf("line\n");
        CloseLog();
        // The name with ".txt" and its NUL fits 256 bytes exactly at the first length.
        EXPECT_EQ(written > 0, exeLength == 255 - folder.size() - 1 - 4) << exeLength;
    }
}

TEST(LogFreshProcess, LogfOnAClosedLogStartsANewFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-run in a new process: no log yet
    // The threadsafe style runs this test again from its start in the child, so the child makes
    // its own folder and old file, and removes them before it exits. The parent removes its own
    // below.
    std::string dir = e2e::MakeTempDir();
    e2e::WriteFile(dir + "/Game.txt", "old\n");
    EXPECT_EXIT(
        {
            snprintf(g_UserPath, sizeof g_UserPath, "%s/", dir.c_str());
            snprintf(g_AppFilename, sizeof g_AppFilename, "Game");
            int n = Logf("[x] first\n");
            std::string log = e2e::ReadFile(dir + "/Game.txt");
            bool ok = n == 10 && StartsWith(log, "EXE LOG opened ") &&
                      log.find("\n\n[x] first\n") != std::string::npos && log.find("old") == std::string::npos;
            e2e::RemoveTree(dir);
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    e2e::RemoveTree(dir);
}

// Whole, valid UTF-8 characters stay, and other bytes become \x with two lowercase hex digits,
// each byte by itself. Overlong forms, surrogates and codes above U+10FFFF count as invalid, so
// \xf4\x90\x80\x80, which would be U+110000, comes out as four codes.
TEST(LogText, KeepsCharactersAndWritesEveryOtherByteAsItsCode) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"/home/p/Levels/easy level.odlevel", "/home/p/Levels/easy level.odlevel"},
        {"/docs/ni\xc3\xb1o \xe2\x82\xac \xf0\x9f\x8e\xae", "/docs/ni\xc3\xb1o \xe2\x82\xac \xf0\x9f\x8e\xae"},
        {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},     // would colour and ring a terminal
        {"a\tb\rc\nd\x7f", "a\\x09b\\x0dc\\x0ad\\x7f"},  // a line of its own, a rubbed-out one
        {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},           // C1 control in UTF-8
        {"caf\xe9", "caf\\xe9"},                        // Latin-1
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
        {"\xe2\x82", "\\xe2\\x82"},                     // cut at the end
        {"", ""},
    };
    // A failure is labelled with the shown form, as the raw text would send its control bytes to
    // the terminal.
    for (const auto& c : cases) EXPECT_EQ(LogText(c.text), c.shown) << c.shown;
}
