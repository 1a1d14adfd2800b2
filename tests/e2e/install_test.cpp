// "make install" of the demo game into a temporary prefix: the files, the desktop
// entry, the level file type, a desktop launch of a level, and -Uninstall.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

const std::string kName = "Ondavari Demo";
const std::string kId = "com.ondavari.Demo";
const std::string kType = "application/x-ondavari-demo-level";
const std::string kDesktop = "share/applications/" + kId + ".desktop";
const std::string kApp = "lib/ondavari/" + kName + ".app";
const std::string kLevels[] = {"easy.odlevel", "fast.odlevel", "last-chance.odlevel"};
const int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Path (relative to the root) -> "d" for a folder, else the file's mode and a hash of its bytes.
using Tree = std::map<std::string, std::string>;

void Walk(const std::string& root, const std::string& rel, Tree* tree) {
    DIR* d = opendir((root + rel).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = rel + "/" + name;
        struct stat st;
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

Tree TreeOf(const std::string& root) {
    Tree tree;
    Walk(root, "", &tree);
    return tree;
}

// What the desktop's tools regenerate: never listed, never removed by the list.
bool IsCache(const std::string& rel) {
    return rel == "share/applications/mimeinfo.cache" || rel == "share/icons/hicolor/icon-theme.cache" ||
           (StartsWith(rel, "share/mime/") && !StartsWith(rel, "share/mime/packages"));
}

// The folders the caches live in, and those above them.
bool HoldsCaches(const std::string& rel) {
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
    std::string text;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') i++;
        text += value[i];
    }
    std::vector<std::string> args;
    std::string arg;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (quoted && c == '\\') {
            if (i + 1 == text.size() || !strchr("\"`$\\", text[i + 1])) return {"bad escape"};
            arg += text[++i];
        } else if (quoted && (c == '`' || c == '$')) {
            return {"unescaped " + std::string(1, c)};
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) args.push_back(arg);
            arg.clear();
            any = false;
        } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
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
    explicit Install(const std::string& folder = "/prefix") : Bundle(kName, "") {
        prefix = root + folder;
        game = prefix + "/" + kApp;
        gameExe = game + "/Contents/MacOS/" + kName;
        gameResources = game + "/Contents/Resources";
        exe = argv0 = gameExe;
        cwd = root;
        env["DEMO_AUTOPLAY_SECONDS"] = "0.3";
        env["BROWSER"] = "/bin/true";
        mkdir((root + "/config").c_str(), 0755);
    }

    // The environment of a desktop session that reads this prefix.
    std::map<std::string, std::string> Desktop() const {
        return {{"HOME", home},
                {"XDG_DATA_HOME", prefix + "/share"},
                {"XDG_DATA_DIRS", prefix + "/share:/usr/share"},
                {"XDG_CONFIG_HOME", root + "/config"},
                {"XDG_CONFIG_DIRS", root + "/config"},
                {"XDG_CURRENT_DESKTOP", ""}};
    }

    // cmake --install of this build; withTools false hides the caches' tools.
    int RunInstall(const std::string& component = "", std::string* out = nullptr, bool withTools = true) const {
        std::vector<std::string> argv = {CMAKE_COMMAND_PATH, "--install", ONDAVARI_BUILD_DIR, "--prefix", prefix};
        if (!component.empty()) argv.insert(argv.end(), {"--component", component});
        std::map<std::string, std::string> extra = installEnv;
        extra["HOME"] = home;
        if (!withTools) extra["PATH"] = root + "/no-tools";
        std::string text;
        int status = e2e::RunCommand(argv, &text, extra);
        if (out) *out = text;
        return status;
    }

    void InstallAll(bool withTools = true) const {
        std::string out;
        ASSERT_EQ(RunInstall("", &out, withTools), 0) << out;
    }

    std::vector<std::string> List() const { return e2e::Lines(e2e::ReadFile(gameResources + "/uninstall.log")); }

    std::string prefix, game, gameExe, gameResources;
    std::map<std::string, std::string> installEnv;
};

void ExpectTool(const std::string& name) {
    std::string out;
    ASSERT_EQ(e2e::RunCommand({"sh", "-c", "command -v " + name}, &out), 0)
        << name << " is missing: make deps installs it";
}

class DesktopInstall : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef ONDAVARI_SANITIZED_BUILD
        GTEST_SKIP() << "these tests exercise the CMake install scripts and the desktop's tools; the launcher "
                        "code they run is covered by the other end-to-end tests in this build";
#endif
        for (const char* tool : {"desktop-file-validate", "update-desktop-database", "update-mime-database",
                                 "xdg-mime", "gio", "gtk-update-icon-cache"})
            ExpectTool(tool);
    }
};

}  // namespace

TEST_F(DesktopInstall, EveryFileInItsPlaceAndEachListedOnce) {
    Install in;
    ASSERT_EQ(in.RunInstall("kit"), 0);
    Tree kit = TreeOf(in.prefix);
    in.InstallAll();

    std::vector<std::string> files = {kApp + "/Contents/MacOS/" + kName, kApp + "/Contents/MacOS/notice-dialog",
                                      kApp + "/Contents/Resources/wyvelc.dylib", kApp + "/Contents/Info.plist",
                                      kApp + "/Contents/Resources/uninstall.log", kDesktop,
                                      "share/icons/hicolor/scalable/apps/" + kId + ".svg",
                                      "share/mime/packages/" + kId + ".xml"};
    for (const std::string& level : kLevels) files.push_back(kApp + "/Contents/Resources/levels/" + level);
    for (int size : kIconSizes) {
        std::string s = std::to_string(size);
        files.push_back("share/icons/hicolor/" + s + "x" + s + "/apps/" + kId + ".png");
    }
    for (const std::string& f : files) EXPECT_TRUE(Exists(in.prefix + "/" + f)) << f;
    for (const char* program : {"/Contents/MacOS/Ondavari Demo", "/Contents/MacOS/notice-dialog"})
        EXPECT_EQ(access((in.game + program).c_str(), X_OK), 0) << program;
    // A PNG of the size its folder names (width and height in the IHDR chunk).
    std::string png = e2e::ReadFile(in.prefix + "/share/icons/hicolor/48x48/apps/" + kId + ".png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<unsigned char>(png[19]), 48);
    EXPECT_EQ(static_cast<unsigned char>(png[23]), 48);
    EXPECT_TRUE(Has(e2e::ReadFile(in.game + "/Contents/Info.plist"), "<string>Ondavari Demo</string>"));
    EXPECT_TRUE(Has(e2e::ReadFile(in.prefix + "/share/mime/packages/" + kId + ".xml"),
                    "<glob pattern=\"*.odlevel\"/>"));

    // The list names exactly what the game's install added: its files, itself,
    // and the folders it created; the kit and the caches are not in it.
    std::set<std::string> addedFiles, addedFolders;
    for (const auto& entry : TreeOf(in.prefix)) {
        if (kit.count(entry.first) || IsCache(entry.first)) continue;
        (entry.second == "d" ? addedFolders : addedFiles).insert(in.prefix + "/" + entry.first);
    }
    std::vector<std::string> list = in.List();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back(), "Self:");
    std::set<std::string> listedFiles, listedFolders;
    size_t firstFolder = list.size();
    for (size_t i = 0; i < list.size(); i++) {
        const std::string& line = list[i];
        EXPECT_EQ(line.find('\r'), std::string::npos);
        if (StartsWith(line, "File:")) {
            EXPECT_LT(i, firstFolder) << "a file after a folder: " << line;
            EXPECT_TRUE(listedFiles.insert(line.substr(5)).second) << line;
        } else if (StartsWith(line, "Folder:")) {
            firstFolder = std::min(firstFolder, i);
            std::string folder = line.substr(7);
            EXPECT_TRUE(listedFolders.insert(folder).second) << line;
            // Nothing inside a folder comes after it.
            for (size_t j = i + 1; j < list.size(); j++)
                EXPECT_FALSE(Has(list[j], folder + "/")) << list[j] << " after " << line;
        } else {
            EXPECT_EQ(i, list.size() - 1) << line;
        }
    }
    EXPECT_EQ(list[firstFolder - 1], "File:" + in.gameResources + "/uninstall.log");
    EXPECT_EQ(listedFiles, addedFiles) << "listed:\n" << Describe(listedFiles) << "added:\n" << Describe(addedFiles);
    EXPECT_EQ(listedFolders, addedFolders) << "listed:\n"
                                           << Describe(listedFolders) << "added:\n" << Describe(addedFolders);
    EXPECT_FALSE(listedFolders.count(in.prefix + "/lib")) << "the kit made it first";
}

TEST_F(DesktopInstall, TheEntryIsValidAndQuotesItsProgram) {
    // Characters a desktop entry must escape inside a quoted program path.
    Install in("/a b$c`d\"e%f");
    in.InstallAll();
    std::string file = in.prefix + "/" + kDesktop;
    std::string out;
    EXPECT_EQ(e2e::RunCommand({"desktop-file-validate", file}, &out), 0) << out;
    EXPECT_EQ(out, "");
    std::string entry = e2e::ReadFile(file);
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
    EXPECT_TRUE(Has(DesktopValue(entry, "Desktop Entry", "Categories"), "Game;")) << entry;
}

TEST_F(DesktopInstall, ALevelFileIsTheGamesTypeAndOpensWithIt) {
    Install in;
    in.InstallAll();
    std::string mine = in.root + "/my level.odlevel";
    e2e::WriteFile(mine, "speed=4\n");
    for (const std::string& level : {in.gameResources + "/levels/easy.odlevel", mine}) {
        std::string out;
        EXPECT_EQ(e2e::RunCommand({"gio", "info", "-a", "standard::content-type", level}, &out, in.Desktop()), 0);
        EXPECT_TRUE(Has(out, "standard::content-type: " + kType + "\n")) << level << "\n" << out;
    }
    std::string out;
    EXPECT_EQ(e2e::RunCommand({"xdg-mime", "query", "default", kType}, &out, in.Desktop()), 0) << out;
    EXPECT_EQ(out, kId + ".desktop\n");
}

TEST_F(DesktopInstall, TheEntryStartsTheInstalledGameWithALevel) {
    // A prefix with blanks and quoting characters; GLib hides entries whose path holds "%".
    Install in("/a b$c`d\"e");
    in.InstallAll();
    std::string level = in.root + "/my level.odlevel";
    e2e::WriteFile(level, "speed=7\nlives=2\npaddle=120\n");
    std::map<std::string, std::string> env = in.Desktop();
    for (const auto& kv : in.env) env.insert(kv);
    std::string out;
    ASSERT_EQ(e2e::RunCommand({"gio", "launch", in.prefix + "/" + kDesktop, level}, &out, env), 0) << out;

    // gio does not wait for the game: its log tells when it is done.
    std::string log;
    e2e::Eventually([&] { return Has(log = in.UserLog(kName), "EXE LOG closed"); }, 30);
    EXPECT_TRUE(Has(log, "[main] Path: " + in.gameResources + "\n")) << log;
    // A desktop launch: the launcher hands on the program path alone.
    EXPECT_TRUE(Has(log, "[main] Command line:\n       " + in.gameExe + "\n[main] DllName")) << log;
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

        Tree after = TreeOf(in.prefix);
        std::set<std::string> gone, left;
        for (const auto& entry : before)
            if (!after.count(entry.first) || after[entry.first] != entry.second) gone.insert(entry.first);
        for (const auto& entry : after)
            if (!before.count(entry.first)) left.insert(entry.first);
        EXPECT_TRUE(gone.empty()) << "removed or changed, though there before:\n" << Describe(gone);
        // Only the caches may stay, in the folders that hold them (the icon cache
        // of no icons at all is dropped by its tool, its folder stays).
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
        if (c.withTools) {
            EXPECT_TRUE(left.count("share/applications/mimeinfo.cache")) << Describe(left);
            EXPECT_TRUE(left.count("share/mime/mime.cache")) << Describe(left);
        }
        if (!c.withTools) {
            EXPECT_TRUE(left.empty()) << Describe(left);
        }
        EXPECT_EQ(TreeOf(in.home).count("Library/Application Support/Ondavari/Ondavari Demo/Ondavari Demo.txt"), 1u);
        EXPECT_TRUE(Exists(userFolder)) << "the player's data stays";
    }
}

TEST_F(DesktopInstall, InstallingTwiceGivesTheSameInstall) {
    Install in;
    mkdir(in.prefix.c_str(), 0755);
    in.InstallAll();
    Tree first = TreeOf(in.prefix);
    std::vector<std::string> list = in.List();
    in.InstallAll();
    EXPECT_EQ(TreeOf(in.prefix), first);
    EXPECT_EQ(in.List(), list);
    // The second install still knows the folders the first one made.
    EXPECT_NE(std::find(list.begin(), list.end(), "Folder:" + in.prefix + "/share"), list.end());
}

TEST_F(DesktopInstall, APrefixTooLongForTheLaunchersPathsIsRefused) {
    // The installed program path is the longest the launcher keeps: 255 bytes fit.
    Install probe;
    const size_t fixed = (probe.root + "/" + kApp + "/Contents/MacOS/" + kName).size() + 1;
    struct Case {
        size_t pathLength;
        bool accepted;
    } cases[] = {{255, true}, {256, false}, {400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathLength);
        Install in("/" + std::string(c.pathLength - fixed, 'p'));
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
    EXPECT_NE(in.RunInstall("", &out), 0);
    EXPECT_TRUE(Has(out, "holds a line break")) << out;
    EXPECT_FALSE(Exists(in.prefix));
}

TEST_F(DesktopInstall, AUserWithoutRootInstallsIntoTheirOwnPrefix) {
    Install in;
    // The game's install script, run as "nobody" with only the prefix its own.
    chmod(in.root.c_str(), 0755);
    std::string home = in.root + "/nobody";
    for (const std::string& folder : {in.prefix, home}) {
        mkdir(folder.c_str(), 0755);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    std::string output = in.root + "/nobody.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        if (access(ONDAVARI_BUILD_DIR "/engines/demo/cmake_install.cmake", R_OK) != 0 ||
            access(ONDAVARI_SOURCE_DIR "/packaging/install_game.cmake", R_OK) != 0)
            _exit(124);
        setenv("HOME", home.c_str(), 1);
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
    EXPECT_TRUE(TreeOf(home).empty()) << "nothing written to the home folder";
}

TEST_F(DesktopInstall, AStagedInstallNamesTheFinalPathsAndOnlyTheBundlesFolders) {
    Install in;
    std::string stage = in.root + "/stage";
    in.installEnv["DESTDIR"] = stage;
    in.prefix = "/nonexistent-ondavari-prefix";
    std::string out;
    ASSERT_EQ(in.RunInstall("game", &out), 0) << out;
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
}

TEST_F(DesktopInstall, AReinstallKeepsListingWhatAnEarlierVersionInstalled) {
    Install in;
    in.InstallAll();
    // As if an earlier version had installed one more level and listed it.
    std::string old = in.gameResources + "/levels/retired.odlevel";
    e2e::WriteFile(old, "speed=1\n");
    std::vector<std::string> list = in.List();
    list.insert(list.begin(), "File:" + old);
    std::string text;
    for (const std::string& line : list) text += line + "\n";
    e2e::WriteFile(in.gameResources + "/uninstall.log", text);

    in.InstallAll();
    list = in.List();
    auto at = std::find(list.begin(), list.end(), "File:" + old);
    ASSERT_NE(at, list.end());
    EXPECT_LT(at, std::find(list.begin(), list.end(), "File:" + in.gameResources + "/uninstall.log"));

    in.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = in.RunOnTerminal({"-Uninstall"}, {"ok", "cancel"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_FALSE(Exists(old));
    EXPECT_FALSE(Exists(in.game));
}
