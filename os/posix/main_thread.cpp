/*
 * Tells threads apart by kernel id, which equals getpid() only on the main one.
 */
#include "os/posix/main_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace os {

long CurrentThreadId() { return syscall(SYS_gettid); }

bool OnMainThread() { return CurrentThreadId() == getpid(); }

}  // namespace os
