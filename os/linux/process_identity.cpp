#include "os/linux/process_identity.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "util/hex.h"

namespace os {

namespace {

struct StatEntry {
    char state;
    uint64_t startTime;
};

// Reads /proc/<pid>/stat: "pid (comm) state field4 … field22 …". The command
// name may hold blanks and ")", so the fields are counted after its last ")".
bool ReadStat(uint32_t pid, StatEntry* entry) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%u/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[4096];
    size_t used = 0;
    for (;;) {
        ssize_t got = read(fd, text + used, sizeof text - 1 - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += static_cast<size_t>(got);
        if (used == sizeof text - 1) break;
    }
    close(fd);
    text[used] = 0;

    const char* p = strrchr(text, ')');
    if (!p || p[1] != ' ' || !p[2]) return false;
    entry->state = p[2];
    p += 3;
    // Steps from the state (field 3) one field at a time to the start time.
    for (int field = 4; field <= 22; field++) {
        p = strchr(p, ' ');
        if (!p) return false;
        p++;
    }
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long start = strtoull(p, &end, 10);
    if (errno != 0 || (*end != ' ' && *end != '\n' && *end != 0)) return false;
    entry->startTime = start;
    return true;
}

uint32_t Word(const ProcessIdentity& identity, int index) {
    uint32_t word;
    memcpy(&word, identity + 4 * index, sizeof word);
    return word;
}

}  // namespace

void ComposeProcessIdentity(uint64_t startTime, uint32_t pid, ProcessIdentity& identity) {
    uint32_t start = static_cast<uint32_t>(startTime & 0xFFFFFFFFu);
    memcpy(identity, &start, sizeof start);
    memcpy(identity + 4, &pid, sizeof pid);
}

bool IdentityOfProcess(int pid, ProcessIdentity& identity) {
    StatEntry entry;
    if (pid <= 0 || !ReadStat(static_cast<uint32_t>(pid), &entry)) return false;
    ComposeProcessIdentity(entry.startTime, static_cast<uint32_t>(pid), identity);
    return true;
}

bool CurrentProcessIdentity(ProcessIdentity& identity) {
    // A process's start time never changes, so /proc is asked once per process;
    // a forked child has a pid, and so an identity, of its own. The identity is
    // stored before its pid, so a pid read that matches finds it whole.
    static std::atomic<uint64_t> known{0};
    static std::atomic<int> knownPid{0};
    int pid = getpid();
    uint64_t bytes = 0;
    if (knownPid.load() == pid) {
        bytes = known.load();
    } else {
        ProcessIdentity fresh;
        if (!IdentityOfProcess(pid, fresh)) return false;
        memcpy(&bytes, fresh, sizeof bytes);
        known = bytes;
        knownPid = pid;
    }
    static_assert(sizeof bytes == kProcessIdentitySize, "an identity is 8 bytes");
    memcpy(identity, &bytes, sizeof bytes);
    return true;
}

bool IsProcessAlive(const ProcessIdentity& identity) {
    uint32_t start = Word(identity, 0);
    uint32_t pid = Word(identity, 1);
    StatEntry entry;
    if (pid == 0 || !ReadStat(pid, &entry)) return false;
    if (static_cast<uint32_t>(entry.startTime & 0xFFFFFFFFu) != start) return false;
    return entry.state != 'Z' && entry.state != 'X';
}

void ProcessIdentityText(const ProcessIdentity& identity, char (&text)[kProcessIdentityTextSize]) {
    util::HexEncode(identity, kProcessIdentitySize, text, sizeof text);
}

bool ProcessIdentityFromText(const char* text, size_t length, ProcessIdentity& identity) {
    const int digits = 2 * kProcessIdentitySize;
    return length == digits && util::HexDecode(text, identity, kProcessIdentitySize, digits) == kProcessIdentitySize;
}

}  // namespace os
