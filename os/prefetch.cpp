#include "os/prefetch.h"

#include <time.h>

#include "os/host_id.h"
#include "os/process_identity.h"
#include "os/quit_signals.h"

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
