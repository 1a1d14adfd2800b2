// Quit requests from outside: SIGTERM, SIGINT and SIGHUP.
#ifndef ONDAVARI_OS_QUIT_SIGNALS_H
#define ONDAVARI_OS_QUIT_SIGNALS_H

namespace os {

// Catches the quit signals and calls onQuit once for each one received, on a
// watcher thread of its own (never inside the signal handler). A signal that
// the process was started with ignored (nohup) stays ignored. Call it once,
// before SDL starts: SDL only puts its own handlers where none is set. False
// when the watcher could not be set up; the dispositions are then left as they were.
bool WatchQuitSignals(void (*onQuit)());

}  // namespace os

#endif
