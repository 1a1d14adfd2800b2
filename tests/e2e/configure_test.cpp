// This source tree's configure as a distribution's builder meets it: no network
// (an apt-get that fails and records each call) and only the compilers the build
// uses; the tests stay on, and configure still succeeds.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"

namespace {

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A folder for PATH that offers every program of the PATH given but apt-get,
// which fails as it does offline, and those whose names begin with one of hidden.
std::string ProgramsWithout(const std::string& folder, const std::string& path, const std::string& aptCalls,
                            const std::vector<std::string>& hidden) {
    mkdir(folder.c_str(), 0755);
    e2e::WriteFile(folder + "/apt-get", "#!/bin/sh\necho \"$*\" >> '" + aptCalls +
                                            "'\necho 'E: Temporary failure resolving the mirror' >&2\nexit 100\n");
    chmod((folder + "/apt-get").c_str(), 0755);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string entry = path.substr(start, end - start);
        start = end + 1;
        DIR* dir = entry.empty() ? nullptr : opendir(entry.c_str());
        if (!dir) continue;
        while (dirent* d = readdir(dir)) {
            std::string name = d->d_name;
            bool hide = name == "." || name == ".." || name == "apt-get";
            for (const std::string& h : hidden) hide = hide || StartsWith(name, h);
            // The first entry of a name wins, as on PATH.
            if (!hide) symlink((entry + "/" + name).c_str(), (folder + "/" + name).c_str());
        }
        closedir(dir);
    }
    return folder;
}

}  // namespace

TEST(Configure, OfflineAndWithOneCompilerFamilyTheTestBuildConfigures) {
    std::string theirs = BaseName(C_COMPILER).find("clang") != std::string::npos ? "gcc" : "clang";
    struct Case {
        const char* what;
        bool otherFamily;  // the family of compilers this build does not use stays findable
    } cases[] = {{"offline", true}, {"offline, one compiler family", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = e2e::MakeTempDir(), calls = root + "/apt-calls.txt";
        std::vector<std::string> hidden;
        std::vector<std::string> argv = {CMAKE_COMMAND_PATH, "-S", ONDAVARI_SOURCE_DIR, "-B", root + "/build",
                                         "-G", CMAKE_GENERATOR_NAME, "-DBUILD_TESTING=ON",
                                         std::string("-DCMAKE_C_COMPILER=") + C_COMPILER,
                                         std::string("-DCMAKE_CXX_COMPILER=") + CXX_COMPILER};
        const char* path = getenv("PATH");
        std::string searched = path && *path ? path : "/usr/bin:/bin";
        if (!c.otherFamily) {
            hidden = theirs == "gcc" ? std::vector<std::string>{"gcc", "g++"} : std::vector<std::string>{"clang"};
            // CMake looks in the system's program folders too, beside PATH.
            argv.push_back("-DCMAKE_IGNORE_PATH=/usr/local/bin;/usr/local/sbin;/usr/bin;/usr/sbin;/bin;/sbin");
        }
        std::string programs = ProgramsWithout(root + "/bin", searched, calls, hidden);
        std::string out;
        int status = e2e::RunCommand(argv, &out, {{"PATH", programs}});
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(e2e::ReadFile(calls), "") << "nothing is fetched unless asked";
        bool systemCompat = out.find("the end-to-end tests run once, on it") != std::string::npos;
        if (!systemCompat) {
            EXPECT_NE(out.find("the SDL 1.2 over SDL 2 is off: -DONDAVARI_COMPAT_TESTS=ON fetches"),
                      std::string::npos)
                << out;
        }
        for (const char* compiler : {"clang", "clang++", "gcc", "g++"}) {
            bool missing = !c.otherFamily && StartsWith(compiler, theirs == "gcc" ? "g" : "clang");
            EXPECT_EQ(out.find(std::string("-- ") + compiler + " not found") != std::string::npos, missing)
                << compiler << "\n" << out;
        }
        e2e::RemoveTree(root);
    }
}
