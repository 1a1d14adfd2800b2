#include "os/main_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace os {

bool OnMainThread() { return syscall(SYS_gettid) == getpid(); }

}  // namespace os
