// A scriptable engine for the launcher's end-to-end tests. Its names, build
// number and results come from its environment; every call it receives is
// appended, in order, to the file named by TEST_ENGINE_RECORD.
//
//   TEST_ENGINE_SHORT, TEST_ENGINE_LONG, TEST_ENGINE_ID  names (unset: left alone)
//   TEST_ENGINE_BUILD   per-run build numbers, "7,-" ("-": store none; unset: none)
//   TEST_ENGINE_CREATE  per-run results of wyvCreate, "0,1" (default 0)
//   TEST_ENGINE_CLOSE   per-run results of wyvClose (default 0)
//   TEST_ENGINE_RUN_IPC a message the engine sends itself through SendIPC in wyvRun
//   TEST_ENGINE_RUN_EXIT a status wyvRun then ends the process with, by exit()
//   TEST_ENGINE_WAIT_QUIT seconds wyvRun waits for an SDL_QUIT event (unset: no wait)
//   TEST_ENGINE_WAIT_EVENT set: that wait reads with SDL_WaitEvent, without end but SDL_QUIT
//   TEST_ENGINE_RUN_GATE  a path: wyvRun first waits, reading no events, until that file exists
//   TEST_ENGINE_IPC_DETAIL set: after each "wyvSendIPC" line, "  thread=main|other at=<seconds>"
//                         (CLOCK_MONOTONIC, which every process of the machine shares)
//   TEST_ENGINE_IPC_GATE  a path: wyvSendIPC, once recorded, waits until that file exists
//   TEST_ENGINE_IPC_AWAIT_QUIT seconds a wyvSendIPC that waited at the gate then waits for
//                         an SDL_QUIT to be queued,
//                         recording "  quit queued" or "  no quit queued"
//   TEST_ENGINE_IPC_POLL  set: wyvSendIPC reads every waiting event with SDL_PollEvent
//   TEST_ENGINE_PUMP_ONLY a path: wyvRun reads no events, only SDL_PumpEvents and
//                         SDL_GetKeyState, until that file exists; then pushes an event of
//                         its own and records whether it came back
//   TEST_ENGINE_DRAW      set: wyvRun first sets a video mode and draws a frame
//   TEST_ENGINE_MODE_LOOP a path: wyvRun sets video modes, reading no events, until that file
//                         exists, recording "wyvRun mode <n>" after each; a message that
//                         arrives inside SDL_SetVideoMode records "  inside SDL_SetVideoMode"
//   TEST_ENGINE_CREATE_GATE a path: wyvCreate draws and reads its events until that file exists
// Every event the engine reads but SDL_QUIT is recorded as "wyvRun got event <type>".
//   TEST_ENGINE_IPC_POLL_UNTIL a path: wyvSendIPC reads events (SDL_PollEvent) until that
//                         file exists; "  returned" closes each such call, "  nested"
//                         follows the line of a call made inside another
//   TEST_ENGINE_WAIT_PEEP set: the wait for SDL_QUIT reads with SDL_PeepEvents(SDL_GETEVENT,
//                         SDL_ALLEVENTS), as an engine that takes its events in batches, then
//                         records "wyvRun wake-ups left <n>" of libSDL's queue
//   TEST_ENGINE_IPC_AWAIT_WAKEUP seconds the first wyvSendIPC waits until libSDL's own queue
//                         holds the launcher's wake-up (type 23, looked at with the
//                         library's SDL_PeepEvents), recording "  wake-up queued" or
//                         "  no wake-up queued"
// A per-run list gives one value for each run; its last value repeats.
//
//   TEST_ENGINE_CRASH   "<entry>:<kind>": that entry point crashes when called;
//                       entry getappname, create, run, close or ipc, or thread
//                       (a second thread of wyvRun, while the main thread draws); kind
//                       segv (a write through a null pointer), abort, stack
//                       (unbounded recursion), fpe (an integer division by zero)
//                       or free-dlclose (run only: an abort inside free while
//                       another thread is in dlclose of TEST_ENGINE_UNLOAD_LIB,
//                       whose unloading then waits for that heap for ever)
//                       or xlib (run only: a frame drawn on X, then a crash inside
//                       XSync with the display locked, from an event converter)
//   TEST_ENGINE_CRASH_IN  a path: wyvRun loads that copy of this engine and crashes
//                       in it (its TestEngineNullWrite)
//   TEST_ENGINE_SAVE_OWN  "<key>=<value>": wyvRun saves that any-user preference of
//                       its own domain (TEST_ENGINE_LONG), recording "wyvRun saved=<n>"
//   TEST_ENGINE_JUMP    "<from>:<target>": wyvRun, or a local C++ function it
//                       calls (from run or helper), calls through a pointer to
//                       null, an unmapped page or a data page (target null,
//                       unmapped or data)
#include "wyvel.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "record.h"

namespace {

int g_runIndex = -1;
bool g_inSetVideoMode = false;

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

// The launcher's wake-ups (type 23) in libSDL's queue, counted with the library's own
// SDL_PeepEvents, which the launcher's, hiding them, does not stand in for; -1 without it.
int QueuedWakeUps() {
    using PeepFn = int (*)(SDL_Event*, int, SDL_eventaction, Uint32);
    void* library = dlopen("libSDL-1.2.so.0", RTLD_NOW | RTLD_NOLOAD);
    PeepFn peep = library ? reinterpret_cast<PeepFn>(dlsym(library, "SDL_PeepEvents")) : nullptr;
    SDL_Event events[128];
    int count = peep ? peep(events, 128, SDL_PEEKEVENT, SDL_EVENTMASK(SDL_EVENT_RESERVED7)) : -1;
    if (library) dlclose(library);
    return count;
}

#ifndef TEST_ENGINE_OMIT_SENDIPC
// Whether a wake-up is queued within the seconds.
bool QueueHoldsWakeUp(double seconds) {
    double deadline = Now() + seconds;
    int count;
    while ((count = QueuedWakeUps()) == 0 && Now() < deadline) usleep(5000);
    return count > 0;
}
#endif

// Polls SDL's queue until SDL_QUIT comes or the time is up. Quit events that
// follow the first within a moment are recorded too, so a doubled one shows.
void WaitForQuit(double seconds) {
    double deadline = Now() + seconds;
    int quits = 0;
    bool peep = getenv("TEST_ENGINE_WAIT_PEEP") != nullptr;
    while (Now() < deadline) {
        SDL_Event event;
        while (peep ? SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0 : SDL_PollEvent(&event)) {
            if (event.type != SDL_QUIT) {
                Record("wyvRun got event %d", event.type);
                continue;
            }
            Record("wyvRun got SDL_QUIT");
            if (quits++ == 0) deadline = Now() + 0.5;
        }
        SDL_Delay(5);
    }
    if (quits == 0) Record("wyvRun no SDL_QUIT");
    // Never read by such an engine, a wake-up the launcher left would stay for good.
    if (peep) Record("wyvRun wake-ups left %d", QueuedWakeUps());
}

// SDL_WaitEvent reads through SDL_PumpEvents as SDL_PollEvent does.
void WaitForQuitEvent() {
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        if (event.type == SDL_QUIT) {
            Record("wyvRun got SDL_QUIT");
            return;
        }
        Record("wyvRun got event %d", event.type);
    }
}

// Reads no event, as an engine that only looks at the keyboard's state.
void PumpUntil(const char* path) {
    while (access(path, F_OK) != 0) {
        SDL_PumpEvents();
        SDL_GetKeyState(nullptr);
        SDL_Delay(5);
    }
    // The queue still takes an event of the engine's own, and gives it back.
    SDL_Event own = {};
    own.type = SDL_USEREVENT;
    int pushed = SDL_PushEvent(&own);
    SDL_Event event;
    int back = 0;
    while (SDL_PollEvent(&event)) back += event.type == SDL_USEREVENT;
    Record("wyvRun pushed=%d back=%d", pushed, back);
}

// A frame of a solid colour; false when SDL gave no screen.
bool DrawFrame(Uint8 shade) {
    SDL_Surface* screen = SDL_GetVideoSurface();
    if (!screen) screen = SDL_SetVideoMode(320, 240, 32, SDL_SWSURFACE);
    if (!screen) return false;
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, shade, 40, 200));
    return SDL_Flip(screen) == 0;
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

// Called by Xlib with the display locked, as it reads an event off the wire.
__attribute__((noinline)) Bool TestEngineXlibWireToEvent(Display*, XEvent*, void*) {
    TestEngineNullWrite();
    return False;
}

}  // extern "C"

namespace {

// A crash inside Xlib, the display's lock held: in XSync, as the event the
// engine sent itself is read, through the converter set for its type.
void CrashInsideXlib() {
    if (!DrawFrame(255)) {
        Record("no X display: no video mode");
        return;
    }
    using WireToEvent = Bool (*)(Display*, XEvent*, void*);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    auto sendEvent = x11 ? reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(
                               dlsym(x11, "XSendEvent"))
                         : nullptr;
    auto sync = x11 ? reinterpret_cast<int (*)(Display*, Bool)>(dlsym(x11, "XSync")) : nullptr;
    auto setWireToEvent =
        x11 ? reinterpret_cast<WireToEvent (*)(Display*, int, WireToEvent)>(dlsym(x11, "XESetWireToEvent")) : nullptr;
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display || !sendEvent ||
        !sync || !setWireToEvent) {
        Record("no X display");
        return;
    }
    Display* display = info.info.x11.display;
    setWireToEvent(display, ClientMessage, TestEngineXlibWireToEvent);
    XEvent own = {};
    own.xclient.type = ClientMessage;
    own.xclient.window = info.info.x11.window;
    own.xclient.format = 8;
    sendEvent(display, info.info.x11.window, False, 0, &own);
    sync(display, False);
    Record("no crash inside Xlib");
}

// A crash in another module: one whose file name may be anything.
void CrashInCopy(const char* path) {
    void* copy = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    auto crash = copy ? reinterpret_cast<void (*)()>(dlsym(copy, "TestEngineNullWrite")) : nullptr;
    if (!crash) {
        Record("no copy: %s", dlerror());
        return;
    }
    crash();
}

// An abort with the heap's lock held, while another thread holds the loader's
// lock and waits for that heap: a chunk too big for the per-thread cache, its
// neighbour's size field overwritten, makes free stop the process under its lock.
int s_insideUnload[2] = {-1, -1};

void InsideUnload() {
    char byte = 1;
    if (write(s_insideUnload[1], &byte, 1) != 1) return;
}

void* UnloadHelper(void*) {
    const char* path = getenv("TEST_ENGINE_UNLOAD_LIB");
    void* helper = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    auto arm = helper ? reinterpret_cast<void (*)(void (*)())>(dlsym(helper, "UnloadHelperArm")) : nullptr;
    if (!arm) {
        Record("no unload helper: %s", dlerror());
        InsideUnload();
        return nullptr;
    }
    arm(InsideUnload);
    dlclose(helper);
    return nullptr;
}

#if defined(__SANITIZE_ADDRESS__)
#define TEST_ENGINE_OWN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ENGINE_OWN_HEAP 1
#endif
#endif

__attribute__((noinline)) void AbortInFreeWhileUnloading() {
    if (pipe(s_insideUnload) != 0) return;
    pthread_t thread;
    pthread_create(&thread, nullptr, UnloadHelper, nullptr);
    volatile size_t size = 4096;
    char* chunk = static_cast<char*>(malloc(size));
    void* after = malloc(64);
    char byte;
    if (read(s_insideUnload[0], &byte, 1) != 1) return;
#if TEST_ENGINE_OWN_HEAP
    // The sanitizer's heap has no such check: the abort itself, the unloading still waiting.
    (void)chunk;
    abort();
#else
    volatile size_t past = size + sizeof(size_t);
    // Volatile: a store just before free is otherwise dropped as dead.
    *reinterpret_cast<volatile size_t*>(chunk + past) = 0;
    free(chunk);
#endif
    free(after);
}

using Jump = void (*)();
// The jump itself, not the sanitizer's check of the callee's type in front of it.
#if defined(__clang__)
#define TEST_ENGINE_PLAIN_CALLS __attribute__((no_sanitize("function")))
#else
#define TEST_ENGINE_PLAIN_CALLS
#endif
volatile Jump s_jumpTo = nullptr;
volatile char s_dataPage[64] = {1};
volatile int s_afterJump = 0;

// Where a jump lands: null, a page just given back, or data.
Jump JumpTarget(const char* target) {
    if (strcmp(target, "unmapped") == 0) {
        void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return nullptr;
        munmap(page, 4096);
        return reinterpret_cast<Jump>(page);
    }
    if (strcmp(target, "data") == 0) return reinterpret_cast<Jump>(const_cast<char*>(s_dataPage));
    return nullptr;
}

// The jump's "from" when TEST_ENGINE_JUMP asks for one, else null.
const char* JumpAsked(const char* from) {
    const char* setting = getenv("TEST_ENGINE_JUMP");
    size_t len = strlen(from);
    if (!setting || strncmp(setting, from, len) != 0 || setting[len] != ':') return nullptr;
    return setting + len + 1;
}

}  // namespace

namespace jumps {

// A local function of C++ linkage: named only from the symbol table.
__attribute__((noinline, visibility("hidden"))) TEST_ENGINE_PLAIN_CALLS void CallThrough(int depth) {
    s_jumpTo();  // jump from: helper
    s_afterJump = depth;
}

}  // namespace jumps

namespace {

void CrashIfAsked(const char* entry);

void* CrashingThread(void*) {
    usleep(100 * 1000);  // the main thread is drawing by then
    CrashIfAsked("thread");
    return nullptr;
}

// With "thread:<kind>": a second thread crashes while this one draws without end.
void CrashOnAThreadIfAsked() {
    const char* setting = getenv("TEST_ENGINE_CRASH");
    if (!setting || strncmp(setting, "thread:", 7) != 0) return;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, CrashingThread, nullptr) != 0) return;
    Record("wyvRun draws");
    for (Uint8 shade = 0;; shade++)
        if (!DrawFrame(shade)) SDL_Delay(1);
}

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
    if (strcmp(kind, "free-dlclose") == 0) AbortInFreeWhileUnloading();
    if (strcmp(kind, "xlib") == 0) CrashInsideXlib();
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
    // C code relies on the vector ending at its count.
    if (argv[argc]) Record("  argv[argc] is not null: %s", argv[argc]);
    Record("  build=%d", static_cast<int>(g_nBuild));
    Record("  cmdline=%s", g_AppCommandLine);
    Record("  userpath=%s", g_UserPath);
    const char* mouse = getenv("SDL_HAS3BUTTONMOUSE");
    Record("  SDL_HAS3BUTTONMOUSE=%s", mouse ? mouse : "(unset)");
    if (const char* gate = getenv("TEST_ENGINE_CREATE_GATE")) {
        while (access(gate, F_OK) != 0) {
            DrawFrame(0);
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
            }
            SDL_Delay(5);
        }
        Record("wyvCreate gate passed");
    }
    return RunInt("TEST_ENGINE_CREATE", 0);
}

TEST_ENGINE_PLAIN_CALLS void wyvRun() {
    Record("wyvRun");
    CrashIfAsked("run");
    if (const char* target = JumpAsked("run")) {
        s_jumpTo = JumpTarget(target);
        s_jumpTo();  // jump from: run
        s_afterJump = 1;
    }
    if (const char* target = JumpAsked("helper")) {
        s_jumpTo = JumpTarget(target);
        jumps::CallThrough(2);
    }
    CrashOnAThreadIfAsked();
    if (const char* copy = getenv("TEST_ENGINE_CRASH_IN")) CrashInCopy(copy);
    if (const char* save = getenv("TEST_ENGINE_SAVE_OWN")) {
        char key[64];
        size_t len = strcspn(save, "=");
        snprintf(key, sizeof key, "%.*s", static_cast<int>(len), save);
        const char* domain = getenv("TEST_ENGINE_LONG");
        Record("wyvRun saved=%d", SetSystemPreference(1, domain ? domain : "", key, save[len] ? save + len + 1 : ""));
    }
    if (getenv("TEST_ENGINE_DRAW")) Record("wyvRun drew=%d", DrawFrame(255) ? 1 : 0);
    const char* modeLoop = getenv("TEST_ENGINE_MODE_LOOP");
    for (int n = 0; modeLoop && access(modeLoop, F_OK) != 0; n++) {
        g_inSetVideoMode = true;
        SDL_SetVideoMode(n % 2 ? 320 : 200, 240, 32, SDL_SWSURFACE);
        g_inSetVideoMode = false;
        Record("wyvRun mode %d", n);
        SDL_Delay(2);
    }
    const char* gate = getenv("TEST_ENGINE_RUN_GATE");
    while (gate && access(gate, F_OK) != 0) usleep(5000);
    const char* message = getenv("TEST_ENGINE_RUN_IPC");
    if (message) SendIPC(message);
    if (const char* status = getenv("TEST_ENGINE_RUN_EXIT")) {
        Record("wyvRun exit(%d)", atoi(status));
        exit(atoi(status));
    }
    const char* wait = getenv("TEST_ENGINE_WAIT_QUIT");
    const char* pumpUntil = getenv("TEST_ENGINE_PUMP_ONLY");
    if (pumpUntil) PumpUntil(pumpUntil);
    else if (wait && getenv("TEST_ENGINE_WAIT_EVENT")) WaitForQuitEvent();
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
    if (g_inSetVideoMode) Record("  inside SDL_SetVideoMode");
    const char* gate = getenv("TEST_ENGINE_IPC_GATE");
    bool waited = false;
    for (; gate && access(gate, F_OK) != 0; waited = true) usleep(5000);
    const char* await = getenv("TEST_ENGINE_IPC_AWAIT_QUIT");
    if (waited && await) {
        double deadline = Now() + atof(await);
        bool queued = false;
        while (!queued && Now() < deadline) {
            SDL_Event quit;
            queued = SDL_PeepEvents(&quit, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0;
            if (!queued) usleep(5000);
        }
        Record(queued ? "  quit queued" : "  no quit queued");
    }
    static bool awaitedWakeUp = false;
    const char* wakeUp = getenv("TEST_ENGINE_IPC_AWAIT_WAKEUP");
    if (wakeUp && !awaitedWakeUp) {
        awaitedWakeUp = true;
        Record(QueueHoldsWakeUp(atof(wakeUp)) ? "  wake-up queued" : "  no wake-up queued");
    }
    if (getenv("TEST_ENGINE_IPC_POLL")) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) Record("  wyvSendIPC got event %d", event.type);
    }
    const char* until = getenv("TEST_ENGINE_IPC_POLL_UNTIL");
    if (!until) return;
    if (depth > 0) Record("  nested");
    depth++;
    // As a game that keeps its window alive while it handles a message.
    while (access(until, F_OK) != 0) {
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
