// The 8 bytes that name a process for the single-instance lock: its start time
// (clock ticks since boot, low 32 bits), then its process id, each a 32-bit
// word in the processor's byte order. A reused process id gets another start
// time, so an identity never names a later process.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace os {

constexpr int kProcessIdentitySize = 8;
using ProcessIdentity = unsigned char[kProcessIdentitySize];

// Lays out the two words; the start time is cut to its low 32 bits.
void ComposeProcessIdentity(uint64_t startTime, uint32_t pid, ProcessIdentity& identity);

// The identity of the process pid, zombie or not; false when /proc has no
// readable entry for it.
bool IdentityOfProcess(int pid, ProcessIdentity& identity);

// This process's identity; false when /proc cannot tell it.
bool CurrentProcessIdentity(ProcessIdentity& identity);

// True when a process with that identity exists, its start time matches and it
// has not ended (neither zombie nor dead).
bool IsProcessAlive(const ProcessIdentity& identity);

// The identity as text: its bytes as upper-case hex digits. The lock entry and
// the instance socket's file are both named by it, so a later launch finds one from the other.
constexpr size_t kProcessIdentityTextSize = 2 * kProcessIdentitySize + 1;
void ProcessIdentityText(const ProcessIdentity& identity, char (&text)[kProcessIdentityTextSize]);
// The identity that length characters of text name; false unless they are
// exactly 2 * kProcessIdentitySize hex digits.
bool ProcessIdentityFromText(const char* text, size_t length, ProcessIdentity& identity);

}  // namespace os
