// Exported steps that the run no longer takes by these names: kept, with the
// behaviour their callers know, for the binary interface.
#include <stdlib.h>

#include "launcher/launcher_steps.h"
#include "lifecycle/single_instance.h"
#include "services/user_folder.h"

void GetUserPath() {
    if (!FindUserDataFolder()) exit(0);
}

int AlreadyRunning() { return TakeInstanceLock(g_AppNameLong, &g_HaveLock, nullptr) ? 0 : 1; }

// Later launches deliver through the holder's socket, in the single-instance stage.
void SendToInstance(const char*) {}
