#include "os/linux/host_id.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <string>

namespace os {

namespace {

// A machine id is 32 characters; a longer line would not fit in a file name anyway.
std::string FirstLineOf(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buffer[256];
    ssize_t got;
    do got = read(fd, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    close(fd);
    if (got <= 0) return std::string();
    std::string text(buffer, static_cast<size_t>(got));
    return text.substr(0, text.find('\n'));
}

std::string FindHostId() {
    std::string id = FirstLineOf("/etc/machine-id");
    if (!id.empty()) return id;
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

}  // namespace

const char* HostId() {
    static const std::string id = FindHostId();
    return id.c_str();
}

}  // namespace os
