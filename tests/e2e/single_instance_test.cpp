// The single-instance lock: planted lock entries against the real launcher,
// two real launchers at once, and the check itself in-process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "e2e/harness.h"
#include "helpers/foreign_lock_holder.h"
#include "launcher/launcher_steps.h"
#include "lifecycle/single_instance.h"
#include "os/linux/host_id.h"
#include "os/store/prefs_store.h"
#include "os/linux/process_identity.h"
#include "wyvel.h"

using e2e::Bundle;
using e2e::RunResult;


namespace {

// The launcher builds the lock file's name and the log folder from the engine's long name, so
// LockFile and LogOf find the right files only while this text and the name given to the engine
// agree.
const char* kLong = "Test Game";

// Belongs before the first launch of a bundle: the launcher learns the name from the test engine's
// environment, and a launch without it would not use the paths the helpers below compute.
void Name(Bundle& b) {
    b.env["TEST_ENGINE_LONG"] = kLong;
    b.env["TEST_ENGINE_ID"] = "test.game";
}

// Gives one file per application and host: for the folder /p and the default name it is
// /p/ByHost/com.ondavari.Test Game.<host id>.plist. Both scopes use the same file name and differ
// only in the folder.
std::string LockFile(const std::string& prefsFolder, const std::string& longName = kLong) {
    return prefsFolder + "/ByHost/com.ondavari." + longName + "." + os::HostId() + ".plist";
}
std::string AnyUserLock(const Bundle& b, const std::string& longName = kLong) {
    return LockFile(b.root + "/any-user", longName);
}
std::string UserLock(const Bundle& b, const std::string& longName = kLong) {
    return LockFile(b.home + "/.config/ondavari", longName);
}

// Writes a domain file holding one PSN value; a value of "<...>" is put in as
// it stands (another type), any other as a string.
void PlantLock(const std::string& file, const std::string& value) {
    // Cutting the path at its last slash leaves the ByHost folder, which has to exist before the
    // file can be written.
    e2e::RunCommand({"mkdir", "-p", file.substr(0, file.rfind('/'))});
    // An empty value is fine here: value[0] of an empty string is the NUL character, so it becomes
    // an empty string element.
    std::string node = value[0] == '<' ? value : "<string>" + value + "</string>";
    // The extra key Other stands for foreign content in the same file, so that a test can tell
    // removing the PSN value from deleting or rewriting the whole file.
    e2e::WriteFile(file,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
                   "<key>Other</key><string>kept</string><key>PSN</key>" + node + "</dict>\n</plist>\n");
}

// The PSN text of a domain file as the store reads it; none when absent.
std::optional<std::string> LockEntry(const std::string& file) {
    // Bytes that do not parse, and a PSN of another type, come back as marker texts in angle
    // brackets. Neither equals nullopt or a 16-digit identity, so a damaged file cannot pass for a
    // removed entry or for a valid one.
    std::string bytes = e2e::ReadFile(file);
    os::PrefsView view;
    if (!os::ParsePreferences(bytes.data(), bytes.size(), &view)) return "<unreadable>";
    auto psn = view.find("PSN");
    if (psn == view.end()) return std::nullopt;
    return psn->second ? *psn->second : "<not a string>";
}

// An identity is 8 bytes, so its text takes 16 digits and the buffer one more for the NUL.
std::string Hex(const os::ProcessIdentity& identity) {
    char text[17];
    BytesToHex(identity, os::kProcessIdentitySize, text, sizeof text);
    return text;
}

// Has to be called while the process still has its pid, if only as a zombie. After it has been
// reaped the result is the marker text, so tests that need a dead process's identity read it first
// and end the process afterwards.
std::string IdentityText(pid_t pid) {
    os::ProcessIdentity identity;
    if (!os::IdentityOfProcess(pid, identity)) return "<no process>";
    return Hex(identity);
}

// The pid word of an entry's identity.
uint32_t PidOf(const std::string& entry) {
    // The array starts as zeros, so a malformed entry records a failure and still leaves defined
    // bytes to read below.
    os::ProcessIdentity identity = {};
    EXPECT_EQ(HexToBytes(entry.c_str(), identity, 8, 16), 8) << entry;
    uint32_t pid;
    // The pid is the second 4-byte word in the machine's own byte order: on a little-endian host
    // pid 4660 (0x1234) is stored as the bytes 34 12 00 00. Copying avoids reading an integer in
    // place from a byte array.
    memcpy(&pid, identity + 4, sizeof pid);
    return pid;
}

// A child of the test, asleep until it is ended.
struct Sleeper {
    // The fork happens in the member's initializer, before the constructor's body. The child sees
    // 0 and stays in the loop there, so it never returns into the test code; the loop is needed
    // because pause returns after a handled signal.
    pid_t pid = fork();
    Sleeper() {
        while (pid == 0) pause();
    }
    ~Sleeper() { End(); }
    // Reaping after the kill matters, as the child would otherwise remain a zombie instead of
    // being gone. Setting pid to -1 makes a second call, such as the destructor's after an
    // explicit End, do nothing rather than signal a pid that may have been reused. The check for a
    // positive pid also covers a failed fork.
    void End() {
        if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// Compares the start of the line only, since the record's line goes on with the argument count.
bool Created(const Bundle& b) {
    for (const std::string& line : b.RecordLines())
        if (line.rfind("wyvCreate", 0) == 0) return true;
    return false;
}

std::string LogOf(const Bundle& b) {
    return b.UserLog(kLong);
}

}  // namespace

// Each case plants one entry, or none, in the any-user scope and runs the launcher to its normal
// end. The game must start, and afterwards neither scope may hold a PSN value, while the planted
// file keeps its other key.
TEST(SingleInstance, EntriesNamingNoLiveHolderAreTakenOverAndRemovedAtTheEnd) {
    Sleeper live, dead;
    std::string liveText = IdentityText(live.pid), deadText = IdentityText(dead.pid);
    // Both identity texts were read above while the two children lived; from here on the second
    // one names a process that is gone.
    dead.End();
    os::ProcessIdentity reused;
    ASSERT_EQ(HexToBytes(liveText.c_str(), reused, 8, 16), 8);
    // The start time lies in the first 4 bytes and the pid in the last 4, so flipping one bit of
    // byte 0 changes the start time and keeps the pid of a process that is alive.
    reused[0] ^= 1;  // the same pid with another start time

    pid_t zombie = fork();
    if (zombie == 0) _exit(0);
    siginfo_t info;
    // WNOWAIT waits for the child's exit without reaping it, so it stays a zombie through all the
    // cases until the waitpid at the end of the test.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    std::string zombieText = IdentityText(zombie);

    struct Case {
        const char* what;
        std::optional<std::string> entry;  // none: no file at all
    } cases[] = {{"no entry", std::nullopt},
                 {"an ended process", deadText},
                 {"a reused pid with another start time", Hex(reused)},
                 {"a zombie", zombieText},
                 {"15 characters", liveText.substr(0, 15)},
                 {"17 characters", liveText + "0"},
                 {"a letter that is no digit", "G" + liveText.substr(1)},
                 {"a leading 0x", "0x" + liveText.substr(0, 14)},
                 {"empty", ""},
                 {"not a string", "<integer>7</integer>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bundle b;
        Name(b);
        if (c.entry) PlantLock(AnyUserLock(b), *c.entry);
        RunResult r = b.Run();
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Created(b));
        EXPECT_EQ(LockEntry(AnyUserLock(b)), std::nullopt);
        EXPECT_EQ(LockEntry(UserLock(b)), std::nullopt);
        if (c.entry) {
            EXPECT_NE(e2e::ReadFile(AnyUserLock(b)).find("kept"), std::string::npos);
        }
    }
    waitpid(zombie, nullptr, 0);
}

// Each launch asks for an uninstall, which makes both outcomes visible. With a live holder the
// question is not asked and a.txt stays; without one the uninstall goes through and a.txt is gone.
// The game is not created either way, so Created alone could not tell the cases apart.
TEST(SingleInstance, ALiveHolderEndsTheLaunchBeforeUninstallAndGame) {
    Sleeper live;
    std::string liveText = IdentityText(live.pid);
    std::string lower = liveText;
    for (char& c : lower) c = static_cast<char>(tolower(c));
    struct Case {
        const char* what;
        std::optional<std::string> anyUser, user;
        bool held;
    } cases[] = {{"live, any-user", liveText, std::nullopt, true},
                 {"live in lower case", lower, std::nullopt, true},
                 {"live, current-user only", std::nullopt, liveText, true},
                 {"live any-user hides a stale current-user entry", liveText, "0000000000000000", true},
                 {"a stale any-user entry hides a live current-user one", "0000000000000000", liveText, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bundle b;
        Name(b);
        b.env["ONDAVARI_NOTICES"] = "terminal";
        e2e::WriteFile(b.resources + "/a.txt", "x");
        e2e::WriteFile(b.resources + "/uninstall.log", "File:a.txt\nSelf:");
        if (c.anyUser) PlantLock(AnyUserLock(b), *c.anyUser);
        if (c.user) PlantLock(UserLock(b), *c.user);
        RunResult r = b.RunOnTerminal({"-Uninstall"}, {"ok", "cancel"});
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(Created(b));
        // Compares two truths: the word is missing from the output exactly when a holder was
        // found.
        EXPECT_EQ(r.output.find("Uninstall") == std::string::npos, c.held) << r.output;
        // Asked while the game runs, the player is told so.
        EXPECT_EQ(r.output.find("Quit Test Game first") != std::string::npos, c.held) << r.output;
        EXPECT_EQ(e2e::Exists(b.resources + "/a.txt"), c.held);
        if (!c.held) continue;
        // The engine was asked for its name, which the lock file's path needs, and for nothing
        // more: the launch ended right after the check.
        EXPECT_EQ(b.RecordLines(), (std::vector<std::string>{"wyvGetAppName run=0 build=0"}));
        // A launch that gives way leaves both scopes as it found them, even a stale current-user
        // entry next to the live one.
        EXPECT_EQ(LockEntry(AnyUserLock(b)), c.anyUser);
        EXPECT_EQ(LockEntry(UserLock(b)), c.user);
        std::vector<std::string> log = e2e::Lines(LogOf(b));
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[2], std::string("[main] Wyvel Initialized: ") + kLong);
    }
}

// The other game's entry names a live process in the same folder, yet it neither stops this launch
// nor is removed by it, because the application's name is part of the file name.
TEST(SingleInstance, OtherApplicationsKeepTheirOwnEntries) {
    Sleeper live;
    Bundle b;
    Name(b);
    PlantLock(AnyUserLock(b, "Other Game"), IdentityText(live.pid));
    RunResult r = b.Run();
    ASSERT_TRUE(r.exited);
    EXPECT_TRUE(Created(b));
    EXPECT_EQ(LockEntry(AnyUserLock(b, "Other Game")), IdentityText(live.pid));
}

// A run that ends before the release leaves the holder's own entry behind.
TEST(SingleInstance, TheHolderRecordsItselfInTheAnyUserScopeElseTheCurrentUserOne) {
    for (bool anyUserWritable : {true, false}) {
        SCOPED_TRACE(anyUserWritable);
        Bundle b;
        Name(b);
        if (!anyUserWritable) {
            // A path below a plain file can never become a folder, so saving to the any-user scope
            // fails even for a user whom file permissions do not stop.
            e2e::WriteFile(b.root + "/plain-file", "");
            b.env["ONDAVARI_ANY_USER_PREFERENCES"] = b.root + "/plain-file/prefs";
        }
        // SDL cannot start with a driver that does not exist, so the run ends before it releases
        // the lock and its entry can be read afterwards.
        b.env["SDL_VIDEODRIVER"] = "none-such";
        int pid = b.Start({});
        RunResult r = b.Wait(pid);
        ASSERT_TRUE(r.exited);
        std::optional<std::string> entry =
            anyUserWritable ? LockEntry(AnyUserLock(b)) : LockEntry(UserLock(b));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->size(), 16u);
        EXPECT_EQ(entry->find_first_not_of("0123456789ABCDEF"), std::string::npos) << *entry;
        EXPECT_EQ(PidOf(*entry), static_cast<uint32_t>(pid));
        if (anyUserWritable) {
            EXPECT_EQ(LockEntry(UserLock(b)), std::nullopt);
        }

        // The holder has ended: its entry is stale and the next launch runs.
        b.env["SDL_VIDEODRIVER"] = "dummy";
        r = b.Run();
        EXPECT_TRUE(Created(b));
        EXPECT_EQ(LockEntry(AnyUserLock(b)), std::nullopt);
        EXPECT_EQ(LockEntry(UserLock(b)), std::nullopt);
    }
}

// Each run removes its entry at its end; one left behind would end the next run.
TEST(SingleInstance, RestartRunsTakeTheLockAgain) {
    Bundle b;
    Name(b);
    // The first two closes answer 1 and bring another run, the third answers 0 and ends the
    // launcher: three runs, so three creates.
    b.env["TEST_ENGINE_CLOSE"] = "1,1,0";
    RunResult r = b.Run();
    ASSERT_TRUE(r.exited);
    size_t creates = 0;
    for (const std::string& line : b.RecordLines()) creates += line.rfind("wyvCreate", 0) == 0;
    EXPECT_EQ(creates, 3u);
    EXPECT_EQ(LockEntry(AnyUserLock(b)), std::nullopt);
}

// A declined uninstall leaves its entry behind, stale once it ends; a confirmed
// one takes it away with the game, from whichever scope holds it.
TEST(SingleInstance, TheUninstallStageLeavesTheEntryOnlyWhenDeclined) {
    struct Case {
        const char* answer;
        bool anyUserWritable;
        bool left;
    } cases[] = {{"cancel", true, true}, {"ok", true, false}, {"ok", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.anyUserWritable ? ", any-user" : ", current-user"));
        Bundle b;
        Name(b);
        b.env["ONDAVARI_NOTICES"] = "terminal";
        if (!c.anyUserWritable) {
            e2e::WriteFile(b.root + "/plain-file", "");
            b.env["ONDAVARI_ANY_USER_PREFERENCES"] = b.root + "/plain-file/prefs";
        }
        RunResult r = b.RunOnTerminal({"-Uninstall"}, {c.answer, "cancel"});
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0);
        // Both scopes are checked whichever one was writable, so an entry removed from one and
        // left in the other would fail here.
        if (!c.left) {
            EXPECT_EQ(LockEntry(AnyUserLock(b)), std::nullopt);
            EXPECT_EQ(LockEntry(UserLock(b)), std::nullopt);
            continue;
        }
        std::optional<std::string> entry = LockEntry(AnyUserLock(b));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->size(), 16u);
        os::ProcessIdentity identity;
        ASSERT_EQ(HexToBytes(entry->c_str(), identity, 8, 16), 8);
        // The entry is well formed but names the launcher that has ended, so a later launch treats
        // it as stale.
        EXPECT_FALSE(os::IsProcessAlive(identity));
    }
}

// The holder waits at its uninstall question; a second launch meanwhile finds it.
TEST(SingleInstance, TwoLaunchersOneHolder) {
    e2e::Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "no X server for the holder's question";
    Bundle b;
    Name(b);
    b.env["DISPLAY"] = x.display;
    b.env["ONDAVARI_NOTICES"] = "gui";
    e2e::WriteFile(b.resources + "/a.txt", "x");
    e2e::WriteFile(b.resources + "/uninstall.log", "File:a.txt\n");
    int holder = b.Start({"-Uninstall"});
    // This wait orders the two launches: once the question is on screen the holder has its entry
    // in place, so the second launch below cannot get to the lock first.
    std::string window = x.WaitForWindow();
    ASSERT_FALSE(window.empty());
    std::string holderText = IdentityText(holder);
    EXPECT_EQ(LockEntry(AnyUserLock(b)), holderText);

    // Affects only the second launch; the holder already runs with the environment it was started
    // with.
    b.env["ONDAVARI_NOTICES"] = "none";
    RunResult second = b.Run();
    EXPECT_TRUE(second.exited);
    EXPECT_EQ(second.status, 0);
    // Both launchers write to the same record, one line each: neither got past asking for the
    // name.
    EXPECT_EQ(b.RecordLines(),
              (std::vector<std::string>{"wyvGetAppName run=0 build=0", "wyvGetAppName run=0 build=0"}));

    // Escape declines the uninstall, so a.txt stays and the holder leaves its entry behind.
    ASSERT_TRUE(x.Key(window, "Escape"));
    RunResult first = b.Wait(holder);
    EXPECT_TRUE(first.exited);
    EXPECT_EQ(first.status, 0);
    EXPECT_TRUE(e2e::Exists(b.resources + "/a.txt"));
    EXPECT_EQ(LockEntry(AnyUserLock(b)), holderText);
}

// The check and the stage in this process, with the store in a temporary folder.
class LockInProcess : public ::testing::Test {
protected:
    // Points the store at the temporary folder through the environment and fills the globals that
    // the stages work with. This has to come before a test's first call of the check, which would
    // otherwise use the real home folder.
    void SetUp() override {
        root_ = e2e::MakeTempDir();
        ASSERT_EQ(mkdir((root_ + "/home").c_str(), 0700), 0);
        setenv("HOME", (root_ + "/home").c_str(), 1);
        // A value inherited from the caller's session would take precedence over HOME, and the
        // store would then write elsewhere than User() reads.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        setenv("ONDAVARI_ANY_USER_PREFERENCES", (root_ + "/any-user").c_str(), 1);
        ASSERT_EQ(mkdir((root_ + "/runtime").c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
        snprintf(g_AppNameLong, sizeof g_AppNameLong, "%s", kLong);
        snprintf(g_AppExePath, sizeof g_AppExePath, "%s", "/path/Game");
        // The flag is a global and outlives a test, so a lock taken by one test must not count for
        // the next.
        g_HaveLock = 0;
        ASSERT_TRUE(os::CurrentProcessIdentity(self_));
    }
    void TearDown() override { e2e::RemoveTree(root_); }

    std::optional<std::string> AnyUser() const { return LockEntry(LockFile(root_ + "/any-user")); }
    std::optional<std::string> User() const { return LockEntry(LockFile(root_ + "/home/.config/ondavari")); }

    // The stage as the run calls it, with its forwarding text put where the run puts it.
    static int Stage(int argc, char** argv) {
        return SingleInstanceStage(g_AppNameLong, argc, argv, g_sDelayedIPC, &g_HaveLock, g_AppCommandLine,
                                   sizeof g_AppCommandLine) == InstanceStage::AnotherRunning;
    }

    std::string root_;
    os::ProcessIdentity self_;
};

TEST_F(LockInProcess, TakesTheLockReleasesItAndTakesItAgain) {
    EXPECT_EQ(AlreadyRunning(), 0);
    EXPECT_EQ(g_HaveLock, 1);
    EXPECT_EQ(AnyUser(), Hex(self_));
    EXPECT_EQ(User(), std::nullopt);
    LockReleaseStage(g_AppNameLong, g_HaveLock != 0);
    EXPECT_EQ(AnyUser(), std::nullopt);
    EXPECT_EQ(g_HaveLock, 1);
    EXPECT_EQ(AlreadyRunning(), 0);  // a restart run
    EXPECT_EQ(AnyUser(), Hex(self_));
}

// A launch that ends never removes another live holder's entry.
TEST_F(LockInProcess, ReleaseRemovesOnlyEntriesThatStillNameThisProcess) {
    Sleeper other;
    std::string self = Hex(self_), live = IdentityText(other.pid), stale = "0000000000000000";
    struct Case {
        const char* what;
        int haveLock;
        std::optional<std::string> anyUser, user, anyUserAfter, userAfter;
    } cases[] = {
        {"not the holder", 0, self, self, self, self},
        {"ours in both scopes", 1, self, self, std::nullopt, std::nullopt},
        {"ours in the current-user scope only", 1, std::nullopt, self, std::nullopt, std::nullopt},
        {"another live holder's", 1, live, live, live, live},
        {"stale ones", 1, stale, stale, stale, stale},
        {"another's any-user, ours current-user", 1, live, self, live, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::RemoveTree(root_ + "/any-user");
        e2e::RemoveTree(root_ + "/home/.config");
        if (c.anyUser) PlantLock(LockFile(root_ + "/any-user"), *c.anyUser);
        if (c.user) PlantLock(LockFile(root_ + "/home/.config/ondavari"), *c.user);
        g_HaveLock = c.haveLock;
        LockReleaseStage(g_AppNameLong, g_HaveLock != 0);
        EXPECT_EQ(AnyUser(), c.anyUserAfter);
        EXPECT_EQ(User(), c.userAfter);
    }
}

// The check makes no exception for the calling process. Its entry names a live process, so with
// the flag cleared the second call reports another instance and does not take the lock.
TEST_F(LockInProcess, ItsOwnEntryLeftBehindCountsAsAnotherInstance) {
    EXPECT_EQ(AlreadyRunning(), 0);
    g_HaveLock = 0;
    EXPECT_EQ(AlreadyRunning(), 1);
    EXPECT_EQ(g_HaveLock, 0);
}

// The entry went to the any-user scope: the release does not look in the current
// user's, where this process wrote none (one planted there is left as it is).
TEST_F(LockInProcess, AReleaseLooksOnlyWhereTheTakeWroteTheEntry) {
    EXPECT_EQ(AlreadyRunning(), 0);
    PlantLock(LockFile(root_ + "/home/.config/ondavari"), Hex(self_));
    LockReleaseStage(g_AppNameLong, g_HaveLock != 0);
    EXPECT_EQ(AnyUser(), std::nullopt);
    EXPECT_EQ(User(), Hex(self_));
}

TEST_F(LockInProcess, UnsavableAnyUserScopeFallsBackToTheCurrentUser) {
    e2e::WriteFile(root_ + "/plain-file", "");
    setenv("ONDAVARI_ANY_USER_PREFERENCES", (root_ + "/plain-file/prefs").c_str(), 1);
    EXPECT_EQ(AlreadyRunning(), 0);
    EXPECT_EQ(User(), Hex(self_));
}

TEST_F(LockInProcess, AStageThatFindsAHolderComposesTheForwardingMessage) {
    // The test process itself serves as the live holder, which needs no child.
    PlantLock(LockFile(root_ + "/any-user"), Hex(self_));
    std::string path = "/path/Game", uninstall = "-Uninstall", blank = "two words";
    char* argv[] = {&path[0], &uninstall[0], &blank[0]};
    // The longer old text shows whether the message replaces what the buffer held or is added to
    // it.
    snprintf(g_AppCommandLine, sizeof g_AppCommandLine, "%s", "an earlier text that is longer");
    EXPECT_EQ(Stage(3, argv), 1);
    // Every argument, the last one included, is followed by a bar; blanks inside an argument are
    // neither quoted nor escaped.
    EXPECT_STREQ(g_AppCommandLine, "CommandLine|/path/Game|-Uninstall|two words|");
    EXPECT_EQ(g_HaveLock, 0);

    // With a stale entry the stage takes the lock and goes on, and no message is composed: the
    // buffer keeps its text.
    PlantLock(LockFile(root_ + "/any-user"), "0000000000000000");
    snprintf(g_AppCommandLine, sizeof g_AppCommandLine, "%s", "untouched");
    EXPECT_EQ(Stage(3, argv), 0);
    EXPECT_STREQ(g_AppCommandLine, "untouched");
}

// Whole arguments only: one that does not fit ends the message, which always
// keeps its NUL inside the buffer.
TEST_F(LockInProcess, ForwardingMessageKeepsWholeArgumentsThatFit) {
    PlantLock(LockFile(root_ + "/any-user"), Hex(self_));
    // What is left for the big argument and its bar, after the NUL and the 15 characters before
    // it. For a buffer of 100 bytes this would be 84: 83 letters and a bar make 99 characters, and
    // the NUL fills the last byte.
    const size_t room = sizeof g_AppCommandLine - 1 - strlen("CommandLine|/p|");
    for (size_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        // With extra 0 the big argument fits exactly and the one after it does not. With extra 1
        // it is one character too long and is dropped whole; the short "a" would still fit but
        // must not follow, or the message would have a gap.
        std::string path = "/p", big(room - 1 + extra, 'x'), after = "a";
        char* argv[] = {&path[0], &big[0], &after[0]};
        // Filling the buffer with a visible character leaves no old NUL that could stand in for
        // one the stage failed to write.
        memset(g_AppCommandLine, '#', sizeof g_AppCommandLine);
        EXPECT_EQ(Stage(3, argv), 1);
        std::string expected = extra ? "CommandLine|/p|" : "CommandLine|/p|" + big + "|";
        EXPECT_EQ(std::string(g_AppCommandLine), expected);
        EXPECT_LT(strlen(g_AppCommandLine), sizeof g_AppCommandLine);
    }
}

// Launches at the same moment: exactly one runs its game, every time.
TEST(SingleInstance, OfTwentySimultaneousLaunchesExactlyOneRuns) {
    for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(trial);
        Bundle b;
        Name(b);
        // Keeps the winner's game running for a while, so that slower launches still meet a live
        // holder. If it ended at once, a late launch could rightly take the free lock and a second
        // create would appear.
        b.env["TEST_ENGINE_WAIT_QUIT"] = "3";
        std::vector<int> pids;
        // All are started before the first is waited for, which lets them compete; the losers end
        // with status 0 as well, so only the shared record tells who ran.
        for (int k = 0; k < 20; ++k) pids.push_back(b.Start({}));
        for (int pid : pids) {
            RunResult r = b.Wait(pid);
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.status, 0);
        }
        size_t creates = 0;
        for (const std::string& line : b.RecordLines()) creates += line.rfind("wyvCreate", 0) == 0;
        EXPECT_EQ(creates, 1u);
        EXPECT_EQ(LockEntry(AnyUserLock(b)), std::nullopt);
    }
}

// A stale any-user entry this user cannot replace (here its file's lock cannot
// be taken) does not hide this user's live holder in the current-user scope.
TEST(SingleInstance, AnUnreplaceableStaleAnyUserEntryHidesNoLiveHolder) {
    Sleeper live;
    Bundle b;
    Name(b);
    PlantLock(AnyUserLock(b), "0000000000000000");
    // A folder at the lock file's path cannot be opened for writing as a file, so the store cannot
    // lock the any-user domain and the stale entry there cannot be replaced.
    ASSERT_EQ(mkdir((AnyUserLock(b) + ".lock").c_str(), 0755), 0);
    PlantLock(UserLock(b), IdentityText(live.pid));
    RunResult r = b.Run();
    ASSERT_TRUE(r.exited);
    EXPECT_FALSE(Created(b));
    EXPECT_EQ(LockEntry(UserLock(b)), IdentityText(live.pid));

    // With no live holder there the launch runs, its entry in the current-user scope.
    live.End();
    b.env["SDL_VIDEODRIVER"] = "none-such";
    int pid = b.Start({});
    r = b.Wait(pid);
    ASSERT_TRUE(r.exited);
    std::optional<std::string> entry = LockEntry(UserLock(b));
    ASSERT_TRUE(entry);
    EXPECT_EQ(PidOf(*entry), static_cast<uint32_t>(pid));
    // The entry that could not be replaced is still there, and the launch ran nevertheless.
    EXPECT_EQ(LockEntry(AnyUserLock(b)), "0000000000000000");
}

// Another user who can open the any-user lock file holds a lock on it: a
// reader cannot take the store's lock at all, a writer holds it for a bounded
// wait only, after which the entry goes to the current-user scope.
TEST(SingleInstance, AForeignLockHolderDelaysNoLaunchForLong) {
    for (bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "a writer's lock" : "a reader's lock");
        Bundle b;
        Name(b);
        PlantLock(AnyUserLock(b), "0000000000000000");
        std::string lock = AnyUserLock(b) + ".lock";
        // The lock file has to exist before the foreign holder can open it.
        e2e::WriteFile(lock, "");
        RunResult r;
        {
            // The inner block bounds the foreign lock: it is held through the whole launch and let
            // go before the entries are read.
            ForeignLockHolder holder(lock, writer);
            ASSERT_TRUE(holder.held());
            r = b.Run({}, 30);
        }
        ASSERT_TRUE(r.exited);
        EXPECT_TRUE(Created(b));
        // Holds in both cases: where the writer's lock sent the entry to this scope, the launch
        // removed it again at its end.
        EXPECT_EQ(LockEntry(UserLock(b)), std::nullopt);
        // The reader's lock never held the store; the writer's made it fall back.
        EXPECT_EQ(LockEntry(AnyUserLock(b)), writer ? std::optional<std::string>("0000000000000000")
                                                     : std::nullopt);
    }
}

// Domain files a launch cannot use as they are: it neither hangs nor crashes.
TEST(SingleInstance, AnyUserDomainFilesThatAreNoPlainListDoNotStopTheLaunch) {
    // The list is well formed and its PSN is readable and stale; only the depth of the value after
    // it makes the file unusable. A parser that calls itself for each level could run out of stack
    // on it.
    std::string nested = "<plist version=\"1.0\"><dict><key>PSN</key><string>0000000000000000</string>"
                         "<key>deep</key>";
    for (int k = 0; k < 50000; ++k) nested += "<array>";
    for (int k = 0; k < 50000; ++k) nested += "</array>";
    nested += "</dict></plist>";
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "values nested 50,000 deep");
        Bundle b;
        Name(b);
        e2e::RunCommand({"mkdir", "-p", b.root + "/any-user/ByHost"});
        // Opening a FIFO for reading normally blocks until someone opens it for writing, and
        // nobody does here, so a plain open and read would hang the launch.
        if (fifo) ASSERT_EQ(mkfifo(AnyUserLock(b).c_str(), 0644), 0);
        else e2e::WriteFile(AnyUserLock(b), nested);
        b.env["SDL_VIDEODRIVER"] = "none-such";
        int pid = b.Start({});
        RunResult r = b.Wait(pid, 30);
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 1);  // SDL did not start
        // The two files end differently: the FIFO stays in place and the entry goes to the
        // current-user scope, whereas the nested file is set aside under the suffix .corrupt with
        // its bytes intact and a fresh any-user file takes the entry.
        std::optional<std::string> entry = LockEntry(fifo ? UserLock(b) : AnyUserLock(b));
        ASSERT_TRUE(entry);
        EXPECT_EQ(PidOf(*entry), static_cast<uint32_t>(pid));
        if (!fifo) {
            EXPECT_EQ(e2e::ReadFile(AnyUserLock(b) + ".corrupt"), nested);
        }
    }
}
