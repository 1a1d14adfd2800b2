// The engine author's kit: examples/hello built outside this tree against a kit
// installed into a temporary prefix, with CMake and with the one-line g++ command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::RunResult;

namespace {

const std::string kHello = ONDAVARI_SOURCE_DIR "/examples/hello";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A kit installed into <root>/kit; the game runs from wherever its bundle is.
struct Kit : Bundle {
    Kit() : Bundle("Hello Wyvel", "") {
        kit = root + "/kit";
        std::string out;
        EXPECT_EQ(Command({CMAKE_COMMAND_PATH, "--install", ONDAVARI_BUILD_DIR, "--prefix", kit, "--component", "kit"},
                          &out),
                  0)
            << out;
    }
    int Command(const std::vector<std::string>& argv, std::string* out) const {
        return e2e::RunCommand(argv, out, {{"HOME", home}, {"PKG_CONFIG_PATH", kit + "/lib/pkgconfig"}});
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
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "-S", kHello, "-B", build, "-G", CMAKE_GENERATOR_NAME,
                         "-DCMAKE_PREFIX_PATH=" + k.kit, "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"},
                        &out),
              0)
        << out;
    EXPECT_TRUE(Has(e2e::ReadFile(build + "/CMakeCache.txt"), "Wyvel_DIR:PATH=" + k.kit + "/lib/cmake/Wyvel\n"))
        << "found some other kit";
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--build", build}, &out), 0) << out;
    EXPECT_FALSE(Has(out, "warning")) << out;
    k.ExpectHelloRuns(build + "/bundle/Hello Wyvel.app/Contents/MacOS/Hello Wyvel");
    // Built with debug information unless asked otherwise: a crash report gives file and line.
    std::string sections;
    k.Command({"readelf", "-S", build + "/bundle/Hello Wyvel.app/Contents/Resources/wyvelc.dylib"}, &sections);
    EXPECT_TRUE(Has(sections, ".debug_line")) << sections;

    // The installed kit's function gives the game its desktop install as well.
    std::string games = k.root + "/games";
    ASSERT_EQ(k.Command({CMAKE_COMMAND_PATH, "--install", build, "--prefix", games}, &out), 0) << out;
    std::string entry = games + "/share/applications/org.example.HelloWyvel.desktop";
    EXPECT_EQ(k.Command({"desktop-file-validate", entry}, &out), 0) << out;
    std::string list = e2e::ReadFile(games + "/lib/ondavari/Hello Wyvel.app/Contents/Resources/uninstall.log");
    EXPECT_TRUE(Has(list, "File:" + entry + "\n")) << list;
    EXPECT_FALSE(Has(list, k.kit)) << "the kit is not the game's";
}

TEST(Kit, HelloBuiltWithTheOneLineCommand) {
    Kit k;
    std::string app = k.root + "/mine/Hello Wyvel.app", out;
    mkdir((k.root + "/mine").c_str(), 0755);
    mkdir(app.c_str(), 0755);
    mkdir((app + "/Contents").c_str(), 0755);
    mkdir((app + "/Contents/MacOS").c_str(), 0755);
    mkdir((app + "/Contents/Resources").c_str(), 0755);
    // As the README gives it, then the bundle put together from the kit's programs.
    std::string script = "set -e\ncd '" + app + "/Contents'\n"
                         "g++ -shared -fPIC -o Resources/wyvelc.dylib '" + kHello + "/hello.cpp' "
                         "$(pkg-config --cflags --libs wyvel)\n"
                         "cp \"$(pkg-config --variable=launcher wyvel)\" 'MacOS/Hello Wyvel'\n"
                         "cp \"$(pkg-config --variable=notice_dialog wyvel)\" MacOS/notice-dialog\n";
    ASSERT_EQ(k.Command({"sh", "-c", script}, &out), 0) << out;
    k.ExpectHelloRuns(app + "/Contents/MacOS/Hello Wyvel");
}

TEST(Kit, AGameThatCannotBeMadeStopsTheConfigureWithItsReason) {
    Kit k;
    std::string project = k.root + "/project";
    mkdir(project.c_str(), 0755);
    e2e::WriteFile(project + "/engine.cpp", "int f() { return 0; }\n");
    e2e::WriteFile(project + "/uninstall.log", "");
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
