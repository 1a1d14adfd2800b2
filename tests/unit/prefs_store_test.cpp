#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "helpers/foreign_lock_holder.h"
#include "os/plist/plist_compat.h"
#include "os/plist/plist_values.h"
#include "os/store/prefs_store.h"
#include "services/preference_under_lock.h"
#include "tests/unit/prefs_fixture.h"
#include "wyvel.h"

namespace fs = std::filesystem;

namespace {

const char kDomain[] = "com.ondavari.MyGame";

std::string Dict(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
           "</dict>\n</plist>\n";
}

// Waits for the child and tells whether it ended with status 0.
bool ExitedCleanly(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST_F(PrefsTest, StoreWritesAnXmlDictionaryOfStrings) {
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "name", "a <b> & c"), 1);
    std::string text = ReadText(File(false, kDomain));
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    const char entry[] = "<dict>\n\t<key>name</key>\n\t<string>a &lt;b&gt; &amp; c</string>\n</dict>";
    EXPECT_NE(text.find(entry), std::string::npos) << text;

    os::PrefsView view;
    ASSERT_TRUE(os::ParsePreferences(text.data(), text.size(), &view));
    EXPECT_EQ(view, (os::PrefsView{{"name", std::string("a <b> & c")}}));
    EXPECT_EQ(Names(Folder(false)), FileAndLock(kDomain));
}

TEST_F(PrefsTest, ReaderViewOfFileBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        bool parsed;
        os::PrefsView view;
    } cases[] = {
        {"no bytes", "", true, {}},
        {"strings and others",
         Dict("<key>s</key><string>x</string><key>n</key><integer>1</integer>"),
         true,
         {{"s", std::string("x")}, {"n", std::nullopt}}},
        {"empty dict", Dict(""), true, {}},
        {"truncated", Dict("<key>s</key><string>x</string>").substr(0, 70), false, {}},
        {"array root", "<plist version=\"1.0\"><array><string>x</string></array></plist>", false,
         {}},
        {"string root", "<plist version=\"1.0\"><string>x</string></plist>", false, {}},
        {"not xml", "\x01\x02garbage", false, {}},
        {"blank", "   \n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::PrefsView view{{"stale", std::nullopt}};
        EXPECT_EQ(os::ParsePreferences(c.bytes.data(), c.bytes.size(), &view), c.parsed);
        EXPECT_EQ(view, c.view);
    }
}

TEST_F(PrefsTest, UnparsableFileIsSetAsideByTheNextWrite) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", Dict("<key>kept</key><string>old</string>").substr(0, 90)},
        {"array root", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
        {"garbage", std::string("\0\xFF\xFE junk", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Folder(false));
        std::string file = File(false, kDomain);
        WriteText(file, c.bytes);

        EXPECT_EQ(GetSystemPreference(0, "MyGame", "kept", nullptr), nullptr);
        // Neither a read nor a removal with nothing to remove touches the file.
        EXPECT_EQ(RemoveSystemPreference(0, "MyGame", "kept"), 1);
        EXPECT_EQ(ReadText(file), c.bytes);
        EXPECT_FALSE(fs::exists(file + ".corrupt"));

        ASSERT_EQ(SetSystemPreference(0, "MyGame", "new", "1"), 1);
        EXPECT_EQ(ReadText(file + ".corrupt"), c.bytes);
        EXPECT_STREQ(GetSystemPreference(0, "MyGame", "new", nullptr), "1");

        // A second bad file does not replace the first one's bytes.
        WriteText(file, "second bad file");
        ASSERT_EQ(SetSystemPreference(0, "MyGame", "new", "2"), 1);
        EXPECT_EQ(ReadText(file + ".corrupt"), c.bytes);
        EXPECT_EQ(ReadText(file + ".corrupt.1"), "second bad file");
        EXPECT_STREQ(GetSystemPreference(0, "MyGame", "new", nullptr), "2");
    }
}

namespace {

// The fsync and rename calls of the process, in order, while recording is on:
// fsync with the file its descriptor names, rename with both paths.
struct DiskCall {
    std::string call, path, target;
};
std::mutex g_diskLock;
std::atomic<bool> g_recording{false};
std::atomic<bool> g_fsyncFails{false};  // every fsync fails as a failing disk's would
std::vector<DiskCall> g_diskCalls;

// Links resolved, so that a descriptor's file and a path compare as texts.
std::string Resolved(const std::string& path) {
    std::error_code error;
    return fs::weakly_canonical(path, error).string();
}

void RecordDiskCall(const DiskCall& call) {
    std::lock_guard<std::mutex> guard(g_diskLock);
    if (g_recording) g_diskCalls.push_back(call);
}

std::vector<DiskCall> RecordDiskCalls(const std::function<void()>& body) {
    {
        std::lock_guard<std::mutex> guard(g_diskLock);
        g_diskCalls.clear();
        g_recording = true;
    }
    body();
    std::lock_guard<std::mutex> guard(g_diskLock);
    g_recording = false;
    return g_diskCalls;
}

size_t OpenDescriptors() {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        count++;
    }
    return count;
}

}  // namespace

// This program's own fsync and rename take the store's calls: each is recorded,
// then made by the C library.
extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (g_fsyncFails) {
        errno = EIO;
        return -1;
    }
    if (g_recording) {
        char link[64], target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t length = readlink(link, target, sizeof target - 1);
        RecordDiskCall({"fsync", length > 0 ? std::string(target, static_cast<size_t>(length)) : "?", ""});
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    if (g_recording) RecordDiskCall({"rename", Resolved(from), Resolved(to)});
    return real(from, to);
}

// A crash right after the rename must find the new file whole, and the rename itself
// kept: the temporary file is synced before it, the folder after it.
TEST_F(PrefsTest, SaveSyncsItsTemporaryFileBeforeTheRenameAndTheFolderAfter) {
    std::string file = Resolved(File(false, kDomain));
    for (const char* value : {"first", "replaced"}) {
        SCOPED_TRACE(value);
        std::vector<DiskCall> calls =
            RecordDiskCalls([&] { ASSERT_EQ(SetSystemPreference(0, "MyGame", "k", value), 1); });
        auto renamed = std::find_if(calls.begin(), calls.end(), [&](const DiskCall& c) {
            return c.call == "rename" && c.target == file;
        });
        ASSERT_NE(renamed, calls.end());
        std::string temp = renamed->path;
        EXPECT_NE(temp, file);
        EXPECT_TRUE(std::any_of(calls.begin(), renamed, [&](const DiskCall& c) {
            return c.call == "fsync" && c.path == temp;
        })) << "no fsync of " << temp << " before its rename";
        EXPECT_TRUE(std::any_of(renamed, calls.end(), [&](const DiskCall& c) {
            return c.call == "fsync" && c.path == Resolved(Folder(false));
        })) << "no fsync of the folder after the rename";
    }
    EXPECT_STREQ(GetSystemPreference(0, "MyGame", "k", nullptr), "replaced");
}

// The lock entry alone is worthless after a crash and skips the syncs; beside
// other keys of the domain, which are data, its saves sync like any other.
TEST_F(PrefsTest, TheLockEntrySkipsTheSyncsOnlyWhereItIsAlone) {
    for (bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "alone" : "beside another key");
        RemoveSystemPreference(0, "MyGame", "other");
        RemoveSystemPreference(0, "MyGame", "PSN");
        if (!alone) {
            ASSERT_EQ(SetSystemPreference(0, "MyGame", "other", "kept"), 1);
        }
        for (const char* value : {"0000000000000001", static_cast<const char*>(nullptr)}) {
            std::vector<DiskCall> calls = RecordDiskCalls([&] {
                PreferenceUnderLock entry(0, "MyGame", true);
                ASSERT_TRUE(entry.held());
                ASSERT_TRUE(entry.Set("PSN", value));
            });
            bool synced = std::any_of(calls.begin(), calls.end(),
                                      [](const DiskCall& c) { return c.call == "fsync"; });
            EXPECT_EQ(synced, !alone) << (value ? "save" : "removal");
        }
        if (!alone) {
            EXPECT_STREQ(GetSystemPreference(0, "MyGame", "other", nullptr), "kept");
        }
        // The entry gone, a domain that held only it leaves its lock file alone behind.
        std::string name = std::string(kDomain) + "." + Host() + ".plist";
        std::set<std::string> left = alone ? std::set<std::string>{name + ".lock"} : FileAndLock(kDomain);
        EXPECT_EQ(Names(Folder(false)), left);
    }
    // And the next entry is saved where none was.
    PreferenceUnderLock entry(0, "MyGame", true);
    ASSERT_TRUE(entry.Set("PSN", "0000000000000002"));
    EXPECT_STREQ(GetSystemPreference(0, "MyGame", "PSN", nullptr), "0000000000000002");
}

TEST_F(PrefsTest, WritesAndRemovalsLeaveNoDescriptorOpen) {
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "warm", "up"), 1);  // what a process opens once
    size_t before = OpenDescriptors();
    for (int n = 0; n < 12; ++n) {
        std::string key = "k" + std::to_string(n);
        ASSERT_EQ(SetSystemPreference(0, "MyGame", key.c_str(), "v"), 1);
        ASSERT_EQ(SetSystemPreference(1, "MyGame", key.c_str(), "v"), 1);
        ASSERT_EQ(RemoveSystemPreference(0, "MyGame", key.c_str()), 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(PrefsTest, EmptyFileIsAnEmptyDomain) {
    std::string file = File(true, kDomain);
    WriteText(file, "");
    EXPECT_EQ(GetSystemPreference(1, "MyGame", "k", nullptr), nullptr);
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "k", "v"), 1);
    EXPECT_STREQ(GetSystemPreference(1, "MyGame", "k", nullptr), "v");
    // No bytes held nothing worth keeping.
    EXPECT_FALSE(fs::exists(file + ".corrupt"));
}

TEST_F(PrefsTest, StaleTemporaryFileOfADeadWriterIsReplaced) {
    std::string file = File(false, kDomain);
    WriteText(file + ".tmp", "half a file from a writer that died");
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "k", "v"), 1);
    EXPECT_STREQ(GetSystemPreference(0, "MyGame", "k", nullptr), "v");
    EXPECT_EQ(Names(Folder(false)), FileAndLock(kDomain));
}

// A process's first save removes the uniquely named temporary files a killed
// writer of an earlier version left; a name only like theirs stays.
TEST_F(PrefsTest, AnEarlierVersionsTemporaryFilesGoAtTheFirstSave) {
    std::string file = File(false, kDomain);
    WriteText(file + ".tmp-Ab12Cd", "half a file from an earlier version's writer that died");
    WriteText(file + ".tmp-notours", "a name that only looks like one");
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "k", "v"), 1);
    std::set<std::string> names = FileAndLock(kDomain);
    names.insert(fs::path(file).filename().string() + ".tmp-notours");
    EXPECT_EQ(Names(Folder(false)), names);
}

// A folder where the temporary file goes, which no writer made, does not stop saves.
TEST_F(PrefsTest, AFolderInTheTemporaryFilesPlaceDoesNotStopASave) {
    std::string file = File(false, kDomain);
    fs::create_directories(file + ".tmp");
    for (const char* value : {"1", "2"}) {
        ASSERT_EQ(SetSystemPreference(0, "MyGame", "k", value), 1);
        EXPECT_STREQ(GetSystemPreference(0, "MyGame", "k", nullptr), value);
    }
    std::set<std::string> names = FileAndLock(kDomain);
    names.insert(fs::path(file).filename().string() + ".tmp");
    EXPECT_EQ(Names(Folder(false)), names);
}

TEST_F(PrefsTest, ConcurrentWritersKeepEveryKey) {
    const int kWriters = 20;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(gate[1]);
            char byte;
            // Every writer starts when the gate closes, all at once.
            while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            std::string key = "writer" + std::to_string(i);
            _exit(SetSystemPreference(1, "MyGame", key.c_str(), key.c_str()) == 1 ? 0 : 1);
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t child : children) EXPECT_TRUE(ExitedCleanly(child));

    std::string text = ReadText(File(true, kDomain));
    os::PrefsView view;
    ASSERT_TRUE(os::ParsePreferences(text.data(), text.size(), &view));
    EXPECT_EQ(view.size(), static_cast<size_t>(kWriters));
    for (int i = 0; i < kWriters; ++i) {
        std::string key = "writer" + std::to_string(i);
        EXPECT_STREQ(GetSystemPreference(1, "MyGame", key.c_str(), nullptr), key.c_str());
    }
}

TEST_F(PrefsTest, WriterKilledAtAnyMomentLeavesAParsableFile) {
    std::string file = File(false, kDomain);
    // Enough entries that a save takes a while to write.
    for (int i = 0; i < 200; ++i) {
        std::string key = "filler" + std::to_string(i);
        ASSERT_EQ(SetSystemPreference(0, "MyGame", key.c_str(), std::string(100, 'f').c_str()), 1);
    }
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay(0, 3000);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int n = 0;; ++n) {
                std::string value(static_cast<size_t>(n % 1000), static_cast<char>('a' + n % 26));
                SetSystemPreference(0, "MyGame", "busy", value.c_str());
                RemoveSystemPreference(0, "MyGame", "busy");
            }
        }
        usleep(static_cast<useconds_t>(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        std::string text = ReadText(file);
        os::PrefsView view;
        ASSERT_TRUE(os::ParsePreferences(text.data(), text.size(), &view));
        EXPECT_GE(view.size(), 200u);
        EXPECT_FALSE(fs::exists(file + ".corrupt"));
    }
    // One more write clears what a killed writer may have left.
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "after", "1"), 1);
    EXPECT_EQ(Names(Folder(false)), FileAndLock(kDomain));
}

namespace {

// Runs body in a child, so a hang or a crash fails the test instead of ending it.
bool FinishesInChild(const std::function<bool()>& body, int seconds = 20) {
    pid_t child = fork();
    if (child == 0) {
        alarm(static_cast<unsigned>(seconds));
        _exit(body() ? 0 : 1);
    }
    return ExitedCleanly(child);
}

// A value nested depth levels below the root, each opening followed by filler.
std::string Nested(int depth, const std::string& filler = "", const std::string& prefix = "") {
    std::string text = prefix + "<key>kept</key><string>old</string><key>deep</key>";
    for (int k = 0; k < depth; ++k) text += "<array>" + filler;
    text += "<string>x</string>";
    for (int k = 0; k < depth; ++k) text += "</array>";
    return Dict(text);
}

std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += text;
    return out;
}

}  // namespace

// A link planted beside the domain file never redirects a save.
TEST_F(PrefsTest, PlantedLinksBesideTheFileAreNotFollowed) {
    struct Case {
        const char* what;
        const char* link;  // the name beside the file
        bool victimExists;
        bool saved;
    } cases[] = {
        {"a temporary file linked to another file", ".tmp", true, true},
        {"a dangling temporary link", ".tmp", false, true},
        {"a dangling lock link", ".lock", false, false},
        {"a lock linked to another file", ".lock", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Folder(false));
        std::string file = File(false, kDomain), victim = root_ + "/victim";
        fs::remove(victim);
        if (c.victimExists) WriteText(victim, "precious");
        fs::create_directories(Folder(false));
        fs::create_symlink(victim, file + c.link);
        EXPECT_EQ(SetSystemPreference(0, "MyGame", "k", "v"), c.saved ? 1 : 0);
        EXPECT_EQ(fs::exists(victim), c.victimExists);
        if (c.victimExists) {
            EXPECT_EQ(ReadText(victim), "precious");
        }
        if (c.saved) {
            EXPECT_STREQ(GetSystemPreference(0, "MyGame", "k", nullptr), "v");
        }
    }
}

// A FIFO where the domain file belongs is refused at once, never waited on.
TEST_F(PrefsTest, ADomainFileThatIsAFifoIsRefusedWithoutWaiting) {
    std::string file = File(true, kDomain);
    fs::create_directories(Folder(true));
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    EXPECT_TRUE(FinishesInChild([] { return GetSystemPreference(1, "MyGame", "k", nullptr) == nullptr; }));
    EXPECT_TRUE(FinishesInChild([] { return SetSystemPreference(1, "MyGame", "k", "v") == 0; }));
    EXPECT_TRUE(FinishesInChild([] { return RemoveSystemPreference(1, "MyGame", "k") == 0; }));
    EXPECT_EQ(fs::status(file).type(), fs::file_type::fifo);
}

// Values nested deeper than the bound make the file unparsable, so it is set
// aside like any other; a value nested within the bound is read as usual.
TEST_F(PrefsTest, DeeplyNestedValuesCountAsUnparsable) {
    const int bound = os::kMaxPreferenceDepth;  // the root dictionary is one level of it
    struct Case {
        const char* what;
        std::string bytes;
        bool readable;
    } cases[] = {
        {"just within the bound", Nested(bound - 2), true},
        {"one past the bound", Nested(bound), false},
        {"50,000 deep", Nested(50000), false},
        {"1,000,000 deep, past where the parser itself overflows", Nested(1000000), false},
        {"closing tags in comments between the openings", Nested(50000, "<!--</array>-->"), false},
        {"closing tags in CDATA", Nested(50000, "<![CDATA[</array>]]>"), false},
        {"container tags in a comment only",
         Nested(3, "", "<!--" + Repeated("<dict><array>", 1000) + "-->"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& bytes = c.bytes;
        bool readable = c.readable;
        os::PrefsView view;
        EXPECT_EQ(os::ParsePreferences(bytes.data(), bytes.size(), &view), readable);

        fs::remove_all(Folder(false));
        std::string file = File(false, kDomain);
        WriteText(file, bytes);
        EXPECT_TRUE(FinishesInChild([readable] {
            const char* kept = GetSystemPreference(0, "MyGame", "kept", nullptr);
            if ((kept != nullptr) != readable) return false;
            return SetSystemPreference(0, "MyGame", "new", "1") == 1;
        }));
        EXPECT_EQ(fs::exists(file + ".corrupt"), !readable);
        if (!readable) {
            EXPECT_EQ(ReadText(file + ".corrupt"), bytes);
        }
        EXPECT_STREQ(GetSystemPreference(0, "MyGame", "new", nullptr), "1");
        EXPECT_EQ(GetSystemPreference(0, "MyGame", "kept", nullptr) != nullptr, readable);
    }
}

// Another user holding a lock on the lock file: with a descriptor it may only
// read, it cannot hold the store at all; with one it may write, the store waits
// a bounded time and reports the save as not made.
TEST_F(PrefsTest, AForeignLockHolderCannotHoldTheStoreForLong) {
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "k", "before"), 1);
    std::string lock = File(true, kDomain) + ".lock";
    for (bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "writer" : "reader");
        {
            ForeignLockHolder holder(lock, writer);
            ASSERT_TRUE(holder.held());
            EXPECT_TRUE(FinishesInChild([writer] {
                return SetSystemPreference(1, "MyGame", "k", "during") == (writer ? 0 : 1);
            }));
        }
        // The reader's lock let the save through; the writer's kept the earlier value.
        EXPECT_STREQ(GetSystemPreference(1, "MyGame", "k", nullptr), writer ? "before" : "during");
        ASSERT_EQ(SetSystemPreference(1, "MyGame", "k", "before"), 1);
    }
}

namespace {

// Puts bytes in place of a file as another program would, keeping its size and times.
void ReplaceKeepingTimes(const std::string& path, const std::string& bytes) {
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(static_cast<size_t>(before.st_size), bytes.size());
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
}

}  // namespace

// A process reads its own last file again and again; a change made meanwhile by
// anyone else must still be what every later call sees, however alike the bytes.
TEST_F(PrefsTest, ChangeByAnotherProgramBetweenTwoCallsIsSeen) {
    std::string file = File(true, kDomain);
    const std::function<std::string()> readers[] = {
        [] {
            const char* value = GetSystemPreference(1, "MyGame", "k", nullptr);
            return std::string(value ? value : "(none)");
        },
        [] {
            os::LockedPreferences locked(os::PrefsScope::AnyUser, kDomain, false);
            std::string value;
            return locked.Read("k", &value) ? value : "(none)";
        },
    };
    int round = 0;
    for (const auto& read : readers) {
        SCOPED_TRACE(round++);
        ASSERT_EQ(SetSystemPreference(1, "MyGame", "k", "AAAA"), 1);
        ASSERT_EQ(SetSystemPreference(1, "MyGame", "other", "1"), 1);
        EXPECT_EQ(read(), "AAAA");
        std::string bytes = ReadText(file);
        size_t at = bytes.find("AAAA");
        ASSERT_NE(at, std::string::npos);
        ReplaceKeepingTimes(file, bytes.replace(at, 4, "BBBB"));
        EXPECT_EQ(read(), "BBBB");
        // A write keeps the other program's value too.
        ASSERT_EQ(SetSystemPreference(1, "MyGame", "other", "2"), 1);
        os::PrefsView view;
        std::string text = ReadText(file);
        ASSERT_TRUE(os::ParsePreferences(text.data(), text.size(), &view));
        EXPECT_EQ(view, (os::PrefsView{{"k", std::string("BBBB")}, {"other", std::string("2")}}));
    }
}

// A change whose save failed is nowhere: not in the file, not in a later read,
// not in a later write, even when the file's bytes are the very ones read before.
TEST_F(PrefsTest, ChangeWhoseSaveFailedIsNotSeenLater) {
    std::string file = File(true, kDomain);
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "k", "old"), 1);
    std::string bytes = ReadText(file);
    EXPECT_STREQ(GetSystemPreference(1, "MyGame", "k", nullptr), "old");
    // The rename fails once the bytes are written; a failing fsync before they count.
    for (bool renameFails : {true, false})
    for (bool removal : {false, true}) {
        SCOPED_TRACE(std::string(renameFails ? "rename fails, " : "fsync fails, ") + (removal ? "removal" : "set"));
        {
            os::LockedPreferences locked(os::PrefsScope::AnyUser, kDomain, true);
            ASSERT_TRUE(locked.held());
            // A folder in the file's place makes the rename over it fail.
            if (renameFails) {
                fs::rename(file, file + ".away");
                fs::create_directory(file);
            }
            g_fsyncFails = !renameFails;
            EXPECT_FALSE(locked.Write("k", removal ? nullptr : "new", os::Durability::Full));
            g_fsyncFails = false;
            if (renameFails) {
                fs::remove(file);
                fs::rename(file + ".away", file);
            }
        }
        EXPECT_EQ(ReadText(file), bytes);
        EXPECT_STREQ(GetSystemPreference(1, "MyGame", "k", nullptr), "old");
        ASSERT_EQ(SetSystemPreference(1, "MyGame", "other", "x"), 1);
        EXPECT_STREQ(GetSystemPreference(1, "MyGame", "k", nullptr), "old");
        ASSERT_EQ(RemoveSystemPreference(1, "MyGame", "other"), 1);
        bytes = ReadText(file);
    }
}

// The threads of one process take their turns at the domain's lock in order, so
// none of them waits out the bound behind its siblings however many there are.
TEST_F(PrefsTest, ManyThreadsOfOneProcessAllSave) {
    const int kThreads = 64, kSavesEach = 32;
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> guard(gate);
                opened.wait(guard, [&] { return open; });
            }
            std::string key = "thread" + std::to_string(t);
            for (int n = 0; n < kSavesEach; ++n) {
                std::string value = key + "-" + std::to_string(n);
                if (SetSystemPreference(1, "MyGame", key.c_str(), value.c_str()) != 1) ++failed;
            }
        });
    }
    {
        std::lock_guard<std::mutex> guard(gate);
        open = true;
    }
    opened.notify_all();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 0);

    std::string text = ReadText(File(true, kDomain));
    os::PrefsView view;
    ASSERT_TRUE(os::ParsePreferences(text.data(), text.size(), &view));
    EXPECT_EQ(view.size(), static_cast<size_t>(kThreads));
    for (int t = 0; t < kThreads; ++t) {
        std::string key = "thread" + std::to_string(t);
        EXPECT_EQ(view[key], key + "-" + std::to_string(kSavesEach - 1));
    }
    EXPECT_EQ(Names(Folder(true)), FileAndLock(kDomain));
}

// Threads queued behind another process's holder share its bound: all of them
// give up within about one bound, not one bound after another, and the next
// save after the holder is gone goes through.
TEST_F(PrefsTest, ThreadsQueuedBehindAForeignHolderGiveUpTogether) {
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "k", "before"), 1);
    {
        ForeignLockHolder holder(File(true, kDomain) + ".lock", true);
        ASSERT_TRUE(holder.held());
        // Sixteen bounds one after another would outlast the child's alarm.
        EXPECT_TRUE(FinishesInChild([] {
            std::atomic<int> saved{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 16; ++t)
                threads.emplace_back([&] { saved += SetSystemPreference(1, "MyGame", "k", "during"); });
            for (std::thread& thread : threads) thread.join();
            return saved == 0;
        }));
    }
    EXPECT_STREQ(GetSystemPreference(1, "MyGame", "k", nullptr), "before");
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "k", "after"), 1);
    EXPECT_STREQ(GetSystemPreference(1, "MyGame", "k", nullptr), "after");
}

// Every save writes exactly the bytes libplist writes for the domain, whatever
// was changed and however alike its keys and texts are to the file's own markup.
TEST_F(PrefsTest, EverySaveWritesWhatLibplistWritesForTheDomain) {
    std::string file = File(true, kDomain);
    plist_t start = plist_new_dict();
    plist_dict_set_item(start, "first", plist_new_string("1"));
    plist_dict_set_item(start, "count", plist_new_uint(7));
    plist_t nested = plist_new_dict();
    plist_dict_set_item(nested, "first", plist_new_string("nested"));
    plist_dict_set_item(nested, "k", plist_new_string("nested k"));
    plist_dict_set_item(start, "nested", nested);
    plist_dict_set_item(start, "blob", plist_new_data("0123456789abcdef0123456789abcdef0123456789abcdef0123", 52));
    plist_t list = plist_new_array();
    plist_array_append_item(list, plist_new_string("\t<key>k</key>"));
    plist_dict_set_item(start, "list", list);
    plist_dict_set_item(start, "empty", plist_new_dict());
    plist_dict_set_item(start, "k2", plist_new_string("prefix of no one"));
    plist_dict_set_item(start, "last", plist_new_string("z"));
    // What the file should be: the same changes made to a copy, written whole.
    os::PlistOwner expected(plist_copy(start));
    WritePlist(file, start);

    struct Step {
        const char* key;
        const char* value;  // null: a removal
    } steps[] = {
        {"first", "changed first"},
        {"k", "new, a prefix of k2"},
        {"nested", "a string in a dictionary's place"},
        {"last", "changed last"},
        {"k", "again"},
        {"texts", "a & b < c > d \" e ' f\tg\nh\n\t<key>k</key>\n</dict>\n</plist>\n"},
        {"a <key> & \"quoted\"\n\t<key>", "odd key"},
        {"latin", "\xC3\xA9t\xC3\xA9 \xC2\xA0"},
        {"empty text", ""},
        {"first", nullptr},
        {"blob", nullptr},
        {"texts", nullptr},
        {"k2", "changed"},
        {"last", nullptr},
        {"absent", nullptr},
        {"count", "a string in an integer's place"},
    };
    auto check = [&](const char* what) {
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(expected.get(), &xml, &length);
        std::string want(xml, length);
        os::FreePlistText(xml);
        EXPECT_EQ(ReadText(file), want) << what;
    };
    for (int round = 0; round < 2; ++round) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.key);
            ASSERT_TRUE(os::WritePreference(os::PrefsScope::AnyUser, kDomain, step.key, step.value));
            if (step.value) plist_dict_set_item(expected.get(), step.key, plist_new_string(step.value));
            else if (plist_dict_get_item(expected.get(), step.key)) plist_dict_remove_item(expected.get(), step.key);
            if (!step.value && std::string(step.key) == "absent") continue;  // nothing saved
            check(step.value ? "after a set" : "after a removal");
        }
    }
    // Down to no key at all, and up again.
    std::string text = ReadText(file);
    os::PrefsView view;
    ASSERT_TRUE(os::ParsePreferences(text.data(), text.size(), &view));
    std::vector<std::string> keys;
    for (const auto& entry : view) keys.push_back(entry.first);
    for (const std::string& key : keys) {
        ASSERT_TRUE(os::WritePreference(os::PrefsScope::AnyUser, kDomain, key.c_str(), nullptr));
        plist_dict_remove_item(expected.get(), key.c_str());
        check(key.c_str());
    }
    for (const char* key : {"one", "two"}) {
        ASSERT_TRUE(os::WritePreference(os::PrefsScope::AnyUser, kDomain, key, key));
        plist_dict_set_item(expected.get(), key, plist_new_string(key));
        check(key);
    }
}

namespace {

// The descriptors of this process that lead to path.
int DescriptorsOf(const std::string& path) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (fs::read_symlink(entry.path(), unreadable).string() == path) count++;
    }
    return count;
}

// Whether the thread sleeps in the kernel, as one waiting in a save does.
bool Sleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// A thread's save of another key, started and then waiting in its queue.
class SiblingSaver {
public:
    void Start() {
        thread_ = std::thread([this] {
            tid_ = static_cast<pid_t>(syscall(SYS_gettid));
            saved_ = SetSystemPreference(1, "MyGame", "sibling", "1");
        });
        while (!tid_ || (!Sleeping(tid_) && saved_ < 0)) sched_yield();
    }
    int Saved() {
        if (thread_.joinable()) thread_.join();
        return saved_;
    }
    ~SiblingSaver() { Saved(); }

private:
    std::thread thread_;
    std::atomic<pid_t> tid_{0};
    std::atomic<int> saved_{-1};
};

std::atomic<int> g_handlerSaved{-1};

void SaveFromHandler(int) { g_handlerSaved = SetSystemPreference(1, "MyGame", "k", "from the handler"); }

}  // namespace

// A second call on a thread that holds the domain's turn, directly or from a
// signal handler, can never be served: it fails after the bound as any waiter
// would, and the turn it gave up holds no later save back, queued or not.
TEST_F(PrefsTest, ASecondCallOnTheThreadThatSavesFailsAfterTheBound) {
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "k", "before"), 1);
    for (bool fromHandler : {false, true}) {
        SCOPED_TRACE(fromHandler ? "from a signal handler" : "directly");
        EXPECT_TRUE(FinishesInChild([fromHandler] {
            SiblingSaver sibling;
            {
                os::LockedPreferences outer(os::PrefsScope::AnyUser, kDomain, true);
                if (!outer.held()) return false;
                int inner;
                if (fromHandler) {
                    signal(SIGUSR1, SaveFromHandler);
                    raise(SIGUSR1);
                    inner = g_handlerSaved;
                } else {
                    inner = SetSystemPreference(1, "MyGame", "k", "inner");
                }
                // A sibling queued behind the given-up turn.
                sibling.Start();
                if (inner != 0 || !outer.Write("k", "outer", os::Durability::Full)) return false;
            }
            if (sibling.Saved() != 1) return false;
            const char* kept = GetSystemPreference(1, "MyGame", "k", nullptr);
            return kept && std::string(kept) == "outer" && SetSystemPreference(1, "MyGame", "k", "after") == 1;
        }));
        EXPECT_STREQ(GetSystemPreference(1, "MyGame", "k", nullptr), "after");
    }
}

namespace {

struct CancelledSaver {
    std::atomic<int> saved{-1};
    std::atomic<pid_t> tid{0};
};

void* SaveThenPause(void* arg) {
    auto* saver = static_cast<CancelledSaver*>(arg);
    saver->tid = static_cast<pid_t>(syscall(SYS_gettid));
    saver->saved = SetSystemPreference(1, "MyGame", "k", "from the thread");
    for (;;) pause();  // where the held-off cancellation ends it
}

}  // namespace

// A thread cancelled while it waits in a save, for its turn or for another
// process's holder, finishes the save first and ends after it; the process
// goes on and the domain's next save is served.
TEST_F(PrefsTest, AThreadCancelledWhileItWaitsInASaveEndsAfterIt) {
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "k", "before"), 1);
    std::string lock = File(true, kDomain) + ".lock";
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "behind another process" : "behind a sibling thread");
        std::unique_ptr<ForeignLockHolder> holder;
        if (foreign) {
            holder.reset(new ForeignLockHolder(lock, true));
            ASSERT_TRUE(holder->held());
        }
        EXPECT_TRUE(FinishesInChild([foreign] {
            CancelledSaver saver;
            pthread_t thread;
            std::unique_ptr<os::LockedPreferences> sibling;
            if (!foreign) sibling.reset(new os::LockedPreferences(os::PrefsScope::AnyUser, kDomain, true));
            if (pthread_create(&thread, nullptr, SaveThenPause, &saver) != 0) return false;
            while (!saver.tid || (!Sleeping(saver.tid) && saver.saved < 0)) sched_yield();
            pthread_cancel(thread);
            sibling.reset();
            void* result = nullptr;
            if (pthread_join(thread, &result) != 0 || result != PTHREAD_CANCELED) return false;
            // The next save is served: through, or refused after the bound while the holder lives.
            int expected = foreign ? 0 : 1;
            return saver.saved == expected && SetSystemPreference(1, "MyGame", "k", "after") == expected;
        }));
        holder.reset();
    }
}

// A child forked while a thread holds the domain's lock, the forking one or
// another, holds no lock and no descriptor of the lock file: the parent's next
// save goes through while the child lives, and so does the child's own.
TEST_F(PrefsTest, AChildForkedDuringASaveInheritsNoLock) {
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "k", "before"), 1);
    std::string lock = Resolved(File(true, kDomain) + ".lock");
    for (bool forkingThreadHolds : {false, true}) {
        SCOPED_TRACE(forkingThreadHolds ? "the forking thread holds it" : "another thread holds it");
        std::mutex gate;
        std::condition_variable changed;
        bool held = false, release = false;
        std::unique_ptr<os::LockedPreferences> own;
        std::thread other;
        if (forkingThreadHolds) {
            own.reset(new os::LockedPreferences(os::PrefsScope::AnyUser, kDomain, true));
            ASSERT_TRUE(own->held());
        } else {
            other = std::thread([&] {
                os::LockedPreferences locked(os::PrefsScope::AnyUser, kDomain, true);
                std::unique_lock<std::mutex> guard(gate);
                held = locked.held();
                changed.notify_all();
                changed.wait(guard, [&] { return release; });
            });
            std::unique_lock<std::mutex> guard(gate);
            changed.wait(guard, [&] { return held; });
        }
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            close(go[1]);
            bool clean = DescriptorsOf(lock) == 0;
            // What the forking thread held before is no lock of the child's.
            if (own) clean = clean && !own->held() && !own->Write("k", "child's copy", os::Durability::Full);
            own.reset();
            char byte;
            while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(clean && SetSystemPreference(1, "MyGame", "child", "1") == 1 ? 0 : 1);
        }
        close(go[0]);
        own.reset();
        if (other.joinable()) {
            {
                std::lock_guard<std::mutex> guard(gate);
                release = true;
            }
            changed.notify_all();
            other.join();
        }
        EXPECT_EQ(SetSystemPreference(1, "MyGame", "k", "parent"), 1);
        close(go[1]);
        EXPECT_TRUE(ExitedCleanly(child));
        EXPECT_STREQ(GetSystemPreference(1, "MyGame", "k", nullptr), "parent");
        EXPECT_STREQ(GetSystemPreference(1, "MyGame", "child", nullptr), "1");
        ASSERT_EQ(RemoveSystemPreference(1, "MyGame", "child"), 1);
    }
}

// A file another program wrote, spaced its own way around libplist's own opening and
// closing: a change spliced into its bytes would keep that spacing, so the first save
// writes the whole domain as libplist writes it.
TEST_F(PrefsTest, AFileSpacedByHandIsRewrittenWholeByItsFirstSave) {
    auto xmlOf = [](plist_t root) {
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &xml, &length);
        std::string text(xml, length);
        os::FreePlistText(xml);
        return text;
    };
    os::PlistOwner start(plist_new_dict());
    plist_dict_set_item(start.get(), "a", plist_new_string("1"));
    plist_dict_set_item(start.get(), "b", plist_new_string("2"));
    const std::string own = xmlOf(start.get());
    const std::string entryA = "\t<key>a</key>\n\t<string>1</string>\n";
    ASSERT_NE(own.find(entryA), std::string::npos) << own;
    struct Case {
        const char* what;
        std::string entry;  // in place of a's entry
    } cases[] = {
        {"one line", "\t<key>a</key> <string>1</string>\n"},
        {"blanks after the value", "\t<key>a</key>\n\t<string>1</string>   \n"},
        {"a blank line after it", entryA + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = File(true, kDomain);
        std::string bytes = own;
        bytes.replace(bytes.find(entryA), entryA.size(), c.entry);
        WriteText(file, bytes);
        // Read first, as a launch does, so the parsed domain is at hand for the save.
        std::string read;
        ASSERT_TRUE(os::ReadPreference(os::PrefsScope::AnyUser, kDomain, "a", &read));
        EXPECT_EQ(read, "1");
        for (const char* key : {"b", "c"}) {
            ASSERT_TRUE(os::WritePreference(os::PrefsScope::AnyUser, kDomain, key, "changed"));
            plist_dict_set_item(start.get(), key, plist_new_string("changed"));
            EXPECT_EQ(ReadText(file), xmlOf(start.get())) << key;
        }
        plist_dict_set_item(start.get(), "b", plist_new_string("2"));
        plist_dict_remove_item(start.get(), "c");
        unlink(file.c_str());
    }
}
