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
// A per-run list gives one value for each run; its last value repeats.
#include "wyvel.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

int g_runIndex = -1;

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    const char* path = getenv("TEST_ENGINE_RECORD");
    if (!path || !*path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fputc('\n', f);
    fclose(f);
}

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

extern "C" {

void wyvGetAppName(char* shortName, char* longName, char* appId, int* build) {
    g_runIndex++;
    Record("wyvGetAppName run=%d build=%d", g_runIndex, *build);
    CopyName("TEST_ENGINE_SHORT", shortName);
    CopyName("TEST_ENGINE_LONG", longName);
    CopyName("TEST_ENGINE_ID", appId);
    char value[64];
    if (RunValue("TEST_ENGINE_BUILD", value, sizeof value) && strcmp(value, "-") != 0)
        *build = atoi(value);
}

int wyvCreate(int argc, char** argv) {
    Record("wyvCreate argc=%d", argc);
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
    const char* gate = getenv("TEST_ENGINE_RUN_GATE");
    while (gate && access(gate, F_OK) != 0) usleep(5000);
    const char* message = getenv("TEST_ENGINE_RUN_IPC");
    if (message) SendIPC(message);
    const char* wait = getenv("TEST_ENGINE_WAIT_QUIT");
    if (wait && getenv("TEST_ENGINE_WAIT_EVENT")) WaitForQuitEvent();
    else if (wait) WaitForQuit(atof(wait));
}

int wyvClose() {
    int result = RunInt("TEST_ENGINE_CLOSE", 0);
    Record("wyvClose -> %d", result);
    return result;
}

#ifndef TEST_ENGINE_OMIT_SENDIPC
void wyvSendIPC(const char* message) {
    Record("wyvSendIPC %s", message);
    if (getenv("TEST_ENGINE_IPC_DETAIL"))
        Record("  thread=%s at=%.6f", syscall(SYS_gettid) == getpid() ? "main" : "other", Now());
}
#endif

}  // extern "C"
