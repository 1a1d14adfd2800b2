#include "os/worker/quit_signals.h"

#include <signal.h>

#include "os/worker/worker.h"

namespace os {

namespace {

const int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// All a handler may safely do: one byte to the worker.
void OnSignal(int) { NoteForWorker(); }

bool IgnoredAtStart(int signal) {
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

bool WatchQuitSignals(void (*onQuit)()) {
    // The worker takes no quit signals itself, so it is never the one interrupted.
    sigset_t quit;
    sigemptyset(&quit);
    for (int s : kQuitSignals) sigaddset(&quit, s);
    if (!StartWorker(onQuit, quit)) return false;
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
