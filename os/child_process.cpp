/*
 * Starts programs with fork and exec, either waiting for their exit status or letting them go
 * through a second fork. Both ways reap the direct child through WaitFor.
 */
#include "os/child_process.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace os {

namespace {

const int kExecFailed = 127;

// A handled signal can interrupt waitpid; the call is then repeated, or the child would stay
// unreaped.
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
    // A blocked mask and ignored signals survive exec, so the new program would inherit them.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
}

}  // namespace

int RunAndWait(const char* const* argv) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(kExecFailed);
    }
    int status = 0;
    if (WaitFor(pid, &status) != pid) return -1;
    if (WIFSIGNALED(status)) return kEndedBySignal;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StartDetached(const char* const* argv) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The middle child leaves at once, so the program is adopted by init.
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) {
            ResetSignals();
            execvp(argv[0], const_cast<char* const*>(argv));
            _exit(kExecFailed);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    // Status 0 proves only that the second fork worked: a failed execvp in the grandchild goes
    // unseen here.
    return WaitFor(pid, &status) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace os
