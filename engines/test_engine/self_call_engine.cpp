// An engine that calls its own entry points from inside wyvRun, as games do
// (a message to itself, its own close). The tests build it with wyvel.h's
// declarations and no link flag, and without them, as an engine written
// without the header, once with -Bsymbolic and once without.
//
//   TEST_ENGINE_RECORD      file that every call is appended to
//   TEST_ENGINE_SELF_CALLS  set: wyvRun calls wyvSendIPC and wyvClose itself
#ifdef SELF_CALL_ENGINE_WITH_HEADER
#include "wyvel.h"
#endif

#include <stdio.h>
#include <stdlib.h>

#include "record.h"

extern "C" {

void wyvGetAppName(char* shortName, char* longName, char* appId, int* build) {
    snprintf(shortName, 256, "Self");
    snprintf(longName, 256, "Self Call Game");
    snprintf(appId, 256, "self.call");
    *build = 1;
}

int wyvCreate(int, char**) {
    Record("wyvCreate");
    return 0;
}

// Not inlined, so each call below is a real call of the exported function.
__attribute__((noinline)) void wyvSendIPC(const char* message) { Record("wyvSendIPC %s", message); }

__attribute__((noinline)) int wyvClose() {
    Record("wyvClose");
    return 0;
}

}  // extern "C"

namespace {
// The address of an entry point kept in data, as a table of callbacks would.
void (*volatile s_sendThroughPointer)(const char*) = &wyvSendIPC;
}  // namespace

extern "C" void wyvRun() {
    Record("wyvRun");
    if (!getenv("TEST_ENGINE_SELF_CALLS")) return;
    wyvSendIPC("Self|direct");
    s_sendThroughPointer("Self|pointer");
    Record("wyvRun: own wyvClose gave %d", wyvClose());
}
