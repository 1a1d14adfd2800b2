#include "os/posix/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/posix/environment.h"

namespace os {

namespace {

const int kExecFailed = 127;

pid_t WaitFor(pid_t pid, int* status) {
    pid_t r;
    do {
        r = waitpid(pid, status, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

void ResetSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
}

void QuietStandardStreams() {
    int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(kExecFailed);
    for (int fd = 0; fd <= 2; fd++) dup2(null, fd);
    if (null > 2) close(null);
}

// Where a program starts: where the caller stands, but when that folder is gone
// (an uninstall removed the one the game stood in) the home folder, else the
// root; a program started in a removed folder fails its own getcwd. Null: stay.
const char* StartFolder() {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) || errno != ENOENT) return nullptr;
    const char* home = GetEnvironment("HOME");
    struct stat st;
    if (home && home[0] == '/' && stat(home, &st) == 0 && S_ISDIR(st.st_mode)) return home;
    return "/";
}

// In the child, before its program runs.
void EnterStartFolder(const char* folder) {
    if (folder && chdir(folder) != 0 && chdir("/") != 0) _exit(kExecFailed);
}

// Runs the program at path, or the open program when path is null, and waits.
int Run(const char* path, int program, bool quiet, const char* const* argv) {
    const char* folder = StartFolder();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        EnterStartFolder(folder);
        // Not the caller's blocked signals (a crash report blocks the crash signals).
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (quiet) QuietStandardStreams();
        if (path) {
            execv(path, const_cast<char* const*>(argv));
        } else {
            // Without close-on-exec, so that a script's interpreter can still open it.
            int runnable = dup(program);
            if (runnable >= 0) fexecve(runnable, const_cast<char* const*>(argv), environ);
        }
        _exit(kExecFailed);
    }
    int status = 0;
    if (WaitFor(pid, &status) != pid) return -1;
    if (WIFSIGNALED(status)) return kEndedBySignal;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A relative entry would name a folder below wherever the process stands.
bool FindOnPath(const char* name, char* out, size_t size) {
    const char* path = GetEnvironment("PATH");
    if (!path || !*path) path = "/bin:/usr/bin";
    while (*path) {
        const char* end = strchr(path, ':');
        size_t len = end ? static_cast<size_t>(end - path) : strlen(path);
        if (len > 0 && path[0] == '/') {
            int n = snprintf(out, size, "%.*s/%s", static_cast<int>(len), path, name);
            struct stat st;
            if (n > 0 && static_cast<size_t>(n) < size && stat(out, &st) == 0 && S_ISREG(st.st_mode) &&
                access(out, X_OK) == 0)
                return true;
        }
        path += len;
        if (*path == ':') path++;
    }
    return false;
}

}  // namespace

int RunAndWait(const char* const* argv) { return Run(argv[0], -1, false, argv); }

int OpenProgram(const char* path) { return open(path, O_PATH | O_CLOEXEC); }

int RunOpenedAndWait(int program, const char* const* argv) {
    if (program < 0) return -1;
    return Run(nullptr, program, false, argv);
}

int RunQuietlyAndWait(const char* const* argv) {
    char found[PATH_MAX];
    if (strchr(argv[0], '/') || !FindOnPath(argv[0], found, sizeof found)) return -1;
    return Run(found, -1, true, argv);
}

bool StartDetached(const char* const* argv) {
    char found[PATH_MAX];
    const char* program = argv[0];
    if (!strchr(program, '/')) {
        if (!FindOnPath(program, found, sizeof found)) return false;
        program = found;
    }
    const char* folder = StartFolder();
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The middle child leaves at once, so the program is adopted by init.
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) {
            ResetSignals();
            EnterStartFolder(folder);
            execv(program, const_cast<char* const*>(argv));
            _exit(kExecFailed);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    return WaitFor(pid, &status) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace os
