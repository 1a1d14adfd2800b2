#include "os/worker/quit_signals.h"

#include <errno.h>
#include <signal.h>

#include "os/worker/worker.h"

namespace os {

namespace {

const int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// All a handler may safely do: one byte to the worker. Where no worker could
// start, the signal does what it would have done without this handler.
void OnSignal(int signal) {
    if (NoteForWorker()) return;
    int saved = errno;
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
    errno = saved;
}

}  // namespace

bool WatchQuitSignals(void (*onQuit)()) {
    // The worker takes no quit signals itself, so it is never the one interrupted.
    sigset_t quit;
    sigemptyset(&quit);
    for (int s : kQuitSignals) sigaddset(&quit, s);
    if (!PrepareWorker(onQuit, quit)) return false;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on: a quit request is news for the engine, not an error.
    action.sa_flags = SA_RESTART;
    for (int s : kQuitSignals) {
        struct sigaction old;
        // One call each: a signal the process was started with ignored (nohup) is put back.
        if (sigaction(s, &action, &old) == 0 && old.sa_handler == SIG_IGN) sigaction(s, &old, nullptr);
    }
    return true;
}

}  // namespace os
