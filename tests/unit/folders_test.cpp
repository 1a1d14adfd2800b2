// The well-known-folder getters and the user-data folder search, with HOME in a
// temporary folder.
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <limits.h>
#include <stdlib.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "os/linux/host_id.h"
#include "services/folder_moves.h"
#include "services/shared_result.h"
#include "util/bounded.h"
#include "launcher/launcher_steps.h"
#include "launcher/crash_report.h"
#include "os/crash/crash_report_files.h"
#include "services/log.h"
#include "wyvel.h"

namespace {

// What another launch does to a move's two places just before this one's move
// reaches the file system; one move only.
void (*g_beforeMove)(const char* from, const char* to) = nullptr;

}  // namespace

// This program's own renameat2 takes the moves' calls.
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
    // Looked up once, on the first call. RTLD_NEXT skips this program's own definition and finds
    // the next one in load order, the C library's; a plain call to renameat2 here would call this
    // function again without end.
    static auto real = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned)>(
        dlsym(RTLD_NEXT, "renameat2"));
    // The hook runs before the real call, so the move meets a file system that changed after the
    // launcher had looked at it.
    if (auto before = g_beforeMove) {
        // Cleared before the hook runs: a hook may itself save a preference, and a renameat2 call
        // made from inside it then goes straight through instead of starting the hook again.
        g_beforeMove = nullptr;
        before(from, to);
    }
    return real(fromDir, from, toDir, to, flags);
}

namespace {

// The other launch's move won the race.
void MovedByAnotherLaunch(const char* from, const char* to) { ASSERT_EQ(rename(from, to), 0); }

// Follows links, so a link to a folder counts as a folder too; IsLink tells the two apart where it
// matters.
bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks at the entry itself, so a link counts even when its target is gone. A path below a regular
// file, which lstat refuses, reads as absent.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Leaves an empty file, emptying one already there. The parent folder must exist. A failed ASSERT
// returns from this helper alone, not from the test that called it.
void MakeFile(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

// Binary, so the bytes land as given, a NUL among them. The folder must exist already: a stream
// that cannot open writes nothing and reports nothing.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A missing file reads as the empty string, the same as an empty one; the move tests count on this
// when they expect "" from the place a save is no longer in.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes one level, so callers go from the top down, and an existing folder fails the check. With a
// umask of 022, mkdir alone would turn a mode of 0777 into 0755; the chmod sets the mode asked
// for.
void MakeDir(const std::string& path, mode_t mode = 0755) {
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;  // past the umask
}

// Callback for nftw, whose FTW_DEPTH hands over a folder after its contents, so it is empty when
// remove reaches it. FTW_PHYS gives links themselves, so a link goes and its target is left. A
// failed remove returns nonzero and ends the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Root writes anywhere, so a test of a read-only folder gives up root first;
// only ever called in a death test's child.
void BecomeOrdinaryUser() {
    // A run that is not root is held back by file modes already and needs no change.
    if (geteuid() != 0) return;
    // Groups go first, the user last: once the user id is dropped, the process may no longer
    // change its groups. The exit code 3 is none that the callers expect, so a failure here fails
    // the test.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
        _exit(3);
}

// Gives each test a folder of its own with a home in it. The launcher code under test reads the
// environment and global variables, which outlive a test, so SetUp puts them into a known state
// and TearDown clears what could reach the next one. The path helpers spell out the expected
// places by themselves, apart from the launcher's own path building.
class Folders : public ::testing::Test {
public:  // the cases' preparations reach the fixture's places
    // The tests rely on this state: a home that is an empty folder, no desktop settings, an empty
    // g_UserPath and the long name "Game".
    void SetUp() override {
        // Named for the test program, so one that aborts leaves nothing for long.
        root_ = e2e::MakeTempDir();
        // A child that has given up root must still be able to pass through this folder to the
        // home below it.
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        home_ = root_ + "/home";
        MakeDir(home_);
        setenv("HOME", home_.c_str(), 1);
        // The settings of the desktop the tests run on would otherwise move the data and
        // configuration folders out of the temporary home.
        for (const char* setting : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) unsetenv(setting);
        setenv("ONDAVARI_ANY_USER_PREFERENCES", (root_ + "/any").c_str(), 1);
        setenv("ONDAVARI_NOTICES", "none", 1);
        // A filled g_UserPath makes GetUserPath keep it and skip the search, so it must be empty
        // for a search to happen.
        g_UserPath[0] = 0;
        g_bNoNativeGui = 0;
        // This name becomes the last part of the user-data folder, so NewFolder, DocumentsFolder
        // and OldFolder hold just while it is "Game".
        CopyBounded(g_AppNameLong, sizeof g_AppNameLong, "Game");
    }
    // HOME still names the deleted folder afterwards; the next SetUp points it at a new one.
    void TearDown() override {
        // A hook whose move never came would otherwise strike in a later test.
        g_beforeMove = nullptr;
        nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        for (const char* setting : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) unsetenv(setting);
        // Taking the notes empties their list, so the next test does not find this one's.
        TakeMoveNotes();
    }

    // The place that holds while XDG_DATA_HOME is unset; Documents likewise assumes that no
    // user-dirs.dirs names another folder.
    std::string AppSupport() const { return home_ + "/.local/share"; }
    std::string Documents() const { return home_ + "/Documents"; }
    // Where an earlier build kept the game's folder and the preference files.
    std::string OldFolder() const { return home_ + "/Library/Application Support/Ondavari/Game"; }
    std::string OldPreferences() const { return home_ + "/Library/Preferences/ByHost"; }
    // The host part comes from the launcher's own HostId, so the expected name fits whatever
    // machine the tests run on.
    static std::string PreferenceFile(const std::string& domain) {
        return domain + "." + os::HostId() + ".plist";
    }
    // Needs a home without a Library folder, since MakeDir fails on one that exists. The save's
    // text is the mark by which the tests tell where the folder's contents ended up.
    void MakeOldFolder() const {
        for (const char* below : {"/Library", "/Library/Application Support", "/Library/Application Support/Ondavari",
                                  "/Library/Application Support/Ondavari/Game"})
            MakeDir(home_ + below);
        WriteText(OldFolder() + "/saved.dat", "the player's save");
    }
    // Makes just the folders that are missing, so it also works in a home that already has a
    // Library folder. The value is stored under HighScore, the key the tests read back.
    void MakeOldPreference(const std::string& value) const {
        for (const char* below : {"/Library", "/Library/Preferences", "/Library/Preferences/ByHost"})
            if (!Exists(home_ + below)) MakeDir(home_ + below);
        WriteText(OldPreferences() + "/" + PreferenceFile("com.ondavari.Game"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                  "\t<key>HighScore</key>\n\t<string>" + value + "</string>\n</dict>\n</plist>\n");
        // An empty lock file beside the preference file, as the store keeps one; the old folders
        // can be emptied after a move only if this goes as well.
        WriteText(OldPreferences() + "/" + PreferenceFile("com.ondavari.Game") + ".lock", "");
    }
    // The notes for the log: one that holds part, or none for a null part.
    static void ExpectOnlyNote(const char* part) {
        // Takes the notes out of the list, so a second call sees just what was written since the
        // first.
        std::vector<std::string> notes = TakeMoveNotes();
        // A fatal check, so notes[0] below is not read from an empty list.
        ASSERT_EQ(notes.size(), part ? 1u : 0u);
        if (part) {
            EXPECT_NE(notes[0].find(part), std::string::npos) << notes[0];
        }
    }
    // Gives each round of a table a fresh start within one test. The folder itself has level 0 in
    // the walk and is kept; level 1 and deeper goes, the home included, which is then made anew.
    // Environment and globals stay as they were, so the callers reset those themselves.
    void EmptyRootButHome() const {
        nftw(root_.c_str(), [](const char* path, const struct stat*, int, struct FTW* at) {
            return at->level > 0 ? remove(path) : 0;
        }, 16, FTW_DEPTH | FTW_PHYS);
        MakeDir(home_);
    }

    std::string NewFolder() const { return AppSupport() + "/Ondavari/Game"; }
    std::string DocumentsFolder() const { return Documents() + "/Ondavari/Game"; }
    // The counterpart of IsDir, which sees through a link: a plain folder is one where IsDir holds
    // and this does not.
    static bool IsLink(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    // root_ is the test's temporary folder and home_ the folder "home" in it that HOME names.
    // Things that must lie outside the home, such as link targets and settings' folders, go
    // directly below root_.
    std::string root_, home_;
};

// The pointers are compared as well as the texts: a caller who wants to keep a path must copy it
// before asking for the next.
TEST_F(Folders, GettersShareOneBufferAndCreateNothing) {
    const char* home = GetHomePath();
    ASSERT_EQ(home, g_sharedResult);
    EXPECT_EQ(std::string(home), home_);

    const char* appData = GetAppDataPath();
    ASSERT_EQ(appData, g_sharedResult);
    EXPECT_EQ(std::string(appData), AppSupport());

    // The earlier pointer now shows the later result.
    EXPECT_EQ(GetMyDocumentsPath(), g_sharedResult);
    // appData was returned by the call before, yet it now reads as the documents folder, because
    // both results are the same buffer.
    EXPECT_EQ(std::string(appData), Documents());

    // Asking for a path must leave the home as it was; folders are made by the search for the user
    // folder and by saves.
    EXPECT_FALSE(Exists(home_ + "/.local"));
    EXPECT_FALSE(Exists(Documents()));
}

// Both the folder and the home above it are missing here, and the getter still gives the path and
// makes neither.
TEST_F(Folders, HomeNeedNotExist) {
    setenv("HOME", (root_ + "/nowhere").c_str(), 1);
    ASSERT_NE(GetMyDocumentsPath(), nullptr);
    EXPECT_EQ(std::string(g_sharedResult), root_ + "/nowhere/Documents");
    EXPECT_FALSE(Exists(root_ + "/nowhere"));
}

// The home path with its suffix must fit the result buffer whole, or there is no path.
TEST_F(Folders, GetterLengthLimits) {
    // The longest result is 1023 characters and the closing NUL. With the 13 characters of
    // "/.local/share", a home of 1010 makes exactly 1023 and is found; one of 1011 makes 1024 and
    // is refused. "/Documents" has 10, so its limit lies at 1013.
    const size_t suffixLen = strlen("/.local/share");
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
        // The slash and homeLen - 1 letters make a path of exactly homeLen characters.
        std::string home = "/" + std::string(c.homeLen - 1, 'h');
        setenv("HOME", home.c_str(), 1);
        const char* got = c.getter();
        if (c.found) {
            ASSERT_EQ(got, g_sharedResult);
            // Each case that is found sits on the limit itself, so the one length serves for all
            // three getters.
            EXPECT_EQ(strlen(got), 1023u);
            EXPECT_EQ(std::string(got).substr(0, home.size()), home);
        } else {
            // A refusal shows in two ways, a null result and an emptied buffer, so an earlier
            // round's path cannot be taken for this one's.
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(g_sharedResult[0], 0) << "no cut path left behind";
        }
    }
}

TEST_F(Folders, UserPathMadeBelowApplicationSupport) {
    GetUserPath();
    std::string folder = AppSupport() + "/Ondavari/Game";
    EXPECT_EQ(std::string(g_UserPath), folder + "/");
    EXPECT_TRUE(IsDir(folder));
    // The search proves a folder writable by writing to it, and the file it uses for that must not
    // stay behind.
    EXPECT_FALSE(Exists(folder + "/__ONDAVARI_WRITE_TEST__.txt"));
    // The second candidate is not touched when the first one serves.
    EXPECT_FALSE(Exists(Documents()));
}

TEST_F(Folders, EmptyLongNameUsesOndavariItself) {
    // With nothing between them, the slash before the name and the closing one stand side by side,
    // hence the "//" expected below; the file system reads it as one.
    g_AppNameLong[0] = 0;
    GetUserPath();
    EXPECT_EQ(std::string(g_UserPath), AppSupport() + "/Ondavari//");
    EXPECT_TRUE(IsDir(AppSupport() + "/Ondavari"));
}

// Each way the first candidate can fail sends the search to the documents folder.
TEST_F(Folders, UserPathFallsBackToDocuments) {
    struct Case {
        const char* name;
        // Puts the obstacle into an empty home; the lambdas capture nothing, so they fit a plain
        // function pointer.
        void (*spoil)(const std::string& home);
    } cases[] = {
        {"Ondavari is a regular file",
         [](const std::string& home) {
             MakeDir(home + "/.local");
             MakeDir(home + "/.local/share");
             MakeFile(home + "/.local/share/Ondavari");
         }},
        {".local is a regular file", [](const std::string& home) { MakeFile(home + "/.local"); }},
        {"the game's folder is a regular file",
         [](const std::string& home) {
             MakeDir(home + "/.local");
             MakeDir(home + "/.local/share");
             MakeDir(home + "/.local/share/Ondavari");
             MakeFile(home + "/.local/share/Ondavari/Game");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This walk removes the home folder itself too, so it is made again before the case spoils
        // it.
        nftw(home_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        MakeDir(home_);
        c.spoil(home_);
        // Without this the second case would keep the folder the first one found, and pass without
        // a search.
        g_UserPath[0] = 0;

        GetUserPath();
        EXPECT_EQ(std::string(g_UserPath), Documents() + "/Ondavari/Game/");
        EXPECT_TRUE(IsDir(Documents() + "/Ondavari/Game"));
    }
}

// The data folder read-only, or the game's own folder there: the documents' one serves.
TEST_F(Folders, ReadOnlyApplicationSupportFallsBackToDocuments) {
    // The two rounds block different steps: in the first, no Ondavari folder can be made below the
    // data folder; in the second the whole path is there, and only writing into the last folder
    // fails.
    for (bool gamesOwn : {false, true}) {
        SCOPED_TRACE(gamesOwn ? "the game's own folder read-only" : "the data folder read-only");
        nftw(home_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        MakeDir(home_);
        MakeDir(home_ + "/.local");
        if (gamesOwn) {
            // Open to everyone, because the child runs as another user than the one making these
            // folders; so the last folder's 0555 is the one thing that stops it.
            MakeDir(AppSupport(), 0777);
            MakeDir(AppSupport() + "/Ondavari", 0777);
            MakeDir(AppSupport() + "/Ondavari/Game", 0555);
        } else {
            MakeDir(AppSupport(), 0555);
        }
        // The child must be able to make Ondavari/Game in here as an ordinary user.
        MakeDir(Documents(), 0777);
        const std::string expected = Documents() + "/Ondavari/Game/";
        // The child has its own memory and user id: g_UserPath is filled there and not here, so
        // the comparison is made in the child and comes back as exit code 7 or 8. What it did to
        // the file system can be checked from here.
        EXPECT_EXIT(
            {
                BecomeOrdinaryUser();
                GetUserPath();
                _exit(expected == g_UserPath ? 7 : 8);
            },
            ::testing::ExitedWithCode(7), "");
        // In the first round the folder could not be made; in the second the test itself made it.
        EXPECT_EQ(Exists(AppSupport() + "/Ondavari"), gamesOwn);
        EXPECT_TRUE(IsDir(Documents() + "/Ondavari/Game"));
    }
}

// No usable folder ends the process with status 0, shown or quiet.
TEST_F(Folders, NoWriteableFolderEndsTheProcess) {
    // Each case blocks both candidates at a different depth, so the search runs out of places at
    // different steps.
    struct Case {
        const char* name;
        bool quiet;
        bool dropRoot;
        // Spoils a fresh case folder and returns the home folder to use.
        std::string (*spoil)(const std::string& dir);
    } cases[] = {
        {"home below a regular file", true, false,
         [](const std::string& dir) {
             // Nothing can be made below a regular file, so neither candidate's folders can come
             // into being, whoever runs the test.
             MakeFile(dir + "/file");
             return dir + "/file/home";
         }},
        {"both base folders are regular files", false, false,
         [](const std::string& dir) {
             MakeFile(dir + "/.local");
             MakeFile(dir + "/Documents");
             return dir;
         }},
        {"both Ondavari folders are regular files", true, false,
         [](const std::string& dir) {
             MakeDir(dir + "/.local");
             MakeDir(dir + "/.local/share");
             MakeFile(dir + "/.local/share/Ondavari");
             MakeDir(dir + "/Documents");
             MakeFile(dir + "/Documents/Ondavari");
             return dir;
         }},
        {"read-only home", true, true,
         [](const std::string& dir) {
             // File modes do not hold root back, so this case works only together with dropRoot.
             EXPECT_EQ(chmod(dir.c_str(), 0555), 0);
             return dir;
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so no obstacle of one case is left in the next one's home.
        std::string dir = root_ + "/case" + std::to_string(index++);
        MakeDir(dir);
        setenv("HOME", c.spoil(dir).c_str(), 1);
        g_bNoNativeGui = c.quiet;
        // GetUserPath must not return: if it did, the child would end with 9. Status 0 can
        // therefore only come from the call itself.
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
    // The candidate's length without the game's name, which the name then fills up to the length
    // wanted.
    const size_t fixed = AppSupport().size() + strlen("/Ondavari/");
    // Leaves room for a name of some letters, and keeps the unsigned subtractions below from
    // wrapping round when the temporary folder's path is long.
    ASSERT_LT(fixed, 254u - 10);

    CopyBounded(g_AppNameLong, sizeof g_AppNameLong, std::string(254 - fixed, 'g').c_str());
    GetUserPath();
    // The candidate's 254 characters and the closing slash.
    EXPECT_EQ(strlen(g_UserPath), 255u);
    EXPECT_EQ(std::string(g_UserPath), AppSupport() + "/Ondavari/" + g_AppNameLong + "/");
    EXPECT_TRUE(IsDir(AppSupport() + "/Ondavari/" + g_AppNameLong));

    nftw(home_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    MakeDir(home_);
    g_UserPath[0] = 0;
    // One letter more makes the first candidate 255 characters. "/Documents" is three characters
    // shorter than "/.local/share", so the second candidate has 252 and fits.
    CopyBounded(g_AppNameLong, sizeof g_AppNameLong, std::string(255 - fixed, 'g').c_str());
    GetUserPath();
    EXPECT_EQ(std::string(g_UserPath), Documents() + "/Ondavari/" + g_AppNameLong + "/");
    // The length is checked before any folder is made, so a skipped candidate leaves no trace.
    EXPECT_FALSE(Exists(home_ + "/.local"));
}

// A data setting too long for the folder's 255 characters takes the documents folder.
TEST_F(Folders, LongDataSettingFallsBackToDocuments) {
    // The slash, the letters and the 14 characters of "/Ondavari/Game" come to 254 in all,
    // whatever the length of root_.
    const std::string longBase = root_ + "/" + std::string(253 - root_.size() - strlen("/Ondavari/Game"), 'd');
    setenv("XDG_DATA_HOME", longBase.c_str(), 1);
    GetUserPath();
    EXPECT_EQ(std::string(g_UserPath), longBase + "/Ondavari/Game/") << "254 characters still fit";

    g_UserPath[0] = 0;
    // One character more gives 255, the first length that is refused.
    const std::string longer = longBase + "e";
    setenv("XDG_DATA_HOME", longer.c_str(), 1);
    GetUserPath();
    EXPECT_EQ(std::string(g_UserPath), Documents() + "/Ondavari/Game/");
    EXPECT_FALSE(Exists(longer));
}

TEST_F(Folders, CandidatesTooLongEndTheProcess) {
    // 250 letters stay below the 255 that Linux file systems usually allow for one name, so it is
    // the candidates' whole length that ends the search and not a refusal by the file system.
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

    // A new search could not come to the same answer: the home is now a file, and the changed name
    // would lead to another folder. An unchanged path shows that none took place.
    nftw(home_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    MakeFile(home_);
    CopyBounded(g_AppNameLong, sizeof g_AppNameLong, "Other");
    GetUserPath();
    EXPECT_EQ(std::string(g_UserPath), found);

    // A path set from elsewhere is kept just the same, though the folder does not exist; it is not
    // made either.
    CopyBounded(g_UserPath, sizeof g_UserPath, "/nowhere/at/all/");
    GetUserPath();
    EXPECT_EQ(std::string(g_UserPath), "/nowhere/at/all/");
    EXPECT_FALSE(Exists("/nowhere"));
}

// The desktop's base-folder settings count only when absolute and not a file;
// the same rule holds for the data and the configuration folder, and
// user-dirs.dirs and the preferences follow the configuration folder.
TEST_F(Folders, BaseFolderSettings) {
    // The value is given to both settings at once, and each row says which data and which
    // configuration folder must come of it.
    struct Case {
        const char* name;
        const char* value;  // null: unset; "@" stands for the test's folder
        const char* data;   // the folder chosen, "@" likewise; "~" the home
        const char* config;
    } cases[] = {
        {"unset", nullptr, "~/.local/share", "~/.config"},
        {"empty", "", "~/.local/share", "~/.config"},
        {"relative", "base/here", "~/.local/share", "~/.config"},
        {"dot-relative", "./base", "~/.local/share", "~/.config"},
        {"a file", "@/a-file", "~/.local/share", "~/.config"},
        {"below a file", "@/a-file/base", "~/.local/share", "~/.config"},
        {"absolute and missing", "@/base", "@/base", "@/base"},
        {"absolute with closing slashes", "@/base//", "@/base", "@/base"},
    };
    // Turns the table's marks into this test's paths: "@/base" becomes root_ + "/base" and
    // "~/.config" becomes home_ + "/.config". Other text, such as "base/here" or the empty value,
    // passes unchanged, so it reaches the setting as written.
    auto expand = [this](const std::string& text) {
        if (!text.empty() && text[0] == '@') return root_ + text.substr(1);
        if (!text.empty() && text[0] == '~') return home_ + text.substr(1);
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The save below makes the configuration folder, so without this the next row would not
        // start from missing folders.
        EmptyRootButHome();
        MakeFile(root_ + "/a-file");
        for (const char* setting : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            if (c.value) setenv(setting, expand(c.value).c_str(), 1);
            else unsetenv(setting);
        }
        ASSERT_EQ(GetAppDataPath(), g_sharedResult);
        EXPECT_EQ(std::string(g_sharedResult), expand(c.data));
        // Must come before the save: in the rows with "@/base" the data and configuration folder
        // are the same one, and the save makes it.
        EXPECT_FALSE(Exists(expand(c.data))) << "the getter creates nothing";

        const std::string config = expand(c.config);
        // Shows which configuration folder is in use by where the file lands, and makes that
        // folder, which the user-dirs.dirs written next needs.
        ASSERT_EQ(SetSystemPreference(0, "Game", "k", "v"), 1);
        EXPECT_TRUE(Exists(config + "/ondavari/ByHost/" + PreferenceFile("com.ondavari.Game")));
        WriteText(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Mine\"\n");
        // The file has changed since the last call, so the getter must read it anew instead of
        // keeping an earlier answer.
        ASSERT_EQ(GetMyDocumentsPath(), g_sharedResult);
        EXPECT_EQ(std::string(g_sharedResult), home_ + "/Mine");
    }
}

// The documents folder as user-dirs.dirs names it, read without a shell.
TEST_F(Folders, DocumentsFromUserDirs) {
    const std::string fallback = home_ + "/Documents";
    // The rows with a command in them would make this file if the command were run.
    const std::string ran = root_ + "/ran";
    // The expected values follow the shell's quoting. In double quotes a backslash goes before a
    // quote, a backslash or a dollar and stays before "x", so \$HOME gives a literal $HOME and \x
    // stays \x. Adjoining pieces join: '/srv/it''s' gives /srv/its. What would need a real shell,
    // and a value that comes out as the home itself, falls back to Documents.
    struct Case {
        const char* name;
        // A std::string, since one row's content has a NUL byte in it, where a plain C string
        // would end.
        std::string text;  // the file's content; "-" for no file
        std::string documents;
    } cases[] = {
        {"no file", "-", fallback},
        {"the usual line", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", home_ + "/Docs"},
        {"an absolute value", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
        {"$HOME alone", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", fallback},
        {"$HOME with a slash", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", fallback},
        {"the home spelt out", "XDG_DOCUMENTS_DIR=\"" + home_ + "//\"\n", fallback},
        {"a relative value", "XDG_DOCUMENTS_DIR=\"Docs\"\n", fallback},
        {"an empty value", "XDG_DOCUMENTS_DIR=\"\"\n", fallback},
        {"comments, blanks and other folders",
         "# XDG_DOCUMENTS_DIR=\"$HOME/Commented\"\n\n  XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
         "\tXDG_DOCUMENTS_DIR=\"$HOME/Docs\"   # mine\nXDG_DOCUMENTS_DIR_OLD=\"/old\"\n",
         home_ + "/Docs"},
        {"no closing line feed", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"", home_ + "/Docs"},
        {"escapes in double quotes", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\\\ \\$HOME \\x\"\n",
         home_ + "/My \"Docs\" \\ $HOME \\x"},
        {"unquoted with an escaped blank", "XDG_DOCUMENTS_DIR=$HOME/Plain\\ Docs\n", home_ + "/Plain Docs"},
        {"braced home", "XDG_DOCUMENTS_DIR=\"${HOME}/Braced\"\n", home_ + "/Braced"},
        {"single quotes keep $HOME literal", "XDG_DOCUMENTS_DIR='$HOME/Docs'\n", fallback},
        {"single-quoted absolute", "XDG_DOCUMENTS_DIR='/srv/it''s'\n", "/srv/its"},
        {"exported", "export XDG_DOCUMENTS_DIR=\"$HOME/Exported\"\n", home_ + "/Exported"},
        {"the last assignment counts", "XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"$HOME/Last\"\n",
         home_ + "/Last"},
        {"a last one that cannot be read", "XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"$HOME/Open\n",
         fallback},
        {"blanks around the equals sign", "XDG_DOCUMENTS_DIR = \"/srv/docs\"\n", fallback},
        {"a command after the value", "XDG_DOCUMENTS_DIR=\"/srv/docs\" true\n", fallback},
        {"another variable", "XDG_DOCUMENTS_DIR=\"$USER/Docs\"\n", fallback},
        {"a longer name than HOME", "XDG_DOCUMENTS_DIR=\"$HOMEDIR/Docs\"\n", fallback},
        {"a command substitution", "XDG_DOCUMENTS_DIR=\"$(touch " + ran + ")\"\n", fallback},
        {"backquotes", "XDG_DOCUMENTS_DIR=`touch " + ran + "`\n", fallback},
        {"a list", "XDG_DOCUMENTS_DIR=/srv/docs;touch " + ran + "\n", fallback},
        {"a tilde for the home", "XDG_DOCUMENTS_DIR=~/Tilde\n", home_ + "/Tilde"},
        {"another user's tilde", "XDG_DOCUMENTS_DIR=~root/Docs\n", fallback},
        {"a quoted tilde", "XDG_DOCUMENTS_DIR=\"~/Docs\"\n", fallback},
        {"a dollar that expands nothing", "XDG_DOCUMENTS_DIR=\"/srv/a$/b$\"\n", "/srv/a$/b$"},
        {"a special parameter", "XDG_DOCUMENTS_DIR=\"/srv/$$\"\n", fallback},
        {"a NUL byte", std::string("XDG_DOCUMENTS_DIR=\"/srv/do\0cs\"\n", 32), fallback},
    };
    // Nothing else here makes the configuration folder, and WriteText cannot.
    MakeDir(home_ + "/.config");
    const std::string file = home_ + "/.config/user-dirs.dirs";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the "-" row there must be no file at all, and this also clears away the one from the
        // row before.
        unlink(file.c_str());
        if (c.text != "-") WriteText(file, c.text);
        ASSERT_EQ(GetMyDocumentsPath(), g_sharedResult);
        EXPECT_EQ(std::string(g_sharedResult), c.documents);
        EXPECT_FALSE(Exists(ran)) << "nothing in the file is run";
    }

    // A folder where the file should be reads as no file.
    unlink(file.c_str());
    MakeDir(file);
    ASSERT_EQ(GetMyDocumentsPath(), g_sharedResult);
    EXPECT_EQ(std::string(g_sharedResult), fallback);
}

// g_UserPath holds an old folder with its closing "/" or not at all: one a byte
// too long for that was never used, so it is neither moved nor kept in use.
TEST_F(Folders, AnOldFolderTooLongForTheUserPathStaysWhereItIs) {
    const std::string below = home_ + "/Library/Application Support/Ondavari/";
    // The path needs room for its slash and the closing NUL. At sizeof g_UserPath - 2 characters
    // these just fit; at one more, the slash takes the last byte and nothing is left for the NUL.
    for (size_t length : {sizeof g_UserPath - 2, sizeof g_UserPath - 1}) {
        SCOPED_TRACE(length);
        EmptyRootButHome();
        TakeMoveNotes();
        // Otherwise the subtraction below would wrap round to a huge length.
        ASSERT_LT(below.size(), length);
        const std::string name(length - below.size(), 'n');
        CopyBounded(g_AppNameLong, sizeof g_AppNameLong, name.c_str());
        const std::string old = below + name;
        ASSERT_EQ(e2e::RunCommand({"mkdir", "-p", old}), 0);
        const std::string candidate = root_ + "/new";
        const bool fits = length + 1 < sizeof g_UserPath;
        // The place answered is the candidate both times. For the folder that fits this is where
        // it was moved to; for the longer one it is merely a path, and the folder is not made
        // here.
        EXPECT_EQ(std::string(UserFolderPlace(candidate.c_str())), candidate);
        EXPECT_EQ(Exists(old), !fits);
        EXPECT_EQ(Exists(candidate), fits);
    }
}

// An earlier build's folder and preference file are moved into the new places,
// once, and only when they are plain; what cannot be moved stays in use.
TEST_F(Folders, OldPlacesAreMovedIntoTheNewOnes) {
    // The cases run in one test, from an emptied folder each time; prepare sets up the old place
    // and whatever stands in the way of the move.
    struct Case {
        const char* name;
        // Gets the fixture as an argument because a lambda kept as a plain function pointer cannot
        // capture it.
        void (*prepare)(const Folders& t);
        // A member function and not a text, since the paths depend on home_, which differs from
        // run to run.
        std::string (Folders::*userFolder)() const;  // expected g_UserPath without "/"
        bool oldFolderStays;
        const char* note;
    } cases[] = {
        {"a plain old folder", [](const Folders& t) { t.MakeOldFolder(); }, &Folders::NewFolder, false,
         "Moved the user-data folder"},
        {"the new folder is there already",
         [](const Folders& t) {
             t.MakeOldFolder();
             // Cutting "/share" off the data folder leaves "/.local", which has to be made first.
             MakeDir(t.AppSupport().substr(0, t.AppSupport().rfind('/')));
             MakeDir(t.AppSupport());
             MakeDir(t.AppSupport() + "/Ondavari");
             MakeDir(t.NewFolder());
         },
         &Folders::NewFolder, true, nullptr},
        {"the old folder is a link",
         [](const Folders& t) {
             t.MakeOldFolder();
             // The real folder goes elsewhere and a link takes its place. Moving the link would
             // look like a success while the save stayed outside, so such an entry is to be left
             // alone.
             ASSERT_EQ(rename(t.OldFolder().c_str(), (t.root_ + "/elsewhere").c_str()), 0);
             ASSERT_EQ(symlink((t.root_ + "/elsewhere").c_str(), t.OldFolder().c_str()), 0);
         },
         &Folders::NewFolder, true, "not a plain folder"},
        {"the old folder is a file",
         [](const Folders& t) {
             t.MakeOldFolder();
             nftw(t.OldFolder().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
             WriteText(t.OldFolder(), "a file");
         },
         &Folders::NewFolder, true, "not a plain folder"},
        {"the move fails: the old folder stays in use",
         [](const Folders& t) {
             t.MakeOldFolder();
             // A folder cannot move into itself.
             setenv("XDG_DATA_HOME", (t.OldFolder() + "/inner").c_str(), 1);
         },
         &Folders::OldFolder, true, "it stays in use where it is"},
        {"another launch moves it first",
         [](const Folders& t) {
             t.MakeOldFolder();
             // The old folder is gone when the real call comes, so that call fails; the launcher
             // must then find the new folder and use it without a note.
             g_beforeMove = MovedByAnotherLaunch;
         },
         &Folders::NewFolder, false, nullptr},
        {"another launch makes the new folder during the move: the new folder wins",
         [](const Folders& t) {
             t.MakeOldFolder();
             // The folder made here is empty, and a plain rename would replace an empty folder.
             // The case thus holds the move to leaving an existing target alone.
             g_beforeMove = [](const char*, const char* to) { MakeDir(to); };
         },
         &Folders::NewFolder, true, nullptr},
        {"the first candidate cannot be made: moved below documents",
         [](const Folders& t) {
             t.MakeOldFolder();
             // The search gives up the data folder and tries the documents one, and the old folder
             // must follow to the candidate that is really used.
             MakeFile(t.home_ + "/.local");
         },
         &Folders::DocumentsFolder, false, "Moved the user-data folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyRootButHome();
        // The case with the failing move sets this, and it would change the new place for those
        // after it.
        unsetenv("XDG_DATA_HOME");
        TakeMoveNotes();
        c.prepare(*this);
        // Recorded before the search, which may move the folder. In the cases with a link or a
        // file there is no save directly in the old place, so the content checks below do not
        // apply.
        const bool wasFolder = IsDir(OldFolder()) && !IsLink(OldFolder());
        g_UserPath[0] = 0;

        GetUserPath();
        const std::string expected = (this->*c.userFolder)();
        EXPECT_EQ(std::string(g_UserPath), expected + "/");
        EXPECT_EQ(Exists(OldFolder()), c.oldFolderStays);
        // Nothing is lost and nothing is there twice.
        if (wasFolder) {
            // ReadText gives "" for a missing file, so one comparison covers both a save that
            // stayed and one that left.
            EXPECT_EQ(ReadText(OldFolder() + "/saved.dat"), c.oldFolderStays ? "the player's save" : "");
            // The save is in the folder in use if it was moved there or if that is the old folder
            // itself. When the new folder was there first, the old one stays with its save and the
            // new one reads as "".
            EXPECT_EQ(ReadText(expected + "/saved.dat"), expected == OldFolder() || !c.oldFolderStays
                                                             ? "the player's save" : "");
        }
        if (!c.oldFolderStays) {
            EXPECT_FALSE(Exists(home_ + "/Library")) << "emptied old folders go too";
        }
        if (IsLink(OldFolder())) {
            // The link was left and what it points to was not touched either.
            EXPECT_EQ(ReadText(root_ + "/elsewhere/saved.dat"), "the player's save");
        }
        // Also empties the list, so the check after the second search sees only that search's
        // notes.
        ExpectOnlyNote(c.note);

        // A later search in the process moves nothing and says nothing.
        GetUserPath();
        EXPECT_TRUE(TakeMoveNotes().empty());
    }
}

TEST_F(Folders, OldPreferenceFilesAreMovedIntoTheNewFolder) {
    const std::string name = PreferenceFile("com.ondavari.Game");
    const std::string newFolder = home_ + "/.config/ondavari/ByHost";
    struct Case {
        const char* name;
        void (*prepare)(const Folders& t);
        // Null when a read must find nothing, as for a link, whose value is not taken over.
        const char* read;  // the stored value a read then finds
        bool oldFileStays;
        const char* note;
    } cases[] = {
        {"a plain old file", [](const Folders& t) { t.MakeOldPreference("4242"); }, "4242", false,
         "Moved the preference file"},
        {"the new file is there already",
         [](const Folders& t) {
             // Both files exist after this, with 7 in the new and 4242 in the old; reading 7 shows
             // that the new one was neither replaced nor passed over.
             ASSERT_EQ(SetSystemPreference(0, "Game", "HighScore", "7"), 1);
             t.MakeOldPreference("4242");
         },
         "7", true, nullptr},
        {"the old file is a link",
         [](const Folders& t) {
             t.MakeOldPreference("4242");
             std::string file = t.OldPreferences() + "/" + PreferenceFile("com.ondavari.Game");
             ASSERT_EQ(rename(file.c_str(), (t.root_ + "/elsewhere.plist").c_str()), 0);
             ASSERT_EQ(symlink((t.root_ + "/elsewhere.plist").c_str(), file.c_str()), 0);
         },
         nullptr, true, "not a plain file"},
        {"the move fails: the old file stays in use",
         [](const Folders& t) {
             t.MakeOldPreference("4242");
             MakeDir(t.root_ + "/config");
             // A regular file where the folder "ondavari" should be: ByHost cannot be made below
             // it, so the move has no place to go.
             MakeFile(t.root_ + "/config/ondavari");
             setenv("XDG_CONFIG_HOME", (t.root_ + "/config").c_str(), 1);
         },
         "4242", true, "it stays in use where it is"},
        {"another launch moves it first",
         [](const Folders& t) {
             t.MakeOldPreference("4242");
             g_beforeMove = MovedByAnotherLaunch;
         },
         "4242", false, nullptr},
        {"another launch saves a new file during the move: the new file wins",
         [](const Folders& t) {
             t.MakeOldPreference("4242");
             // The hook is already cleared when it runs, so the save in here can use renameat2
             // itself. The new file then holds 5000 when the old one's move goes on, and must keep
             // it.
             g_beforeMove = [](const char*, const char*) {
                 ASSERT_EQ(SetSystemPreference(0, "Game", "HighScore", "5000"), 1);
             };
         },
         "5000", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyRootButHome();
        // Set by the case with the failing move; left in place it would send the later cases to
        // another folder.
        unsetenv("XDG_CONFIG_HOME");
        TakeMoveNotes();
        c.prepare(*this);

        // Comes before the read, because it settles for each file whether the new place or the old
        // one is in use, which reads and writes then follow.
        MovePreferenceFiles();
        const char* read = GetSystemPreference(0, "Game", "HighScore", nullptr);
        // A null result is turned into "(none)" first, since a std::string may not be made from a
        // null pointer.
        EXPECT_EQ(read ? std::string(read) : "(none)", c.read ? c.read : "(none)");
        EXPECT_EQ(Exists(OldPreferences() + "/" + name), c.oldFileStays);
        if (!c.oldFileStays) {
            EXPECT_TRUE(Exists(newFolder + "/" + name));
            EXPECT_FALSE(Exists(home_ + "/Library")) << "the lock file and the emptied folders go";
        }
        ExpectOnlyNote(c.note);

        // A write goes where the read found the value: the old file when it stays in use.
        ASSERT_EQ(SetSystemPreference(0, "Game", "HighScore", "9000"), 1);
        // The case is known by its note; in the others a write has no reason to reach the old
        // file.
        if (c.note && std::string(c.note) == "it stays in use where it is") {
            EXPECT_NE(ReadText(OldPreferences() + "/" + name).find("9000"), std::string::npos);
        }
        MovePreferenceFiles();  // the next launch's look: the registry starts afresh
        // That look can write notes of its own, for instance when the same move fails once more,
        // and they do not belong to the next case.
        TakeMoveNotes();
    }
}

// The store hands back what each move did and the note is worded above it: the
// whole note names both places, in their order, and the cause.
TEST_F(Folders, APreferenceFilesNoteNamesBothPlacesAndTheCause) {
    const std::string name = PreferenceFile("com.ondavari.Game");
    struct Case {
        const char* name;
        bool link;  // else the new folder cannot be made: a file stands in its way
        // Builds the complete expected text from the two paths; other tests look for a part of it
        // only.
        std::string (*note)(const std::string& from, const std::string& to);
    } cases[] = {
        {"a link is left", true,
         [](const std::string& from, const std::string&) {
             return "Left \"" + from + "\" where it is: not a plain file";
         }},
        {"the move fails", false,
         [](const std::string& from, const std::string& to) {
             // The cause is ENOTDIR because a component of the new path, "ondavari", is a regular
             // file.
             return "Could not move the preference file \"" + from + "\" to \"" + to + "\" (" +
                    strerror(ENOTDIR) + "): it stays in use where it is";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyRootButHome();
        TakeMoveNotes();
        MakeOldPreference("4242");
        const std::string from = OldPreferences() + "/" + name;
        if (c.link) {
            ASSERT_EQ(rename(from.c_str(), (root_ + "/elsewhere.plist").c_str()), 0);
            ASSERT_EQ(symlink((root_ + "/elsewhere.plist").c_str(), from.c_str()), 0);
        } else {
            MakeDir(root_ + "/config");
            MakeFile(root_ + "/config/ondavari");
            setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        }
        // The parentheses make the choice between the two configuration folders come first; the
        // rest of the path is then added to either.
        const std::string to = (c.link ? home_ + "/.config" : root_ + "/config") + "/ondavari/ByHost/" + name;
        MovePreferenceFiles();
        // Comparing the whole list checks the exact text and that there is no second note.
        EXPECT_EQ(TakeMoveNotes(), std::vector<std::string>{c.note(from, to)});
        // Before the last look, so that it no longer meets the blocked folder and leaves no old
        // place in use for later tests.
        unsetenv("XDG_CONFIG_HOME");
        MovePreferenceFiles();  // the registry of files kept in the old place starts afresh
        TakeMoveNotes();
    }
}

namespace {

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
// missing entry gives 0, which matches none of the modes expected below.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// The player's own folders are made for the player alone whatever the umask, as
// are the files the launcher keeps in them; a folder there already keeps its mode,
// and so does the one an earlier build left, moved.
TEST_F(Folders, TheGamesOwnFoldersAndFilesArePrivateWhateverTheUmask) {
    // The log takes its name from this: the file checked below is Game.txt.
    CopyBounded(g_AppFilename, sizeof g_AppFilename, "Game");
    const std::string userFolder = NewFolder(), config = home_ + "/.config";
    // A umask of 0 takes nothing away, so it shows modes asked for too widely. 0277 takes away
    // even the owner's write bit: 0700 would become 0500 and 0600 would become 0400, so the modes
    // must be set apart from the creating call.
    struct Case {
        mode_t umask;
        bool oldFolder;
    } cases[] = {{0, false}, {022, false}, {0277, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("umask " + std::to_string(c.umask) + (c.oldFolder ? ", an old folder moved" : ""));
        EmptyRootButHome();
        TakeMoveNotes();
        if (c.oldFolder) {
            MakeOldFolder();
        }
        // An uncommon mode, so a change to either 0700 or 0755 would show.
        MakeDir(home_ + "/.local", 0751);
        // The umask belongs to the whole process, so it is changed just around the launcher's
        // calls, and restored before the first ASSERT, which could leave the test early.
        mode_t before = umask(c.umask);
        g_UserPath[0] = 0;
        // First of the calls, because the log and the crash report go into the folder it finds.
        GetUserPath();
        InitLog(0);
        CloseLog();
        char report[PATH_MAX];
        int fd = os::CreateCrashReportFile(g_UserPath, kCrashReportFiles, "Game", 0, report, sizeof report);
        if (fd >= 0) close(fd);
        int saved = SetSystemPreference(0, "Game", "HighScore", "1");
        umask(before);

        ASSERT_EQ(std::string(g_UserPath), userFolder + "/");
        ASSERT_EQ(saved, 1);
        // The descriptor is closed by now; its number still tells whether the report was made.
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ModeOf(home_ + "/.local"), 0751u) << "a folder there already";
        // The game's own folder is not in this list, since its mode depends on the case.
        for (const std::string& folder : {AppSupport(), AppSupport() + "/Ondavari", userFolder + "/Crash Reports",
                                          config, config + "/ondavari", config + "/ondavari/ByHost"}) {
            EXPECT_EQ(ModeOf(folder), 0700u) << folder;
        }
        // A move keeps the mode, and MakeOldFolder made the old folder with 0755; a new one gets
        // 0700.
        EXPECT_EQ(ModeOf(userFolder), c.oldFolder ? 0755u : 0700u) << userFolder;
        const std::string preferences = config + "/ondavari/ByHost/" + PreferenceFile("com.ondavari.Game");
        for (const std::string& file : {userFolder + "/Game.txt", std::string(report), preferences,
                                        preferences + ".lock"}) {
            EXPECT_EQ(ModeOf(file), 0600u) << file;
        }
    }
}

}  // namespace

namespace {

// A dead writer's temporary file ("<file>.tmp-" and six characters) and the store's
// lock are no preference files: only the file itself moves.
TEST_F(Folders, TheStoresHelperFilesInTheOldFolderAreNeverMoved) {
    const std::string name = PreferenceFile("com.ondavari.Game");
    const std::string newFolder = home_ + "/.config/ondavari/ByHost";
    MakeOldPreference("4242");
    // With the lock file MakeOldPreference writes, three helpers lie beside the real file. They
    // begin with its full name, so a search by that beginning alone would take them too.
    for (const char* helper : {".tmp-Ab12Cd", ".tmp"}) WriteText(OldPreferences() + "/" + name + helper, "<plist");
    MovePreferenceFiles();
    std::vector<std::string> notes = TakeMoveNotes();
    // The message shows the second note if there is one, as that names the file that should have
    // stayed.
    ASSERT_EQ(notes.size(), 1u) << (notes.size() > 1 ? notes[1] : "");
    EXPECT_NE(notes[0].find("Moved the preference file"), std::string::npos) << notes[0];
    EXPECT_TRUE(Exists(newFolder + "/" + name));
    for (const char* helper : {".tmp-Ab12Cd", ".tmp", ".lock"})
        EXPECT_FALSE(Exists(newFolder + "/" + name + helper)) << helper;
    const char* read = GetSystemPreference(0, "Game", "HighScore", nullptr);
    EXPECT_EQ(read ? std::string(read) : "(none)", "4242");
}

// A save makes the preference folders below the home, or below XDG_CONFIG_HOME even
// where that is missing; a missing home folder is never made.
TEST_F(Folders, ASaveNeverMakesTheHomeFolder) {
    // The two cases differ in who named the missing path: HOME alone does not allow it to be made,
    // but a configuration folder named outright does, along with the parents it needs.
    struct Case {
        const char* what;
        bool configSetting;  // XDG_CONFIG_HOME names a missing folder below the missing home
        int saved;
    } cases[] = {{"no XDG_CONFIG_HOME", false, 0}, {"XDG_CONFIG_HOME set", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives gone-0 and gone-1, so the second case does not meet anything from the first.
        const std::string missing = root_ + "/gone-" + std::to_string(c.configSetting);
        setenv("HOME", missing.c_str(), 1);
        if (c.configSetting) setenv("XDG_CONFIG_HOME", (missing + "/config").c_str(), 1);
        EXPECT_EQ(SetSystemPreference(0, "Game", "HighScore", "5"), c.saved);
        // The missing home comes into being in the second case just because it is a parent of the
        // configuration folder.
        EXPECT_EQ(Exists(missing), c.configSetting);
        if (c.configSetting) {
            EXPECT_TRUE(Exists(missing + "/config/ondavari/ByHost/" + PreferenceFile("com.ondavari.Game")));
        }
        // Both are put back in each round, so the first case's rule of an unset setting holds for
        // what follows as well.
        unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", home_.c_str(), 1);
    }
}

}  // namespace
