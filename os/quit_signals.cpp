#include "os/quit_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace os {

namespace {

const int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_wakeWrite = -1;
int g_wakeRead = -1;
void (*g_onQuit)() = nullptr;

// All a handler may safely do: one byte into the pipe. A full pipe loses the
// request, as a full event queue would.
void OnSignal(int) {
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(g_wakeWrite, &byte, 1);
    (void)ignored;
    errno = saved;
}

void* Watch(void*) {
    for (;;) {
        char bytes[64];
        ssize_t got = read(g_wakeRead, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return nullptr;
        for (ssize_t k = 0; k < got; k++) g_onQuit();
    }
}

bool IgnoredAtStart(int signal) {
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

bool WatchQuitSignals(void (*onQuit)()) {
    if (g_onQuit || !onQuit) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // The handler must never block; the watcher waits on its end.
    if (fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    g_wakeRead = fds[0];
    g_wakeWrite = fds[1];
    g_onQuit = onQuit;

    // The watcher takes no signals itself, so it is never the one interrupted.
    sigset_t quit, old;
    sigemptyset(&quit);
    for (int s : kQuitSignals) sigaddset(&quit, s);
    pthread_sigmask(SIG_BLOCK, &quit, &old);
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    bool started = pthread_create(&thread, &attr, Watch, nullptr) == 0;
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        close(fds[0]);
        close(fds[1]);
        g_wakeRead = g_wakeWrite = -1;
        g_onQuit = nullptr;
        return false;
    }

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on: a quit request is news for the engine, not an error.
    action.sa_flags = SA_RESTART;
    for (int s : kQuitSignals)
        if (!IgnoredAtStart(s)) sigaction(s, &action, nullptr);
    return true;
}

}  // namespace os
