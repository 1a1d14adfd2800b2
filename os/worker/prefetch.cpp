#include "os/worker/prefetch.h"

#include <time.h>

#include "os/linux/host_id.h"
#include "os/linux/process_identity.h"
#include "os/worker/quit_signals.h"

namespace os {

namespace {

void Prefetch(void*) {
    ProcessIdentity identity;
    CurrentProcessIdentity(identity);
    HostId();
    // The log's stamps then find the zone read.
    tzset();
}

}  // namespace

void PrefetchOnQuitWatcher() { RunOnQuitWatcher(Prefetch, nullptr); }

}  // namespace os
