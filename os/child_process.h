// Starting programs directly, never through a shell.
#ifndef ONDAVARI_OS_CHILD_PROCESS_H
#define ONDAVARI_OS_CHILD_PROCESS_H

namespace os {

// RunAndWait's result for a program that a signal ended.
const int kEndedBySignal = -2;

// Runs argv[0] (a path) with argv and waits for it. Returns its exit status,
// kEndedBySignal when a signal ended it, or -1 when it could not be started
// or waited for.
int RunAndWait(const char* const* argv);

// Starts argv[0] (looked up on PATH) detached: in a session of its own, with the
// default signal mask and dispositions, not waited for and never left a zombie.
// False when the detaching itself failed.
bool StartDetached(const char* const* argv);

}  // namespace os

#endif
