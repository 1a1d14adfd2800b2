// The menu model, its key equivalents, and the display name its titles carry.
#include <gtest/gtest.h>
#include "os/plist/plist_compat.h"
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "os/plist/bundle_info.h"
#include "services/own_bundle.h"
#include "shell/app_name.h"
#include "shell/application.h"
#include "shell/menu.h"

using shell::Action;
using shell::Menu;
using shell::MenuItem;

namespace {

// Follows the application menu from its building to the actions it sends, and the program's name
// from Info.plist into the menu titles. Rows flattens a Menu so that ExpectApplicationMenu can
// compare it item by item, both for a menu made alone and for one installed in an application.
// RecordingApplication counts quits in place of ending the process. BundleFolder lays out a bundle
// on disk, where the last stretch runs whole: InfoPlistBeside finds the file, InfoPlistString
// reads the name, ApplicationName picks the fallback and MakeApplicationMenu writes the titles.
const uint32_t kCmd = shell::kCommandKeyMask;
const uint32_t kOpt = shell::kAlternateKeyMask;

// Records the actions it receives instead of acting on them.
class RecordingApplication : public shell::Application {
public:
    // Overrides just the quit; the other actions run the base class's own handling.
    void Terminate() override { terminated++; }
    int terminated = 0;
};

// The compared part of a MenuItem, as plain values that a brace list can fill. The submenu is left
// out and checked on its own.
struct Row {
    std::string title;
    Action action;
    std::string key;
    uint32_t mask;
    bool separator;
};

std::vector<Row> Rows(const Menu& menu) {
    std::vector<Row> rows;
    for (const MenuItem& item : menu.items())
        rows.push_back({item.title, item.action, item.keyEquivalent, item.modifierMask, item.separator});
    return rows;
}

void ExpectApplicationMenu(const Menu& menu, const std::string& name) {
    EXPECT_EQ(menu.title(), "");
    std::vector<Row> expected = {
        {"Hide " + name, Action::Hide, "h", kCmd, false},
        {"Hide Others", Action::HideOtherApplications, "h", kOpt | kCmd, false},
        {"Show All", Action::UnhideAllApplications, "", 0, false},
        {"", Action::None, "", 0, true},
        {"Quit " + name, Action::Terminate, "q", kCmd, false},
    };
    std::vector<Row> rows = Rows(menu);
    // The loop indexes both lists with one k, so unequal sizes must stop here. The assertion
    // leaves this helper only; the calling test goes on.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t k = 0; k < rows.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(rows[k].title, expected[k].title);
        EXPECT_EQ(rows[k].action, expected[k].action);
        EXPECT_EQ(rows[k].key, expected[k].key);
        EXPECT_EQ(rows[k].mask, expected[k].mask);
        EXPECT_EQ(rows[k].separator, expected[k].separator);
        EXPECT_EQ(menu.items()[k].submenu, nullptr);
    }
}

void MakeDirs(const std::string& path) {
    // Starting at 1 skips the leading slash of an absolute path. "/a/b/c" makes "/a" and "/a/b"
    // here, and "/a/b/c" after the loop. For folders that already exist mkdir fails, which is
    // ignored.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// The body goes in as it stands, so callers escape it themselves, as with "&amp;" in a name.
std::string XmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
           "\n</plist>\n";
}

std::string BinaryPlistWithName(const char* name) {
    plist_t dict = plist_new_dict();
    // The dictionary takes over the string node, so plist_free on the dictionary frees both.
    plist_dict_set_item(dict, "CFBundleName", plist_new_string(name));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    // Copied by length, since a binary plist holds zero bytes that would end a C string early. The
    // copy must come before the buffer is freed.
    std::string out(bytes, length);
    os::FreePlistText(bytes);
    plist_free(dict);
    return out;
}

// Gives each test its own temporary bundle with folders only. Info.plist does not exist until a
// test writes it.
class BundleFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root = e2e::MakeTempDir();
        macos = root + "/Some Game.app/Contents/MacOS";
        MakeDirs(macos);
    }
    void TearDown() override { e2e::RemoveTree(root); }
    std::string root, macos;
};

}  // namespace

TEST(Menu, ActionsCarryTheirSelectorNames) {
    EXPECT_STREQ(shell::ActionName(Action::None), "");
    EXPECT_STREQ(shell::ActionName(Action::Hide), "hide:");
    EXPECT_STREQ(shell::ActionName(Action::HideOtherApplications), "hideOtherApplications:");
    EXPECT_STREQ(shell::ActionName(Action::UnhideAllApplications), "unhideAllApplications:");
    EXPECT_STREQ(shell::ActionName(Action::Terminate), "terminate:");
    // The masks are pinned to their bits, 0x80000 and 0x100000, the ones AppKit uses for Option
    // and Command.
    EXPECT_EQ(shell::kAlternateKeyMask, 1u << 19);
    EXPECT_EQ(shell::kCommandKeyMask, 1u << 20);
}

TEST(Menu, ApplicationMenuHasItsFiveItemsInOrder) {
    // An empty name still gives all five items, with titles "Hide " and "Quit " that keep their
    // trailing space.
    for (const char* name : {"Ondavari Demo", "", "Ünïcödé"}) {
        SCOPED_TRACE(name);
        ExpectApplicationMenu(*shell::MakeApplicationMenu(name), name);
    }
}

TEST(Menu, AnItemTakesCommandUnlessAMaskIsSet) {
    Menu menu("M");
    menu.AddItem("Plain", Action::Hide, "x");
    // AddItem returns the stored item, so this assignment changes the menu itself. It replaces the
    // default Command mask and does not add to it.
    menu.AddItem("Masked", Action::Hide, "y").modifierMask = kOpt;
    EXPECT_EQ(menu.title(), "M");
    EXPECT_EQ(menu.items()[0].modifierMask, kCmd);
    EXPECT_EQ(menu.items()[1].modifierMask, kOpt);
}

TEST(Menu, KeyEquivalentFindsTheItemForKeyAndModifiers) {
    auto menu = shell::MakeApplicationMenu("Game");
    // The key must match in case, and the Shift, Control, Option and Command bits must match
    // exactly, which is how "h" tells Hide from Hide Others. Other bits are dropped: 0x100000 |
    // 0x10000 | 0x1234 still finds Quit.
    struct Case {
        const char* key;
        uint32_t modifiers;
        const char* title;  // null: no item
    } cases[] = {
        {"h", kCmd, "Hide Game"},
        {"h", kOpt | kCmd, "Hide Others"},
        {"q", kCmd, "Quit Game"},
        {"q", kCmd | (1u << 16) | 0x1234, "Quit Game"},  // caps lock and device bits do not count
        {"q", 0, nullptr},
        {"q", kCmd | shell::kShiftKeyMask, nullptr},
        {"q", kCmd | shell::kControlKeyMask, nullptr},
        {"Q", kCmd, nullptr},
        {"h", kOpt, nullptr},
        {"", 0, nullptr},  // neither Show All nor the separator answers to no key
        {"", kCmd, nullptr},
        {"x", kCmd, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.modifiers));
        const MenuItem* item = menu->ItemForKeyEquivalent(c.key, c.modifiers);
        if (!c.title) {
            EXPECT_EQ(item, nullptr);
        } else {
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->title, c.title);
        }
    }
}

TEST(Menu, InstalledMainMenuHoldsTheApplicationMenuAndSendsItsActions) {
    RecordingApplication app;
    EXPECT_FALSE(app.PerformKeyEquivalent("q", kCmd));  // no menu yet
    shell::InstallMainMenu(app, "Some Game");
    ASSERT_NE(app.MainMenu(), nullptr);
    const Menu& main = *app.MainMenu();
    ASSERT_EQ(main.items().size(), 1u);
    const MenuItem& holder = main.items()[0];
    EXPECT_EQ(holder.title, "");
    EXPECT_EQ(holder.action, Action::None);
    EXPECT_EQ(holder.keyEquivalent, "");
    ASSERT_NE(holder.submenu, nullptr);
    // Both must be the same object, not equal copies.
    EXPECT_EQ(app.AppleMenu(), holder.submenu.get());
    ExpectApplicationMenu(*holder.submenu, "Some Game");

    // Command-Q reaches terminate: once; the platform's own actions need no window.
    EXPECT_TRUE(app.PerformKeyEquivalent("q", kCmd));
    EXPECT_EQ(app.terminated, 1);
    EXPECT_TRUE(app.PerformKeyEquivalent("h", kCmd));
    EXPECT_TRUE(app.PerformKeyEquivalent("h", kOpt | kCmd));
    EXPECT_FALSE(app.PerformKeyEquivalent("w", kCmd));
    EXPECT_TRUE(app.SendAction(Action::UnhideAllApplications));
    // None is what separators and the holder carry, so sending it must report that nothing was
    // done.
    EXPECT_FALSE(app.SendAction(Action::None));
    // Still one: neither the hide and show actions nor the unmatched key reached Terminate.
    EXPECT_EQ(app.terminated, 1);
}

// A bundle name that is not empty wins. Otherwise the name is what follows the last slash of
// argv0, so "./bin/" gives an empty name, as does a null argv0.
TEST(AppName, BundleNameElseProcessName) {
    struct Case {
        const char* bundle;
        const char* argv0;
        const char* name;
    } cases[] = {
        {"Ondavari Demo", "/x/Game.app/Contents/MacOS/Game", "Ondavari Demo"},
        {"", "/x/Game.app/Contents/MacOS/Game", "Game"},
        {"", "Game", "Game"},
        {"", "./bin/", ""},
        {"", nullptr, ""},
        {"Named", nullptr, "Named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shell::ApplicationName(c.bundle, c.argv0), c.name);
    }
}

// The folder must end in exactly Contents/MacOS, with or without a trailing slash. "MacOSX" is
// refused, and so is "MacOS" without its parent.
TEST(BundleInfo, InfoPlistLiesBesideTheMacOSFolder) {
    struct Case {
        const char* exeDir;
        const char* plist;  // null: not in a bundle
    } cases[] = {
        {"/a/Game.app/Contents/MacOS", "/a/Game.app/Contents/Info.plist"},
        {"/a/Game.app/Contents/MacOS/", "/a/Game.app/Contents/Info.plist"},
        {"/Contents/MacOS", "/Contents/Info.plist"},
        {"/a/Game.app/Contents/MacOSX", nullptr},
        {"/a/Game.app/Contents", nullptr},
        {"/a/bin", nullptr},
        {"MacOS", nullptr},
        {"/", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exeDir);
        // Filled beforehand so that a refusal which still wrote to the output would show.
        std::string path = "untouched";
        EXPECT_EQ(bundle::InfoPlistBeside(c.exeDir, &path), c.plist != nullptr);
        EXPECT_EQ(path, c.plist ? c.plist : "untouched");
    }
}

TEST_F(BundleFolder, DisplayNameFromInfoPlistReachesTheMenuTitles) {
    std::string plist;
    ASSERT_TRUE(bundle::InfoPlistBeside(macos, &plist));
    EXPECT_EQ(plist, root + "/Some Game.app/Contents/Info.plist");
    // Rows that expect "Game" hold no usable name, so the title comes from the last part of the
    // "/Game" path passed as argv0.
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;  // what the titles carry after "Hide " and "Quit "
    } cases[] = {
        {"xml", XmlPlist("<dict><key>CFBundleExecutable</key><string>Game</string>"
                         "<key>CFBundleName</key><string>Ondavari &amp; Co</string></dict>"),
         "Ondavari & Co"},
        {"binary", BinaryPlistWithName("Ondavari Bin"), "Ondavari Bin"},
        {"utf-8", XmlPlist("<dict><key>CFBundleName</key><string>Wyvél</string></dict>"), "Wyvél"},
        {"empty name", XmlPlist("<dict><key>CFBundleName</key><string></string></dict>"), "Game"},
        {"no name", XmlPlist("<dict><key>CFBundleExecutable</key><string>X</string></dict>"), "Game"},
        {"not a string", XmlPlist("<dict><key>CFBundleName</key><integer>7</integer></dict>"), "Game"},
        {"not a dict", XmlPlist("<array><string>CFBundleName</string></array>"), "Game"},
        {"not a plist", "CFBundleName = Nope", "Game"},
        {"empty file", "", "Game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::WriteFile(plist, c.bytes);
        std::string bundleName;
        // The result can be ignored: bundleName starts empty in each round, and ApplicationName
        // treats an empty name like a missing one.
        os::InfoPlistString(plist, "CFBundleName", &bundleName);
        std::string name = shell::ApplicationName(bundleName, (macos + "/Game").c_str());
        EXPECT_EQ(name, c.name);
        auto menu = shell::MakeApplicationMenu(name);
        // The first and last items are the two whose titles carry the name.
        EXPECT_EQ(menu->items().front().title, std::string("Hide ") + c.name);
        EXPECT_EQ(menu->items().back().title, std::string("Quit ") + c.name);
    }
    // With the file gone, the lookup must fail and leave the output as it was.
    unlink(plist.c_str());
    std::string value = "untouched";
    EXPECT_FALSE(os::InfoPlistString(plist, "CFBundleName", &value));
    EXPECT_FALSE(os::InfoPlistString(root, "CFBundleName", &value));  // a folder
    EXPECT_EQ(value, "untouched");
}

// The empty name is what makes ApplicationName fall back on the process name for such a program.
TEST(BundleInfo, AProgramOutsideABundleHasNoBundleName) {
    // This test program lies in the build's bin folder, not in Contents/MacOS.
    EXPECT_EQ(bundle::Name(), "");
}
