// The crash report's named frames: a child process runs the naming program
// beside the executable, so the launcher itself loads no debug-information reader.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/crash_signals.h"
#include "os/exe_location.h"
#include "util/bounded.h"

namespace os {

namespace {

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
const int kMaxNamedFrames = 64;
const int kMaxOutputs = 8;

}  // namespace

bool WriteCrashNames(const int* fds, int fdCount, const char* heading, const char* debugFolder,
                     unsigned seconds) {
    void* const* frames = nullptr;
    bool callerFirst = false;
    int count = CrashFrames(&frames, &callerFirst);
    if (count <= 0) return false;
    if (count > kMaxNamedFrames) count = kMaxNamedFrames;
    char program[PATH_MAX];
    if (!ExecutableDirectory(program, sizeof program - 16)) return false;
    AppendBounded(program, sizeof program, "/crash-names");
    // Everything the program's arguments need is made before the fork.
    char pid[24];
    snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
    char outputs[kMaxOutputs * 12 + 1] = "";
    int outputCount = 0;
    for (int k = 0; k < fdCount && outputCount < kMaxOutputs; k++) {
        if (fds[k] < 0) continue;
        char one[16];
        snprintf(one, sizeof one, outputCount ? ",%d" : "%d", fds[k]);
        AppendBounded(outputs, sizeof outputs, one);
        outputCount++;
    }
    if (outputCount == 0) return false;
    char pcs[kMaxNamedFrames][2 + 2 * sizeof(uintptr_t) + 1];
    const char* argv[6 + kMaxNamedFrames + 1];
    int argc = 0;
    argv[argc++] = "crash-names";
    argv[argc++] = pid;
    argv[argc++] = heading;
    argv[argc++] = debugFolder && debugFolder[0] == '/' ? debugFolder : "";
    argv[argc++] = callerFirst ? "1" : "0";
    argv[argc++] = outputs;
    for (int k = 0; k < count; k++) {
        snprintf(pcs[k], sizeof pcs[k], "%jx", static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(frames[k])));
        argv[argc++] = pcs[k];
    }
    argv[argc] = nullptr;
    // _Fork runs no fork handlers: none of the locks they take can hold it up.
    pid_t child = _Fork();
    if (child < 0) return false;
    if (child == 0) {
        // A crash in the program ends it alone, by its own signal; the alarm
        // stays set across the exec and bounds the program's time.
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (int signal : kCrashSignals) sigaction(signal, &fallback, nullptr);
        sigaction(SIGALRM, &fallback, nullptr);
        sigset_t unblocked;
        sigemptyset(&unblocked);
        sigaddset(&unblocked, SIGALRM);
        for (int signal : kCrashSignals) sigaddset(&unblocked, signal);
        sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
        // The report's descriptors pass to the program; flags of this child's copies only.
        for (int k = 0; k < fdCount; k++)
            if (fds[k] >= 0) fcntl(fds[k], F_SETFD, 0);
        alarm(seconds);
        execv(program, const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace os
