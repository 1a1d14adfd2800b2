// The services under their C names reach the same code as the C++ names: each
// C name is called and its effect read back through its C++ namesake.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "e2e/harness.h"
#include "launcher/launcher_steps.h"
#include "prefs_fixture.h"
#include "wyvel.h"

namespace {

// A private home (the preference fixture's) and a user-data folder for the log.
class CServices : public PrefsTest {
protected:
    // The base fixture runs first, since it sets up the private home. The log is closed before the
    // globals change, so the next InitLog works from this test's folder and name. With dir at
    // /tmp/x the two globals join as /tmp/x/ and Game, which is why g_UserPath needs its closing
    // slash: the log test reads /tmp/x/Game.txt.
    void SetUp() override {
        PrefsTest::SetUp();
        CloseLog();
        dir = e2e::MakeTempDir();
        snprintf(g_UserPath, sizeof g_UserPath, "%s/", dir.c_str());
        snprintf(g_AppFilename, sizeof g_AppFilename, "Game");
    }
    // Undoes SetUp in reverse: the log is closed before its folder is removed, and the base
    // fixture goes last.
    void TearDown() override {
        CloseLog();
        e2e::RemoveTree(dir);
        PrefsTest::TearDown();
    }
    std::string dir;
};

// A va_list can only be started inside a variadic function, so this wrapper makes one for
// wyv_vLogf. The result is held in a variable because va_end has to run before the return.
int CallVLogf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = wyv_vLogf(format, args);
    va_end(args);
    return written;
}

}  // namespace

TEST_F(CServices, TheLogTakesFormattedLinesFromBothForms) {
    InitLog(0);
    // The result is the number of characters written, without a NUL: 4 for "[c] ", 5 for "line ",
    // 1 for the digit and 1 for the newline make 11.
    EXPECT_EQ(wyv_Logf("[c] %s %d\n", "line", 1), 11);
    EXPECT_EQ(CallVLogf("[c] %s %d\n", "line", 2), 11);
    // The log is still open when the file is read back, so lines held in a buffer have to be
    // written out first.
    wyv_Logf_flush();
    std::string log = e2e::ReadFile(dir + "/Game.txt");
    EXPECT_NE(log.find("[c] line 1\n[c] line 2\n"), std::string::npos) << log;
}

TEST_F(CServices, PreferencesAreTheCxxNamesOwn) {
    // Runs the same steps in both domains. Volume is written by the C name and read by the C++
    // one, Speed the other way round, so a C name with a store of its own would fail in either
    // direction.
    for (int anyUser : {0, 1}) {
        SCOPED_TRACE(anyUser);
        EXPECT_EQ(wyv_SetSystemPreference(anyUser, "CGame", "Volume", "7"), 1);
        EXPECT_STREQ(GetSystemPreference(anyUser, "CGame", "Volume", "none"), "7");
        EXPECT_EQ(SetSystemPreference(anyUser, "CGame", "Speed", "fast"), 1);
        EXPECT_STREQ(wyv_GetSystemPreference(anyUser, "CGame", "Speed", "none"), "fast");
        EXPECT_STREQ(wyv_GetSystemPreference(anyUser, "CGame", "Missing", "none"), "none");
        EXPECT_EQ(wyv_RemoveSystemPreference(anyUser, "CGame", "Volume"), 1);
        EXPECT_STREQ(GetSystemPreference(anyUser, "CGame", "Volume", "none"), "none");
    }
    // Nothing went to the other user's domain or to another app's.
    EXPECT_STREQ(GetSystemPreference(0, "OtherGame", "Speed", "none"), "none");
}

TEST_F(CServices, FoldersAndFileSystemHelpers) {
    // Held as a std::string so that EXPECT_EQ compares the text and not two pointers.
    std::string home = std::string(wyv_GetHomePath());
    EXPECT_EQ(home, GetHomePath());
    EXPECT_EQ(std::string(wyv_GetAppDataPath()), GetAppDataPath());
    EXPECT_EQ(std::string(wyv_GetMyDocumentsPath()), GetMyDocumentsPath());

    std::string deep = dir + "/a/b/c";
    // The order of these calls matters: a and a/b do not exist yet, so making c alone fails.
    // wyv_fsCreatePath then makes all three levels, and only after that can a/d be made as a
    // single folder.
    EXPECT_EQ(wyv_fsCreateDirectory(deep.c_str()), 0) << "one folder, its parents missing";
    EXPECT_EQ(wyv_fsCreatePath(deep.c_str()), 1);
    EXPECT_TRUE(e2e::Exists(deep));
    EXPECT_EQ(wyv_fsCreateDirectory((dir + "/a/d").c_str()), 1);
    EXPECT_EQ(wyv_fsIsDirectoryWriteable(deep.c_str()), 1);
    e2e::WriteFile(deep + "/x.sav", "1");
    e2e::WriteFile(deep + "/y.sav", "2");
    // Has two uses: it shows that the pattern spares other names, and it keeps the folder from
    // being empty for the first wyv_fsRemoveDirectory below.
    e2e::WriteFile(deep + "/keep.txt", "3");
    wyv_DelPattern(deep.c_str(), "*.sav");
    EXPECT_FALSE(e2e::Exists(deep + "/x.sav"));
    EXPECT_FALSE(e2e::Exists(deep + "/y.sav"));
    EXPECT_EQ(wyv_fsRemoveDirectory(deep.c_str()), 0) << "not empty";
    EXPECT_EQ(wyv_fsRemoveFile((deep + "/keep.txt").c_str()), 1);
    EXPECT_EQ(wyv_fsRemoveDirectory(deep.c_str()), 1);
    EXPECT_FALSE(e2e::Exists(deep));

    char before[4096];
    // The current folder belongs to the whole process, and TearDown removes the one entered below,
    // so the old one is saved here and set again at the end. An ASSERT, because without it there
    // would be nothing to go back to.
    ASSERT_EQ(fsGetCurrentDir(before, sizeof before), 1);
    // Setting the folder answers 0 for success, while getting it answers 1.
    EXPECT_EQ(wyv_fsSetCurrentDir((dir + "/a").c_str()), 0);
    char now[4096];
    EXPECT_EQ(wyv_fsGetCurrentDir(now, sizeof now), 1);
    EXPECT_EQ(std::string(now), dir + "/a");
    EXPECT_EQ(wyv_fsGetCurrentDir(now, 0), 0);
    EXPECT_NE(wyv_fsSetCurrentDir((dir + "/none").c_str()), 0);
    ASSERT_EQ(fsSetCurrentDir(before), 0);
}

TEST(CServicesText, NamesAndHexAreTheCxxNamesOwn) {
    for (const char* path : {"/a/b/file.tar.gz", "C:\\x\\y.bmp", "vol:folder:name", "noext", "", "/dir.d/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(wyv_GetFileName(path), GetFileName(path));
        EXPECT_EQ(wyv_GetFileExt(path), GetFileExt(path));
    }
    // The leading zero byte shows that the count, not a NUL, ends the input, and that a small
    // value still takes two digits.
    const unsigned char bytes[] = {0x00, 0x7f, 0xa5, 0xff};
    char hex[16];
    EXPECT_EQ(wyv_BytesToHex(bytes, 4, hex, sizeof hex), 1);
    EXPECT_STREQ(hex, "007FA5FF");
    // Four bytes need 8 digits and a NUL, 9 characters in all, so a buffer of 8 is one short.
    EXPECT_EQ(wyv_BytesToHex(bytes, 4, hex, 8), 0) << "no room for the NUL";
    unsigned char back[4] = {};
    // Digits of either case are read: 7f and A5 in one text give the same four bytes as above.
    EXPECT_EQ(wyv_HexToBytes("007fA5FF", back, sizeof back, 8), 4);
    EXPECT_EQ(memcmp(back, bytes, 4), 0);
    // Room for 2 bytes where the text holds 4: no fixed answer is expected, only the one the C++
    // name gives.
    EXPECT_EQ(wyv_HexToBytes("007FA5FF", back, 2, 8), HexToBytes("007FA5FF", back, 2, 8));
}

TEST(CServicesText, TheLoaderOpensLooksUpAndCloses) {
    EXPECT_EQ(wyv_LoadDll("/nonexistent/libnothing.so"), nullptr);
    // Read straight after the failed load, before the next load can change the message.
    const char* error = wyv_GetDllError();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("libnothing.so"), std::string::npos) << error;
    void* libm = wyv_LoadDll("libm.so.6");
    ASSERT_NE(libm, nullptr) << GetDllError();
    using Cos = double (*)(double);
    Cos cosine = reinterpret_cast<Cos>(wyv_GetDllSymbol(libm, "cos"));
    ASSERT_NE(cosine, nullptr);
    // The cosine of 0 is exactly 1, so the doubles can be compared without a tolerance.
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(wyv_GetDllSymbol(libm, "no_such_symbol_here"), nullptr);
    // Comes last, because cosine points into the library and must not be called once it is closed.
    EXPECT_EQ(wyv_FreeDll(libm), 0);
}

// Quiet mode shows no box: the question answers no and the alert returns at once.
TEST(CServicesText, QuietModeBoxes) {
    // The flag is global, so it is set back below for the tests that follow. The checks between
    // are EXPECTs, which carry on after a failure and so still reach the reset.
    g_bNoNativeGui = 1;
    wyv_Alertf("not %s", "shown");
    EXPECT_EQ(wyv_AskYesNof("not %s", "asked"), 0);
    g_bNoNativeGui = 0;
}

// The handle splits as the class splits: same items, lookups and numbers.
TEST(CServicesStringList, SplitsAsTheClassDoes) {
    struct Case {
        const char* text;
        char sep;
        int trim;
        int keepTabs;
    } cases[] = {
        {"CommandLine|one|two words||", '|', 0, 0},
        {"\"/path with blanks/game\" -a 12 3.5", ' ', 1, 0},
        {" a ,\tb\t, 'c,d' ,", ',', 1, 1},
        {" a ,\tb\t, 'c,d' ,", ',', 1, 0},
        {"", '|', 0, 0},
        {"42", '|', 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The class takes one argument more than wyv_StringListNew; it is 0 here for every case.
        SStringList expected(c.text, c.sep, c.trim, 0, c.keepTabs);
        wyv_StringList* list = wyv_StringListNew(c.text, c.sep, c.trim, c.keepTabs);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(wyv_StringListCount(list), expected.m_nCount);
        // Runs from one before the first item to one past the last, so that out-of-range indexes
        // are compared too: a list of one item is asked for -1, 0 and 1.
        for (int i = -1; i <= expected.m_nCount; i++) {
            EXPECT_STREQ(wyv_StringListItem(list, i), expected.GetItem(i)) << i;
            EXPECT_EQ(wyv_StringListItemAsInt(list, i), expected.GetItemAsInt(i)) << i;
            EXPECT_EQ(wyv_StringListItemAsFloat(list, i), expected.GetItemAsFloat(i)) << i;
            // Looks up by text and compares indexes, so a text held twice must resolve to the same
            // item in both.
            EXPECT_EQ(wyv_StringListFind(list, expected.GetItem(i)), expected.FindItem(expected.GetItem(i))) << i;
        }
        EXPECT_EQ(wyv_StringListFind(list, "not an item"), -1);
        wyv_StringListFree(list);
    }
}

TEST(CServicesStringList, TheListOwnsACopyAndANullListIsEmpty) {
    char text[] = "a|b";
    wyv_StringList* list = wyv_StringListNew(text, '|', 0, 0);
    ASSERT_NE(list, nullptr);
    // Changes the caller's buffer after the split: an item still pointing into it would now read
    // "z".
    text[0] = 'z';
    EXPECT_STREQ(wyv_StringListItem(list, 0), "a");
    wyv_StringListFree(list);
    // A null text and a null list differ: the first gives a real list with one empty item, which
    // must be freed, the second counts 0 items.
    wyv_StringList* none = wyv_StringListNew(nullptr, '|', 0, 0);
    ASSERT_NE(none, nullptr) << "no text splits as the empty text";
    EXPECT_EQ(wyv_StringListCount(none), 1);
    EXPECT_STREQ(wyv_StringListItem(none, 0), "");
    wyv_StringListFree(none);

    EXPECT_EQ(wyv_StringListCount(nullptr), 0);
    EXPECT_STREQ(wyv_StringListItem(nullptr, 0), "");
    EXPECT_EQ(wyv_StringListItemAsInt(nullptr, 0), 0);
    EXPECT_EQ(wyv_StringListItemAsFloat(nullptr, 0), 0.0f);
    // Item 0 of a null list reads as "", yet looking up "" finds nothing, so an empty item text
    // alone does not prove that the item exists.
    EXPECT_EQ(wyv_StringListFind(nullptr, ""), -1);
    wyv_StringListFree(nullptr);
}
