// Requests of later launches to the running instance: a Unix-domain packet
// socket named after the holder's identity in this user's runtime folder.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "os/linux/process_identity.h"

namespace os {

constexpr size_t kMaxInstanceMessage = 4095;
constexpr size_t kMaxWaitingMessages = 64;

// What the caller decides: where the sockets live and what a launch may send.
// The texts are the caller's, kept for as long as the process runs.
struct InstanceRules {
    const char* folderName;    // the sockets' folder: see InstanceSocketFolder
    const char* const* verbs;  // a packet the holder takes starts with one of these
    size_t verbCount;
    const char* tokenVerb;     // of those, a desktop token's: held until its launch's request
    size_t perLaunch;          // the most messages one launch sends, tokens included
    size_t tokensPerLaunch;    // the most tokens one launch sends
};

// $XDG_RUNTIME_DIR/<folderName> when that is set and absolute and a socket's
// name there fits an address, else /tmp/<folderName>-<uid>; created 0700 when
// create is set. False unless it is a real folder of this user that no one else may enter.
bool InstanceSocketFolder(const char* folderName, bool create, std::string* folder);

// The socket file of the process with that identity.
bool InstanceSocketPath(const char* folderName, const ProcessIdentity& identity, std::string* path);

// A packet the holder takes: one of the rules' verbs first, no NUL,
// at most kMaxInstanceMessage bytes.
bool IsInstanceMessage(const InstanceRules& rules, const char* data, size_t size);

// Binds this process's socket and starts accepting requests of this user's
// later launches on a thread of its own; removes socket files of identities
// no longer alive first. Kept until StopListening (its file goes when the
// process exits normally). True when listening, also from an earlier call
// (whose rules stay).
bool ListenAsInstance(const ProcessIdentity& self, const InstanceRules& rules);

// Refuses later launches at once and removes the socket's file, then takes
// what is already in the socket and closes it: past the queue's bound, each
// connection's share and at most 256 messages more in all (under 1 MiB). The number
// of requests dropped for want of that room.
size_t StopListening();

// For a process that ends without its run's end: later launches find no
// socket and those connected are read no more; the process's end closes it.
// Waits for nothing and takes no lock (async-signal-safe).
void AbandonListening();

// Moves the messages that wait into out, oldest first. A launch's desktop
// tokens (of the tokenVerb) come right before its first request, never apart from
// it: those of a peer that sends no request are dropped. While it listens, a
// launch's messages always find room; beyond that at most kMaxWaitingMessages
// wait and later ones are dropped, and newcomers wait in the socket's queue.
void TakeWaitingMessages(std::vector<std::string>* out);

// notify is called on the listener's thread each time new messages wait.
void NotifyWhenMessageWaits(void (*notify)());

enum class Handover {
    Delivered,   // every message is in the holder's socket, which takes all it holds
    NoSocket,    // no safe socket folder: nothing can be delivered
    NoListener,  // no one listens at the holder's socket: it is ending
    Failed,      // the holder took nothing within the time
};

// Sends each message as one packet to the holder's socket in folderName (as
// InstanceSocketFolder), within seconds in all, whatever the holder does.
Handover SendToRunningInstance(const char* folderName, const ProcessIdentity& holder,
                               const std::vector<std::string>& messages, double seconds);

}  // namespace os
