// Starting programs directly, never through a shell.
#ifndef ONDAVARI_OS_CHILD_PROCESS_H
#define ONDAVARI_OS_CHILD_PROCESS_H

namespace os {

// Runs argv[0] (a path) with argv and waits for it. Returns its exit status,
// or -1 when it could not be started or did not exit normally.
int RunAndWait(const char* const* argv);

// Starts argv[0] (looked up on PATH) detached: in a session of its own, with the
// default signal mask and dispositions, not waited for and never left a zombie.
// False when the detaching itself failed.
bool StartDetached(const char* const* argv);

}  // namespace os

#endif
