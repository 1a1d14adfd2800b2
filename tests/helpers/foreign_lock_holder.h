// Another user (uid 65534) holding every lock it can on a file, for as long as
// this object lives: flock, and a write lock when its descriptor may write.
#ifndef ONDAVARI_TESTS_HELPERS_FOREIGN_LOCK_HOLDER_H
#define ONDAVARI_TESTS_HELPERS_FOREIGN_LOCK_HOLDER_H

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class ForeignLockHolder {
public:
    // writer: the holder's descriptor is opened for writing too, as the file's
    // writer may; otherwise read-only, as any user may.
    ForeignLockHolder(const std::string& path, bool writer) {
        int fd = open(path.c_str(), writer ? O_RDWR : O_RDONLY);
        if (fd < 0) return;
        int ready[2];
        if (pipe(ready) != 0) {
            close(fd);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            flock(fd, LOCK_EX);
            struct flock whole = {};
            whole.l_type = F_WRLCK;
            fcntl(fd, F_OFD_SETLK, &whole);
            if (write(ready[1], "x", 1) != 1) _exit(3);
            for (;;) pause();
        }
        close(fd);
        close(ready[1]);
        char byte;
        held_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~ForeignLockHolder() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ForeignLockHolder(const ForeignLockHolder&) = delete;
    ForeignLockHolder& operator=(const ForeignLockHolder&) = delete;
    // True once the holder has taken its locks.
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

#endif
