// Which of its own names a loaded library refers to by name, read from its loaded image.
#include <gtest/gtest.h>
#include <stdio.h>

#include "e2e/harness.h"
#include "os/posix/dynload.h"
#include "os/linux/library_references.h"

namespace {

const char* const kNames[] = {"wyvGetAppName", "wyvCreate", "wyvRun", "wyvClose", "wyvSendIPC"};

std::vector<bool> Referenced(void* handle, bool* ok) {
    bool flags[5];
    *ok = os::FindReferencesByName(handle, kNames, 5, flags);
    return std::vector<bool>(flags, flags + 5);
}

}  // namespace

TEST(LibraryReferences, OnlyReferencesTheLoaderResolvesByNameCount) {
    struct Case {
        const char* library;
        std::vector<bool> byName;
    } cases[] = {
        {SELF_CALL_ENGINE_BARE_LIB, {false, false, false, true, true}},
        {SELF_CALL_ENGINE_LIB, {false, false, false, false, false}},
        {SELF_CALL_ENGINE_BARE_SYMBOLIC_LIB, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        void* handle = os::LoadLibrary(c.library);
        ASSERT_NE(handle, nullptr) << c.library;
        bool ok = false;
        EXPECT_EQ(Referenced(handle, &ok), c.byName) << c.library;
        EXPECT_TRUE(ok) << c.library;
    }
}

TEST(LibraryReferences, AFileChangedAfterLoadingIsReadSafely) {
    // The loader holds the library's pages; the file under its name is then cut short.
    std::string dir = e2e::MakeTempDir();
    std::string path = dir + "/engine.so";
    std::string whole = e2e::ReadFile(SELF_CALL_ENGINE_BARE_LIB);
    e2e::WriteFile(path, whole);
    void* handle = os::LoadLibrary(path.c_str());
    ASSERT_NE(handle, nullptr);
    for (size_t length : {size_t(0), size_t(4), size_t(63), size_t(64), size_t(300), size_t(2000),
                          whole.size() / 2, whole.size() - 1}) {
        e2e::WriteFile(dir + "/cut.so", whole.substr(0, length));
        ASSERT_EQ(rename((dir + "/cut.so").c_str(), path.c_str()), 0);
        bool ok = true;
        std::vector<bool> byName = Referenced(handle, &ok);
        // What cannot be read counts as nothing found.
        EXPECT_TRUE(ok || byName == std::vector<bool>(5, false)) << length;
    }
    e2e::RemoveTree(dir);
}

TEST(LibraryReferences, TheLoadedImageAnswersNotTheFileNowUnderItsName) {
    // A library that refers to none of the names takes the loaded one's place on disk.
    std::string dir = e2e::MakeTempDir();
    std::string path = dir + "/engine.so";
    e2e::WriteFile(path, e2e::ReadFile(SELF_CALL_ENGINE_BARE_LIB));
    void* handle = os::LoadLibrary(path.c_str());
    ASSERT_NE(handle, nullptr);
    e2e::WriteFile(dir + "/other.so", e2e::ReadFile(SELF_CALL_ENGINE_LIB));
    ASSERT_EQ(rename((dir + "/other.so").c_str(), path.c_str()), 0);
    bool ok = false;
    EXPECT_EQ(Referenced(handle, &ok), std::vector<bool>({false, false, false, true, true}));
    EXPECT_TRUE(ok);
    e2e::RemoveTree(dir);
}
