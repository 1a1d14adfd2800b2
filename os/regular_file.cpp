#include "os/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

bool ReadRegularFile(const std::string& path, std::string* bytes, size_t limit) {
    // Non-blocking, so that a pipe in the file's place never holds the launch up.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[16384];
    while (ok && bytes->size() < limit) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        bytes->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return ok;
}

}  // namespace os
