// A scriptable engine for the launcher's end-to-end tests. Its names, build
// number and results come from its environment; every call it receives is
// appended, in order, to the file named by TEST_ENGINE_RECORD.
//
//   TEST_ENGINE_SHORT, TEST_ENGINE_LONG, TEST_ENGINE_ID  names (unset: left alone)
//   TEST_ENGINE_BUILD   per-run build numbers, "7,-" ("-": store none; unset: none)
//   TEST_ENGINE_CREATE  per-run results of wyvCreate, "0,1" (default 0)
//   TEST_ENGINE_CLOSE   per-run results of wyvClose (default 0)
//   TEST_ENGINE_RUN_IPC a message the engine sends itself through SendIPC in wyvRun
//   TEST_ENGINE_WAIT_QUIT seconds wyvRun waits for an SDL_QUIT event (unset: no wait)
//   TEST_ENGINE_WAIT_EVENT set: that wait reads with SDL_WaitEvent, without end but SDL_QUIT
//   TEST_ENGINE_RUN_GATE  a path: wyvRun first waits, reading no events, until that file exists
//   TEST_ENGINE_IPC_DETAIL set: after each "wyvSendIPC" line, "  thread=main|other at=<seconds>"
//                         (CLOCK_MONOTONIC, which every process of the machine shares)
//   TEST_ENGINE_IPC_POLL  a path: wyvSendIPC reads events (SDL_PollEvent) until that
//                         file exists; "  returned" closes each such call, "  nested"
//                         follows the line of a call made inside another
// A per-run list gives one value for each run; its last value repeats.
//
//   TEST_ENGINE_CRASH   "<entry>:<kind>": that entry point crashes when called;
//                       entry getappname, create, run, close or ipc; kind
//                       segv (a write through a null pointer), abort, stack
//                       (unbounded recursion) or fpe (an integer division by zero)
#include "wyvel.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "record.h"

namespace {

int g_runIndex = -1;

// The value of this run in a comma-separated list; false when the list is unset.
bool RunValue(const char* name, char* out, size_t size) {
    const char* list = getenv(name);
    if (!list) return false;
    const char* item = list;
    for (int i = 0; i < g_runIndex; i++) {
        const char* comma = strchr(item, ',');
        if (!comma) break;
        item = comma + 1;
    }
    size_t len = strcspn(item, ",");
    if (len >= size) len = size - 1;
    memcpy(out, item, len);
    out[len] = 0;
    return true;
}

int RunInt(const char* name, int fallback) {
    char value[64];
    return RunValue(name, value, sizeof value) ? atoi(value) : fallback;
}

double Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Polls SDL's queue until SDL_QUIT comes or the time is up. Quit events that
// follow the first within a moment are recorded too, so a doubled one shows.
void WaitForQuit(double seconds) {
    double deadline = Now() + seconds;
    int quits = 0;
    while (Now() < deadline) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type != SDL_QUIT) continue;
            Record("wyvRun got SDL_QUIT");
            if (quits++ == 0) deadline = Now() + 0.5;
        }
        SDL_Delay(5);
    }
    if (quits == 0) Record("wyvRun no SDL_QUIT");
}

// SDL_WaitEvent reads through SDL_PumpEvents as SDL_PollEvent does.
void WaitForQuitEvent() {
    SDL_Event event;
    while (SDL_WaitEvent(&event))
        if (event.type == SDL_QUIT) {
            Record("wyvRun got SDL_QUIT");
            return;
        }
}

void CopyName(const char* var, char* out) {
    const char* value = getenv(var);
    if (value) snprintf(out, 256, "%s", value);
}

}  // namespace

// The crashes, exported so that a crash report can name them.
extern "C" {

static volatile int* volatile s_nowhere = nullptr;

// The faults themselves must happen, not a sanitizer's checks in front of them.
__attribute__((noinline, no_sanitize("null"))) void TestEngineNullWrite() { *s_nowhere = 1; }

__attribute__((noinline)) void TestEngineAbort() { abort(); }

static volatile bool s_keepRecursing = true;

__attribute__((noinline)) int TestEngineRecurse(volatile char* outer) {
    volatile char frame[256];
    frame[0] = static_cast<char>(outer ? outer[0] + 1 : 0);
    if (!s_keepRecursing) return frame[0];
    return TestEngineRecurse(frame) + frame[1];
}

__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) int TestEngineDivideByZero() {
    volatile int dividend = 1, divisor = 0;
    volatile int quotient = dividend / divisor;
    return quotient;
}

}  // extern "C"

namespace {

void CrashIfAsked(const char* entry) {
    const char* setting = getenv("TEST_ENGINE_CRASH");
    if (!setting) return;
    size_t len = strlen(entry);
    if (strncmp(setting, entry, len) != 0 || setting[len] != ':') return;
    const char* kind = setting + len + 1;
    Record("%s crashes: %s", entry, kind);
    if (strcmp(kind, "segv") == 0) TestEngineNullWrite();
    if (strcmp(kind, "abort") == 0) TestEngineAbort();
    if (strcmp(kind, "stack") == 0) TestEngineRecurse(nullptr);
    if (strcmp(kind, "fpe") == 0) TestEngineDivideByZero();
}

}  // namespace

extern "C" {

void wyvGetAppName(char* shortName, char* longName, char* appId, int* build) {
    g_runIndex++;
    Record("wyvGetAppName run=%d build=%d", g_runIndex, *build);
    CrashIfAsked("getappname");
    CopyName("TEST_ENGINE_SHORT", shortName);
    CopyName("TEST_ENGINE_LONG", longName);
    CopyName("TEST_ENGINE_ID", appId);
    char value[64];
    if (RunValue("TEST_ENGINE_BUILD", value, sizeof value) && strcmp(value, "-") != 0)
        *build = atoi(value);
}

int wyvCreate(int argc, char** argv) {
    Record("wyvCreate argc=%d", argc);
    CrashIfAsked("create");
    for (int i = 0; i < argc; i++) Record("  argv[%d]=%s", i, argv[i]);
    Record("  build=%d", static_cast<int>(g_nBuild));
    Record("  cmdline=%s", g_AppCommandLine);
    Record("  userpath=%s", g_UserPath);
    const char* mouse = getenv("SDL_HAS3BUTTONMOUSE");
    Record("  SDL_HAS3BUTTONMOUSE=%s", mouse ? mouse : "(unset)");
    return RunInt("TEST_ENGINE_CREATE", 0);
}

void wyvRun() {
    Record("wyvRun");
    CrashIfAsked("run");
    const char* gate = getenv("TEST_ENGINE_RUN_GATE");
    while (gate && access(gate, F_OK) != 0) usleep(5000);
    const char* message = getenv("TEST_ENGINE_RUN_IPC");
    if (message) SendIPC(message);
    const char* wait = getenv("TEST_ENGINE_WAIT_QUIT");
    if (wait && getenv("TEST_ENGINE_WAIT_EVENT")) WaitForQuitEvent();
    else if (wait) WaitForQuit(atof(wait));
}

int wyvClose() {
    CrashIfAsked("close");
    int result = RunInt("TEST_ENGINE_CLOSE", 0);
    Record("wyvClose -> %d", result);
    return result;
}

#ifndef TEST_ENGINE_OMIT_SENDIPC
void wyvSendIPC(const char* message) {
    static int depth = 0;
    CrashIfAsked("ipc");
    Record("wyvSendIPC %s", message);
    if (getenv("TEST_ENGINE_IPC_DETAIL"))
        Record("  thread=%s at=%.6f", syscall(SYS_gettid) == getpid() ? "main" : "other", Now());
    const char* gate = getenv("TEST_ENGINE_IPC_POLL");
    if (!gate) return;
    if (depth > 0) Record("  nested");
    depth++;
    // As a game that keeps its window alive while it handles a message.
    while (access(gate, F_OK) != 0) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        SDL_Delay(5);
    }
    depth--;
    Record("  returned");
}
#endif

}  // extern "C"
