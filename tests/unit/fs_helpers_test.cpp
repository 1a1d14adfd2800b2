// The fs helpers, run inside a temporary folder that is also the working directory.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "wyvel.h"

namespace {

// The tests rely on the helper using this very name. DirectoryWriteable plants a leftover under
// it, and DirectoryWriteableLengthLimit takes its 27 characters off the longest folder path.
const char kWriteTest[] = "__ONDAVARI_WRITE_TEST__.txt";

// Follows symbolic links, so a link to a folder counts as a folder. IsFile and Exists look at the
// entry itself instead, and a dangling link still exists for Exists.
bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The ASSERT macros return from the function they stand in, which must therefore be void. A
// failure here marks the test as failed but does not stop the caller.
void WriteFile(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// Callback for nftw, where a non-zero result ends the walk. remove() takes files and empty folders
// alike, so a folder's entries have to go before the folder.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Everything below the folder, sorted, as relative names; directories end in "/".
void ListInto(const std::string& root, const std::string& rel, std::vector<std::string>* out) {
    // The names are gathered and the folder closed before any descent, so only one directory
    // stream is open however deep the tree is.
    std::vector<std::string> names;
    if (DIR* d = opendir((root + rel).c_str())) {
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives no fixed order. Sorting each level puts a folder directly before its own
    // contents, which is the order the expected lists are written in.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // rel is "" at the top and otherwise starts with "/". The entry "p" thus becomes the child
        // "/p", and substr(1) lists it as "p/" if it is a folder.
        std::string child = rel + "/" + name;
        bool dir = IsDir(root + child);
        out->push_back(child.substr(1) + (dir ? "/" : ""));
        if (dir) ListInto(root, child, out);
    }
}

// A relative path of exactly len characters made of folder names of at most 200.
std::string PathOfLength(size_t len) {
    std::string path;
    while (path.size() < len) {
        if (!path.empty()) path += '/';
        size_t rest = len - path.size();
        // A rest of 201 takes 199, not 200: after 200 the next "/" would use up the last character
        // and the path would end in it. With 199 the path goes on as "/" and "d", 201 in all. A
        // length of 1023 gives five names of 200, one of 18 and five slashes.
        size_t part = rest > 200 ? (rest - 200 == 1 ? 199 : 200) : rest;
        path.append(part, 'd');
    }
    return path;
}

class FsHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        // Named for the test program, so one that aborts leaves nothing for long.
        std::string made = e2e::MakeTempDir();
        char real[PATH_MAX];
        ASSERT_NE(realpath(made.c_str(), real), nullptr);
        dir_ = real;
        ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(oldCwd_), 0);
        nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // Empties the folder again and enters it anew.
    void Reset() {
        ASSERT_EQ(chdir(oldCwd_), 0);
        nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    std::vector<std::string> Tree() const {
        std::vector<std::string> out;
        ListInto(dir_, "", &out);
        return out;
    }

    std::string dir_;
    char oldCwd_[PATH_MAX];
};

using Entries = std::vector<std::string>;

TEST_F(FsHelpers, CreateDirectory) {
    WriteFile("file", "x");
    ASSERT_EQ(mkdir("old", 0755), 0);

    EXPECT_EQ(fsCreateDirectory("new"), 1);
    EXPECT_TRUE(IsDir("new"));
    EXPECT_EQ(fsCreateDirectory("old"), 1);
    // EEXIST passes whatever the existing object is.
    EXPECT_EQ(fsCreateDirectory("file"), 1);
    EXPECT_TRUE(IsFile("file"));
    // Only the last name is created. A missing parent is a failure here, whereas fsCreatePath
    // makes the parents too.
    EXPECT_EQ(fsCreateDirectory("missing/child"), 0);
    EXPECT_EQ(fsCreateDirectory("file/child"), 0);
    EXPECT_EQ(fsCreateDirectory(""), 0);
    EXPECT_EQ(Tree(), (Entries{"file", "new/", "old/"}));
}

TEST_F(FsHelpers, CreateDirectoryGrantsAllTheMaskAllows) {
    // The mask belongs to the whole process, so it is put back before the checks, where a failing
    // ASSERT could return early.
    mode_t old = umask(027);
    EXPECT_EQ(fsCreateDirectory("masked"), 1);
    umask(0);
    EXPECT_EQ(fsCreateDirectory("open"), 1);
    umask(old);

    struct stat st;
    ASSERT_EQ(stat("masked", &st), 0);
    // 0777 without the bits of 027 leaves 0750. The folder made under mask 0 shows that the full
    // 0777 is asked for.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(stat("open", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u);
}

// Each case starts from a folder holding the regular file "f" and the folder "e".
TEST_F(FsHelpers, CreatePathWalk) {
    // Longer than the 255 bytes a single name may have on common Linux file systems, so this step
    // of the walk fails although its parent was just made.
    const std::string longName(300, 'n');
    struct Case {
        std::string path;
        int result;
        Entries tree;
    } cases[] = {
        {"a/b/c", 1, {"a/", "a/b/", "a/b/c/", "e/", "f"}},
        {"a/b/", 1, {"a/", "a/b/", "e/", "f"}},
        {"a//b", 1, {"a/", "a/b/", "e/", "f"}},
        {"a///b//", 1, {"a/", "a/b/", "e/", "f"}},
        {"", 1, {"e/", "f"}},
        {"/", 1, {"e/", "f"}},
        {"e", 1, {"e/", "f"}},
        {"e/x", 1, {"e/", "e/x/", "f"}},
        // The first prefix that fails ends the walk; what was made before it stays.
        {"f/b", 0, {"e/", "f"}},
        {"a/f2/" + longName + "/z", 0, {"a/", "a/f2/", "e/", "f"}},
        {dir_ + "/g/h", 1, {"e/", "f", "g/", "g/h/"}},
        // Two leading "/" first ask for the root itself, which exists.
        {"/" + dir_ + "/g", 1, {"e/", "f", "g/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        // The expected trees list the whole folder, so nothing from the case before may remain.
        Reset();
        WriteFile("f", "x");
        ASSERT_EQ(mkdir("e", 0755), 0);

        EXPECT_EQ(fsCreatePath(c.path.c_str()), c.result);
        EXPECT_EQ(Tree(), c.tree);
    }
}

TEST_F(FsHelpers, CreatePathLengthLimit) {
    std::string fits = PathOfLength(1023);
    ASSERT_EQ(fits.size(), 1023u);
    // 1023 characters are the most accepted; with the NUL they fill 1024 bytes.
    EXPECT_EQ(fsCreatePath(fits.c_str()), 1);
    EXPECT_TRUE(IsDir(fits));

    // Too long for the work buffer: refused before anything is made.
    std::string tooLong = "t" + PathOfLength(1023);
    EXPECT_EQ(fsCreatePath(tooLong.c_str()), 0);
    EXPECT_FALSE(Exists(tooLong.substr(0, 200)));
    EXPECT_EQ(fsCreatePath(nullptr), 0);
}

TEST_F(FsHelpers, DirectoryWriteable) {
    EXPECT_EQ(fsIsDirectoryWriteable("p/q/r"), 1);
    EXPECT_TRUE(IsDir("p/q/r"));
    // The full listing also shows that the test file is gone after a successful check.
    EXPECT_EQ(Tree(), (Entries{"p/", "p/q/", "p/q/r/"}));

    // A closing "/" doubles the one before the test file's name, which is harmless.
    EXPECT_EQ(fsIsDirectoryWriteable("p/"), 1);
    EXPECT_EQ(Tree(), (Entries{"p/", "p/q/", "p/q/r/"}));

    // A test file left behind earlier is emptied and removed.
    WriteFile(std::string("p/") + kWriteTest, "left over");
    EXPECT_EQ(fsIsDirectoryWriteable("p"), 1);
    EXPECT_FALSE(Exists(std::string("p/") + kWriteTest));

    WriteFile("file", "x");
    EXPECT_EQ(fsIsDirectoryWriteable("file"), 0);
    EXPECT_EQ(fsIsDirectoryWriteable("file/sub"), 0);
    EXPECT_TRUE(IsFile("file"));
    EXPECT_EQ(fsIsDirectoryWriteable(nullptr), 0);
}

TEST_F(FsHelpers, DirectoryWriteableLengthLimit) {
    // The test file's name, folder + "/" + fixed name, may take 1023 characters.
    const size_t longest = 1023 - 1 - strlen(kWriteTest);
    // 1023 less 1 for the "/" and 27 for the fixed name leaves a folder path of 995 characters.
    std::string fits = PathOfLength(longest);
    EXPECT_EQ(fsIsDirectoryWriteable(fits.c_str()), 1);
    EXPECT_TRUE(IsDir(fits));
    EXPECT_FALSE(Exists(fits + "/" + kWriteTest));

    // One more and the name cannot be formed: nothing is made at all.
    std::string tooLong = "t" + fits;
    Entries before = Tree();
    EXPECT_EQ(fsIsDirectoryWriteable(tooLong.c_str()), 0);
    // The whole first name is looked up, because that folder would be the first one made.
    EXPECT_FALSE(Exists(tooLong.substr(0, tooLong.find('/'))));
    EXPECT_EQ(Tree(), before);
    std::string huge(2000, 'h');
    EXPECT_EQ(fsIsDirectoryWriteable(huge.c_str()), 0);
}

// Root may write anywhere, so the read-only case runs as an ordinary user in a child.
TEST_F(FsHelpers, DirectoryWriteableReadOnly) {
    // mkdtemp creates the folder with mode 0700. Without this the unprivileged user could not even
    // reach "ro", and the check would fail for the wrong reason.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir("ro", 0555), 0);
    // The child gives up groups and group id before the user id, since afterwards it would lack
    // the right to do so. It exits with 2 if that fails, 1 on a wrong answer and 0 on success. The
    // parent keeps its rights for the clean-up.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                 setresuid(65534, 65534, 65534) != 0))
                _exit(2);
            bool ok = fsIsDirectoryWriteable("ro") == 0 && fsIsDirectoryWriteable("ro/sub") == 0;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Tree(), (Entries{"ro/"}));
}

TEST_F(FsHelpers, RemoveFile) {
    WriteFile("file", "x");
    ASSERT_EQ(mkdir("dir", 0755), 0);
    EXPECT_EQ(fsRemoveFile("file"), 1);
    EXPECT_EQ(fsRemoveFile("file"), 0);
    // Folders are left to fsRemoveDirectory, which in turn refuses regular files and folders with
    // entries.
    EXPECT_EQ(fsRemoveFile("dir"), 0);
    EXPECT_EQ(Tree(), (Entries{"dir/"}));
}

TEST_F(FsHelpers, RemoveDirectory) {
    ASSERT_EQ(mkdir("full", 0755), 0);
    WriteFile("full/entry", "x");
    ASSERT_EQ(mkdir("empty", 0755), 0);
    WriteFile("file", "x");

    EXPECT_EQ(fsRemoveDirectory("full"), 0);
    EXPECT_EQ(fsRemoveDirectory("empty"), 1);
    EXPECT_EQ(fsRemoveDirectory("empty"), 0);
    EXPECT_EQ(fsRemoveDirectory("file"), 0);
    EXPECT_EQ(Tree(), (Entries{"file", "full/", "full/entry"}));
}

TEST_F(FsHelpers, SetCurrentDir) {
    ASSERT_EQ(mkdir("sub", 0755), 0);
    char missing[] = "missing";
    char sub[] = "sub";
    char cwd[PATH_MAX];

    // This helper answers 0 for success and -1 for failure, unlike the others here with their 1
    // and 0. A failed call leaves the working directory as it was.
    EXPECT_EQ(fsSetCurrentDir(missing), -1);
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), dir_);

    EXPECT_EQ(fsSetCurrentDir(sub), 0);
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), dir_ + "/sub");
}

TEST_F(FsHelpers, GetCurrentDirNeverWritesPastSize) {
    const int len = static_cast<int>(dir_.size());
    char buffer[PATH_MAX];
    // Tries each size from none up to the exact need, len characters and the NUL. Only size len +
    // 1 succeeds.
    for (int size = 0; size <= len + 1; size++) {
        SCOPED_TRACE(size);
        memset(buffer, 0x5A, sizeof buffer);
        EXPECT_EQ(fsGetCurrentDir(buffer, size), size == len + 1 ? 1 : 0);
        // Bytes below size may hold anything after a refusal; those from size onwards must still
        // carry the fill value.
        for (size_t i = static_cast<size_t>(size); i < sizeof buffer; i++)
            ASSERT_EQ(buffer[i], 0x5A) << "byte " << i;
    }
    ASSERT_EQ(fsGetCurrentDir(buffer, len + 1), 1);
    EXPECT_EQ(std::string(buffer), dir_);

    memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(fsGetCurrentDir(buffer, -1), 0);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(fsGetCurrentDir(nullptr, 100), 0);
}

}  // namespace
