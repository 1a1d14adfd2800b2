#include "shell/prefetch.h"

#include <time.h>

#include "os/linux/host_id.h"
#include "os/linux/process_identity.h"
#include "os/worker/worker.h"

namespace shell {

namespace {

void Prefetch(void*) {
    os::ProcessIdentity identity;
    os::CurrentProcessIdentity(identity);
    os::HostId();
    // The log's stamps then find the zone read.
    tzset();
}

}  // namespace

void PrefetchLaunchAnswers() { os::RunOnWorker(Prefetch, nullptr); }

}  // namespace shell
