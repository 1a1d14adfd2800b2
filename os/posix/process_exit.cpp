#include "os/posix/process_exit.h"

#include <stdlib.h>

namespace os {

namespace {

void (*g_handler)(int) = nullptr;

// on_exit, unlike atexit, hands over the status.
void CallHandler(int status, void*) {
    if (g_handler) g_handler(status);
}

}  // namespace

bool CallAtExit(void (*handler)(int status)) {
    if (g_handler || !handler) return false;
    g_handler = handler;
    return on_exit(CallHandler, nullptr) == 0;
}

}  // namespace os
