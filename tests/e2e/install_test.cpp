// "make install" of the demo game into a temporary prefix: the files, the desktop
// entry, the level file type, a desktop launch of a level, and -Uninstall; the
// prefixes, links and umasks an install must withstand; the demo's packages.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::Exists;
using e2e::RunResult;

namespace {

// The name holds a blank, so the program path, the bundle folder and the log file built from it
// also try out the quoting of paths.
const std::string kName = "Ondavari Demo";
const std::string kId = "com.ondavari.Demo";
const std::string kType = "application/x-ondavari-demo-level";
// Built from kId above it. Constants of one file are set up in the order they are defined, so kId
// and kName must stay ahead of the strings that use them. The path is relative to the install
// prefix, as are kApp and kMetainfo.
const std::string kDesktop = "share/applications/" + kId + ".desktop";
const std::string kApp = WYVEL_GAMES_DIR "/" + kName + ".app";
const std::string kMetainfo = "share/metainfo/" + kId + ".metainfo.xml";
// Relative to the bundle, not to the prefix: callers put kApp or the game's folder in front of it.
const std::string kIcon = "Contents/Resources/" + kId + ".bmp";
const std::string kLevels[] = {"easy.odlevel", "fast.odlevel", "last-chance.odlevel"};
const int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// An empty part is found in every text, so a check with one would pass without testing anything.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// rfind with position 0 can match only at the very start, so the rest of a long text is not
// searched.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Path (relative to the root) -> "d" for a folder, else the file's mode and a hash of its bytes.
using Tree = std::map<std::string, std::string>;

// rel is "" for the root itself and otherwise begins with "/", which is why root + rel joins
// without a separator and why the keys drop their first character: "/share/x" is stored as
// "share/x". A folder that cannot be opened adds nothing, so the tree of a missing prefix is
// empty.
void Walk(const std::string& root, const std::string& rel, Tree* tree) {
    DIR* d = opendir((root + rel).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = rel + "/" + name;
        struct stat st;
        // lstat looks at a link itself rather than at its target. A link to a folder is therefore
        // recorded as a file and not descended into, which also keeps a link that points upwards
        // from looping.
        if (lstat((root + path).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            (*tree)[path.substr(1)] = "d";
            Walk(root, path, tree);
        } else {
            (*tree)[path.substr(1)] = std::to_string(st.st_mode & 07777) + ":" +
                                      std::to_string(std::hash<std::string>()(e2e::ReadFile(root + path)));
        }
    }
    closedir(d);
}

// Two trees are equal when they hold the same paths of the same kinds and their files have equal
// modes and content hashes. Folder modes and times are not recorded, so a test that cares about a
// folder's mode must stat it itself.
Tree TreeOf(const std::string& root) {
    Tree tree;
    Walk(root, "", &tree);
    return tree;
}

// What the desktop's tools regenerate: never listed, never removed by the list.
bool IsCache(const std::string& rel) {
    // The package descriptions under share/mime/packages are sources, not caches:
    // "share/mime/mime.cache" counts, "share/mime/packages/a.xml" does not. The folder
    // "share/mime" itself does not count either, because the test asks for the slash after it.
    return rel == "share/applications/mimeinfo.cache" || rel == "share/icons/hicolor/icon-theme.cache" ||
           (StartsWith(rel, "share/mime/") && !StartsWith(rel, "share/mime/packages"));
}

// The folders the caches live in, and those above them.
bool HoldsCaches(const std::string& rel) {
    // The slash added to rel makes it match whole folder names: "share" is above "share/mime",
    // while "share/mi" is not.
    for (const char* folder : {"share/applications", "share/mime", "share/icons/hicolor"})
        if (rel == folder || StartsWith(folder, rel + "/")) return true;
    return false;
}

std::string Describe(const std::set<std::string>& paths) {
    std::string text;
    for (const std::string& p : paths) text += "  " + p + "\n";
    return text;
}

// One value of a desktop entry's key in a group, "" when missing.
std::string DesktopValue(const std::string& entry, const std::string& group, const std::string& key) {
    // The same key may stand in several groups, as Exec does for the game and for its Uninstall
    // action, so a line counts only while the last group header read is the one asked for. The "="
    // after the key keeps a localized "Name[de]=" from answering for "Name".
    bool inGroup = false;
    for (const std::string& line : e2e::Lines(entry)) {
        if (!line.empty() && line[0] == '[') inGroup = line == "[" + group + "]";
        else if (inGroup && StartsWith(line, key + "=")) return line.substr(key.size() + 1);
    }
    return "";
}

// An Exec value read as a desktop reads it: the string escapes first, then the
// quoting, where ", `, $ and \\ must be escaped; "%%" is a percent sign, other
// field codes stay as they are.
std::vector<std::string> ExecArguments(const std::string& value) {
    // First pass: a doubled backslash becomes one, and other characters pass unchanged. A dollar
    // sign written as two backslashes and "$" in the file becomes one backslash and "$" here, and
    // the second pass then reduces that to "$".
    std::string text;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') i++;
        text += value[i];
    }
    std::vector<std::string> args;
    std::string arg;
    // any records that an argument has begun, even with no character in it yet. A quoted empty
    // string thus yields an empty argument, while several blanks in a row yield none.
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (quoted && c == '\\') {
            // Malformed input gives a single explanatory argument instead of the list. It cannot
            // equal the lists the tests expect, so the failed comparison shows the reason.
            if (i + 1 == text.size() || !strchr("\"`$\\", text[i + 1])) return {"bad escape"};
            arg += text[++i];
        } else if (quoted && (c == '`' || c == '$')) {
            return {"unescaped " + std::string(1, c)};
        } else if (c == '"') {
            // A quote switches the mode without ending the argument, so quoted and bare pieces
            // that touch are joined into one. Only a blank outside quotes, or the end of the text,
            // ends an argument.
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) args.push_back(arg);
            arg.clear();
            any = false;
        } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            // The second percent sign is the one kept. For example "/p/100%%/x" -psn %F, with its
            // first part quoted, gives three arguments: /p/100%/x, -psn and %F. The last has no
            // doubled sign and goes through the plain branch below.
            arg += text[++i];
            any = true;
        } else {
            arg += c;
            any = true;
        }
    }
    if (any) args.push_back(arg);
    return args;
}

// A temporary prefix beside a temporary home; the launcher runs as the installed game.
struct Install : Bundle {
    // The base class sets up the temporary root and home; the constructor then points the runs at
    // the program that RunInstall will put under the prefix. Nothing is installed yet, so a test
    // must install before it calls Run.
    explicit Install(const std::string& folder = "/prefix") : Bundle(kName, "") {
        prefix = root + folder;
        game = prefix + "/" + kApp;
        gameExe = game + "/Contents/MacOS/" + kName;
        gameResources = game + "/Contents/Resources";
        // Both are set, so that Run starts the installed program and that program also sees its
        // installed path as argv[0].
        exe = argv0 = gameExe;
        cwd = root;
        env["DEMO_AUTOPLAY_SECONDS"] = "0.3";
        env["BROWSER"] = "/bin/true";
        mkdir((root + "/config").c_str(), 0755);
    }

    // The environment of a desktop session that reads this prefix alone: the system's data
    // folders stay out, so a type or an entry the machine's own packages give is never seen.
    std::map<std::string, std::string> Desktop() const {
        return {{"HOME", home},
                {"XDG_DATA_HOME", prefix + "/share"},
                {"XDG_DATA_DIRS", prefix + "/share"},
                {"XDG_CONFIG_HOME", root + "/config"},
                {"XDG_CONFIG_DIRS", root + "/config"},
                {"XDG_CURRENT_DESKTOP", ""}};
    }

    // cmake --install of this build; withTools false hides the caches' tools.
    int RunInstall(const std::string& component = "", std::string* out = nullptr, bool withTools = true) const {
        // The prefix is handed over as one argument without a shell, so blanks, quotes and dollar
        // signs in it reach CMake as they are.
        std::vector<std::string> argv = {CMAKE_COMMAND_PATH, "--install", ONDAVARI_BUILD_DIR, "--prefix", prefix};
        if (!component.empty()) argv.insert(argv.end(), {"--component", component});
        // A copy, so the additions below last for this one call. HOME is set after the copy and
        // therefore wins over a HOME in installEnv; PATH is replaced likewise when the tools are
        // to be hidden.
        std::map<std::string, std::string> extra = installEnv;
        extra["HOME"] = home;
        // The only folder in PATH is one that Install never creates, so a search by name for the
        // cache tools finds nothing.
        if (!withTools) extra["PATH"] = root + "/no-tools";
        std::string text;
        int status = e2e::RunCommand(argv, &text, extra);
        if (out) *out = text;
        return status;
    }

    // ASSERT_EQ returns from this helper alone. A failed install marks the test as failed, but the
    // calling test goes on with its next line, so later checks may report follow-up failures.
    void InstallAll(bool withTools = true) const {
        std::string out;
        ASSERT_EQ(RunInstall("", &out, withTools), 0) << out;
    }

    // Read from disk at each call. A test that wants to compare the list before and after another
    // install has to keep its own copy.
    std::vector<std::string> List() const { return e2e::Lines(e2e::ReadFile(gameResources + "/uninstall.log")); }

    // The last three are derived from prefix once, in the constructor. A test that assigns prefix
    // afterwards, as the staged install does, changes what RunInstall and Desktop use but leaves
    // these at the old location.
    std::string prefix, game, gameExe, gameResources;
    std::map<std::string, std::string> installEnv;
};

// The name is pasted into a shell command, so it must be a plain word. The assertion returns only
// from here, so a loop over several tools goes on and reports each missing one; called from SetUp,
// a failure keeps the test body from running.
void ExpectTool(const std::string& name) {
    std::string out;
    ASSERT_EQ(e2e::RunCommand({"sh", "-c", "command -v " + name}, &out), 0)
        << name << " is missing: make deps installs it";
}

class DesktopInstall : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef ONDAVARI_SANITIZED_BUILD
        // The skip returns from SetUp at once, so a sanitized build does not need the desktop
        // tools to be present.
        GTEST_SKIP() << "these tests exercise the CMake install scripts and the desktop's tools; the launcher "
                        "code they run is covered by the other end-to-end tests in this build";
#endif
        for (const char* tool : {"desktop-file-validate", "update-desktop-database", "update-mime-database",
                                 "xdg-mime", "gio", "gtk-update-icon-cache"})
            ExpectTool(tool);
    }
};

}  // namespace

// Installs the kit first and the whole build after it, then checks the game's files one by one and
// compares the uninstall list with the difference between the two trees.
TEST_F(DesktopInstall, EveryFileInItsPlaceAndEachListedOnce) {
    Install in;
    ASSERT_EQ(in.RunInstall("kit"), 0);
    // Taken before the game goes in. What is in this snapshot belongs to the kit, and its paths
    // are left out of the set the uninstall list is compared with.
    Tree kit = TreeOf(in.prefix);
    in.InstallAll();

    std::vector<std::string> files = {kApp + "/Contents/MacOS/" + kName, kApp + "/Contents/MacOS/notice-dialog",
                                      kApp + "/Contents/MacOS/crash-names",
                                      kApp + "/Contents/Resources/wyvelc.dylib", kApp + "/Contents/Info.plist",
                                      kApp + "/Contents/Resources/uninstall.log", kDesktop,
                                      "share/icons/hicolor/scalable/apps/" + kId + ".svg",
                                      "share/mime/packages/" + kId + ".xml", kMetainfo, kApp + "/" + kIcon};
    for (const std::string& level : kLevels) files.push_back(kApp + "/Contents/Resources/levels/" + level);
    for (int size : kIconSizes) {
        std::string s = std::to_string(size);
        files.push_back("share/icons/hicolor/" + s + "x" + s + "/apps/" + kId + ".png");
    }
    for (const std::string& f : files) EXPECT_TRUE(Exists(in.prefix + "/" + f)) << f;
    for (const char* program : {"/Contents/MacOS/Ondavari Demo", "/Contents/MacOS/notice-dialog",
                                "/Contents/MacOS/crash-names"})
        EXPECT_EQ(access((in.game + program).c_str(), X_OK), 0) << program;
    // A PNG of the size its folder names (width and height in the IHDR chunk).
    std::string png = e2e::ReadFile(in.prefix + "/share/icons/hicolor/48x48/apps/" + kId + ".png");
    // The width lies in bytes 16 to 19 and the height in 20 to 23, highest byte first. For 48 only
    // the last byte of each is non-zero, so bytes 19 and 23 are enough; the length is asserted
    // first because they are read without a bounds check.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<unsigned char>(png[19]), 48);
    EXPECT_EQ(static_cast<unsigned char>(png[23]), 48);
    std::string plist = e2e::ReadFile(in.game + "/Contents/Info.plist");
    EXPECT_TRUE(Has(plist, "<string>Ondavari Demo</string>"));
    // The window icon: a 48x48 32-bit BMP with an alpha mask, named in Info.plist.
    EXPECT_TRUE(Has(plist, "<key>CFBundleIconFile</key>\n\t<string>" + kId + ".bmp</string>")) << plist;
    std::string bmp = e2e::ReadFile(in.game + "/" + kIcon);
    // The furthest field read at a set offset is the mask at 66, which ends with byte 69, hence at
    // least 70 bytes.
    ASSERT_GE(bmp.size(), 70u);
    // Each byte is made unsigned before it is widened. Where char is signed, a byte such as 0xff
    // would otherwise spread ones over the higher bytes of the result.
    auto le32 = [&bmp](size_t at) {
        return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16 |
               uint32_t(uint8_t(bmp[at + 3])) << 24;
    };
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(le32(18), 48u);
    EXPECT_EQ(le32(22), 48u);
    EXPECT_EQ(uint8_t(bmp[28]), 32);
    EXPECT_EQ(le32(66), 0xff000000u) << "the alpha mask";
    // The field at 10 tells where the pixels begin. With four bytes a pixel the rows need no
    // padding, so 48 x 48 x 4 = 9216 bytes must follow and nothing after them.
    EXPECT_EQ(bmp.size(), le32(10) + 48u * 48u * 4u);
    // The first pixel stored is the bottom left one, because a positive height means the rows run
    // from bottom to top. Its alpha is the top byte, according to the mask checked above.
    EXPECT_EQ(le32(le32(10)) >> 24, 0u) << "a transparent corner";
    EXPECT_TRUE(Has(e2e::ReadFile(in.prefix + "/share/mime/packages/" + kId + ".xml"),
                    "<glob pattern=\"*.odlevel\" weight=\"80\"/>"));

    // The list names exactly what the game's install added: its files, itself,
    // and the folders it created; the kit and the caches are not in it.
    std::set<std::string> addedFiles, addedFolders;
    for (const auto& entry : TreeOf(in.prefix)) {
        // Skips the kit's paths and the caches, which other tools write and which change with
        // other programs, so neither may be in the list.
        if (kit.count(entry.first) || IsCache(entry.first)) continue;
        (entry.second == "d" ? addedFolders : addedFiles).insert(in.prefix + "/" + entry.first);
    }
    std::vector<std::string> list = in.List();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back(), "Self:");
    std::set<std::string> listedFiles, listedFolders;
    // Starts past the end, meaning that no folder has been seen. Each file line passes the
    // comparison below until the first folder line lowers this index.
    size_t firstFolder = list.size();
    for (size_t i = 0; i < list.size(); i++) {
        const std::string& line = list[i];
        EXPECT_EQ(line.find('\r'), std::string::npos);
        if (StartsWith(line, "File:")) {
            EXPECT_LT(i, firstFolder) << "a file after a folder: " << line;
            // substr(5) drops "File:", and insert reports false for a path that is already there,
            // so a file listed twice fails here rather than vanishing in the set.
            EXPECT_TRUE(listedFiles.insert(line.substr(5)).second) << line;
        } else if (StartsWith(line, "Folder:")) {
            // A folder can be removed only when it is empty. The checks here therefore ask for all
            // files first and for inner folders ahead of the outer ones, so that a walk down the
            // list finds each folder after its contents.
            firstFolder = std::min(firstFolder, i);
            std::string folder = line.substr(7);
            EXPECT_TRUE(listedFolders.insert(folder).second) << line;
            // Nothing inside a folder comes after it.
            for (size_t j = i + 1; j < list.size(); j++)
                EXPECT_FALSE(Has(list[j], folder + "/")) << list[j] << " after " << line;
        } else {
            // A line of neither kind is accepted in the last place only, and the check above the
            // loop has already pinned that line to "Self:".
            EXPECT_EQ(i, list.size() - 1) << line;
        }
    }
    // The list names itself as the last of the files, so it is still there while the other files
    // are being dealt with.
    EXPECT_EQ(list[firstFolder - 1], "File:" + in.gameResources + "/uninstall.log");
    EXPECT_EQ(listedFiles, addedFiles) << "listed:\n" << Describe(listedFiles) << "added:\n" << Describe(addedFiles);
    EXPECT_EQ(listedFolders, addedFolders) << "listed:\n"
                                           << Describe(listedFolders) << "added:\n" << Describe(addedFolders);
    EXPECT_FALSE(listedFolders.count(in.prefix + "/lib")) << "the kit made it first";
}

TEST_F(DesktopInstall, TheEntryIsValidAndQuotesItsProgram) {
    // Characters a desktop entry must escape inside a quoted program path.
    Install in("/a b$c`d\"e%f");
    // The chosen prefix holds a blank, a dollar sign, a backquote, a double quote and a percent
    // sign. Each needs its own treatment in an Exec line, and a single install covers them
    // together.
    in.InstallAll();
    std::string file = in.prefix + "/" + kDesktop;
    std::string out;
    EXPECT_EQ(e2e::RunCommand({"desktop-file-validate", file}, &out), 0) << out;
    // Silence is required as well, so a remark the validator prints while still returning 0 fails
    // the test too.
    EXPECT_EQ(out, "");
    std::string entry = e2e::ReadFile(file);
    // Compared after ExecArguments has undone the escaping, so the test holds the entry to its
    // meaning and not to one particular spelling. "%F" must survive as a field code, for the
    // desktop replaces it with the opened files.
    EXPECT_EQ(ExecArguments(DesktopValue(entry, "Desktop Entry", "Exec")),
              (std::vector<std::string>{in.gameExe, "-psn", "%F"}))
        << entry;
    EXPECT_EQ(ExecArguments(DesktopValue(entry, "Desktop Action Uninstall", "Exec")),
              (std::vector<std::string>{in.gameExe, "-Uninstall"}));
    EXPECT_EQ(DesktopValue(entry, "Desktop Entry", "Name"), kName);
    EXPECT_EQ(DesktopValue(entry, "Desktop Entry", "Icon"), kId);
    EXPECT_EQ(DesktopValue(entry, "Desktop Entry", "MimeType"), kType + ";");
    EXPECT_EQ(DesktopValue(entry, "Desktop Entry", "Terminal"), "false");
    EXPECT_EQ(DesktopValue(entry, "Desktop Entry", "Actions"), "Uninstall;");
    // Entry id, icon and window class are one name.
    EXPECT_EQ(DesktopValue(entry, "Desktop Entry", "StartupWMClass"), kId);
    EXPECT_EQ(DesktopValue(entry, "Desktop Entry", "StartupNotify"), "true");
    EXPECT_TRUE(Has(DesktopValue(entry, "Desktop Entry", "Categories"), "Game;")) << entry;
}

TEST_F(DesktopInstall, ALevelFileIsTheGamesTypeAndOpensWithIt) {
    Install in;
    in.InstallAll();
    // This level lies outside the prefix and has a blank in its name. It shows that the type
    // follows from the file's name and not from where the file is.
    std::string mine = in.root + "/my level.odlevel";
    e2e::WriteFile(mine, "speed=4\n");
    for (const std::string& level : {in.gameResources + "/levels/easy.odlevel", mine}) {
        std::string out;
        EXPECT_EQ(e2e::RunCommand({"gio", "info", "-a", "standard::content-type", level}, &out, in.Desktop()), 0);
        EXPECT_TRUE(Has(out, "standard::content-type: " + kType + "\n")) << level << "\n" << out;
    }
    std::string out;
    EXPECT_EQ(e2e::RunCommand({"xdg-mime", "query", "default", kType}, &out, in.Desktop()), 0) << out;
    // xdg-mime answers with the file name of the entry, so this ties the type to the very entry
    // the install wrote.
    EXPECT_EQ(out, kId + ".desktop\n");
}

// Another program's package claims the same extension: the game's weightier
// glob still names its levels, without looking inside them.
TEST_F(DesktopInstall, ALevelFileStaysTheGamesTypeWhereAnotherPackageClaimsItsExtension) {
    Install in;
    in.InstallAll();
    e2e::WriteFile(in.prefix + "/share/mime/packages/aaa-other.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                   "  <mime-type type=\"text/x-other-level\">\n"
                   "    <sub-class-of type=\"text/plain\"/>\n"
                   "    <glob pattern=\"*.odlevel\"/>\n"
                   "  </mime-type>\n"
                   "</mime-info>\n");
    // The lookups use the database compiled from the packages folder, so the rival description
    // takes no effect until this has run. Its glob gives no weight and so gets the standard's
    // default of 50, against 80 for the game's.
    ASSERT_EQ(e2e::RunCommand({"update-mime-database", in.prefix + "/share/mime"}), 0);
    std::string level = in.root + "/plain.odlevel";
    // The text holds no level setting and looks like ordinary plain text, so only the name can
    // lead to the game's type.
    e2e::WriteFile(level, "# a comment only\n");
    std::string out;
    EXPECT_EQ(e2e::RunCommand({"gio", "info", "-a", "standard::content-type", level}, &out, in.Desktop()), 0);
    EXPECT_TRUE(Has(out, "standard::content-type: " + kType + "\n")) << out;
}

TEST_F(DesktopInstall, TheEntryStartsTheInstalledGameWithALevel) {
    // A prefix with blanks and quoting characters; GLib hides entries whose path holds "%".
    Install in("/a b$c`d\"e");
    in.InstallAll();
    std::string level = in.root + "/my level.odlevel";
    e2e::WriteFile(level, "speed=7\nlives=2\npaddle=120\n");
    std::map<std::string, std::string> env = in.Desktop();
    // insert leaves existing keys alone. Where both maps hold a key, such as HOME, the desktop's
    // value stays, and the bundle's environment only adds what is missing.
    for (const auto& kv : in.env) env.insert(kv);
    std::string out;
    ASSERT_EQ(e2e::RunCommand({"gio", "launch", in.prefix + "/" + kDesktop, level}, &out, env), 0) << out;

    // gio does not wait for the game: its log tells when it is done.
    std::string log;
    // The desktop session's own data folder holds the player's files.
    e2e::Eventually([&] { return Has(log = in.Log(in.prefix + "/share/Ondavari/" + kName), "EXE LOG closed"); }, 30);
    EXPECT_TRUE(Has(log, "[main] Path: " + in.gameResources + "\n")) << log;
    // A desktop launch: the launcher hands on the program path alone.
    EXPECT_TRUE(Has(log, "[main] Command line:\n       " + in.gameExe + "\n[main] DllName")) << log;
    // The level's path holds a blank, and so does the prefix. The exact path in the log shows that
    // it came through the entry as one argument.
    EXPECT_TRUE(Has(log, "[demo] Loaded level " + level + ": speed=7 lives=2 paddle=120\n")) << log;
    EXPECT_TRUE(Has(log, "[main] Exiting\n")) << log;
}

TEST_F(DesktopInstall, UninstallRemovesWhatTheInstallPutAndNothingElse) {
    struct Case {
        const char* what;
        bool lived;      // the prefix already holds other programs' files and folders
        bool withTools;  // the caches' tools are found by the install
    } cases[] = {{"a fresh prefix, no tools", false, false},
                 {"a lived-in prefix, no tools", true, false},
                 {"a fresh prefix with the caches' tools", false, true},
                 {"a lived-in prefix with the caches' tools", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install in;
        ASSERT_EQ(in.RunInstall("kit"), 0);
        if (c.lived) {
            for (const char* folder : {"/share", "/share/applications", "/share/icons", "/share/icons/hicolor",
                                       "/share/icons/hicolor/48x48", "/share/icons/hicolor/48x48/apps",
                                       "/share/mime", "/share/mime/packages", "/lib/ondavari",
                                       "/lib/ondavari/Other.app"})
                mkdir((in.prefix + folder).c_str(), 0755);
            e2e::WriteFile(in.prefix + "/share/icons/hicolor/index.theme", "[Icon Theme]\nName=Hicolor\n");
            e2e::WriteFile(in.prefix + "/share/icons/hicolor/48x48/apps/other.png", "x");
            e2e::WriteFile(in.prefix + "/lib/ondavari/Other.app/keep", "x");
        }
        Tree before = TreeOf(in.prefix);
        in.InstallAll(c.withTools);
        EXPECT_TRUE(Has(e2e::ReadFile(in.game + "/Contents/Info.plist"),
                        "<key>WyvelExitPollURL</key>\n\t<string>" DEMO_EXIT_POLL_URL "</string>"));

        // The player's data, which stays.
        RunResult played = in.Run();
        ASSERT_TRUE(played.exited) << played.output;
        std::string userFolder = in.UserFolder(kName);
        ASSERT_TRUE(Exists(userFolder + "/" + kName + ".txt"));

        in.env["ONDAVARI_NOTICES"] = "terminal";
        RunResult r = in.RunOnTerminal({"-Uninstall"}, {"ok", "cancel"});
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_TRUE(Has(r.output, "Are you sure you want to remove Ondavari Demo from your computer?")) << r.output;
        EXPECT_TRUE(Has(r.output, "Ondavari Demo has succesfully been removed")) << r.output;
        EXPECT_TRUE(Has(r.output, "Would you like to take an exit poll")) << "the demo names its page\n" << r.output;

        Tree after = TreeOf(in.prefix);
        std::set<std::string> gone, left;
        for (const auto& entry : before)
            if (!after.count(entry.first) || after[entry.first] != entry.second) gone.insert(entry.first);
        for (const auto& entry : after)
            if (!before.count(entry.first)) left.insert(entry.first);
        EXPECT_TRUE(gone.empty()) << "removed or changed, though there before:\n" << Describe(gone);
        // Only the caches may stay, in the folders that were there before and hold
        // them: in a folder the install made they go, and so does the folder.
        std::set<std::string> notCaches;
        for (const std::string& path : left)
            if (!IsCache(path) && !(after[path] == "d" && HoldsCaches(path))) notCaches.insert(path);
        EXPECT_TRUE(notCaches.empty()) << "left behind:\n" << Describe(notCaches);
        // The uninstall rebuilt them: none knows the game any more.
        for (const std::string& path : left) {
            if (!IsCache(path) || after[path] == "d") continue;
            std::string cache = e2e::ReadFile(in.prefix + "/" + path);
            for (const std::string& trace : {kId, kType, std::string("odlevel")})
                EXPECT_FALSE(Has(cache, trace)) << path << " still names " << trace;
        }
        std::string level = in.root + "/a.odlevel", type;
        e2e::WriteFile(level, "speed=4\n");
        EXPECT_EQ(e2e::RunCommand({"gio", "info", "-a", "standard::content-type", level}, &type, in.Desktop()), 0);
        EXPECT_FALSE(Has(type, kType)) << type;
        if (c.withTools && c.lived) {
            EXPECT_TRUE(left.count("share/applications/mimeinfo.cache")) << Describe(left);
            EXPECT_TRUE(left.count("share/mime/mime.cache")) << Describe(left);
        } else {
            EXPECT_TRUE(left.empty()) << Describe(left);
        }
        EXPECT_EQ(TreeOf(in.home).count(".local/share/Ondavari/Ondavari Demo/Ondavari Demo.txt"), 1u);
        EXPECT_TRUE(Exists(userFolder)) << "the player's data stays";
    }
}

TEST_F(DesktopInstall, InstallingTwiceGivesTheSameInstall) {
    Install in;
    // The prefix exists before the first install, so both installs start from the same footing as
    // far as that folder is concerned.
    mkdir(in.prefix.c_str(), 0755);
    in.InstallAll();
    Tree first = TreeOf(in.prefix);
    std::vector<std::string> list = in.List();
    in.InstallAll();
    // The tree includes the uninstall list and the caches with their hashes, so a line added twice
    // or a mode changed by the second install shows up here.
    EXPECT_EQ(TreeOf(in.prefix), first);
    EXPECT_EQ(in.List(), list);
    // The second install still knows the folders the first one made.
    EXPECT_NE(std::find(list.begin(), list.end(), "Folder:" + in.prefix + "/share"), list.end());
}

TEST_F(DesktopInstall, APrefixTooLongForTheLaunchersPathsIsRefused) {
    // The installed program path is the longest the launcher keeps: 255 bytes fit.
    Install probe;
    // The length of the program path with an empty folder name; the 1 is the slash in front of
    // that name. If it came to 100, a wanted length of 255 would need 255 - 100 = 155 letters, and
    // 256 would need 156.
    const size_t fixed = (probe.root + "/" + kApp + "/Contents/MacOS/" + kName).size() + 1;
    struct Case {
        size_t pathLength;
        bool accepted;
    } cases[] = {{255, true}, {256, false}, {400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathLength);
        Install in("/" + std::string(c.pathLength - fixed, 'p'));
        // The padding was worked out from another temporary root. This confirms that the two roots
        // are equally long, without which the limit would not be tested at its exact edge.
        ASSERT_EQ(in.gameExe.size(), c.pathLength);
        std::string out;
        int status = in.RunInstall("", &out);
        if (c.accepted) {
            EXPECT_EQ(status, 0) << out;
            EXPECT_TRUE(Exists(in.gameResources + "/uninstall.log"));
        } else {
            EXPECT_NE(status, 0);
            EXPECT_TRUE(Has(out, "the prefix is too long")) << out;
            EXPECT_TRUE(Has(out, "at most 255 bytes")) << out;
            EXPECT_FALSE(Exists(in.prefix)) << "nothing is written";
        }
    }
}

TEST_F(DesktopInstall, APrefixWithALineBreakIsRefused) {
    Install in("/two\nlines");
    std::string out;
    // The uninstall list keeps one path on each line, so a path that itself holds a line break
    // could not be told from two entries.
    EXPECT_NE(in.RunInstall("", &out), 0);
    EXPECT_TRUE(Has(out, "holds a line break")) << out;
    EXPECT_FALSE(Exists(in.prefix));
}

TEST_F(DesktopInstall, AUserWithoutRootInstallsIntoTheirOwnPrefix) {
    Install in;
    // The game's install script, run as "nobody" with only the prefix its own.
    chmod(in.root.c_str(), 0755);
    // The home is created for the other user and must stay empty. Giving folders to another user
    // here, like dropping the groups in the child, takes root's rights, so the test has to run as
    // root.
    std::string home = in.root + "/nobody";
    for (const std::string& folder : {in.prefix, home}) {
        mkdir(folder.c_str(), 0755);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    std::string output = in.root + "/nobody.txt";
    // The child leaves through _exit or exec alone, so the test program's cleanup does not run
    // twice. Its codes tell the steps apart: 126 for the output file, 125 for giving up root, 124
    // for build folders it cannot read and 127 for a failed exec.
    pid_t pid = fork();
    if (pid == 0) {
        // Opened while the child is still root, because the temporary root is not writable for the
        // other user. The open descriptor stays usable after the change of user.
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups, so the user id goes last.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        // access judges by the real user id, which setuid called by root has changed too, so this
        // asks what the new user may read. The parent turns 124 into a skip, since it says
        // something about the build's location and nothing about the install.
        if (access(ONDAVARI_BUILD_DIR "/engines/demo/cmake_install.cmake", R_OK) != 0 ||
            access(ONDAVARI_SOURCE_DIR "/packaging/install_game.cmake", R_OK) != 0)
            _exit(124);
        setenv("HOME", home.c_str(), 1);
        // The definition has to stand ahead of -P on the command line, or the script would run
        // without it.
        std::string prefixArg = "-DCMAKE_INSTALL_PREFIX=" + in.prefix;
        execl(CMAKE_COMMAND_PATH, CMAKE_COMMAND_PATH, prefixArg.c_str(), "-P",
              ONDAVARI_BUILD_DIR "/engines/demo/cmake_install.cmake", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 124) GTEST_SKIP() << "this build's folders are not readable for another user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << e2e::ReadFile(output);
    struct stat st;
    ASSERT_EQ(stat((in.gameResources + "/uninstall.log").c_str(), &st), 0) << e2e::ReadFile(output);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_TRUE(Exists(in.prefix + "/" + kDesktop));
    // HOME was pointed at this folder in the child, so anything the script stored for its user
    // would turn up here.
    EXPECT_TRUE(TreeOf(home).empty()) << "nothing written to the home folder";
}

TEST_F(DesktopInstall, AStagedInstallNamesTheFinalPathsAndOnlyTheBundlesFolders) {
    Install in;
    std::string stage = in.root + "/stage";
    // CMake puts DESTDIR in front of the prefix when it writes, so the files land in the stage
    // folder while the paths inside them must still name the plain prefix.
    in.installEnv["DESTDIR"] = stage;
    // Set after construction, so in.game and the paths derived with it still point at the old
    // prefix; the test builds its own app path below. As the folder does not exist, any write that
    // missed the stage would be noticed.
    in.prefix = "/nonexistent-ondavari-prefix";
    std::string out;
    ASSERT_EQ(in.RunInstall("demo", &out), 0) << out;
    EXPECT_FALSE(Exists(in.prefix));
    std::string app = in.prefix + "/" + kApp;
    std::vector<std::string> list =
        e2e::Lines(e2e::ReadFile(stage + app + "/Contents/Resources/uninstall.log"));
    ASSERT_FALSE(list.empty()) << out;
    for (const std::string& line : list) {
        // The target system's folders are unknown here: only the bundle's own are listed.
        std::string expected = StartsWith(line, "File:") ? "File:" + in.prefix + "/"
                               : StartsWith(line, "Folder:") ? "Folder:" + app
                                                             : "Self:";
        EXPECT_TRUE(StartsWith(line, expected)) << line;
    }
    EXPECT_TRUE(Has(e2e::ReadFile(stage + in.prefix + "/" + kDesktop),
                    "Exec=\"" + app + "/Contents/MacOS/" + kName + "\" -psn %F\n"));
    EXPECT_FALSE(Exists(stage + in.prefix + "/share/mime/mime.cache")) << "the caches are the package's";
    EXPECT_FALSE(Has(out, "is in the application menu")) << out;
}

TEST_F(DesktopInstall, AReinstallKeepsListingWhatAnEarlierVersionInstalled) {
    Install in;
    in.InstallAll();
    // As if an earlier version had installed one more level and listed it.
    std::string old = in.gameResources + "/levels/retired.odlevel";
    e2e::WriteFile(old, "speed=1\n");
    std::vector<std::string> list = in.List();
    // Put first, so the altered list still keeps files ahead of folders and "Self:" at the end.
    list.insert(list.begin(), "File:" + old);
    std::string text;
    for (const std::string& line : list) text += line + "\n";
    e2e::WriteFile(in.gameResources + "/uninstall.log", text);

    in.InstallAll();
    list = in.List();
    auto at = std::find(list.begin(), list.end(), "File:" + old);
    ASSERT_NE(at, list.end());
    // The kept entry has to stay among the files that come before the list's own entry, the same
    // order a fresh list has.
    EXPECT_LT(at, std::find(list.begin(), list.end(), "File:" + in.gameResources + "/uninstall.log"));

    in.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = in.RunOnTerminal({"-Uninstall"}, {"ok", "cancel"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_FALSE(Exists(old));
    // The bundle's folders can go only once the extra level is gone, so this fails if the second
    // install forgets that entry.
    EXPECT_FALSE(Exists(in.game));
}

// Also installs the kit and the demo alone for some of the folders, because each component has to
// refuse by itself and not rely on another one having checked the prefix.
TEST_F(DesktopInstall, APrefixWithABackslashOrAControlCharacterIsRefusedWithNothingWritten) {
    struct Case {
        std::string folder;
        std::string component;
        std::string reason;
    } cases[] = {
        {"/back\\slash", "", "holds a backslash"},
        {"/back\\slash", "kit", "holds a backslash"},
        {"/a\ttab", "", "holds a control character"},
        {"/a\ttab", "kit", "holds a control character"},
        {"/bell\a", "demo", "holds a control character"},
        {"/del\x7f", "", "holds a control character"},
        {"/esc\x1b[0m", "", "holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.component);
        Install in(c.folder);
        // Taken from the temporary root rather than the prefix, so that files written to a
        // neighbouring folder are seen as well.
        Tree before = TreeOf(in.root);
        std::string out;
        EXPECT_NE(in.RunInstall(c.component, &out), 0);
        // CMake wraps its messages: one blank for each run of blanks and line breaks.
        std::string flat;
        // A blank or line break is added as one blank, and only when the text so far does not
        // already end in one. "holds a", a line break, two blanks and "backslash" becomes "holds a
        // backslash", which the reason can then match.
        for (char ch : out)
            if (!(ch == ' ' || ch == '\n') || flat.empty() || flat.back() != ' ') flat += ch == '\n' ? ' ' : ch;
        EXPECT_TRUE(Has(flat, c.reason)) << out;
        // Not in the prefix, nor where a backslash read as a separator would lead.
        EXPECT_EQ(TreeOf(in.root), before);
    }
}

TEST_F(DesktopInstall, TheInstallReplacesPlantedLinksAndNeverWritesThroughThem) {
    struct Case {
        const char* what;
        bool sameText;  // the link's target already holds what the install writes
        bool dangling;
    } cases[] = {{"a link to another file", false, false},
                 {"a link to a file that holds the same text", true, false},
                 {"a dangling link", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install in;
        // The texts an install writes, taken from an install of the same game elsewhere.
        Install model;
        model.InstallAll();
        std::map<std::string, std::string> planted;  // installed path -> outside target
        for (const std::string& rel : {kDesktop, kApp + "/Contents/Resources/uninstall.log"}) {
            std::string path = in.prefix + "/" + rel, outside = in.root + "/outside-" + std::to_string(planted.size());
            std::string text = c.sameText ? e2e::ReadFile(model.prefix + "/" + rel) : "precious\n";
            if (c.sameText) {
                // The texts name this prefix's paths: the model's, moved over.
                std::string fixed;
                for (const std::string& line : e2e::Lines(text)) {
                    std::string l = line;
                    size_t at = l.find(model.prefix);
                    if (at != std::string::npos) l.replace(at, model.prefix.size(), in.prefix);
                    fixed += l + "\n";
                }
                text = fixed;
            }
            if (!c.dangling) e2e::WriteFile(outside, text);
            for (size_t at = path.find('/', in.root.size() + 1); at != std::string::npos; at = path.find('/', at + 1))
                mkdir(path.substr(0, at).c_str(), 0755);
            ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0) << path;
            planted[path] = outside;
        }
        std::map<std::string, std::string> outsideBefore;
        for (const auto& p : planted) outsideBefore[p.second] = Exists(p.second) ? e2e::ReadFile(p.second) : "-";
        in.InstallAll();
        for (const auto& p : planted) {
            struct stat st;
            ASSERT_EQ(lstat(p.first.c_str(), &st), 0) << p.first;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << p.first << " is still a link";
            EXPECT_EQ(st.st_mode & 07777, 0644u) << p.first;
            EXPECT_EQ(Exists(p.second) ? e2e::ReadFile(p.second) : "-", outsideBefore[p.second])
                << p.second << " was written through the link";
            // The case is what it names: the link's target held the very text installed.
            if (c.sameText) {
                EXPECT_EQ(e2e::ReadFile(p.first), outsideBefore[p.second]) << p.first;
            }
        }
        EXPECT_TRUE(Has(e2e::ReadFile(in.prefix + "/" + kDesktop), "Exec=\"" + in.gameExe + "\""));
        EXPECT_EQ(in.List().back(), "Self:");
    }
}

TEST_F(DesktopInstall, WhateverTheUmaskTheInstallWritesFixedModes) {
    // With 0 nothing is masked, so modes left too open would show; 077 and 027 would strip the
    // rights of others if the install relied on the mask.
    for (mode_t mask : {mode_t(0), mode_t(077), mode_t(027)}) {
        SCOPED_TRACE(mask);
        Install in;
        // The mask belongs to the whole process and is inherited by CMake. It is put back right
        // after the run and ahead of the assertion, which could otherwise return with the changed
        // mask still set.
        mode_t saved = umask(mask);
        std::string out;
        int status = in.RunInstall("", &out);
        umask(saved);
        ASSERT_EQ(status, 0) << out;
        std::set<std::string> programs = {kApp + "/Contents/MacOS/" + kName, kApp + "/Contents/MacOS/notice-dialog",
                                          kApp + "/Contents/MacOS/crash-names", "lib/wyvel/launcher",
                                          "lib/wyvel/notice-dialog", "lib/wyvel/crash-names", "lib/wyvel/icon-bmp"};
        struct stat st;
        ASSERT_EQ(stat(in.prefix.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << "the prefix, made by the install";
        size_t seen = 0;
        for (const auto& entry : TreeOf(in.prefix)) {
            // A file's entry is its mode, a colon and a hash, so the part up to the colon is the
            // mode in decimal.
            std::string mode = entry.second == "d" ? "" : entry.second.substr(0, entry.second.find(':'));
            if (entry.second == "d") {
                // Folders carry only "d" in the tree, so their mode has to be asked for
                // separately.
                ASSERT_EQ(stat((in.prefix + "/" + entry.first).c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0755u) << entry.first;
            } else {
                // Both sides are decimal texts: 0755 is "493" and 0644 is "420". Only the listed
                // programs may be executable.
                EXPECT_EQ(mode, std::to_string(programs.count(entry.first) ? 0755 : 0644)) << entry.first;
            }
            seen++;
        }
        // Guards against a tree that was read in part or not at all, where the loop above would
        // pass with little or nothing checked.
        EXPECT_GT(seen, 60u);
    }
}

TEST_F(DesktopInstall, InstallAndUninstallRefreshTheCachesByOneRule) {
    // Stand-in tools that record how they were started and leave the cache they make.
    Install in;
    std::string tools = in.root + "/tools", record = in.root + "/calls.txt";
    mkdir(tools.c_str(), 0755);
    const std::pair<const char*, const char*> kTools[] = {{"update-desktop-database", "mimeinfo.cache"},
                                                          {"update-mime-database", "mime.cache"},
                                                          {"gtk-update-icon-cache", "icon-theme.cache"}};
    for (const auto& tool : kTools) {
        std::string script = tools + "/" + tool.first;
        // The empty loop leaves the last argument in dir, which is the folder to work on. The
        // script appends its name and all its arguments to the record and then creates an empty
        // cache file in that folder, as the real tool would leave one there.
        e2e::WriteFile(script, "#!/bin/sh\nfor dir; do :; done\necho \"" + std::string(tool.first) + " $*\" >> '" +
                                   record + "'\n: > \"$dir/" + tool.second + "\"\n");
        chmod(script.c_str(), 0755);
    }
    std::string path = tools + ":/usr/bin:/bin";
    in.installEnv["PATH"] = path;
    in.InstallAll();
    std::vector<std::string> installed = e2e::Lines(e2e::ReadFile(record));
    EXPECT_EQ(installed.size(), 3u) << e2e::ReadFile(record);
    // The scripts only append, so the record is cleared here to let the second one hold the
    // uninstall's calls alone.
    unlink(record.c_str());

    in.env["ONDAVARI_NOTICES"] = "terminal";
    in.env["PATH"] = path;
    RunResult r = in.RunOnTerminal({"-Uninstall"}, {"ok", "cancel"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_FALSE(Exists(in.game));
    // The same tools, flags and folders, in the same order.
    EXPECT_EQ(e2e::Lines(e2e::ReadFile(record)), installed);
}

// The demo's packages, made by CPack from this build into a temporary folder.
class Package : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef ONDAVARI_SANITIZED_BUILD
        GTEST_SKIP() << "the packages hold this build's programs; the sanitized launcher is not for players";
#endif
        root = e2e::MakeTempDir();
    }
    void TearDown() override {
        if (!root.empty()) e2e::RemoveTree(root);
    }
    // cpack -G <generator>; the one package file made, whose name ends with the suffix.
    std::string Make(const std::string& generator, const std::string& suffix) {
        std::string out;
        std::string cpack = std::string(CMAKE_COMMAND_PATH);
        cpack = cpack.substr(0, cpack.rfind('/') + 1) + "cpack";
        EXPECT_EQ(e2e::RunCommand({cpack, "-G", generator, "--config", ONDAVARI_BUILD_DIR "/CPackConfig.cmake", "-B",
                                   root + "/out"},
                                  &out, {{"HOME", root}}),
                  0)
            << out;
        std::string made;
        DIR* d = opendir((root + "/out").c_str());
        if (d) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                    made = root + "/out/" + name;
            }
            closedir(d);
        }
        EXPECT_FALSE(made.empty()) << out;
        return made;
    }
    // The game run headless where the package was unpacked.
    void ExpectRunsFrom(const std::string& usr, const std::map<std::string, std::string>& env = {}) {
        Bundle b(kName, "");
        b.exe = b.argv0 = usr + "/" + kApp + "/Contents/MacOS/" + kName;
        b.env["DEMO_AUTOPLAY_SECONDS"] = "0.3";
        b.env["BROWSER"] = "/bin/true";
        for (const auto& [name, value] : env) b.env[name] = value;
        RunResult r = b.Run();
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        std::string log = b.UserLog(kName);
        EXPECT_TRUE(Has(log, "[main] Path: " + usr + "/" + kApp + "/Contents/Resources\n")) << log;
        EXPECT_TRUE(Has(log, "[main] Exiting\n")) << log;
    }
    // The game unpacked there crashes in its engine's first SDL_Flip: the report names the
    // engine's frame by its function, and by its file (relative to the game's source tree)
    // and line when the debug files are where the package put them. No frame names a
    // builder's folder.
    void ExpectACrashNamesTheEngine(const std::string& usr, bool lines) {
        struct rlimit core = {0, 0};
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &core);
        Bundle b(kName, "");
        b.exe = b.argv0 = usr + "/" + kApp + "/Contents/MacOS/" + kName;
        b.env["DEMO_AUTOPLAY_SECONDS"] = "5";
        b.env["ONDAVARI_NOTICES"] = "none";
        b.env["LD_PRELOAD"] = CRASH_IN_FLIP_LIB;
        RunResult r = b.Run();
        EXPECT_EQ(r.signal, SIGSEGV) << r.output;
        std::vector<std::string> source = e2e::Lines(e2e::ReadFile(ONDAVARI_SOURCE_DIR "/engines/demo/demo.cpp"));
        size_t call = std::find_if(source.begin(), source.end(),
                                   [](const std::string& line) { return Has(line, "SDL_Flip(g.screen);"); }) -
                      source.begin() + 1;
        std::string log = b.UserLog(kName), engine;
        bool launcherNamed = false;  // a launcher frame by its file, relative to the launcher's tree
        for (const std::string& line : e2e::Lines(log)) {
            if (Has(line, "       wyvelc.dylib +0x") && Has(line, " wyvRun+0x")) engine = line;
            if (StartsWith(line, "       " + kName + " +0x") && Has(line, " at launcher/run.cpp:")) launcherNamed = true;
            EXPECT_TRUE(Has(line, "libcrash_in_flip") || !Has(line, ONDAVARI_SOURCE_DIR)) << line;
        }
        EXPECT_FALSE(engine.empty()) << log;
        EXPECT_EQ(Has(engine, " at engines/demo/demo.cpp:" + std::to_string(call)), lines) << engine << "\n" << log;
        EXPECT_EQ(launcherNamed, lines) << log;
    }
    // What every package holds under /usr, and what none may hold; only the tarball carries libraries.
    void ExpectTheGamesFiles(const std::string& listing, bool tarball = false, bool deb = false) {
        std::vector<std::string> held = {kApp + "/Contents/MacOS/" + kName, kApp + "/Contents/MacOS/notice-dialog",
                                         kApp + "/Contents/MacOS/crash-names",
                                         kApp + "/Contents/Resources/wyvelc.dylib", kApp + "/Contents/Info.plist",
                                         kApp + "/" + kIcon, kApp + "/Contents/Resources/levels/easy.odlevel",
                                         kDesktop, kMetainfo, "share/mime/packages/" + kId + ".xml",
                                         "share/icons/hicolor/scalable/apps/" + kId + ".svg",
                                         "share/icons/hicolor/48x48/apps/" + kId + ".png",
                                         "share/doc/ondavari-demo/copyright", "share/doc/ondavari-demo/changelog.gz",
                                         // the bundle's data files, which it links to
                                         "share/ondavari-demo/" + kId + ".bmp", "share/ondavari-demo/levels/easy.odlevel"};
        for (const std::string& file : held) EXPECT_TRUE(Has(listing, "usr/" + file + "\n")) << file << "\n" << listing;
        for (const char* never : {"uninstall.log", "include/wyvel", "lib/wyvel", "lib/cmake", "pkgconfig", "mime.cache",
                                  "mimeinfo.cache", "icon-theme.cache", "/usr/local", "lib/.build-id", "lib/debug"})
            EXPECT_FALSE(Has(listing, never)) << never << "\n" << listing;
        EXPECT_EQ(Has(listing, "/Contents/Resources/.debug/.build-id/"), tarball) << listing;
        EXPECT_TRUE(tarball || !Has(listing, "/Contents/Frameworks/")) << listing;
        EXPECT_EQ(Has(listing, "usr/share/lintian/overrides/ondavari-demo\n"), deb) << listing;
    }
    // A package's launcher looks for no library of its own: the system's are the package's dependencies.
    static void ExpectNoRunpath(const std::string& usr) {
        std::string out;
        EXPECT_EQ(e2e::RunCommand({"readelf", "-d", usr + "/" + kApp + "/Contents/MacOS/" + kName}, &out), 0) << out;
        EXPECT_FALSE(Has(out, "RUNPATH") || Has(out, "RPATH")) << out;
    }
    // The entry of a package: valid, no "Uninstall" (the package manager removes the game).
    void ExpectThePackagesEntry(const std::string& usr) {
        std::string file = usr + "/" + kDesktop, out;
        EXPECT_EQ(e2e::RunCommand({"desktop-file-validate", file}, &out), 0) << out;
        std::string entry = e2e::ReadFile(file);
        EXPECT_FALSE(Has(entry, "Uninstall")) << entry;
        EXPECT_EQ(ExecArguments(DesktopValue(entry, "Desktop Entry", "Exec")),
                  (std::vector<std::string>{"/usr/" + kApp + "/Contents/MacOS/" + kName, "-psn", "%F"}));
        EXPECT_EQ(DesktopValue(entry, "Desktop Entry", "StartupWMClass"), kId);
    }
    // The libraries the bundle's programs and engine load: their NEEDED entries, and the
    // libplist the launcher loads at its first use, by the soname the build linked against.
    static std::set<std::string> NeededLibraries(const std::string& app) {
        std::set<std::string> names = {ONDAVARI_PLIST_SONAME};
        for (const std::string& file : Binaries()) {
            std::string out;
            EXPECT_EQ(e2e::RunCommand({"readelf", "-d", app + "/" + file}, &out), 0) << out;
            for (const std::string& line : e2e::Lines(out)) {
                size_t at = line.find("(NEEDED)") != std::string::npos ? line.find('[') : std::string::npos;
                size_t end = line.rfind(']');
                if (at != std::string::npos && end > at) names.insert(line.substr(at + 1, end - at - 1));
            }
        }
        EXPECT_TRUE(names.count("libSDL-1.2.so.0")) << "no NEEDED entries read from " << app;
        return names;
    }
    // The symbol versions the binaries need of each library, as "libc.so.6(GLIBC_2.34)".
    static std::set<std::string> NeededVersions(const std::string& app) {
        std::set<std::string> versions;
        for (const std::string& file : Binaries()) {
            std::string out, library;
            EXPECT_EQ(e2e::RunCommand({"readelf", "-V", "--wide", app + "/" + file}, &out), 0) << out;
            bool needs = false;  // in the section of what the file needs, after what it defines
            for (const std::string& line : e2e::Lines(out)) {
                if (Has(line, "section '")) needs = Has(line, ".gnu.version_r");
                size_t file_at = line.find("File: "), name_at = line.find("Name: ");
                if (!needs) continue;
                if (file_at != std::string::npos) {
                    library = line.substr(file_at + 6, line.find(' ', file_at + 6) - file_at - 6);
                } else if (name_at != std::string::npos && !library.empty()) {
                    versions.insert(library + "(" + line.substr(name_at + 6, line.find(' ', name_at + 6) - name_at - 6) + ")");
                }
            }
        }
        EXPECT_TRUE(versions.count("libc.so.6(GLIBC_2.2.5)")) << "no version needs read from " << app;
        return versions;
    }
    // The bundle's ELF files, relative to it.
    static std::vector<std::string> Binaries() {
        return {"Contents/MacOS/" + kName, "Contents/MacOS/notice-dialog", "Contents/MacOS/crash-names",
                "Contents/Resources/wyvelc.dylib"};
    }
    std::string root;
};

// The package names of a Depends field, alternatives and versions aside.
std::set<std::string> DependedOn(const std::string& field) {
    // Splits at commas and bars, cuts each part at "(" and trims it: "pkg-a (>= 1.2), pkg-b |
    // pkg-c" gives pkg-a, pkg-b and pkg-c. A part of blanks only becomes empty and is dropped.
    std::set<std::string> names;
    size_t start = 0;
    while (start <= field.size()) {
        size_t end = field.find_first_of(",|", start);
        if (end == std::string::npos) end = field.size();
        std::string name = field.substr(start, end - start);
        name = name.substr(0, name.find('('));
        name.erase(0, name.find_first_not_of(" \n"));
        name.erase(name.find_last_not_of(" \n") + 1);
        if (!name.empty()) names.insert(name);
        // Steps over the separator. After the last part, end equals the size, so start lands one
        // past it and the loop ends.
        start = end + 1;
    }
    return names;
}

// The installed packages that hold a library of that name ("pkg:arch, pkg2: /path" lines).
std::set<std::string> OwnersOf(const std::string& soname) {
    std::string out;
    std::set<std::string> owners;
    // No shell is involved, so the star reaches dpkg-query, which matches it itself. A library
    // that no package holds makes the command fail and leaves the set empty, which the caller
    // asserts against.
    if (e2e::RunCommand({"dpkg-query", "-S", "*/" + soname}, &out) != 0) return owners;
    for (const std::string& line : e2e::Lines(out)) {
        // The blank after the colon matters: in "pkg-a:amd64, pkg-b: /usr/lib/x.so.1" the colon
        // before the architecture is skipped, and the cut comes before the path. The part in front
        // is a comma-separated list, so DependedOn can split it; the architecture is then dropped
        // from each name.
        size_t colon = line.find(": ");
        if (StartsWith(line, "diversion") || colon == std::string::npos) continue;
        for (const std::string& owner : DependedOn(line.substr(0, colon)))
            owners.insert(owner.substr(0, owner.find(':')));
    }
    return owners;
}

TEST_F(Package, TheDebHoldsTheGameAndRunsWhereUnpacked) {
    std::string deb = Make("DEB", ".deb"), out;
    ASSERT_FALSE(deb.empty());
    ASSERT_EQ(e2e::RunCommand({"dpkg-deb", "-c", deb}, &out), 0) << out;
    // "<mode> <owner> <size> <date> <time> ./usr/<path>": the paths, one a line.
    std::string paths;
    for (const std::string& line : e2e::Lines(out)) {
        size_t at = line.find(" ./");
        if (at != std::string::npos) paths += line.substr(at + 3, line.find(" -> ") - at - 3) + "\n";
        EXPECT_TRUE(Has(line, " root/root ")) << line;
    }
    ExpectTheGamesFiles(paths, false, true);
    ASSERT_EQ(e2e::RunCommand({"dpkg-deb", "-f", deb, "Depends"}, &out), 0);
    std::string field = out;
    std::set<std::string> depends = DependedOn(field);

    std::string usr = root + "/unpacked/usr";
    ASSERT_EQ(e2e::RunCommand({"dpkg-deb", "-x", deb, root + "/unpacked"}, &out), 0) << out;
    // Every library the game loads comes with a package it depends on, by the name
    // this release gives that package; and it depends on nothing else, no name of another release.
    std::set<std::string> providers;
    for (const std::string& library : NeededLibraries(usr + "/" + kApp)) {
        std::set<std::string> owners = OwnersOf(library);
        ASSERT_FALSE(owners.empty()) << library << " is in no installed package";
        bool declared = false;
        for (const std::string& owner : owners) declared = declared || depends.count(owner);
        EXPECT_TRUE(declared) << library << " (from " << *owners.begin() << ") is not in Depends: " << field;
        providers.insert(owners.begin(), owners.end());
    }
    for (const std::string& name : depends)
        EXPECT_TRUE(providers.count(name)) << name << " holds no library the game loads: " << field;
    ExpectNoRunpath(usr);
    ExpectThePackagesEntry(usr);
    // The bundle's data files lie under share/, and the bundle links to each, relatively.
    for (const std::string& file : {kId + ".bmp", std::string("levels/easy.odlevel")}) {
        char to[4096] = "";
        ssize_t length = readlink((usr + "/" + kApp + "/Contents/Resources/" + file).c_str(), to, sizeof to - 1);
        ASSERT_GT(length, 0) << file;
        EXPECT_EQ(std::string(to, length).rfind("../", 0), 0u) << to;
        EXPECT_EQ(e2e::ReadFile(usr + "/" + kApp + "/Contents/Resources/" + file),
                  e2e::ReadFile(usr + "/share/ondavari-demo/" + file));
    }
    ASSERT_EQ(e2e::RunCommand({"appstreamcli", "validate", "--no-net", usr + "/" + kMetainfo}, &out), 0) << out;
    std::string metainfo = e2e::ReadFile(usr + "/" + kMetainfo);
    for (const std::string& part :
         {"<id>" + kId + "</id>", "<name>" + kName + "</name>", std::string("<summary>"), std::string("<description>"),
          std::string("<screenshot type=\"default\">"), std::string("<content_rating type=\"oars-1.1\""),
          "<launchable type=\"desktop-id\">" + kId + ".desktop</launchable>", "<mediatype>" + kType + "</mediatype>"})
        EXPECT_TRUE(Has(metainfo, part)) << part << "\n" << metainfo;
    ExpectRunsFrom(usr);
}

// The .deb's debug information is its -dbgsym package's, by build id: a crash in the
// game installed with both names function, file and line; with the .deb alone, the function.
TEST_F(Package, ACrashInTheInstalledGameIsNamedFromItsDbgsymPackage) {
    std::string deb = Make("DEB", ".deb"), out;
    ASSERT_FALSE(deb.empty());
    std::string dbgsym = deb.substr(0, deb.rfind('/') + 1) + "ondavari-demo-dbgsym" + deb.substr(deb.find('_', deb.rfind('/')));
    dbgsym.replace(dbgsym.size() - 4, 4, ".ddeb");
    ASSERT_TRUE(Exists(dbgsym)) << dbgsym;
    ASSERT_EQ(e2e::RunCommand({"dpkg-deb", "-f", dbgsym, "Package", "Depends", "Section"}, &out), 0) << out;
    EXPECT_EQ(out, "Package: ondavari-demo-dbgsym\nDepends: ondavari-demo (= 1.0)\nSection: debug\n");
    std::string installed = root + "/installed", bare = root + "/bare";
    for (const std::string& package : {deb, dbgsym})
        ASSERT_EQ(e2e::RunCommand({"dpkg-deb", "-x", package, installed}, &out), 0) << out;
    ASSERT_EQ(e2e::RunCommand({"dpkg-deb", "-x", deb, bare}, &out), 0) << out;
    // Each of the bundle's binaries has its debug file where a search by its build id looks.
    for (const std::string& binary : Binaries()) {
        ASSERT_EQ(e2e::RunCommand({"readelf", "-n", installed + "/usr/" + kApp + "/" + binary}, &out), 0) << out;
        size_t at = out.find("Build ID: ");
        ASSERT_NE(at, std::string::npos) << binary;
        std::string id = out.substr(at + 10, out.find('\n', at) - at - 10);
        EXPECT_TRUE(Exists(installed + "/usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug"))
            << binary;
    }
    ExpectACrashNamesTheEngine(installed + "/usr", true);
    ExpectACrashNamesTheEngine(bare + "/usr", false);
}

// Not even a pedantic or experimental tag: the data files lie under share/, and the
// programs' place in the bundle is explained by the package's override.
TEST_F(Package, LintianPedanticFindsNothingInTheDeb) {
    std::string deb = Make("DEB", ".deb"), out;
    ASSERT_FALSE(deb.empty());
    // lintian's own temporary files go into the test's folder, never into /tmp.
    std::string tmp = root + "/lintian-tmp";
    mkdir(tmp.c_str(), 0700);
    int status = e2e::RunCommand({"lintian", "--pedantic", "--display-experimental", "--tag-display-limit", "0", deb},
                                 &out, {{"HOME", root}, {"TMPDIR", tmp}});
    for (const std::string& line : e2e::Lines(out))
        for (const char* kind : {"E:", "W:", "P:", "X:", "I:", "O:"}) EXPECT_FALSE(StartsWith(line, kind)) << line;
    EXPECT_EQ(status, 0) << out;
}

TEST_F(Package, TheRpmListsTheGame) {
    std::string rpm = Make("RPM", ".rpm"), out;
    ASSERT_FALSE(rpm.empty());
    ASSERT_EQ(e2e::RunCommand({"rpm", "-qlp", rpm}, &out, {{"HOME", root}}), 0) << out;
    std::string paths;
    for (const std::string& line : e2e::Lines(out)) paths += (StartsWith(line, "/") ? line.substr(1) : line) + "\n";
    ExpectTheGamesFiles(paths);
    // The folders it made it owns, the games' one with every other game's package, so
    // that rpm -e of the last leaves nothing; the system's folders it leaves to the system.
    ASSERT_EQ(e2e::RunCommand({"rpm", "-qp", "--qf", "[%{FILEMODES:perms} %{FILENAMES}\n]", rpm}, &out, {{"HOME", root}}), 0)
        << out;
    EXPECT_TRUE(Has("\n" + out, "\ndrwxr-xr-x /usr/" WYVEL_GAMES_DIR "\n")) << out;
    for (const char* system : {" /usr/share/applications\n", " /usr/share/icons/hicolor\n", " /usr/share/metainfo\n"})
        EXPECT_FALSE(Has(out, system)) << system << out;
    ASSERT_EQ(e2e::RunCommand({"rpm", "-qp", "--requires", rpm}, &out, {{"HOME", root}}), 0) << out;
    std::string requirements = out;
    std::set<std::string> required;
    for (const std::string& line : e2e::Lines(requirements)) required.insert(line);
    // Every library the game loads by the soname its binaries name (which the classic
    // SDL 1.2 and its SDL 2 stand-in both provide), each symbol version they use of it,
    // and no library they do not load.
    std::string unpacked = root + "/unpacked";
    mkdir(unpacked.c_str(), 0755);
    ASSERT_EQ(e2e::RunCommand({"sh", "-c", "rpm2archive - < \"$1\" | tar -xzf - -C \"$2\"", "sh", rpm, unpacked}, &out),
              0)
        << out;
    std::string app = unpacked + "/usr/" + kApp, bits = sizeof(void*) == 8 ? "(64bit)" : "";
    std::set<std::string> needed = NeededLibraries(app);
    for (const std::string& library : needed) EXPECT_TRUE(required.count(library + "()" + bits)) << library << "\n" << requirements;
    for (const std::string& version : NeededVersions(app)) EXPECT_TRUE(required.count(version + bits)) << version << "\n" << requirements;
    for (const std::string& requirement : required) {
        bool library = Has(requirement, ".so.");
        EXPECT_TRUE(!library || needed.count(requirement.substr(0, requirement.find('(')))) << requirement << " is loaded by none";
    }
    ExpectNoRunpath(unpacked + "/usr");
    // The game's own description, as the metainfo's paragraphs give it.
    ASSERT_EQ(e2e::RunCommand({"rpm", "-qp", "--qf", "%{DESCRIPTION}", rpm}, &out, {{"HOME", root}}), 0) << out;
    EXPECT_TRUE(StartsWith(out, "Blocks fall faster and faster; move the paddle")) << out;
    EXPECT_TRUE(Has(out, "\n\nLevels are small text files")) << out;
    EXPECT_FALSE(Has(out, "CPack")) << out;
}

TEST_F(Package, TheTarballsGameRunsWhereUnpacked) {
    std::string tgz = Make("TGZ", ".tar.gz"), out;
    ASSERT_FALSE(tgz.empty());
    ASSERT_EQ(e2e::RunCommand({"tar", "-tzf", tgz}, &out), 0) << out;
    std::string paths, top = "ondavari-demo-1.0-Linux/";
    for (const std::string& line : e2e::Lines(out)) {
        EXPECT_TRUE(StartsWith(line, top)) << line;
        paths += line.substr(std::min(line.size(), top.size())) + "\n";
    }
    ExpectTheGamesFiles(paths, true);
    std::string at = root + "/somewhere else";
    mkdir(at.c_str(), 0755);
    ASSERT_EQ(e2e::RunCommand({"tar", "-xzf", tgz, "-C", at}, &out), 0) << out;
    std::string usr = at + "/" + top + "usr";
    ExpectThePackagesEntry(usr);
    // It plays on a release whose libplist has another soname: it carries the one
    // its launcher was linked with, and the launcher loads that copy.
    std::string plist;
    for (const std::string& library : NeededLibraries(usr + "/" + kApp))
        if (StartsWith(library, "libplist")) plist = library;
    ASSERT_FALSE(plist.empty());
    std::string frameworks = usr + "/" + kApp + "/Contents/Frameworks/";
    EXPECT_TRUE(Has(paths, "usr/" + kApp + "/Contents/Frameworks/" + plist + "\n")) << paths;
    // The loader's own account of the launch (a file for each process): the libplist it started.
    std::string loader = root + "/loader";
    mkdir(loader.c_str(), 0755);
    ExpectRunsFrom(usr, {{"LD_DEBUG", "libs"}, {"LD_DEBUG_OUTPUT", loader + "/ld"}});
    char real[PATH_MAX];
    ASSERT_TRUE(realpath((frameworks + plist).c_str(), real)) << frameworks + plist;
    std::string loaded;
    for (const auto& [name, kind] : TreeOf(loader)) loaded += e2e::ReadFile(loader + "/" + name);
    EXPECT_TRUE(Has(loaded, "calling init: " + std::string(real) + "\n")) << loaded;
    ExpectNoRunpath(usr);
    // Its debug files lie beside the engine, by build id, where a crash report finds them.
    EXPECT_TRUE(Has(paths, "usr/" + kApp + "/Contents/Resources/.debug/.build-id/")) << paths;
    ExpectACrashNamesTheEngine(usr, true);
    e2e::RemoveTree(usr + "/" + kApp + "/Contents/Resources/.debug");
    ExpectACrashNamesTheEngine(usr, false);
}

// ---- The installed game at a desktop: Xvfb with openbox, which honours an
// application's request to bring its window forward.

namespace {

// How long the desktop may take to answer, and how often it is asked.
constexpr double kDesktopSeconds = 20;
constexpr int kAskEveryMs = 50;

// Owns an X server and the window manager on it. Its questions are answered by starting small X
// tools and reading their output, so each answer is a snapshot; callers poll with Eventually where
// a change takes time.
class WindowManager {
public:
    explicit WindowManager(const std::string& home) {
        // Without an X server nothing is started and ready_ stays false, so a test has to ask ok()
        // before it uses the desktop.
        if (!x.ok()) return;
        pid_ = fork();
        if (pid_ == 0) {
            // A session of its own keeps the window manager apart from signals meant for the test
            // program's terminal.
            setsid();
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", x.display.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            execlp("openbox", "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The window manager sets this root property once it has taken charge. Windows opened
        // earlier might not be managed, so the constructor waits for it.
        ready_ = e2e::Eventually([&] { return Has(Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}), "window id"); },
            kDesktopSeconds, kAskEveryMs);
    }
    ~WindowManager() {
        // The window manager is ended and reaped here, in the destructor's body, while the X
        // server in x is still running; members are destroyed only afterwards.
        if (pid_ > 0 && kill(pid_, SIGTERM) == 0) waitpid(pid_, nullptr, 0);
    }
    bool ok() const { return ready_; }

    std::string Run(const std::vector<std::string>& argv) const {
        // The exit status is dropped on purpose of the callers' checks: a failed question, for
        // instance about a window that has gone, simply gives a text in which the expected words
        // are not found.
        std::string out;
        e2e::RunCommand(argv, &out, {{"DISPLAY", x.display}});
        return out;
    }
    // Window ids as xdotool gives them, in decimal.
    std::vector<std::string> Find(const std::string& windowClass) const {
        std::vector<std::string> ids;
        for (const std::string& id : e2e::Lines(Run({"xdotool", "search", "--onlyvisible", "--class", windowClass})))
            if (!id.empty()) ids.push_back(id);
        return ids;
    }
    std::string Active() const { return RootWindowValue("_NET_ACTIVE_WINDOW"); }
    // The top of the window manager's stacking order.
    std::string Top() const { return RootWindowValue("_NET_CLIENT_LIST_STACKING"); }
    std::string State(const std::string& window) const {
        std::string out = Run({"xprop", "-id", window, "WM_STATE"});
        // "window state: " is 14 characters long, so the value is what follows it up to the end of
        // the line. A window without the property gives "".
        size_t at = out.find("window state: ");
        return at == std::string::npos ? "" : out.substr(at + 14, out.find('\n', at) - at - 14);
    }
    bool Viewable(const std::string& window) const {
        return Has(Run({"xwininfo", "-id", window}), "Map State: IsViewable");
    }
    bool ActiveAndOnTop(const std::string& window) const {
        // Four separate conditions, because a window can be active without being on top, or on top
        // in the list while it is minimized or not shown.
        return Active() == window && Top() == window && State(window) == "Normal" && Viewable(window);
    }

    e2e::Xvfb x;

private:
    // The last window id of a root property, in decimal.
    std::string RootWindowValue(const std::string& property) const {
        std::string out = Run({"xprop", "-root", property});
        // The stacking list runs from bottom to top, so its last id is the top window; the active
        // window property holds just one. "0x1200003, 0x1400007" gives "20971527", the decimal
        // form in which Find returns its ids. An id of 0x0, for no window, becomes "0" and matches
        // none of them.
        size_t at = out.rfind("0x");
        if (at == std::string::npos) return "";
        return std::to_string(strtoul(out.c_str() + at, nullptr, 16));
    }

    pid_t pid_ = -1;
    bool ready_ = false;
};

// Starts with the highest byte and shifts it up: the bytes 30 00 00 00 in hexadecimal give 48.
// There is no bounds check, so at + 4 must not exceed the length.
uint32_t LittleEndian(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; k--) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(k)]);
    return v;
}

// The RGB of a bottom-up 24- or 32-bit BMP's pixel at (x, y) from the top; 0 past its bounds.
uint32_t BmpPixel(const std::string& bmp, uint32_t x, uint32_t y) {
    if (bmp.size() < 54) return 0;
    uint32_t offset = LittleEndian(bmp, 10), width = LittleEndian(bmp, 18), height = LittleEndian(bmp, 22);
    size_t bytes = static_cast<unsigned char>(bmp[28]) / 8;
    // Rows are padded to a multiple of four bytes. Five pixels of three bytes make 15, rounded up
    // to 16; 48 pixels of four bytes make 192, which stays.
    size_t stride = (width * bytes + 3) & ~size_t{3};
    // The rows are stored from the bottom up, so y = 0 is the last one. For a y beyond the height
    // the unsigned result wraps round, but the next line returns before anything is read with it.
    size_t at = offset + (height - 1 - y) * stride + x * bytes;
    if (x >= width || y >= height || at + 3 > bmp.size()) return 0;
    // A pixel is stored as blue, green, red, so the third byte goes on top to form the usual RGB
    // value.
    return static_cast<uint32_t>(static_cast<unsigned char>(bmp[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bmp[at + 1])) << 8 |
           static_cast<unsigned char>(bmp[at]);
}

// The window's icon is the game's: the WM_HINTS icon pixmap (which only the game
// sets), or a _NET_WM_ICON whose middle has the colour of the BMP's middle (the
// window manager puts a default one of its own there otherwise).
bool ShowsTheGamesIcon(const WindowManager& wm, const std::string& window, const std::string& bmpPath) {
    if (Has(wm.Run({"xprop", "-id", window, "WM_HINTS"}), "bitmap id # to use for icon: 0x")) return true;
    std::string out = wm.Run({"xprop", "-notype", "-id", window, "32c", "_NET_WM_ICON"});
    size_t eq = out.find('=');
    if (eq == std::string::npos) return false;
    std::vector<unsigned long> values;
    for (const char* p = out.c_str() + eq + 1; *p;) {
        char* end = nullptr;
        unsigned long v = strtoul(p, &end, 10);
        // strtoul that consumes nothing leaves end at p. That marks the end of the numbers and
        // keeps the loop from standing still.
        if (end == p) break;
        values.push_back(v);
        p = end;
        while (*p == ',' || *p == ' ') p++;
    }
    // The property begins with a width and a height, followed by that many pixels. The count is
    // checked before the middle pixel is picked; the first half of the condition also protects the
    // reading of values[0] and values[1].
    if (values.size() < 2 || values.size() < 2 + values[0] * values[1]) return false;
    unsigned long w = values[0], h = values[1];
    std::string bmp = e2e::ReadFile(bmpPath);
    uint32_t bw = LittleEndian(bmp, 18), bh = LittleEndian(bmp, 22);
    // For a 48 x 48 icon the middle is at 2 + 24 * 48 + 24 = 1178. The mask removes the alpha
    // byte, which BmpPixel does not return either. Only one pixel is compared, so the two images
    // may differ in size.
    return (values[2 + (h / 2) * w + w / 2] & 0xFFFFFF) == BmpPixel(bmp, bw / 2, bh / 2);
}

// The installed demo, played at that desktop until it is asked to quit.
struct DesktopGame {
    // Keeps a reference, so the Install has to be declared before this object and outlive it. The
    // window manager is a member and already runs when the body needs its display name.
    explicit DesktopGame(Install& in) : in(in), wm(in.home) {
        in.InstallAll();
        // These two go so that the game opens a real window on the display below and keeps playing
        // until Quit.
        in.env.erase("SDL_VIDEODRIVER");
        in.env.erase("DEMO_AUTOPLAY_SECONDS");
        in.env["DISPLAY"] = wm.x.display;
        // libX11 never frees the input context SDL's X11 driver makes (the sanitized build).
        e2e::WriteFile(in.root + "/lsan.supp", "leak:libX11.so\n");
        std::string& lsan = in.env["LSAN_OPTIONS"];
        // The options are separated by colons, so one is added only if something is already set.
        lsan += (lsan.empty() ? "" : ":") + std::string("suppressions=") + in.root + "/lsan.supp";
        // A copy made once in.env is complete. The startup id that Start sets for its own launch
        // is therefore not part of what Open passes on.
        desktop = in.Desktop();
        for (const auto& kv : in.env) desktop.insert(kv);
    }
    // Ends the game even when an assertion left the test early. This runs before wm is destroyed,
    // so the game does not lose its X server first.
    ~DesktopGame() { Quit(); }

    // Started as the desktop starts it, with a startup id of its own launch.
    bool Start() {
        in.env["DESKTOP_STARTUP_ID"] = "ondavari-test-launch_TIME0";
        pid = in.Start({"-psn_0_1"});
        // The id belongs to this one launch, so it is taken out of the environment once the
        // process has been started with it.
        in.env.erase("DESKTOP_STARTUP_ID");
        // SDL 2 under the 1.2 interface may show a first window and replace it while it
        // sets the video mode up: the game's window is the one shown once the engine has its mode.
        if (!e2e::Eventually([&] { return Has(Log(), "[demo] Video "); }, kDesktopSeconds, kAskEveryMs))
            return false;
        std::vector<std::string> found;
        // Asks for exactly one window, so a first window that is still about to be replaced beside
        // its successor is not picked.
        if (!e2e::Eventually([&] { return (found = wm.Find(kId)).size() == 1; }, kDesktopSeconds, kAskEveryMs))
            return false;
        window = found[0];
        // Having the focus is part of being started: the tests take it away afterwards and look
        // for its return.
        return e2e::Eventually([&] { return wm.Active() == window; }, kDesktopSeconds, kAskEveryMs);
    }
    // Opens a level as a file manager does.
    void Open(const std::string& level) {
        std::string out;
        EXPECT_EQ(e2e::RunCommand({"gio", "open", level}, &out, desktop), 0) << out;
    }
    std::string Log() const { return in.UserLog(kName); }
    // The tests expect exit status 0 after this, so the game has to treat SIGTERM as a request to
    // quit and not die of it. Clearing pid makes a second call harmless; with nothing running, the
    // result has exited false.
    RunResult Quit() {
        RunResult r;
        if (pid > 0) {
            kill(pid, SIGTERM);
            r = in.Wait(pid);
            pid = -1;
        }
        return r;
    }

    Install& in;
    WindowManager wm;
    std::map<std::string, std::string> desktop;
    int pid = -1;
    std::string window;
};

}  // namespace

// Also in the sanitized build: the launcher's own window code runs here.
class AtTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"update-desktop-database", "update-mime-database", "gio", "openbox", "xprop",
                                 "xwininfo", "xdotool", "xlogo"})
            ExpectTool(tool);
    }
};

// A level opened while the game is minimized, or behind another window, reaches
// the running game, and the game's window comes forward: shown, on top, focused.
TEST_F(AtTheDesktop, OpeningALevelBringsTheRunningGameForward) {
    for (const char* where : {"minimized", "behind another window"}) {
        SCOPED_TRACE(where);
        Install in;
        DesktopGame game(in);
        ASSERT_TRUE(game.wm.ok());
        ASSERT_TRUE(game.Start()) << game.Log();
        // Stays -1 in the minimized case, which has no second program to photograph or to stop.
        int other = -1;
        if (std::string(where) == "minimized") {
            game.wm.Run({"xdotool", "windowminimize", game.window});
            ASSERT_TRUE(e2e::Eventually([&] { return game.wm.State(game.window) == "Iconic"; },
                kDesktopSeconds, kAskEveryMs));
        } else {
            other = fork();
            if (other == 0) {
                setenv("DISPLAY", game.wm.x.display.c_str(), 1);
                execlp("xlogo", "xlogo", "-geometry", "900x700+0+0", static_cast<char*>(nullptr));
                _exit(127);
            }
            std::vector<std::string> logo;
            ASSERT_TRUE(e2e::Eventually([&] { return !(logo = game.wm.Find("xlogo")).empty(); },
                kDesktopSeconds, kAskEveryMs));
            // The player clicks it, again if the window manager had not taken it yet: the game is behind it now.
            ASSERT_TRUE(e2e::Eventually([&] {
                // A click is repeated at each poll until the window is both active and on top,
                // since a single request may come before the window manager has the new window in
                // hand.
                if (game.wm.Active() == logo[0] && game.wm.Top() == logo[0]) return true;
                game.wm.Run({"xdotool", "windowactivate", logo[0]});
                return false;
            }, kDesktopSeconds, kAskEveryMs));
        }
        // Proves that the game really lost its place; otherwise the check after opening the level
        // could pass without anything having happened.
        ASSERT_FALSE(game.wm.ActiveAndOnTop(game.window));

        std::string level = in.root + "/my level.odlevel";
        e2e::WriteFile(level, "speed=7\nlives=2\npaddle=120\n");
        game.Open(level);
        // The level's arrival and the window's return are awaited separately, so a failure tells
        // which of the two did not happen.
        EXPECT_TRUE(e2e::Eventually([&] { return Has(game.Log(), "[demo] Loaded level " + level); },
            kDesktopSeconds, kAskEveryMs)) << game.Log();
        EXPECT_TRUE(e2e::Eventually([&] { return game.wm.ActiveAndOnTop(game.window); },
            kDesktopSeconds, kAskEveryMs))
            << "active " << game.wm.Active() << ", top " << game.wm.Top() << ", state "
            << game.wm.State(game.window) << ", game " << game.window;
        if (other > 0) {
            e2e::RunCommand({"mkdir", "-p", in.root + "/shots"});
            game.wm.x.Screenshot(in.root + "/shots/forward.png");
            kill(other, SIGTERM);
            // Reaped here, so the next round does not start with a dead child of this one.
            waitpid(other, nullptr, 0);
        }
        RunResult r = game.Quit();
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
    }
}

// The window is the entry's: its class is the entry's StartupWMClass, it carries
// the game's icon, and it names the launch it completes.
TEST_F(AtTheDesktop, TheWindowCarriesTheEntrysClassAndTheGamesIcon) {
    Install in;
    DesktopGame game(in);
    ASSERT_TRUE(game.wm.ok());
    ASSERT_TRUE(game.Start()) << game.Log();
    std::string entry = e2e::ReadFile(in.prefix + "/" + kDesktop);
    std::string wmClass = DesktopValue(entry, "Desktop Entry", "StartupWMClass");
    ASSERT_FALSE(wmClass.empty());
    // xprop shows two strings, the instance and the class, and both must be the entry's value; a
    // desktop matches the window to its entry through them.
    EXPECT_EQ(game.wm.Run({"xprop", "-id", game.window, "WM_CLASS"}),
              "WM_CLASS(STRING) = \"" + wmClass + "\", \"" + wmClass + "\"\n");
    EXPECT_TRUE(ShowsTheGamesIcon(game.wm, game.window, in.gameResources + "/" + kId + ".bmp"));
    // Named once the engine reads its events with the window shown.
    std::string named = "_NET_STARTUP_ID(UTF8_STRING) = \"ondavari-test-launch_TIME0\"\n";
    // Polled, as the property appears some time after the window itself. The id is the one that
    // Start put in DESKTOP_STARTUP_ID, so the whole way from the environment to the window is
    // covered.
    EXPECT_TRUE(e2e::Eventually([&] { return game.wm.Run({"xprop", "-id", game.window, "_NET_STARTUP_ID"}) == named; },
        kDesktopSeconds, kAskEveryMs))
        << game.wm.Run({"xprop", "-id", game.window, "_NET_STARTUP_ID"});
    RunResult r = game.Quit();
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
}
