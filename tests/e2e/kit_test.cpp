// The engine author's kit: examples/hello built outside this tree against a kit
// installed into a temporary prefix, with CMake and with the one-line g++ command;
// what the kit's install holds, a game's package, and a distribution's configure.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <set>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::RunResult;

namespace {

// Each test installs the kit component of the build tree into a fresh Kit object's prefix, then
// drives real tools against it and judges them by exit status, captured output and the files they
// leave. Kit::Command runs those tools with a HOME from the fixture and a pkg-config path inside
// the kit. To start a game, a test points the fixture's exe and argv0 at a bundle, calls Run()
// from the Bundle base and reads the log the game wrote. Steps that later steps depend on use
// ASSERT, so a failed build ends the test there, while independent checks use EXPECT and go on.
const std::string kHello = ONDAVARI_SOURCE_DIR "/examples/hello";
// ONDAVARI_SOURCE_DIR has to be a string literal supplied by the build, because it is joined to
// the literal after it at compile time.
const std::string kHelloC = ONDAVARI_SOURCE_DIR "/examples/hello-c";
// Where the kit puts its copy of the examples, relative to its prefix.
const std::string kInstalledHello = "share/doc/wyvel/examples/hello";
// No slash at either end: the tests put the prefix and a slash in front, and add a closing slash
// where they need a folder prefix.
const std::string kInstalledHelloC = "share/doc/wyvel/examples/hello-c";

// A plain substring search, so the start of a line is not anchored. Callers that care where a line
// ends put "\n" into the part.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file below a folder, relative to it.
void Files(const std::string& root, const std::string& rel, std::set<std::string>* out) {
    // A folder that cannot be opened adds nothing and reports nothing, so a missing root yields an
    // empty set. Callers must check for an empty set, or for the names they expect.
    DIR* d = opendir((root + rel).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        // rel is "" at the top and begins with a slash further down, so root + path needs no
        // separator of its own.
        std::string name = e->d_name, path = rel + "/" + name;
        struct stat st;
        // Following "." or ".." would recurse without end. lstat does not follow links, so a link
        // to a folder is listed as a file and cannot lead the walk into a loop.
        if (name == "." || name == ".." || lstat((root + path).c_str(), &st) != 0) continue;
        // Folders are walked but not recorded, so an empty one leaves no trace. The leading slash
        // is dropped on insertion: "/lib/pkgconfig/wyvel.pc" is kept as "lib/pkgconfig/wyvel.pc".
        if (S_ISDIR(st.st_mode)) Files(root, path, out);
        else out->insert(path.substr(1));
    }
    closedir(d);
}

// Starts the walk with the empty rel that the recursive overload relies on.
std::set<std::string> Files(const std::string& root) {
    std::set<std::string> out;
    Files(root, "", &out);
    return out;
}

// A word the shell reads back as the text: in single quotes, each quote closed and escaped.
std::string ShellQuoted(const std::string& text) {
    // For example q'r becomes 'q'\''r': the quote ends the word, an escaped quote follows, and a
    // new quoted part begins. Double quotes, blanks and dollars mean nothing to the shell inside
    // single quotes, and the bytes of a multi-byte character pass through one by one unchanged.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One value of the main group of a desktop entry, "" when missing.
std::string EntryValue(const std::string& entry, const std::string& key) {
    // The "=" belongs to the match, so a longer key or a translated one such as Name[de] is not
    // taken for Name. The first matching line wins.
    for (const std::string& line : e2e::Lines(entry))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    // A key with an empty value gives the same result as a missing key.
    return "";
}

// A kit installed into <root>/kit; the game runs from wherever its bundle is.
struct Kit : Bundle {
    explicit Kit(const std::string& folder = "/kit") : Bundle("Hello Wyvel", "") {
        kit = root + folder;
        std::string out;
        EXPECT_EQ(Command({CMAKE_COMMAND_PATH, "--install", ONDAVARI_BUILD_DIR, "--prefix", kit, "--component", "kit"},
                          &out),
                  0)
            << out;
    }
    int Command(const std::vector<std::string>& argv, std::string* out) const {
        return e2e::RunCommand(argv, out, {{"HOME", home}, {"PKG_CONFIG_PATH", kit + "/lib/pkgconfig"}});
    }
    // examples/hello configured in build against this kit, with the options given, and built.
    bool BuildHello(const std::string& build, const std::vector<std::string>& options, std::string* out) const {
        std::vector<std::string> configure = {CMAKE_COMMAND_PATH, "-S", kHello, "-B", build, "-G", CMAKE_GENERATOR_NAME,
                                              "-DCMAKE_PREFIX_PATH=" + kit, "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"};
        configure.insert(configure.end(), options.begin(), options.end());
        return Command(configure, out) == 0 && Command({CMAKE_COMMAND_PATH, "--build", build}, out) == 0;
    }
    // cpack's status for one package of the game built in build; the package goes to <root>/out.
    int Pack(const std::string& generator, const std::string& build, std::string* out) const {
        std::string cpack = std::string(CMAKE_COMMAND_PATH);
        cpack = cpack.substr(0, cpack.rfind('/') + 1) + "cpack";
        return Command({cpack, "-G", generator, "--config", build + "/CPackConfig.cmake", "-B", root + "/out"}, out);
    }
    void ExpectHelloRuns(const std::string& bundleExe) {
        exe = argv0 = bundleExe;
        RunResult r = Run();
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        std::string log = UserLog("Hello Wyvel");
        for (const char* line : {"[main] AppName: Hello Wyvel  (Hello)\n", "[hello] Window open (driver dummy, 1 arguments)\n",
                                 "[main] Running\n", " frames drawn\n", "[hello] Goodbye\n", "[main] Exiting\n"})
            EXPECT_TRUE(Has(log, line)) << line << "\n" << log;
    }
    std::string kit;
};

}  // namespace

TEST(Kit, HelloBuiltWithCMakeAgainstTheInstalledKit) {
    Kit k;
    std::string build = k.root + "/hello-build", out;
    // The example as the kit installed it.
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "-S", k.kit + "/" + kInstalledHello, "-B", build, "-G", CMAKE_GENERATOR_NAME,
                         "-DCMAKE_PREFIX_PATH=" + k.kit, "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"},
                        &out),
              0)
        << out;
    EXPECT_TRUE(Has(e2e::ReadFile(build + "/CMakeCache.txt"), "Wyvel_DIR:PATH=" + k.kit + "/lib/cmake/Wyvel\n"))
        << "found some other kit";
    EXPECT_FALSE(Has(out, "CMake Warning")) << out;
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--build", build}, &out), 0) << out;
    EXPECT_FALSE(Has(out, "warning")) << out;
    k.ExpectHelloRuns(build + "/bundle/Hello Wyvel.app/Contents/MacOS/Hello Wyvel");
    // Built with debug information unless asked otherwise: a crash report gives file and line.
    std::string sections;
    k.Command({"readelf", "-S", build + "/bundle/Hello Wyvel.app/Contents/Resources/wyvelc.dylib"}, &sections);
    EXPECT_TRUE(Has(sections, ".debug_line")) << sections;
    // Built again with nothing changed, nothing is assembled again.
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--build", build}, &out), 0) << out;
    EXPECT_FALSE(Has(out, "Assembling")) << out;
    EXPECT_TRUE(Has(out, "no work to do")) << out;

    // The installed kit's function gives the game its desktop install as well.
    std::string games = k.root + "/games";
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--install", build, "--prefix", games}, &out), 0) << out;
    std::string entry = games + "/share/applications/org.example.HelloWyvel.desktop";
    EXPECT_EQ(k.Command({"desktop-file-validate", entry}, &out), 0) << out;
    std::string list = e2e::ReadFile(games + "/lib/ondavari/Hello Wyvel.app/Contents/Resources/uninstall.log");
    EXPECT_TRUE(Has(list, "File:" + entry + "\n")) << list;
    EXPECT_FALSE(Has(list, k.kit)) << "the kit is not the game's";
    // Every game: its entry id is its icon's name and its window's class, and its bundle's id.
    std::string text = e2e::ReadFile(entry);
    EXPECT_EQ(EntryValue(text, "Icon"), "org.example.HelloWyvel") << text;
    EXPECT_EQ(EntryValue(text, "StartupWMClass"), "org.example.HelloWyvel") << text;
    EXPECT_EQ(EntryValue(text, "StartupNotify"), "true") << text;
    std::string plist = e2e::ReadFile(games + "/lib/ondavari/Hello Wyvel.app/Contents/Info.plist");
    EXPECT_TRUE(Has(plist, "<string>org.example.HelloWyvel</string>")) << plist;
    EXPECT_TRUE(Has(plist, "<key>CFBundleIconFile</key>\n\t<string>org.example.HelloWyvel.bmp</string>")) << plist;
    EXPECT_FALSE(Has(plist, "WyvelExitPollURL")) << "a game that names no exit poll gets none";
    EXPECT_TRUE(e2e::Exists(games + "/lib/ondavari/Hello Wyvel.app/Contents/Resources/org.example.HelloWyvel.bmp"));
}

TEST(Kit, TheKitInstallsAloneWithItsExampleUnderTheDocumentation) {
    Kit k;
    // The closing slashes matter: without them "lib/wyvel" would also accept a sibling such as
    // "lib/wyvel-extra".
    const std::string kinds[] = {"include/wyvel/", "lib/wyvel/", "lib/pkgconfig/", "lib/cmake/Wyvel/",
                                 kInstalledHello + "/", kInstalledHelloC + "/"};
    // The set is checked in both directions: every file must belong to a known folder, then the
    // named files must be present.
    std::set<std::string> files = Files(k.kit);
    for (const std::string& file : files) {
        bool known = false;
        for (const std::string& kind : kinds) known = known || file.rfind(kind, 0) == 0;
        EXPECT_TRUE(known) << file << " is not the kit's";
    }
    for (const char* file : {"include/wyvel/wyvel.h", "lib/wyvel/launcher", "lib/wyvel/notice-dialog",
                             "lib/wyvel/crash-names", "lib/wyvel/icon-bmp", "lib/pkgconfig/wyvel.pc", "lib/cmake/Wyvel/WyvelConfig.cmake"})
        EXPECT_TRUE(files.count(file)) << file;
    for (const auto& [source, installed] : {std::pair{kHello, kInstalledHello}, std::pair{kHelloC, kInstalledHelloC}}) {
        std::set<std::string> example = Files(source);
        // Files() returns an empty set for a missing folder, and the loop below would then pass
        // without comparing anything.
        ASSERT_FALSE(example.empty()) << source;
        for (const std::string& file : example)
            EXPECT_EQ(e2e::ReadFile(k.kit + "/" + installed + "/" + file), e2e::ReadFile(source + "/" + file)) << file;
    }
}

TEST(Kit, AGameMakesItsPackagesWithTheInstalledKit) {
    Kit k;
    std::string build = k.root + "/hello-build", out;
    // A library the game's engine loads on top of the kit's, named as the engine guide says.
    ASSERT_TRUE(k.BuildHello(build, {"-DCPACK_DEBIAN_PACKAGE_DEPENDS=libsdl-mixer1.2"}, &out)) << out;
    ASSERT_EQ(k.Pack("TGZ", build, &out), 0) << out;
    std::string unpacked = k.root + "/unpacked";
    mkdir(unpacked.c_str(), 0755);
    ASSERT_EQ(k.Command({"tar", "-xzf", k.root + "/out/hello-wyvel-1.0-Linux.tar.gz", "-C", unpacked}, &out), 0) << out;
    std::string usr = unpacked + "/hello-wyvel-1.0-Linux/usr";
    std::set<std::string> files = Files(usr);
    for (const char* file : {"share/applications/org.example.HelloWyvel.desktop",
                             "share/metainfo/org.example.HelloWyvel.metainfo.xml",
                             "share/doc/hello-wyvel/copyright"})
        EXPECT_TRUE(files.count(file)) << file;
    for (const std::string& file : files) EXPECT_EQ(file.find("uninstall.log"), std::string::npos) << file;
    EXPECT_EQ(k.Command({"appstreamcli", "validate", "--no-net",
                         usr + "/share/metainfo/org.example.HelloWyvel.metainfo.xml"},
                        &out),
              0)
        << out;
    // AppStream 1.0 fails a metainfo without a homepage.
    EXPECT_TRUE(Has(e2e::ReadFile(usr + "/share/metainfo/org.example.HelloWyvel.metainfo.xml"),
                    "<url type=\"homepage\">https://example.org/hello/</url>"));
    k.ExpectHelloRuns(usr + "/lib/ondavari/Hello Wyvel.app/Contents/MacOS/Hello Wyvel");
#ifndef ONDAVARI_SANITIZED_BUILD
    // The .deb of a game that gives only what the example gives passes the package checks.
    ASSERT_EQ(k.Pack("DEB", build, &out), 0) << out;
    std::string arch;
    ASSERT_EQ(k.Command({"dpkg", "--print-architecture"}, &arch), 0) << arch;
    arch.erase(arch.find_last_not_of("\n") + 1);
    std::string deb = k.root + "/out/hello-wyvel_1.0_" + arch + ".deb";
    // The SDL 1.2 of this release, by the package that holds the library the game was linked with.
    std::string owner;
    ASSERT_EQ(k.Command({"dpkg-query", "-S", "*/libSDL-1.2.so.0"}, &owner), 0) << owner;
    owner = owner.substr(0, owner.find_first_of(":,"));
    ASSERT_EQ(k.Command({"dpkg-deb", "-f", deb, "Depends"}, &out), 0) << out;
    EXPECT_TRUE(Has(out, owner + " (")) << owner << "\n" << out;
    EXPECT_TRUE(Has(out, "libsdl-mixer1.2, ")) << out;  // the game's own, with what its binaries need
    // lintian's own temporary files go into the test's folder, never into /tmp.
    std::string tmp = k.root + "/lintian-tmp";
    mkdir(tmp.c_str(), 0700);
    int status = e2e::RunCommand({"lintian", "--pedantic", "--display-experimental", "--tag-display-limit", "0", deb},
                                 &out, {{"HOME", k.home}, {"TMPDIR", tmp}});
    for (const std::string& line : e2e::Lines(out))
        for (const char* kind : {"E:", "W:", "P:", "X:"}) EXPECT_NE(line.rfind(kind, 0), 0u) << line;
    EXPECT_EQ(status, 0) << out;
#endif
}

// The launcher has no RUNPATH: a library a game adds to its tarball's list would lie in
// the bundle unloaded, so the tarball is refused, naming it.
TEST(Kit, ATarballRefusesALibraryNothingWouldLoadFromItsBundle) {
    Kit k;
    std::string build = k.root + "/hello-build", out;
    ASSERT_TRUE(k.BuildHello(build, {"-DWYVEL_TARBALL_LIBRARIES=libplist-2.0;libSDL-1.2"}, &out)) << out;
    EXPECT_NE(k.Pack("TGZ", build, &out), 0) << out;
    // CMake wraps the message's lines.
    EXPECT_TRUE(Has(std::regex_replace(out, std::regex("\\s+"), " "),
                    "Cannot pack Hello Wyvel: WYVEL_TARBALL_LIBRARIES names libSDL-1.2, which nothing would load"))
        << out;
    EXPECT_FALSE(e2e::Exists(k.root + "/out/hello-wyvel-1.0-Linux.tar.gz")) << out;
}

TEST(Kit, APrefixWithBlanksQuotesAndNonAsciiBuildsThroughTheCMakePackage) {
    // A home folder such as /home/josé gives the default ~/.local such a prefix.
    Kit k("/kit dir 'q\" jos\xc3\xa9");
    // The build folder has a blank too, so the paths the build writes are tested as well as the
    // kit's prefix.
    std::string build = k.root + "/hello build", out;
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "-S", kHello, "-B", build, "-G", CMAKE_GENERATOR_NAME,
                         "-DCMAKE_PREFIX_PATH=" + k.kit, "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"},
                        &out),
              0)
        << out;
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--build", build}, &out), 0) << out;
    k.ExpectHelloRuns(build + "/bundle/Hello Wyvel.app/Contents/MacOS/Hello Wyvel");
}

TEST(Kit, APrefixWithBlanksOrNonAsciiBuildsWithTheReadmesPkgConfigForms) {
    struct Case {
        const char* folder;
        const char* command;  // run in the shell; $KIT is the kit's prefix, $OUT the engine
    } cases[] = {
        // pkg-config escapes blanks and bytes with backslashes, which only eval reads back.
        {"/kit dir jos\xc3\xa9", "eval \"g++ -shared -fPIC -o \\\"\\$OUT\\\" hello.cpp $(pkg-config --cflags --libs wyvel)\""},
        // A quote pkg-config cannot pass at all: the header's folder given directly.
        {"/kit 'q\" jos\xc3\xa9", "g++ -shared -fPIC -o \"$OUT\" hello.cpp -I\"$KIT/include/wyvel\" $(pkg-config --cflags --libs sdl)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // Each case installs a kit of its own, since the prefix is the thing under test.
        Kit k(c.folder);
        std::string engine = k.root + "/engine.so", out;
        // The folder names contain blanks and both kinds of quotes, so they reach the script only
        // through ShellQuoted. The cd lets the commands name hello.cpp alone, and set -e stops the
        // script if it fails.
        std::string script = "set -e\ncd " + ShellQuoted(kHello) + "\nKIT=" + ShellQuoted(k.kit) +
                             "\nOUT=" + ShellQuoted(engine) + "\n" + c.command + "\n";
        ASSERT_EQ(k.Command({"sh", "-c", script}, &out), 0) << script << "\n" << out;
        EXPECT_TRUE(e2e::Exists(engine));
    }
}

// This configures the whole source tree, not an example, and compiles nothing: the checks read the
// target list and the files that configuring generates.
TEST(Kit, ADistributionsConfigureBuildsNoTestsLinksTheSharedRuntimeAndMovesTheFolders) {
    Kit k;
    std::string build = k.root + "/distribution", out;
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "-S", ONDAVARI_SOURCE_DIR, "-B", build, "-G", CMAKE_GENERATOR_NAME,
                         "-DCMAKE_C_COMPILER=" C_COMPILER, "-DCMAKE_CXX_COMPILER=" CXX_COMPILER,
                         "-DBUILD_TESTING=OFF", "-DWYVEL_STATIC_CXX_RUNTIME=OFF", "-DCMAKE_INSTALL_LIBDIR=lib64"},
                        &out),
              0)
        << out;
    std::string targets;
    // The help target prints the names of the targets without building them.
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--build", build, "--target", "help"}, &out), 0) << out;
    targets = out;
    EXPECT_TRUE(Has(targets, "launcher")) << targets;
    EXPECT_TRUE(Has(targets, "demo_engine_bundle")) << targets;
    for (const char* test : {"test_engine", "install_test", "e2e_harness", "bench_driver", "self_call_engine"})
        EXPECT_FALSE(Has(targets, test)) << test;
    // Every compile and link command is in this file, so flags can be checked without running
    // them. It exists only with a Ninja generator.
    std::string ninja = e2e::ReadFile(build + "/build.ninja");
    EXPECT_FALSE(Has(ninja, "-static-libstdc++"));
    // One folder for the games, the same for the launcher's uninstall, the kit and the game's install.
    EXPECT_TRUE(Has(ninja, "-DWYVEL_GAMES_DIR=\\\"lib64/ondavari\\\"")) << "the launcher's folder";
    // [==[ and ]==] enclose a CMake bracket argument, whose text is taken literally, with no
    // variables or escapes expanded.
    EXPECT_TRUE(Has(e2e::ReadFile(build + "/kit/WyvelConfig.cmake"), "set(WYVEL_GAMES_DIR [==[lib64/ondavari]==])"));
    EXPECT_TRUE(Has(e2e::ReadFile(build + "/kit/WyvelConfig.cmake"), "lib64/wyvel"));
    EXPECT_TRUE(Has(e2e::ReadFile(build + "/engines/demo/demo_engine_bundle/install.cmake"),
                    "set(WYVEL_GAMES_DIR [==[lib64/ondavari]==])"));
    // ${prefix} must still be unexpanded here, because pkg-config fills it in when the file is
    // read.
    EXPECT_TRUE(Has(e2e::ReadFile(build + "/kit/wyvel.pc"), "${prefix}/lib64/wyvel/launcher"));
}

TEST(Kit, HelloBuiltWithTheOneLineCommand) {
    Kit k;
    // The bundle is laid out by hand: the engine is compiled into Resources, and the launcher is
    // copied under the game's name beside its two helper programs. Their paths come from variables
    // in wyvel.pc, read with pkg-config --variable.
    std::string app = k.root + "/mine/Hello Wyvel.app", out;
    // mkdir makes only the last folder of a path, so parents come first. The results are not
    // checked, but the script's cd fails under set -e if Contents is missing.
    mkdir((k.root + "/mine").c_str(), 0755);
    mkdir(app.c_str(), 0755);
    mkdir((app + "/Contents").c_str(), 0755);
    mkdir((app + "/Contents/MacOS").c_str(), 0755);
    mkdir((app + "/Contents/Resources").c_str(), 0755);
    // As the engine guide gives it, then the bundle put together from the kit's programs.
    std::string script = "set -e\ncd '" + app + "/Contents'\n"
                         "g++ -shared -fPIC -o Resources/wyvelc.dylib '" + kHello + "/hello.cpp' "
                         "$(pkg-config --cflags --libs wyvel)\n"
                         "cp \"$(pkg-config --variable=launcher wyvel)\" 'MacOS/Hello Wyvel'\n"
                         "cp \"$(pkg-config --variable=notice_dialog wyvel)\" MacOS/notice-dialog\n"
                         "cp \"$(pkg-config --variable=crash_names wyvel)\" MacOS/crash-names\n";
    ASSERT_EQ(k.Command({"sh", "-c", script}, &out), 0) << out;
    k.ExpectHelloRuns(app + "/Contents/MacOS/Hello Wyvel");
}

TEST(Kit, AGameThatCannotBeMadeStopsTheConfigureWithItsReason) {
    Kit k;
    std::string project = k.root + "/project";
    mkdir(project.c_str(), 0755);
    e2e::WriteFile(project + "/engine.cpp", "int f() { return 0; }\n");
    e2e::WriteFile(project + "/uninstall.log", "");
    mkdir((project + "/tree").c_str(), 0755);
    for (const char* name : {"odd%name.txt", "q\"x.txt", "tree/bs\\x.txt"}) e2e::WriteFile(project + "/" + name, "");
    struct Case {
        const char* arguments;
        const char* reason;
    } cases[] = {
        {"NAME Game ENGINE engine ID nodots", "ID \"nodots\" is not a reverse-DNS name"},
        {"NAME Game ENGINE archive ID org.example.Game", "ENGINE archive must be a shared library"},
        {"NAME a/b ENGINE engine ID org.example.Game", "NAME \"a/b\" cannot be a file name"},
        {"NAME Game ENGINE engine ID org.example.Game RESOURCES uninstall.log",
         "the resource uninstall.log would replace the bundle's own"},
        {"NAME Game ENGINE engine ID org.example.Game MIME_GLOB *.x MIME_TYPE text", "is not a media type"},
        {"NAME Game ENGINE engine ID org.example.Game MIME_TYPE text", "is not a media type"},
        {"NAME Game ENGINE engine ID org.example.Game MIME_TYPE image/bmp MIME_COMMENT Pictures", "which needs MIME_GLOB"},
        {"NAME Game ENGINE engine ID org.example.Game VERSION one", "is not a version"},
        {"NAME Game ENGINE engine ID org.example.Game SCREENSHOTS shot.png", "is not a web address"},
        {"NAME Game ENGINE engine ID org.example.Game EXIT_POLL_URL ftp://example.org/poll",
         "EXIT_POLL_URL \"ftp://example.org/poll\" is not a web address"},
        // Each text checked for every file it reaches, and refused by its argument's name.
        {"NAME Game ENGINE engine ID org.example.Game CATEGORIES \"Game\\nExec=/bin/sh\"", "wyvel_add_game: CATEGORIES \"Game"},
        {"NAME Game ENGINE engine ID org.example.Game CATEGORIES Game=1", "CATEGORIES \"Game=1\" is not a desktop category"},
        // The desktop entry's own form of the list, or an empty item, would write an empty category.
        {"NAME Game ENGINE engine ID org.example.Game CATEGORIES \"Game;LogicGame;\"",
         "CATEGORIES \"Game;LogicGame;\" holds a \";\""},
        {"NAME Game ENGINE engine ID org.example.Game CATEGORIES Game \"\"", "CATEGORIES holds an empty item"},
        {"NAME Game ENGINE engine ID org.example.Game MIME_GLOB *.x MIME_PARENT plain", "MIME_PARENT \"plain\" is not a media type"},
        {"NAME Game ENGINE engine ID org.example.Game MIME_GLOB *.x MIME_COMMENT \"a\\rb\"", "wyvel_add_game: MIME_COMMENT \"a"},
        {"NAME Game ENGINE engine ID org.example.Game SCREENSHOTS \"https://example.org/\\n<a>\"", "wyvel_add_game: SCREENSHOTS"},
        // What an RPM's spec cannot hold in a file's name, or at a description line's start.
        {"NAME \"100% Juice\" ENGINE engine ID org.example.Game", "NAME \"100% Juice\" holds a \"%\""},
        {"NAME \"Say \\\"hi\\\"\" ENGINE engine ID org.example.Game", "NAME \"Say \"hi\"\" holds a \"%\" or a '\"'"},
        {"NAME Game ENGINE engine ID org.example.Game RESOURCES odd%name.txt", "RESOURCES \"odd%name.txt\" holds a \"%\""},
        {"NAME Game ENGINE engine ID org.example.Game DESCRIPTION \"#1 of the year\"", "DESCRIPTION \"#1 of the year\" begins with"},
        // What the build's own commands cannot name, packaged or not.
        {"NAME Game ENGINE engine ID org.example.Game RESOURCES q\\\"x.txt NO_PACKAGE", "RESOURCES \"q\"x.txt\" holds a '\"'"},
        {"NAME Game ENGINE engine ID org.example.Game RESOURCES tree NO_PACKAGE", "RESOURCES holds a file whose name"},
        // A package names who answers for it, and the licence its text is.
        {"NAME Game ENGINE engine ID org.example.Game", "Game is packaged and needs MAINTAINER"},
        {"NAME Game ENGINE engine ID org.example.Game MAINTAINER nobody", "MAINTAINER \"nobody\" is not"},
        {"NAME Game ENGINE engine ID org.example.Game MAINTAINER \"A <a@example.org>\" LICENSE_FILE engine.cpp",
         "LICENSE_FILE needs LICENSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        e2e::WriteFile(project + "/CMakeLists.txt",
                       "cmake_minimum_required(VERSION 3.25)\nproject(p LANGUAGES CXX)\n"
                       "find_package(Wyvel REQUIRED)\n"
                       "add_library(engine SHARED engine.cpp)\nadd_library(archive STATIC engine.cpp)\n"
                       "wyvel_add_game(" + std::string(c.arguments) + ")\n");
        std::string build = k.root + "/build-" + std::to_string(&c - cases), out;
        EXPECT_NE(k.Command({CMAKE_COMMAND_PATH, "-S", project, "-B", build, "-G", CMAKE_GENERATOR_NAME,
                             "-DCMAKE_PREFIX_PATH=" + k.kit},
                            &out),
                  0);
        EXPECT_TRUE(Has(out, c.reason)) << out;
    }
}

TEST(Kit, AGameOpensAnExistingFileTypeWithoutRedefiningIt) {
    Kit k;
    std::string project = k.root + "/project", build = k.root + "/build", games = k.root + "/games", out;
    mkdir(project.c_str(), 0755);
    e2e::WriteFile(project + "/engine.cpp", "int f() { return 0; }\n");
    e2e::WriteFile(project + "/CMakeLists.txt",
                   "cmake_minimum_required(VERSION 3.25)\nproject(p LANGUAGES CXX)\nfind_package(Wyvel REQUIRED)\n"
                   "add_library(engine SHARED engine.cpp)\n"
                   "wyvel_add_game(NAME Viewer ENGINE engine ID org.example.Viewer MIME_TYPE image/bmp\n"
                   "  MAINTAINER \"Viewer developers <viewer@example.org>\")\n");
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "-S", project, "-B", build, "-G", CMAKE_GENERATOR_NAME,
                         "-DCMAKE_PREFIX_PATH=" + k.kit},
                        &out),
              0)
        << out;
    // A game without an icon hears once what it goes without.
    size_t warnings = 0;
    for (size_t at = 0; (at = out.find("CMake Warning", at)) != std::string::npos; ++at) ++warnings;
    EXPECT_EQ(warnings, 1u) << out;
    EXPECT_TRUE(Has(out, "Viewer has no ICON: its menu entry gets no")) << out;
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--build", build}, &out), 0) << out;
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--install", build, "--prefix", games}, &out), 0) << out;
    std::string entry = e2e::ReadFile(games + "/share/applications/org.example.Viewer.desktop");
    EXPECT_EQ(EntryValue(entry, "MimeType"), "image/bmp;") << entry;
    EXPECT_FALSE(e2e::Exists(games + "/share/mime/packages")) << "the type is the system's, not redefined";
    EXPECT_TRUE(Has(e2e::ReadFile(games + "/share/metainfo/org.example.Viewer.metainfo.xml"),
                    "<mediatype>image/bmp</mediatype>"));
}

// A C engine from the installed kit: the example in C11 through the CMake package and through
// pkg-config, warning-free, running headless on the services' C names and the launcher's state.
TEST(Kit, HelloInCBuiltWithTheInstalledKitsCMakePackageAndPkgConfig) {
    Kit k;
    std::string out, version;
    ASSERT_EQ(k.Command({"pkg-config", "--modversion", "wyvel"}, &version), 0) << version;
    // Only the first line is kept, because the version is placed inside a longer expected line.
    // Without a newline, find gives npos and the whole text stays.
    version = version.substr(0, version.find('\n'));
    std::string log = k.UserFolder("Hello Wyvel C") + "/Hello Wyvel C.txt";
    // Captures by reference, so k, version and log are shared by all runs. launch is the count the
    // game must report, which grows by one per run because the runs use the same user folder. The
    // ASSERT leaves only the lambda.
    auto expectRun = [&](const std::string& bundleExe, int launch) {
        SCOPED_TRACE(bundleExe);
        k.exe = k.argv0 = bundleExe;
        RunResult r = k.Run({"-size", "200x150"});
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        std::string text = e2e::ReadFile(log);
        // A braced list in a range-for needs one element type, hence the std::string around the
        // plain literals.
        for (const std::string& line : {std::string("[main] AppName: Hello Wyvel C  (Hello C)\n"),
                                        "[hello-c] Built with kit " + version + "\n",
                                        "[hello-c] Saves go to " + k.UserFolder("Hello Wyvel C") + "/\n",
                                        "[hello-c] Launch " + std::to_string(launch) + "\n",
                                        std::string("[hello-c] Window open 200x150 (driver dummy)\n"),
                                        std::string(" frames drawn\n"), std::string("[hello-c] Goodbye\n")})
            EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
    };

    std::string build = k.root + "/hello-c-build";
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "-S", k.kit + "/" + kInstalledHelloC, "-B", build, "-G",
                         CMAKE_GENERATOR_NAME, "-DCMAKE_PREFIX_PATH=" + k.kit, "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"},
                        &out),
              0)
        << out;
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--build", build}, &out), 0) << out;
    EXPECT_FALSE(Has(out, "warning")) << out;
    std::string exe = build + "/bundle/Hello Wyvel C.app/Contents/MacOS/Hello Wyvel C";
    expectRun(exe, 1);
    expectRun(exe, 2);  // the preference set from C is read back from C

    // The same source with the engine guide's C command, into a bundle put together by hand.
    std::string app = k.root + "/mine/Hello Wyvel C.app";
    // -Werror turns any warning into a failed command, so this output needs no search for
    // "warning". The paths stand in plain single quotes, which works as long as they contain no
    // single quote themselves.
    std::string script = "set -e\nmkdir -p '" + app + "/Contents/MacOS' '" + app + "/Contents/Resources'\n"
                         "cd '" + app + "/Contents'\n"
                         "cc -std=c11 -Wall -Wextra -pedantic -Werror -shared -fPIC -o Resources/wyvelc.dylib '" +
                         kHelloC + "/hello.c' $(pkg-config --cflags --libs wyvel)\n"
                         "cp \"$(pkg-config --variable=launcher wyvel)\" 'MacOS/Hello Wyvel C'\n"
                         "cp \"$(pkg-config --variable=notice_dialog wyvel)\" MacOS/notice-dialog\n"
                         "cp \"$(pkg-config --variable=crash_names wyvel)\" MacOS/crash-names\n";
    ASSERT_EQ(k.Command({"sh", "-c", script}, &out), 0) << out;
    // The third launch, though from a different bundle: the count is kept with the user's data and
    // not with the bundle's location. Reordering the runs would break these numbers.
    expectRun(app + "/Contents/MacOS/Hello Wyvel C", 3);
}

// The metainfo names the developer as the AppStream of the release it is made on reads
// it: 1.0's <developer> (its id the game's domain), the <developer_name> of 0.16, which
// 1.0 calls deprecated. Both forms pass the validator installed here.
TEST(Kit, TheMetainfoNamesTheDeveloperInTheFormOfTheInstalledAppStream) {
    Kit k;
    struct Case {
        const char* version;  // what the appstreamcli found at configure time says
        const char* form;
        const char* other;
    } cases[] = {
        {"AppStream CLI tool version: 1.0.5", "  <developer id=\"org.example\">\n    <name>Hello Wyvel developers</name>\n  </developer>\n",
         "<developer_name>"},
        {"AppStream version: 0.16.1", "  <developer_name>Hello Wyvel developers</developer_name>\n", "<developer "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string tools = k.root + "/tools-" + std::to_string(&c - cases), build = tools + "-build", out;
        mkdir(tools.c_str(), 0755);
        e2e::WriteFile(tools + "/appstreamcli", "#!/bin/sh\necho '" + std::string(c.version) + "'\n");
        chmod((tools + "/appstreamcli").c_str(), 0755);
        ASSERT_EQ(e2e::RunCommand({CMAKE_COMMAND_PATH, "-S", kHello, "-B", build, "-G", CMAKE_GENERATOR_NAME,
                                   "-DCMAKE_PREFIX_PATH=" + k.kit, "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"},
                                  &out, {{"HOME", k.home}, {"PATH", tools + ":" + getenv("PATH")}}),
                  0)
            << out;
        std::string metainfo = build + "/hello_engine_bundle/org.example.HelloWyvel.metainfo.xml";
        std::string text = e2e::ReadFile(metainfo);
        EXPECT_TRUE(Has(text, c.form)) << text;
        EXPECT_FALSE(Has(text, c.other)) << text;
        EXPECT_EQ(k.Command({"appstreamcli", "validate", "--no-net", metainfo}, &out), 0) << out;
    }
}

// A game's texts reach its desktop entry and its packages as written: rpm expands no
// "%" of them (no command runs, no macro), and a description keeps every word.
TEST(Kit, AGamesTextsReachItsEntryAndPackagesAsWritten) {
#ifdef ONDAVARI_SANITIZED_BUILD
    GTEST_SKIP() << "the packages hold the kit's programs; the sanitized ones are not for players";
#endif
    Kit k;
    std::string project = k.root + "/project", build = k.root + "/build", ran = k.root + "/ran", out;
    mkdir(project.c_str(), 0755);
    e2e::WriteFile(project + "/engine.cpp", "int f() { return 0; }\n");
    // Words that fill a line up to where "%files", "#1" and "%description" would begin the next one.
    std::string filler;
    for (int i = 0; i < 15; ++i) filler += "word ";
    std::string summary = "Catch 100% of them %(touch " + ran + ")";
    std::string paragraph = filler + "%files " + filler + "#1 " + filler + "%description and %{name} %(touch " + ran + ")";
    // Two words that would make a line of 79 characters: two lines then.
    std::string second = std::string(39, 'x') + " " + std::string(39, 'y');
    e2e::WriteFile(project + "/CMakeLists.txt",
                   "cmake_minimum_required(VERSION 3.25)\nproject(p LANGUAGES CXX)\nfind_package(Wyvel REQUIRED)\n"
                   "add_library(engine SHARED engine.cpp)\n"
                   "wyvel_add_game(NAME Game ENGINE engine ID org.example.Game CATEGORIES Game ArcadeGame\n"
                   "  SUMMARY [[" + summary + "]] DEVELOPER [[%{name} & Sons]] LICENSE MIT\n"
                   "  MAINTAINER [[A Packager <a@example.org>]]\n"
                   "  HOMEPAGE [[https://example.org/a%20b]] DESCRIPTION [[" + paragraph + "]] [[" + second + "]])\n");
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "-S", project, "-B", build, "-G", CMAKE_GENERATOR_NAME,
                         "-DCMAKE_PREFIX_PATH=" + k.kit},
                        &out),
              0)
        << out;
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--build", build}, &out), 0) << out;
    std::string games = k.root + "/games";
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--install", build, "--prefix", games}, &out), 0) << out;
    EXPECT_EQ(EntryValue(e2e::ReadFile(games + "/share/applications/org.example.Game.desktop"), "Categories"),
              "Game;ArcadeGame;");

    std::string cpack = std::string(CMAKE_COMMAND_PATH);
    cpack = cpack.substr(0, cpack.rfind('/') + 1) + "cpack";
    for (const char* generator : {"RPM", "DEB"})
        ASSERT_EQ(k.Command({cpack, "-G", generator, "--config", build + "/CPackConfig.cmake", "-B", k.root + "/out"}, &out),
                  0)
            << out;
    EXPECT_FALSE(e2e::Exists(ran)) << "a text ran a command";
    std::string rpm, deb;
    for (const std::string& file : Files(k.root + "/out")) {
        if (file.find('/') != std::string::npos) continue;
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".rpm") == 0) rpm = k.root + "/out/" + file;
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".deb") == 0) deb = k.root + "/out/" + file;
    }
    ASSERT_FALSE(rpm.empty() || deb.empty());
    struct Field {
        const char* tag;
        std::string text;
    } fields[] = {{"SUMMARY", summary},
                  {"VENDOR", "%{name} & Sons"},
                  {"LICENSE", "MIT"},
                  {"URL", "https://example.org/a%20b"}};
    for (const Field& f : fields) {
        ASSERT_EQ(k.Command({"rpm", "-qp", "--qf", std::string("%{") + f.tag + "}", rpm}, &out), 0) << out;
        EXPECT_EQ(out, f.text) << f.tag;
    }
    // Every word in its place, the paragraphs apart, and no line that rpm would take for a comment or a section.
    ASSERT_EQ(k.Command({"rpm", "-qp", "--qf", "%{DESCRIPTION}", rpm}, &out), 0) << out;
    for (const std::string& line : e2e::Lines(out)) EXPECT_TRUE(line.empty() || (line[0] != '%' && line[0] != '#')) << line;
    EXPECT_TRUE(Has(out, "\n\n" + std::string(39, 'x') + "\n" + std::string(39, 'y'))) << out;
    std::string words = out;
    for (size_t at; (at = words.find("\n\n")) != std::string::npos;) words.replace(at, 2, "|");
    std::replace(words.begin(), words.end(), '\n', ' ');
    EXPECT_EQ(words, paragraph + "|" + second) << out;
    ASSERT_EQ(k.Command({"dpkg-deb", "-f", deb, "Description"}, &out), 0) << out;
    EXPECT_TRUE(Has(out, "Catch 100% of them %(touch")) << out;
    EXPECT_TRUE(Has(out, "and %{name} %(touch")) << out;
}

// The copyright file a distribution takes (DEP-5): the holders as given, and the
// licence with its text, or with the pointer to the text Debian ships for it.
TEST(Kit, TheCopyrightFileHoldsTheHoldersAndTheLicencesText) {
    Kit k;
    std::string project = k.root + "/project", build = k.root + "/build", out;
    mkdir(project.c_str(), 0755);
    e2e::WriteFile(project + "/engine.cpp", "int f() { return 0; }\n");
    // Windows line ends, blanks at line ends, empty lines inside and around it.
    e2e::WriteFile(project + "/COPYING", "\r\nPermission is granted.  \r\n\r\n\r\nNo warranty.\r\n\r\n");
    e2e::WriteFile(project + "/CMakeLists.txt",
                   "cmake_minimum_required(VERSION 3.25)\nproject(p LANGUAGES CXX)\nfind_package(Wyvel REQUIRED)\n"
                   "add_library(engine SHARED engine.cpp)\n"
                   "wyvel_add_game(NAME Game ENGINE engine ID org.example.Game ICON " ONDAVARI_SOURCE_DIR
                   "/examples/hello/hello.svg\n  MAINTAINER [[A Packager <a@example.org>]] HOMEPAGE https://example.org/\n"
                   "  COPYRIGHT [[1997-2002 A. Author]] [[2027 B. Porter]] LICENSE ${L} LICENSE_FILE COPYING)\n");
    const std::string head =
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\nUpstream-Name: Game\n"
        "Source: https://example.org/\n\nFiles: *\nCopyright: 1997-2002 A. Author\n 2027 B. Porter\nLicense: ";
    const std::string pointer = "\n On Debian systems, the complete text of this licence can be found in\n "
                                "\"/usr/share/common-licenses/";
    struct Case {
        const char* spdx;
        std::string license;  // what follows "License: "
    } cases[] = {
        {"MIT", "MIT\n Permission is granted.\n .\n .\n No warranty.\n"},
        {"GPL-2.0-or-later", "GPL-2+" + pointer + "GPL-2\".\n"},
        {"GPL-3.0-only", "GPL-3" + pointer + "GPL-3\".\n"},
        {"LGPL-2.1-or-later", "LGPL-2.1+" + pointer + "LGPL-2.1\".\n"},
        {"Apache-2.0", "Apache-2.0" + pointer + "Apache-2.0\".\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spdx);
        ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "-S", project, "-B", build, "-G", CMAKE_GENERATOR_NAME,
                             "-DCMAKE_PREFIX_PATH=" + k.kit, std::string("-DL=") + c.spdx},
                            &out),
                  0)
            << out;
        EXPECT_EQ(e2e::ReadFile(build + "/engine_bundle/package/copyright"), head + c.license);
    }
}
