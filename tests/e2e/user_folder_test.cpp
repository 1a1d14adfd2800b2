// The user-data folder, seen from outside: where the real launcher keeps its log.
#include <gtest/gtest.h>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::RunResult;

namespace {

std::vector<std::string> UserPaths(const Bundle& b) {
    std::vector<std::string> out;
    for (const std::string& line : b.RecordLines())
        if (line.rfind("  userpath=", 0) == 0) out.push_back(line.substr(11));
    return out;
}

}  // namespace

TEST(UserFolder, ApplicationSupportFirstWithOneClosingSlash) {
    Bundle b;
    b.env["TEST_ENGINE_LONG"] = "Test Game";
    b.env["TEST_ENGINE_CLOSE"] = "1,0";  // the restart run keeps the folder
    RunResult r = b.Run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    std::string folder = b.home + "/Library/Application Support/Ondavari/Test Game/";
    EXPECT_EQ(UserPaths(b), (std::vector<std::string>{folder, folder}));
    EXPECT_NE(b.Log(folder).find("[main] Exiting"), std::string::npos);
    EXPECT_FALSE(e2e::Exists(folder + "__ONDAVARI_WRITE_TEST__.txt"));
    EXPECT_FALSE(e2e::Exists(b.resources + "/Game.txt"));
}

TEST(UserFolder, DocumentsWhenOndavariIsAFile) {
    Bundle b;
    b.env["TEST_ENGINE_LONG"] = "Test Game";
    e2e::RunCommand({"mkdir", "-p", b.home + "/Library/Application Support"});
    e2e::WriteFile(b.home + "/Library/Application Support/Ondavari", "not a folder");
    ASSERT_TRUE(b.Run().exited);
    std::string folder = b.home + "/Documents/Ondavari/Test Game/";
    EXPECT_EQ(UserPaths(b), std::vector<std::string>{folder});
    EXPECT_NE(b.Log(folder).find("[main] Running"), std::string::npos);
}

TEST(UserFolder, EmptyLongNameMakesOndavariItselfTheFolder) {
    Bundle b;
    b.env["TEST_ENGINE_LONG"] = "";
    ASSERT_TRUE(b.Run().exited);
    std::string folder = b.home + "/Library/Application Support/Ondavari//";
    EXPECT_EQ(UserPaths(b), std::vector<std::string>{folder});
    EXPECT_NE(b.Log(b.home + "/Library/Application Support/Ondavari").find("[main] Exiting"),
              std::string::npos);
}

TEST(UserFolder, NoWritableFolderStopsTheProcessWithStatusOne) {
    Bundle b;
    b.env["TEST_ENGINE_LONG"] = "Test Game";
    e2e::WriteFile(b.root + "/plain-file", "");
    b.env["HOME"] = b.root + "/plain-file/home";  // below a regular file: nothing can be made
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({}, {""});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Error\r\n\r\nFAILED to find a writeable folder for game data!"),
              std::string::npos)
        << r.output;
    std::vector<std::string> record = b.RecordLines();
    ASSERT_EQ(record.size(), 1u);  // the engine was asked for its names, nothing more
    EXPECT_EQ(record[0].rfind("wyvGetAppName", 0), 0u);
    EXPECT_FALSE(e2e::Exists(b.resources + "/Game.txt"));
    EXPECT_FALSE(e2e::Exists(b.root + "/Game.txt"));
}

TEST(UserFolder, QuietFatalStopShowsNothing) {
    Bundle b;
    e2e::WriteFile(b.root + "/plain-file", "");
    b.env["HOME"] = b.root + "/plain-file/home";
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({"-MakeGob"}, {});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.find("FAILED"), std::string::npos) << r.output;
}
