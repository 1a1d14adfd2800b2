// One instance per game: the lock entry "PSN" in the game's preference domain
// names the process that holds it; later launches forward their requests to it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "os/instance/instance_socket.h"
#include "os/linux/process_identity.h"

// The live holder a check found.
struct InstanceHolder {
    bool known = false;
    os::ProcessIdentity identity = {};
};

// Takes the lock in the preference domain (the game's long name) unless a live process holds it, after starting
// this process's instance socket (so that a launch that reads the entry finds
// the socket). True when taken, or when this process cannot tell its own
// identity: *haveLock is set to 1 then. False when another holds it; its
// identity goes to holder when given. *haveLock on entry: 1 when an earlier
// run took the lock, whose socket then stays whatever this check finds.
bool TakeInstanceLock(const char* domain, int32_t* haveLock, InstanceHolder* holder);

enum class InstanceStage { OnlyInstance, AnotherRunning };

// The run's check: OnlyInstance once the lock is taken. AnotherRunning when a
// live process holds it: forward then gets "CommandLine|" and every argument,
// which goes to the holder, followed by heldMessage when that is not empty.
// A holder that is ending (it no longer listens) is waited for, a little, and
// the lock taken after it. forward is left as it is when the lock is taken
// without a holder found.
// *notDelivered: true when a holder was there but the request did not reach it.
InstanceStage SingleInstanceStage(const char* domain, int argc, char** argv, const char* heldMessage,
                                  int32_t* haveLock, char* forward, size_t forwardSize,
                                  bool* notDelivered = nullptr);

// Removes this process's lock entry in domain from both scopes, where it still names
// this process, when haveLock says it took the lock.
void LockReleaseStage(const char* domain, bool haveLock);

// Whether the lock entry in domain, in either scope, still names this process;
// read without the store's lock (a crash report asks it, with the lock maybe held).
bool LockEntryNamesThisProcess(const char* domain);

// The instance socket's rules for what SingleInstanceStage sends: its folder's
// name, the verbs, a launch's message and token counts.
const os::InstanceRules& InstanceSocketRules();
