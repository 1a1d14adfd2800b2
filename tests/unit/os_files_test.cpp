// The OS layer's files: only a regular file opens, and the open never waits.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e/harness.h"
#include "os/posix/files.h"

namespace {

// Callers tell a missing file (ENOENT) from one of another kind (EINVAL): the
// preference store reads the first as "no preferences", the second as a failure.
TEST(Files, OnlyARegularFileOpensAndAFifoNeverWaits) {
    std::string dir_ = e2e::MakeTempDir();
    e2e::WriteFile(dir_ + "/plain", "text");
    ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("plain", (dir_ + "/link").c_str()), 0);
    struct Case {
        const char* name;
        int error;  // 0: opens
    } cases[] = {{"plain", 0}, {"link", 0}, {"missing", ENOENT}, {"folder", EINVAL}, {"fifo", EINVAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_ + "/" + c.name;
        // In a child, so that an open that waited would end by the alarm, not hang the test.
        EXPECT_EXIT(
            {
                alarm(10);
                errno = 0;
                int fd = os::OpenRegularFile(path.c_str(), O_RDONLY);
                bool ok = c.error ? fd == -1 && errno == c.error : fd >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC);
                std::string bytes;
                bool read = os::ReadRegularFile(path.c_str(), &bytes);
                ok = ok && read == (c.error == 0) && (c.error != 0 || bytes == "text");
                exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    e2e::RemoveTree(dir_);
}

}  // namespace
