// What a launch reads ahead on the worker.
#pragma once

namespace shell {

// Has the worker, idle until the first signal or request, read what every
// launch asks the system for a little later: this process's identity, the
// host's id and the local time zone, each kept once read. Nothing without a worker.
void PrefetchLaunchAnswers();

}  // namespace shell
