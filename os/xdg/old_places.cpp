#include "os/xdg/old_places.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

OldPlace LookAt(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return OldPlace::None;
    return S_ISDIR(info.st_mode) ? OldPlace::Folder : OldPlace::Other;
}

bool NothingAt(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

int MoveWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a link never replaces either, for a file.
    struct stat info;
    if (lstat(from.c_str(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    if (unlink(from.c_str()) != 0) {
        int error = errno;
        unlink(to.c_str());
        return error;
    }
    return 0;
}

void RemoveEmptyFolders(const std::vector<std::string>& folders) {
    // rmdir leaves every folder that still holds anything.
    for (const std::string& folder : folders) rmdir(folder.c_str());
}

}  // namespace os
