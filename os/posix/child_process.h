// Starting programs directly, never through a shell. A program starts in the
// caller's working folder, or in the home folder (else the root) when that
// folder has been removed.
#pragma once

namespace os {

// RunAndWait's result for a program that a signal ended.
const int kEndedBySignal = -2;

// Runs argv[0] (a path) with argv and waits for it. Returns its exit status,
// kEndedBySignal when a signal ended it, or -1 when it could not be started
// or waited for.
int RunAndWait(const char* const* argv);

// Opens the program at path for RunOpenedAndWait, close-on-exec: through the
// descriptor it still runs once its file has been removed. -1 when it cannot be opened.
int OpenProgram(const char* path);

// As RunAndWait, for the program open at the descriptor; argv[0] is only its name.
int RunOpenedAndWait(int program, const char* const* argv);

// As RunAndWait, for argv[0] looked up in the absolute entries of PATH, with
// standard input, output and error on /dev/null. -1 when it is not found.
int RunQuietlyAndWait(const char* const* argv);

// Starts argv[0] (a bare name looked up on the absolute entries of PATH)
// detached: in a session of its own, with the default signal mask and
// dispositions, not waited for and never left a zombie. False when there is no
// such program or the detaching itself failed.
bool StartDetached(const char* const* argv);

}  // namespace os
