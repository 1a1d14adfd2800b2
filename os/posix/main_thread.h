// Which thread this is: the process's main one, or by its id.
#pragma once

namespace os {

// True on the thread the process started on (its thread id is the process id).
bool OnMainThread();
// The calling thread's id (gettid); async-signal-safe.
long CurrentThreadId();

}  // namespace os
