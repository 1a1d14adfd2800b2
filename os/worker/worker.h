// The background worker: one thread, idle until handed something, that runs the
// jobs handed to it, does the late closes of replaced files and passes on what
// signal handlers noted, so that no other waiting work needs a thread of its own.
#pragma once

#include <signal.h>

namespace os {

// Prepares the worker, whose thread takes none of the signals in blocked (so it
// is never the one a handler interrupts); onNote is called there once for each
// NoteForWorker. From then on the last closes of replaced files go to it
// (os/posix/late_close.h). Its thread starts at the first job or late close
// handed to it and takes the notes written before first. Once; false when it
// could not be prepared.
bool PrepareWorker(void (*onNote)(), const sigset_t& blocked);
// For a signal handler (async-signal-safe): one call of onNote, soon, on the
// worker. A full pipe loses it, as a full event queue would; none without a
// worker. False only when the worker's thread could not be started, so that
// nothing will ever take the note.
bool NoteForWorker();

// Runs run(data) once on the worker; while it runs, it must poll
// WorkerWakeDescriptor() and call TakeWorkerWakes() when it is readable, so that
// notes and closes still act at once. False when there is no worker (the caller
// then starts a thread of its own).
bool RunOnWorker(void (*run)(void*), void* data);
// The descriptor that is readable while notes or closes wait; -1 without a worker.
int WorkerWakeDescriptor();
// Calls onNote for each note waiting and closes the descriptors waiting; never waits.
void TakeWorkerWakes();

// For what a caller does just before EndWorker: the late closes handed from now
// on wait for the end's wake instead of each waking the worker.
void GatherLateCloses();
// Lets the worker end once it has done what it was handed (a thread never
// started is not started for it). Notes after it are dropped; late closes are
// then done in place and RunOnWorker returns false.
void EndWorker();
// Ends the worker if that was not asked yet, and waits until it has, so that none
// of it runs beside what the caller does next. Not while work handed to it is
// running or waiting (it may never end). Main thread; once.
void JoinWorker();
// For a process about to exit: nothing more is handed to the worker and its
// notes are dropped from now on, and nothing waits for it: the exit ends it
// where it sleeps, and closes what it had not closed yet.
void LeaveWorker();
// Whether the calling thread is the worker.
bool OnWorker();

}  // namespace os
