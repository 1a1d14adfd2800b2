/*
 * Runs the exported preference calls and PreferenceUnderLock against real files in temporary
 * folders, to which the PrefsTest fixture points HOME and ONDAVARI_ANY_USER_PREFERENCES. The first
 * argument of a call picks the scope, 0 for the user's folder and 1 for the any-user one, and the
 * app name gives the domain that names the file. Tests save and read back through the calls, or
 * use the fixture's helpers and libplist to inspect the file or plant one. A value that is found
 * comes back in the shared buffer g_sharedResult, so a result has to be used before the next read.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "services/preference_under_lock.h"
#include "services/shared_result.h"
#include "tests/unit/prefs_fixture.h"
#include "wyvel.h"

namespace fs = std::filesystem;

namespace {

// Tests compare this by address as well as by text, so a read that finds nothing has to hand back
// the caller's own pointer, not a copy.
const char* const kDefault = "the default";

}  // namespace

// A plain app name is appended to "com.ondavari.", while a leading bang is dropped and the rest
// taken as the whole domain. Only the first bang counts, so "!!x" gives "!x". The empty name and
// the lone bang still give domains that can be saved to.
TEST_F(PrefsTest, DomainIsNamedFromApp) {
    struct Case {
        const char* app;
        const char* domain;
    } cases[] = {
        {"MyGame", "com.ondavari.MyGame"},
        {"", "com.ondavari."},
        {"!org.example.Other", "org.example.Other"},
        {"!", ""},
        {"!!x", "!x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        // The domain is stored as its own value, so a read that landed in another case's file
        // would show the wrong text.
        ASSERT_EQ(SetSystemPreference(0, c.app, "k", c.domain), 1);
        EXPECT_TRUE(fs::is_regular_file(File(false, c.domain)));
        EXPECT_STREQ(GetSystemPreference(0, c.app, "k", kDefault), c.domain);
    }
    // Both spellings of one domain reach the same entry.
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "shared", "one"), 1);
    EXPECT_STREQ(GetSystemPreference(0, "!com.ondavari.MyGame", "shared", kDefault), "one");
}

TEST_F(PrefsTest, MissingValueGivesTheDefaultPointerAndCreatesNothing) {
    // A second pointer, different from kDefault, shows that the result follows the argument of
    // each call.
    static const char other[] = "other";
    EXPECT_EQ(GetSystemPreference(0, "MyGame", "k", kDefault), kDefault);
    EXPECT_EQ(GetSystemPreference(1, "MyGame", "k", nullptr), nullptr);
    // The fixture makes only the home folder, so either of these paths could exist only if a read
    // had created it.
    EXPECT_FALSE(fs::exists(home_ + "/.config"));
    EXPECT_FALSE(fs::exists(anyUser_));

    ASSERT_EQ(SetSystemPreference(0, "MyGame", "present", "v"), 1);
    EXPECT_EQ(GetSystemPreference(0, "MyGame", "absent", other), other);
    EXPECT_EQ(GetSystemPreference(0, "MyGame", "absent", nullptr), nullptr);
}

TEST_F(PrefsTest, ReadReturnsTheSharedBufferAndWriteReplaces) {
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "k", "first"), 1);
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "k", "second"), 1);
    const char* got = GetSystemPreference(0, "MyGame", "k", kDefault);
    EXPECT_EQ(got, g_sharedResult);
    EXPECT_STREQ(got, "second");
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "empty", ""), 1);
    // An empty string is a stored value, not a missing one, so the default must not take its
    // place.
    EXPECT_STREQ(GetSystemPreference(0, "MyGame", "empty", kDefault), "");
}

// Neither scope falls back to the other: a key saved in one is missing in the other, and a key
// saved in both keeps two separate values.
TEST_F(PrefsTest, ScopesAreKeptApart) {
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "only-user", "u"), 1);
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "only-any", "a"), 1);
    EXPECT_EQ(GetSystemPreference(1, "MyGame", "only-user", nullptr), nullptr);
    EXPECT_EQ(GetSystemPreference(0, "MyGame", "only-any", nullptr), nullptr);
    EXPECT_STREQ(GetSystemPreference(0, "MyGame", "only-user", nullptr), "u");
    EXPECT_STREQ(GetSystemPreference(1, "MyGame", "only-any", nullptr), "a");

    ASSERT_EQ(SetSystemPreference(0, "MyGame", "both", "user"), 1);
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "both", "any"), 1);
    EXPECT_STREQ(GetSystemPreference(0, "MyGame", "both", nullptr), "user");
    EXPECT_STREQ(GetSystemPreference(1, "MyGame", "both", nullptr), "any");

    EXPECT_TRUE(fs::is_regular_file(File(false, "com.ondavari.MyGame")));
    EXPECT_TRUE(fs::is_regular_file(File(true, "com.ondavari.MyGame")));
}

TEST_F(PrefsTest, FoldersAreCreatedWithTheirModes) {
    // The expected modes hold under a known mask. A stricter one in the runner's shell, such as
    // 077, could strip the group and other bits and turn 0755 into 0700.
    mode_t old = umask(022);
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "k", "v"), 1);
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "k", "v"), 1);
    // The mask belongs to the whole process, so it is put back for the tests that follow.
    umask(old);
    struct Case {
        std::string folder;
        mode_t mode;
    } cases[] = {
        {home_ + "/.config", 0700},
        {home_ + "/.config/ondavari", 0700},
        {Folder(false), 0700},
        {anyUser_, 0755},
        {Folder(true), 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        struct stat info;
        ASSERT_EQ(stat(c.folder.c_str(), &info), 0);
        // st_mode also carries the file type, so a folder's 040700 is cut down to 0700 before the
        // comparison.
        EXPECT_EQ(info.st_mode & 0777, c.mode);
    }
}

// A value of 1023 bytes and its terminating null take 1024. The limit counts converted bytes: 1023
// accented letters fill 2046 bytes in the file and still come back whole.
TEST_F(PrefsTest, ValueLengthLimitIsThatOfTheResultBuffer) {
    struct Case {
        size_t length;
        char fill;
        bool whole;
    } cases[] = {
        {1023, 'a', true},
        {1024, 'a', false},
        {5000, 'a', false},
        // Two UTF-8 bytes each in the file, one byte each in the result.
        {1023, '\xE9', true},
        {1024, '\xE9', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string value(c.length, c.fill);
        // Saving has no such limit: even the 5000-byte value is stored, and only the read turns it
        // down.
        ASSERT_EQ(SetSystemPreference(0, "MyGame", "long", value.c_str()), 1);
        const char* got = GetSystemPreference(0, "MyGame", "long", nullptr);
        if (c.whole) {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::string(got), value);
        } else {
            // A value that is too long gives the default, never a shortened text.
            EXPECT_EQ(got, nullptr);
        }
    }
}

TEST_F(PrefsTest, Latin1BytesComeBackByteForByteAndAreStoredAsUtf8) {
    std::string every;
    // Starts at 1 because a zero byte would end the C string. The 255 bytes include control
    // characters and markup signs, which must survive the XML as well.
    for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "every", every.c_str()), 1);
    const char* got = GetSystemPreference(0, "MyGame", "every", nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), every);

    // The app name, the key and the value each hold a byte above 127, so the conversion is checked
    // in the file's name and in both parts of the entry.
    ASSERT_EQ(SetSystemPreference(0, "Caf\xE9", "cl\xE9", "caf\xE9"), 1);
    EXPECT_STREQ(GetSystemPreference(0, "Caf\xE9", "cl\xE9", nullptr), "caf\xE9");
    std::string text = ReadText(File(false, "com.ondavari.Caf\xC3\xA9"));
    EXPECT_NE(text.find("<key>cl\xC3\xA9</key>\n\t<string>caf\xC3\xA9</string>"), std::string::npos)
        << text;
}

TEST_F(PrefsTest, OnlyUsableStringsAreRead) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "number", plist_new_uint(42));
    plist_dict_set_item(dict, "flag", plist_new_bool(1));
    plist_dict_set_item(dict, "blob", plist_new_data("ab", 2));
    plist_dict_set_item(dict, "list", plist_new_array());
    // The euro sign is U+20AC, beyond the last Latin-1 character U+00FF, so the whole string
    // counts as unusable. The accented string below fits: its five UTF-8 bytes come back as three.
    plist_dict_set_item(dict, "euro", plist_new_string("5 \xE2\x82\xAC"));
    plist_dict_set_item(dict, "accent", plist_new_string("\xC3\xA9t\xC3\xA9"));
    plist_dict_set_item(dict, "plain", plist_new_string("text"));
    // The dictionary owns the items set in it, and WritePlist frees it after writing, so nothing
    // is left to free here.
    WritePlist(File(false, "com.ondavari.MyGame"), dict);

    struct Case {
        const char* key;
        const char* value;  // null: the default
    } cases[] = {
        {"number", nullptr}, {"flag", nullptr},         {"blob", nullptr},   {"list", nullptr},
        {"euro", nullptr},   {"accent", "\xE9t\xE9"}, {"plain", "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const char* got = GetSystemPreference(0, "MyGame", c.key, kDefault);
        if (c.value) EXPECT_STREQ(got, c.value);
        else EXPECT_EQ(got, kDefault);
    }
}

TEST_F(PrefsTest, HandWrittenFileIsRead) {
    // Indentation, named entities and a numeric reference differ from what the store writes
    // itself. The reference 233 is U+00E9, so it is read back as the single byte E9.
    WriteText(File(true, "org.example.Hand"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\"><dict>\n"
              "  <key>escaped</key><string>a &lt;b&gt; &amp; &#233;</string>\n"
              "  <key>raw</key><string>\xE9</string>\n"
              "</dict></plist>\n");
    EXPECT_STREQ(GetSystemPreference(1, "!org.example.Hand", "escaped", kDefault),
                 "a <b> & \xE9");
    // A byte that is not UTF-8 is no character at all.
    EXPECT_EQ(GetSystemPreference(1, "!org.example.Hand", "raw", kDefault), kDefault);
}

TEST_F(PrefsTest, WritesKeepEveryOtherEntry) {
    ASSERT_EQ(SetSystemPreference(0, "MyGame", "mine", "1"), 1);
    // Another program adds entries of its own between two of our calls.
    std::string file = File(false, "com.ondavari.MyGame");
    plist_t dict = nullptr;
    std::string text = ReadText(file);
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &dict);
    ASSERT_NE(dict, nullptr);
    plist_dict_set_item(dict, "theirs", plist_new_string("2"));
    plist_dict_set_item(dict, "count", plist_new_uint(7));
    WritePlist(file, dict);

    ASSERT_EQ(SetSystemPreference(0, "MyGame", "later", "3"), 1);
    ASSERT_EQ(RemoveSystemPreference(0, "MyGame", "mine"), 1);

    text = ReadText(file);
    // WritePlist has freed the earlier tree. With the pointer cleared, a failed parse is caught by
    // the assertion below instead of leaving a dangling pointer in use.
    dict = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &dict);
    ASSERT_NE(dict, nullptr);
    // One entry of ours, two from the other program, one more of ours and one removal leave three.
    EXPECT_EQ(plist_dict_get_size(dict), 3u);
    EXPECT_EQ(plist_dict_get_item(dict, "mine"), nullptr);
    EXPECT_EQ(plist_string_val_compare(plist_dict_get_item(dict, "theirs"), "2"), 0);
    EXPECT_EQ(plist_string_val_compare(plist_dict_get_item(dict, "later"), "3"), 0);
    plist_t count = plist_dict_get_item(dict, "count");
    ASSERT_NE(count, nullptr);
    // The integer must still be an integer: a save keeps entries that the exported read would not
    // return.
    EXPECT_EQ(plist_uint_val_compare(count, 7), 0);
    plist_free(dict);
}

TEST_F(PrefsTest, RemovalDeletesTheKeyOnly) {
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "a", "1"), 1);
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "b", "2"), 1);
    EXPECT_EQ(RemoveSystemPreference(1, "MyGame", "a"), 1);
    EXPECT_EQ(GetSystemPreference(1, "MyGame", "a", nullptr), nullptr);
    EXPECT_STREQ(GetSystemPreference(1, "MyGame", "b", nullptr), "2");

    // A key that is not there: nothing changes, and that counts as saved.
    std::string before = ReadText(File(true, "com.ondavari.MyGame"));
    EXPECT_EQ(RemoveSystemPreference(1, "MyGame", "a"), 1);
    EXPECT_EQ(ReadText(File(true, "com.ondavari.MyGame")), before);
    // Neither removal leaves a temporary file or any other name beside the domain's own two.
    EXPECT_EQ(Names(Folder(true)), FileAndLock("com.ondavari.MyGame"));
}

TEST_F(PrefsTest, RemovalWithNothingStoredCreatesNothing) {
    EXPECT_EQ(RemoveSystemPreference(0, "MyGame", "k"), 1);
    EXPECT_EQ(RemoveSystemPreference(1, "MyGame", "k"), 1);
    EXPECT_FALSE(fs::exists(home_ + "/.config"));
    EXPECT_FALSE(fs::exists(anyUser_));

    // The folder now exists, yet removing from a domain without a file must still create neither
    // that file nor its lock.
    ASSERT_EQ(SetSystemPreference(0, "Other", "k", "v"), 1);
    EXPECT_EQ(RemoveSystemPreference(0, "MyGame", "k"), 1);
    EXPECT_EQ(Names(Folder(false)), FileAndLock("com.ondavari.Other"));
}

TEST_F(PrefsTest, UnusableStoreGivesDefaultAndZero) {
    // No folder can be made or opened below a regular file, whoever runs the test, root included.
    WriteText(root_ + "/plain-file", "not a folder");
    // With the folders in place, the cases with bad names can fail only by the name, and
    // "../../escape" would have real folders to climb through.
    fs::create_directories(Folder(false));
    fs::create_directories(Folder(true));
    // Removal succeeds where the folder cannot exist, as nothing is stored there, but fails where
    // the name itself is unusable. The prefix "com.ondavari." has 13 characters, so 243 more make
    // a domain of 256, one too many. With 242 the domain is 255 long, and only the host part and
    // ".plist" push the file name over the limit.
    struct Case {
        const char* name;
        bool anyUser;
        std::string home, anyUserBase;  // empty: keep the fixture's
        std::string app;
        int removeResult;
    } cases[] = {
        {"any-user folder below a file", true, "", root_ + "/plain-file/any", "MyGame", 1},
        {"home below a file", false, root_ + "/plain-file/home", "", "MyGame", 1},
        {"app too long for the domain", false, "", "", std::string(243, 'a'), 0},
        {"domain too long with the bang", true, "", "", "!" + std::string(256, 'a'), 0},
        {"file name too long", false, "", "", std::string(242, 'a'), 0},
        {"domain with a slash", false, "", "", "!../../escape", 0},
        {"domain with a slash inside", true, "", "", "a/b", 0},
        {"domain dot", true, "", "", "!.", 0},
        {"domain dot dot", false, "", "", "!..", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.home.empty()) setenv("HOME", c.home.c_str(), 1);
        if (!c.anyUserBase.empty())
            setenv("ONDAVARI_ANY_USER_PREFERENCES", c.anyUserBase.c_str(), 1);
        EXPECT_EQ(SetSystemPreference(c.anyUser, c.app.c_str(), "k", "v"), 0);
        EXPECT_EQ(GetSystemPreference(c.anyUser, c.app.c_str(), "k", kDefault), kDefault);
        EXPECT_EQ(GetSystemPreference(c.anyUser, c.app.c_str(), "k", nullptr), nullptr);
        EXPECT_EQ(RemoveSystemPreference(c.anyUser, c.app.c_str(), "k"), c.removeResult);
        // Both variables go back to the fixture's folders, so one case's broken path cannot be the
        // reason the next one fails.
        setenv("HOME", home_.c_str(), 1);
        setenv("ONDAVARI_ANY_USER_PREFERENCES", anyUser_.c_str(), 1);
    }
    // Nothing was written anywhere, inside the folders or outside them.
    EXPECT_EQ(Names(root_), (std::set<std::string>{"home", "any", "plain-file"}));
    // A save that followed "../../escape" up from ByHost would have left its file in this folder.
    EXPECT_EQ(Names(home_ + "/.config"), std::set<std::string>{"ondavari"});
    EXPECT_EQ(Names(home_ + "/.config/ondavari"), std::set<std::string>{"ByHost"});
    // Empty means that not even a lock file was made for the refused names.
    EXPECT_TRUE(Names(Folder(false)).empty());
    EXPECT_TRUE(Names(Folder(true)).empty());
}

TEST_F(PrefsTest, DomainFileThatIsAFolderIsLeftAlone) {
    std::string file = File(false, "com.ondavari.MyGame");
    fs::create_directories(file);
    EXPECT_EQ(SetSystemPreference(0, "MyGame", "k", "v"), 0);
    EXPECT_EQ(GetSystemPreference(0, "MyGame", "k", kDefault), kDefault);
    // Unlike a missing file, which counts as nothing to remove, a file that cannot be read makes
    // the removal fail.
    EXPECT_EQ(RemoveSystemPreference(0, "MyGame", "k"), 0);
    EXPECT_TRUE(fs::is_directory(file));
}

// The single-instance lock's view of a domain: what the exported read gives,
// and a lock that keeps every other writer out until it is given up.
TEST_F(PrefsTest, ALockedDomainReadsAsTheExportedReadAndHoldsOffOtherWriters) {
    const char latin1[] = "caf\xE9";
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "text", latin1), 1);
    ASSERT_EQ(SetSystemPreference(1, "MyGame", "long", std::string(1024, 'x').c_str()), 1);
    {
        PreferenceUnderLock locked(1, "MyGame", true);
        ASSERT_TRUE(locked.held());
        EXPECT_EQ(locked.Get("text"), std::optional<std::string>(latin1));
        EXPECT_EQ(locked.Get("long"), std::nullopt);  // too long for the exported read as well
        EXPECT_EQ(locked.Get("absent"), std::nullopt);

        pid_t child = fork();
        // The child exits with 0 when its save is refused. It uses _exit so that it does not run
        // the test program's exit handlers or flush output buffers copied from the parent.
        if (child == 0) _exit(SetSystemPreference(1, "MyGame", "other", "v") == 0 ? 0 : 1);
        int status = 0;
        // Waiting here keeps the child's whole attempt inside the time the lock is held.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer got past the lock";

        EXPECT_TRUE(locked.Set("PSN", "0123456789ABCDEF"));
        // A null value removes the key, and removing one that is not there counts as success.
        EXPECT_TRUE(locked.Set("absent", nullptr));
    }
    EXPECT_STREQ(GetSystemPreference(1, "MyGame", "PSN", nullptr), "0123456789ABCDEF");
    EXPECT_STREQ(GetSystemPreference(1, "MyGame", "text", nullptr), latin1);
    // The same save that was refused in the child now goes through, because the locked object
    // ended with its block.
    EXPECT_EQ(SetSystemPreference(1, "MyGame", "other", "v"), 1);
    PreferenceUnderLock removal(1, "MyGame", false);
    EXPECT_TRUE(removal.Set("PSN", nullptr));
    // The removal object still holds the lock here, so this also shows that an exported read is
    // not kept out by it.
    EXPECT_EQ(GetSystemPreference(1, "MyGame", "PSN", nullptr), nullptr);
}
