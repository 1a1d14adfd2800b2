// The engine author's header, compiled as an engine would compile it.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

std::vector<std::string> ErrorLines(const std::string& output) {
    std::vector<std::string> found;
    for (const std::string& line : e2e::Lines(output))
        if (line.find("error:") != std::string::npos) found.push_back(line);
    return found;
}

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

TEST(SdkHeader, CompiledAsCStopsWithOneClearError) {
    Compile c = CompileWithHeader(C_COMPILER, "engine.c", {});
    EXPECT_NE(c.status, 0);
    std::vector<std::string> errors = ErrorLines(c.output);
    ASSERT_EQ(errors.size(), 1u) << c.output;
    EXPECT_NE(errors[0].find("wyvel.h is a C++ header: compile the engine as C++"), std::string::npos)
        << c.output;
}

TEST(SdkHeader, CompilesCleanlyAsCxxOnBothSides) {
    for (const char* side : {"-UWYVEL_LAUNCHER_SIDE", "-DWYVEL_LAUNCHER_SIDE"}) {
        Compile c = CompileWithHeader(CXX_COMPILER, "engine.cpp",
                                      {"-std=c++11", "-Wall", "-Wextra", "-pedantic", "-Werror", side});
        EXPECT_EQ(c.status, 0) << side << "\n" << c.output;
        EXPECT_EQ(c.output, "") << side;
    }
}
