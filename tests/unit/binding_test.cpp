// Engine binding and the message relay, in-process with the test engines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "e2e/harness.h"
#include "launcher/launcher_steps.h"
#include "wyvel.h"

namespace {

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = e2e::MakeTempDir();
        setenv("TEST_ENGINE_RECORD", (dir + "/record.txt").c_str(), 1);
        setenv("ONDAVARI_NOTICES", "none", 1);
        snprintf(g_UserPath, sizeof g_UserPath, "%s/", dir.c_str());
        snprintf(g_AppFilename, sizeof g_AppFilename, "Game");
    }
    void TearDown() override {
        CloseLog();
        e2e::RemoveTree(dir);
    }
    std::string Log() const { return e2e::ReadFile(dir + "/Game.txt"); }
    std::string dir;
};

}  // namespace

// One test: the library, once loaded, stays for the life of the process.
TEST_F(BindingTest, RelayHoldsOneMessageUntilTheFirstBindingThenDelivers) {
    // Before any binding the slot keeps the latest message, cut to fit.
    SendIPC("OpenFile|/first");
    SendIPC("OpenFile|/second");
    EXPECT_STREQ(g_sDelayedIPC, "OpenFile|/second");
    SendIPC("");
    EXPECT_STREQ(g_sDelayedIPC, "");
    std::string huge(5000, 'm');
    SendIPC(huge.c_str());
    EXPECT_EQ(std::string(g_sDelayedIPC), huge.substr(0, sizeof g_sDelayedIPC - 1));
    EXPECT_EQ(e2e::ReadFile(dir + "/Game.txt"), "");  // nothing logged while held
    g_sDelayedIPC[0] = 0;

    // A library lacking one entry point binds the others and reports failure.
    snprintf(g_DllName, sizeof g_DllName, "%s", TEST_ENGINE_NOSENDIPC_LIB);
    EXPECT_EQ(InitWyvel(), 0);
    EXPECT_NE(g_Dll, nullptr);
    EXPECT_TRUE(wyvGetAppName && wyvCreate && wyvRun && wyvClose);
    EXPECT_EQ(wyvSendIPC, nullptr);
    EXPECT_NE(Log().find("[InitWyvel] GetDllSymbol FAILED\n"), std::string::npos);

    // A complete library; a second binding reuses the handle.
    g_Dll = nullptr;
    snprintf(g_DllName, sizeof g_DllName, "%s", TEST_ENGINE_LIB);
    ASSERT_EQ(InitWyvel(), 1);
    void* handle = g_Dll;
    snprintf(g_DllName, sizeof g_DllName, "/nonexistent/wyvelc.dylib");
    EXPECT_EQ(InitWyvel(), 1);
    EXPECT_EQ(g_Dll, handle);

    UnloadWyvel();
    EXPECT_TRUE(!wyvGetAppName && !wyvCreate && !wyvRun && !wyvClose);
    ASSERT_NE(wyvSendIPC, nullptr);

    // Bound: logged and handed over at once; the slot stays empty.
    SendIPC("Ping|now");
    EXPECT_STREQ(g_sDelayedIPC, "");
    EXPECT_NE(Log().find("[SendIPC] Ping|now\n"), std::string::npos);
    EXPECT_EQ(e2e::ReadFile(dir + "/record.txt"), "wyvSendIPC Ping|now\n");
}

TEST(DynamicLoading, ThinServicesOverTheLoader) {
    EXPECT_EQ(LoadDll("/nonexistent/lib.so"), nullptr);
    const char* error = GetDllError();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("/nonexistent/lib.so"), std::string::npos);
    EXPECT_EQ(GetDllError(), nullptr);  // reading the error clears it

    void* lib = LoadDll(TEST_ENGINE_LIB);
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(GetDllSymbol(lib, "wyvCreate"), nullptr);
    EXPECT_EQ(GetDllSymbol(lib, "noSuchSymbol"), nullptr);
    EXPECT_EQ(FreeDll(lib), 0);
}

TEST(DynamicLoading, BareNameIsFoundInTheWorkingDirectoryFirst) {
    std::string dir = e2e::MakeTempDir();
    e2e::RunCommand({"cp", TEST_ENGINE_LIB, dir + "/wyvelc.dylib"});
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    void* lib = LoadDll("wyvelc.dylib");
    EXPECT_NE(lib, nullptr) << GetDllError();
    EXPECT_EQ(LoadDll("missing.dylib"), nullptr);
    EXPECT_NE(std::string(GetDllError()).find("missing.dylib"), std::string::npos);
    ASSERT_EQ(chdir(previous), 0);
    e2e::RemoveTree(dir);
}
