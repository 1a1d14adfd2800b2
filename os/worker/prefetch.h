// Early answers for the launch, read ahead on the quit-signal watcher.
#pragma once

namespace os {

// Has the watcher, idle until the first signal or request, read what every
// launch asks the system for a little later: this process's identity, the
// host's id and the local time zone, each kept once read. Nothing without a watcher.
void PrefetchOnQuitWatcher();

}  // namespace os
