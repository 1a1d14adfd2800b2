// Quit requests from outside: SIGTERM, SIGINT and SIGHUP.
#pragma once

namespace os {

// Catches the quit signals and calls onQuit once for each one received, on the
// worker (os/worker/worker.h), which this prepares (never inside the signal
// handler); one received before the worker's thread starts is passed on once it
// has. A signal that the process was started with ignored (nohup) stays
// ignored. Call it once, before SDL starts: SDL only puts its own handlers where
// none is set. False when the worker could not be prepared; the dispositions are
// then left as they were.
bool WatchQuitSignals(void (*onQuit)());

}  // namespace os
