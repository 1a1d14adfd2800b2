/*
 * Checks that GetFileName and GetFileExt return pointers into the path they are given, each
 * running to its end.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "wyvel.h"

TEST(PathNames, FileNameAndExtensionPointIntoThePath) {
    // In this table a backslash stops the search for a dot but a slash does not: "dir.d\readme"
    // has no extension, "dir.d/readme" has "d/readme".
    struct Case {
        const char* path;
        const char* name;
        const char* ext;
    } cases[] = {
        {"/a/b/game.cfg", "game.cfg", "cfg"},
        {"archive.tar.gz", "archive.tar.gz", "gz"},
        {"res:data.bin", "data.bin", "bin"},
        {".profile", ".profile", "profile"},
        {"name.", "name.", ""},
        {"folder/", "", ""},
        {"dir.d/readme", "readme", "d/readme"},
        {"", "", ""},
        {"folder\\game.cfg", "game.cfg", "cfg"},
        {"dir.d\\readme", "readme", ""},
        {"a.b\\c.d/e", "e", "d/e"},
        {"x:y/z\\w", "w", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        size_t length = strlen(c.path);
        const char* name = GetFileName(c.path);
        const char* ext = GetFileExt(c.path);
        // Both results are suffixes of the path itself, never copies.
        ASSERT_GE(name, c.path);
        // The end itself is allowed, since an empty result points at the terminating null.
        ASSERT_LE(name, c.path + length);
        ASSERT_GE(ext, c.path);
        ASSERT_LE(ext, c.path + length);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(ext, c.ext);
    }
}
