// Requests of later launches to the running instance: a Unix-domain packet
// socket named after the holder's identity in this user's runtime folder.
#ifndef ONDAVARI_OS_INSTANCE_SOCKET_H
#define ONDAVARI_OS_INSTANCE_SOCKET_H

#include <stddef.h>

#include <string>
#include <vector>

#include "os/process_identity.h"

namespace os {

constexpr size_t kMaxInstanceMessage = 4095;
constexpr size_t kMaxWaitingMessages = 64;

// $XDG_RUNTIME_DIR/ondavari when that is set and absolute, else
// /tmp/ondavari-<uid>; created 0700 when create is set. False unless it is a
// real folder of this user that no one else may enter.
bool InstanceSocketFolder(bool create, std::string* folder);

// The socket file of the process with that identity.
bool InstanceSocketPath(const ProcessIdentity& identity, std::string* path);

// A packet the holder takes: one of kInstanceVerbs first, no NUL,
// at most kMaxInstanceMessage bytes.
bool IsInstanceMessage(const char* data, size_t size);

// Binds this process's socket and starts accepting requests of this user's
// later launches on a thread of its own; removes socket files of identities
// no longer alive first. Kept for the life of the process (its file goes when
// the process exits normally). True when listening, also from an earlier call.
bool ListenAsInstance(const ProcessIdentity& self);

// Closes the socket again and removes its file.
void StopListening();

// Moves the messages that wait into out, oldest first; at most
// kMaxWaitingMessages wait, later ones are dropped.
void TakeWaitingMessages(std::vector<std::string>* out);

// notify is called on the listener's thread each time new messages wait.
void NotifyWhenMessageWaits(void (*notify)());

// Sends each message as one packet to the holder's socket, within seconds in
// all, whatever the holder does; false when not all of them went.
bool SendToRunningInstance(const ProcessIdentity& holder, const std::vector<std::string>& messages,
                           double seconds);

}  // namespace os

#endif
