// The single-instance lock.
#include "launcher/stages.h"
#include "wyvel.h"

// The lock entry is not kept yet: every launch runs as the holder.
int AlreadyRunning() { return 0; }

void SendToInstance(const char*) {}

int SingleInstanceStage() { return AlreadyRunning(); }

void LockReleaseStage() {
    if (!g_HaveLock) return;
}
