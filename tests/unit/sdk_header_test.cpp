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

}  // namespace

// An engine in C or C++, with either compiler, includes the header without a word.
TEST(SdkHeader, CompilesCleanlyAsC11AndAsCxxWithGccAndClang) {
    struct Case {
        const char* compiler;
        const char* file;
        const char* standard;
    } cases[] = {
        {GCC_EXE, "engine.c", "-std=c11"},       {CLANG_EXE, "engine.c", "-std=c11"},
        {GXX_EXE, "engine.cpp", "-std=c++11"},   {CLANGXX_EXE, "engine.cpp", "-std=c++11"},
        {GXX_EXE, "engine.cpp", "-std=c++17"},   {CLANGXX_EXE, "engine.cpp", "-std=c++17"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> flags = {c.standard, "-Wall", "-Wextra", "-pedantic", "-Werror"};
        // Old-style declarations are what C warns of that C++ cannot.
        if (std::string(c.file) == "engine.c") flags.push_back("-Wstrict-prototypes");
        Compile compile = CompileWithHeader(c.compiler, c.file, flags);
        EXPECT_EQ(compile.status, 0) << c.compiler << " " << c.standard << "\n" << compile.output;
        EXPECT_EQ(compile.output, "") << c.compiler << " " << c.standard;
    }
}

TEST(SdkHeader, CompilesCleanlyAsCxxOnBothSides) {
    for (const char* side : {"-UWYVEL_LAUNCHER_SIDE", "-DWYVEL_LAUNCHER_SIDE"}) {
        Compile c = CompileWithHeader(CXX_COMPILER, "engine.cpp",
                                      {"-std=c++11", "-Wall", "-Wextra", "-pedantic", "-Werror", side});
        EXPECT_EQ(c.status, 0) << side << "\n" << c.output;
        EXPECT_EQ(c.output, "") << side;
    }
}
