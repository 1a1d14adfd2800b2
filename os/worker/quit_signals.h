// Quit requests from outside: SIGTERM, SIGINT and SIGHUP.
#pragma once

namespace os {

// Catches the quit signals and calls onQuit once for each one received, on a
// watcher thread of its own (never inside the signal handler). A signal that
// the process was started with ignored (nohup) stays ignored. Call it once,
// before SDL starts: SDL only puts its own handlers where none is set. False
// when the watcher could not be set up; the dispositions are then left as they were.
bool WatchQuitSignals(void (*onQuit)());

// Runs run(data) once on the watcher thread, so that other waiting work needs no
// thread of its own; while it runs, it must poll QuitSignalsDescriptor() and
// call TakeQuitSignals() when it is readable, so signals still act at once.
// False when there is no watcher (the caller then starts a thread of its own).
bool RunOnQuitWatcher(void (*run)(void*), void* data);
// The descriptor that is readable while quit signals wait; -1 without a watcher.
int QuitSignalsDescriptor();
// Calls onQuit once for each quit signal received and not yet taken, and closes
// the descriptors handed to CloseOnWatcher; never waits.
void TakeQuitSignals();
// Closes fd soon on the watcher thread, or at once without one. The last close
// of a file that was replaced or removed frees its blocks, which can take longer
// than all else a launch does with files; there it costs the caller nothing.
void CloseOnWatcher(int fd);
// Lets the watcher end once it has done what it was handed, for a process about
// to exit: asked a little ahead, it is gone by then, and the exit waits on no
// sleeping thread. Quit signals after it are dropped, as they are once SDL has
// stopped; CloseOnWatcher then closes at once and RunOnQuitWatcher returns false.
void EndQuitWatcher();
// Ends the watcher if that was not asked yet, and waits until it has: before
// exit, so that none of it runs beside the exit handlers. Not while work handed
// to it is running or waiting (it may never end); the exit ends the watcher then.
// Main thread; once.
void JoinQuitWatcher();
// Whether the calling thread is the watcher.
bool OnQuitWatcher();

}  // namespace os
