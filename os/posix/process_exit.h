// The process's end by exit(), as its exit handlers see it.
#pragma once

namespace os {

// Calls handler with the status given to exit() (a return from main counts as
// one) among the exit handlers: after those registered later, before those
// registered earlier. Call it once; false when it could not be registered.
bool CallAtExit(void (*handler)(int status));

}  // namespace os
