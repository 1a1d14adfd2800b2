#include "os/posix/files.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/posix/late_close.h"

namespace os {

namespace {

// What the umask took from a file or folder made here, given back.
void GiveModeBack(int fd, mode_t mode) {
    struct stat info;
    if (fstat(fd, &info) == 0 && (info.st_mode & 07777) != mode) fchmod(fd, mode);
}

// open(path, flags | O_CREAT, mode), where only a file this call makes gets
// exactly mode; one there already keeps its own. Async-signal-safe.
int OpenOrCreate(const char* path, int flags, mode_t mode) {
    int fd = open(path, flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Made exclusively, so that a file made here is known as one.
    fd = open(path, flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
        GiveModeBack(fd, mode);
        return fd;
    }
    // Made meanwhile, or a link that leads nowhere yet: as a plain create would.
    return errno == EEXIST ? open(path, flags | O_CREAT, mode) : -1;
}

}  // namespace

int OpenRegularFile(const char* path, int flags, mode_t mode, off_t* size) {
    const int always = O_NONBLOCK | O_CLOEXEC;
    int fd = flags & O_CREAT ? OpenOrCreate(path, (flags & ~O_CREAT) | always, mode) : open(path, flags | always);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (size) *size = info.st_size;
    return fd;
}

int OpenToAppend(const char* path) { return OpenOrCreate(path, O_WRONLY | O_APPEND | O_CLOEXEC, kPrivateFileMode); }

int CreatePrivateFileAt(int folder, const char* name) {
    int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) GiveModeBack(fd, kPrivateFileMode);
    return fd;
}

void CloseFile(int fd) { close(fd); }

FILE* OpenRegularFileToRead(const char* path) {
    int fd = OpenRegularFile(path, O_RDONLY | O_NOCTTY);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, "r");
    if (!stream) close(fd);
    return stream;
}

bool ReadRegularFile(const char* path, std::string* bytes) {
    int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    char buffer[16384];
    bool ok = true;
    for (;;) {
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

bool MakeFolder(const char* path) {
    if (mkdir(path, 0777) == 0) return true;
    // Whatever already stands there counts: the caller asked only that the name exist.
    return errno == EEXIST;
}

bool MakeFolderWithMode(const char* path, mode_t mode) {
    if (mkdir(path, mode) != 0) return errno == EEXIST;
    // Only a folder made here gets its mode back; never through a link.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return true;
    GiveModeBack(fd, mode);
    close(fd);
    return true;
}

int MakeFolders(const std::string& path, size_t createFrom, mode_t mode) {
    struct stat info;
    // Nearly always the folder is there: one stat instead of a mkdir of every component.
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    for (size_t end = createFrom + 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        std::string part = path.substr(0, end);
        if (part.empty() || part.back() == '/') continue;
        if (!MakeFolderWithMode(part.c_str(), mode)) return errno;
    }
    if (stat(path.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

bool IsFolder(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool RemoveFile(const char* path) { return unlink(path) == 0; }

bool WriteTestFile(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    unlink(path);
    CloseLastReference(fd);
    return true;
}

bool RemoveFolder(const char* path) { return rmdir(path) == 0; }

int EnterFolder(const char* path) { return chdir(path) == 0 ? 0 : -1; }

bool WorkingFolder(char* out, size_t size) {
    // A null buffer would make getcwd allocate one that nobody frees.
    return out && size > 0 && getcwd(out, size) != nullptr;
}

std::vector<std::string> MatchingFiles(const char* pattern) {
    std::vector<std::string> files;
    glob_t found;
    memset(&found, 0, sizeof found);
    glob(pattern, GLOB_MARK, nullptr, &found);
    for (size_t i = 0; i < found.gl_pathc; i++) {
        const char* match = found.gl_pathv[i];
        size_t len = strlen(match);
        // GLOB_MARK closes every directory with "/": those stay, with what they hold.
        if (len > 0 && match[len - 1] != '/') files.push_back(match);
    }
    globfree(&found);
    return files;
}

}  // namespace os
