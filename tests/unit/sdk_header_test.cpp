// The engine author's header, compiled as an engine would compile it.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

struct Compile {
    int status = -1;
    std::string output;
};

// Compiles a one-line source that includes the header, checking syntax only.
Compile CompileWithHeader(const std::string& compiler, const std::string& fileName,
                          const std::vector<std::string>& flags) {
    std::string dir = e2e::MakeTempDir();
    std::string source = dir + "/" + fileName;
    e2e::WriteFile(source, "#include \"wyvel.h\"\n");
    std::vector<std::string> argv = {compiler, "-fsyntax-only", "-I", WYVEL_SDK_DIR};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(source);
    Compile c;
    c.status = e2e::RunCommand(argv, &c.output);
    e2e::RemoveTree(dir);
    return c;
}

// The compilers configure found; a family it did not find is left out.
#ifndef GCC_EXE
#define GCC_EXE ""
#endif
#ifndef GXX_EXE
#define GXX_EXE ""
#endif
#ifndef CLANG_EXE
#define CLANG_EXE ""
#endif
#ifndef CLANGXX_EXE
#define CLANGXX_EXE ""
#endif

// An engine in C (C11) or C++ (C++11 and C++17) includes the header without a word.
void ExpectCleanWith(const std::string& cc, const std::string& cxx) {
    if (cc.empty() || cxx.empty())
        GTEST_SKIP() << "configure found no " << (cc.empty() ? "C" : "C++") << " compiler of this family";
    struct Case {
        const std::string& compiler;
        const char* file;
        const char* standard;
    } cases[] = {{cc, "engine.c", "-std=c11"}, {cxx, "engine.cpp", "-std=c++11"}, {cxx, "engine.cpp", "-std=c++17"}};
    for (const Case& c : cases) {
        std::vector<std::string> flags = {c.standard, "-Wall", "-Wextra", "-pedantic", "-Werror"};
        // Old-style declarations are what C warns of that C++ cannot.
        if (std::string(c.file) == "engine.c") flags.push_back("-Wstrict-prototypes");
        Compile compile = CompileWithHeader(c.compiler, c.file, flags);
        EXPECT_EQ(compile.status, 0) << c.compiler << " " << c.standard << "\n" << compile.output;
        EXPECT_EQ(compile.output, "") << c.compiler << " " << c.standard;
    }
}

}  // namespace

TEST(SdkHeader, CompilesCleanlyAsC11AndAsCxxWithGcc) { ExpectCleanWith(GCC_EXE, GXX_EXE); }

TEST(SdkHeader, CompilesCleanlyAsC11AndAsCxxWithClang) { ExpectCleanWith(CLANG_EXE, CLANGXX_EXE); }

TEST(SdkHeader, CompilesCleanlyAsCxxOnBothSides) {
    for (const char* side : {"-UWYVEL_LAUNCHER_SIDE", "-DWYVEL_LAUNCHER_SIDE"}) {
        Compile c = CompileWithHeader(CXX_COMPILER, "engine.cpp",
                                      {"-std=c++11", "-Wall", "-Wextra", "-pedantic", "-Werror", side});
        EXPECT_EQ(c.status, 0) << side << "\n" << c.output;
        EXPECT_EQ(c.output, "") << side;
    }
}
