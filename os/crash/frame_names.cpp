// The crash report's named frames: a child process runs the naming program
// beside the executable, so the launcher itself loads no debug-information reader.
#include "os/crash/frame_names.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "os/crash/crash_frames.h"
#include "os/linux/exe_location.h"
#include "os/posix/write_all.h"
#include "util/bounded.h"

namespace os {

namespace {

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
const int kMaxNamedFrames = 64;

// Milliseconds until deadline (CLOCK_MONOTONIC), 0 once it has passed.
int MillisecondsUntil(const struct timespec& deadline) {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000 +
                     (static_cast<long long>(deadline.tv_nsec) - now.tv_nsec) / 1000000;
    return left <= 0 ? 0 : left > 1000000 ? 1000000 : static_cast<int>(left);
}

void WriteToEach(const int* fds, int fdCount, const char* data, size_t size) {
    for (int k = 0; k < fdCount; k++)
        if (fds[k] >= 0) WriteAll(fds[k], data, size);
}

// The child ends by deadline: killed then if it has not, and reaped.
int Reap(pid_t child, const struct timespec& deadline, bool kill_) {
    if (kill_) kill(child, SIGKILL);
    int status = 0;
    for (;;) {
        pid_t got = waitpid(child, &status, kill_ ? 0 : WNOHANG);
        if (got == child) return status;
        if (got < 0 && errno != EINTR) return -1;
        if (got == 0 && MillisecondsUntil(deadline) == 0) {
            kill(child, SIGKILL);
            kill_ = true;
            continue;
        }
        if (got == 0) {
            struct timespec pause = {0, 5 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
}

}  // namespace

bool WriteCrashNames(const int* fds, int fdCount, const char* heading, const char* debugFolder,
                     unsigned seconds, const CrashNamesNotes& notes) {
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
    bool anyOutput = false;
    for (int k = 0; k < fdCount; k++) anyOutput = anyOutput || fds[k] >= 0;
    if (!anyOutput) return false;
    // The program writes into a pipe, whose bytes this process passes on: it can
    // then write no more than kMaxNamesBytes, nor go on after its time.
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return false;
    char outputs[16];
    snprintf(outputs, sizeof outputs, "%d", output[1]);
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
    struct timespec deadline = {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    pid_t launcher = getpid();
    // _Fork runs no fork handlers: none of the locks they take can hold it up.
    pid_t child = _Fork();
    if (child < 0) {
        close(output[0]);
        close(output[1]);
        return false;
    }
    if (child == 0) {
        // Never outlives the launcher, whatever ends it meanwhile.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != launcher) _exit(127);
        // A crash in the program ends it alone, by its own signal.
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
        // Only the pipe passes to the program; the flags of this child's copy only.
        fcntl(output[1], F_SETFD, 0);
        alarm(seconds);
        execv(program, const_cast<char* const*>(argv));
        _exit(127);
    }
    close(output[1]);
    size_t passed = 0;
    bool cut = false, late = false, lineOpen = false;
    char buffer[4096];
    for (;;) {
        struct pollfd ready = {output[0], POLLIN, 0};
        int left = MillisecondsUntil(deadline);
        int got = left > 0 ? poll(&ready, 1, left) : 0;
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) late = true;
        if (got <= 0) break;
        ssize_t size = read(output[0], buffer, sizeof buffer);
        if (size < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (size <= 0) break;  // its end of the pipe closed: it has ended
        size_t take = static_cast<size_t>(size);
        if (take > kMaxNamesBytes - passed) {
            take = kMaxNamesBytes - passed;
            cut = true;
        }
        if (take > 0) {
            WriteToEach(fds, fdCount, buffer, take);
            lineOpen = buffer[take - 1] != '\n';
        }
        passed += take;
        if (cut) break;
    }
    close(output[0]);
    int status = Reap(child, deadline, cut || late);
    if (cut || late) {
        if (lineOpen) WriteToEach(fds, fdCount, "\n", 1);
        const char* note = cut ? notes.cut : notes.late;
        WriteToEach(fds, fdCount, note, strlen(note));
        return false;
    }
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace os
