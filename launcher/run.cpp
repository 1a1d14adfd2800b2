// The launch driver: the restart loop and the fixed sequence of one run.
#include <SDL.h>
#include <string.h>
#include <strings.h>

#include <atomic>

#include "launcher/desktop_window.h"
#include "launcher/event_pump.h"
#include "launcher/launcher_steps.h"
#include "launcher/sdl_guard.h"
#include "lifecycle/single_instance.h"
#include "lifecycle/uninstaller.h"
#include "os/posix/diagnostics.h"
#include "os/posix/environment.h"
#include "os/linux/exe_location.h"
#include "os/posix/files.h"
#include "os/instance/instance_socket.h"
#include "os/posix/process_exit.h"
#include "os/worker/worker.h"
#include "services/folder_moves.h"
#include "services/user_folder.h"
#include "util/arguments.h"
#include "util/bounded.h"
#include "util/log_text.h"

namespace {

const int kMaxRuns = 10;

bool IsOneOf(const char* arg, const char* const* options) {
    for (; *options; options++)
        if (strcasecmp(arg, *options) == 0) return true;
    return false;
}

// Appends one whole piece; a piece that does not fit is left out, and with it
// everything after it, so the text never ends in a cut argument.
bool AppendPiece(char* text, size_t size, const char* a, const char* b, const char* c) {
    size_t used = strlen(text);
    size_t need = strlen(a) + strlen(b) + strlen(c);
    if (used + need >= size) return false;
    AppendBounded(text, size, a);
    AppendBounded(text, size, b);
    AppendBounded(text, size, c);
    return true;
}

void ComposeCommandLine(int argc, char** argv, const char* programPath) {
    static const char* const kSkipped[] = {"-install", "-installcd", "-safemode", nullptr};
    static const char* const kSkippedWithValue[] = {"-InstallDeck", "-InstallEnvironment",
                                                    "-InstallTutorial", nullptr};
    g_AppCommandLine[0] = 0;
    if (!AppendPiece(g_AppCommandLine, sizeof g_AppCommandLine, "\"", programPath, "\" ")) return;
    for (int k = 1; k < argc; k++) {
        if (IsOneOf(argv[k], kSkipped)) continue;
        if (IsOneOf(argv[k], kSkippedWithValue)) {
            k++;  // its value goes too, unexamined
            continue;
        }
        if (!AppendPiece(g_AppCommandLine, sizeof g_AppCommandLine, argv[k], " ", "")) return;
    }
}

// Set while the engine has the process, from wyvCreate until wyvClose has returned.
std::atomic<bool> g_inEngine{false};

// The log's closing line, written out, and the log closed: every run's last step.
void CloseRunLog() {
    Logf("[main] Exiting\n");
    Logf_flush();
    CloseLog();
}

// An engine that calls exit() there (a common port mistake) skips the run's
// end: it is done here, as far as it can be without the engine, so that the
// next launch finds no entry of ours and the log its closing lines.
void EndWhatTheEngineLeft(int status) {
    if (!g_inEngine.exchange(false)) return;
    Logf("[main] The engine ended the process (exit status %d)\n", status);
    // Socket before entry, as the run's end does; neither waits for the other threads.
    os::AbandonListening();
    LockReleaseStage(g_HaveLock != 0);
    CloseRunLog();
}

// One run; *couldNotStart set when it ended because the game could not start.
// endsProcess: the process ends after a run that asks for no restart.
int RunOnce(int argc, char** argv, int restartIndex, bool* couldNotStart, bool endsProcess);

}  // namespace

// Status 1 tells the desktop and scripts that the game could not start: the
// engine missing or without its entry points, no user-data folder, SDL not
// started. Every other end, a request handed over or an uninstall answered, is 0.
extern "C" int SDL_main(int argc, char** argv) {
    bool couldNotStart = false;
    for (int i = 0; i < kMaxRuns; i++)
        if (RunOnce(argc, argv, i, &couldNotStart, true) == 0) break;
    os::LeaveWorker();
    return couldNotStart ? 1 : 0;
}

int Run(int argc, char** argv, int restartIndex) {
    bool couldNotStart = false;
    return RunOnce(argc, argv, restartIndex, &couldNotStart, false);
}

namespace {

int RunOnce(int argc, char** argv, int restartIndex, bool* couldNotStart, bool endsProcess) {
    *couldNotStart = false;
    g_nBuild = 0;
    if (HasArgument(argc, argv, "-MakeGob") || HasArgument(argc, argv, "-MakePatchGob"))
        g_bNoNativeGui = 1;
    // A process may be started with no argument at all: no program path then.
    char noPath[] = "";
    char* programPath = argc > 0 && argv[0] ? argv[0] : noPath;
    bool inResources = SetPath(programPath) == 0;

    CopyBounded(g_DllName, sizeof g_DllName, "wyvelc");
    AppendBounded(g_DllName, sizeof g_DllName, ".dylib");
    if (!InitWyvel()) {
        *couldNotStart = true;
        return 0;
    }
    wyvGetAppName(g_AppNameShort, g_AppNameLong, g_AppID, &g_nBuild);

    if (!FindUserDataFolder()) {
        *couldNotStart = true;
        return 0;
    }
    InitLog(restartIndex);
    Logf("[main] Wyvel Initialized: %s\n", g_AppNameLong);
    LogFolderMoves();
    char forward[sizeof g_AppCommandLine];
    bool notDelivered = false;
    if (SingleInstanceStage(argc, argv, g_sDelayedIPC, &g_HaveLock, forward, sizeof forward, &notDelivered) ==
        InstanceStage::AnotherRunning) {
        CopyBounded(g_AppCommandLine, sizeof g_AppCommandLine, forward);
        if (notDelivered)
            os::WriteDiagnostic("another instance of \"%s\" is running, but this launch's request was not "
                                "delivered to it; this launch ends",
                                g_AppNameLong);
        else
            os::WriteDiagnostic("another instance of \"%s\" is running; this launch ends", g_AppNameLong);
        // The player asked for something: silence would read as done.
        if (HasArgument(argc, argv, kUninstallOption))
            Alertf("%s is running.\n\nQuit %s first, then remove it from your computer again.",
                   g_AppNameLong, g_AppNameLong);
        return 0;
    }
    UninstallOutcome uninstall = UninstallStage(argc, argv, inResources);
    if (uninstall == UninstallOutcome::Declined) {
        os::WriteDiagnostic("uninstall of \"%s\" not confirmed (%s); nothing was removed", g_AppNameLong,
                            g_bNoNativeGui ? "quiet mode answers every question no"
                                           : "the question was answered no or could not be shown");
        return 0;
    }
    if (uninstall == UninstallOutcome::Done) {
        UnbindGameTree();  // the game is gone, and so is its lock entry
        LockReleaseStage(g_HaveLock != 0);
        return 0;
    }

    Logf("[main] Path: %s\n", LogText(g_AppPath).c_str());
    Logf("[main] Command line:\n");
    for (int k = 0; k < argc; k++) Logf("       %s\n", LogText(argv[k]).c_str());
    Logf("[main] DllName: %s\n", g_DllName);
    Logf("[main] AppName: %s  (%s)\n", g_AppNameLong, g_AppNameShort);
    ComposeCommandLine(argc, argv, programPath);

    Logf("[main] SdlMainInit\n");
    if (!SdlMainInit()) {
        Logf("[main] SdlMainInit FAILED\n");
        os::WriteDiagnostic("SDL did not start: %s", SDL_GetError());
        *couldNotStart = true;
        return 0;
    }
    Logf("[main] Creating GameTree\n");
    static bool watchingExit = os::CallAtExit(EndWhatTheEngineLeft);
    (void)watchingExit;
    g_inEngine = true;
    int c = wyvCreate(argc, argv);
    if (g_sDelayedIPC[0]) {
        SendIPC(g_sDelayedIPC);
        g_sDelayedIPC[0] = 0;
    }
    OpenEventDelivery();
    if (c) {
        Logf("[main] GameTree requests immediate exit\n");
    } else {
        Logf("[main] Running\n");
        wyvRun();
    }
    if (size_t dropped = EndEventDelivery())
        Logf("[main] Dropped %zu requests of later launches at the end of the run, past the most it takes\n",
             dropped);
    Logf("[main] Closing\n");
    int d = wyvClose();
    g_inEngine = false;
    Logf("[main] SDL_Quit\n");
    SdlQuit();
    Logf("[main] Unloading Wyvel\n");
    UnbindGameTree();
    LockReleaseStage(g_HaveLock != 0);
    // SDL has stopped, so a quit request would be lost anyway: the watcher
    // ends while the process does, and the exit waits on no sleeping thread.
    if (endsProcess && (d == 0 || restartIndex + 1 >= kMaxRuns)) os::LeaveWorker();
    if (d) {
        Logf("[main] restart requested\n");
        Logf("       %s\n", LogText(g_AppExePath).c_str());
    }
    CloseRunLog();
    return d;
}

}  // namespace

int SetPath(char* exePath) {
    CopyBounded(g_AppExePath, sizeof g_AppExePath, exePath);
    const char* last = strrchr(exePath, '/');
    CopyBounded(g_AppFilename, sizeof g_AppFilename, last ? last + 1 : exePath);

    // A bare name was found through PATH, not in the folder the user stands in:
    // the resources folder is the one beside the executable itself.
    char ownPath[4096];
    const char* base = exePath;
    if (!last) {
        base = os::ExecutablePath(ownPath, sizeof ownPath) ? ownPath : "";
        last = strrchr(base, '/');
    }
    const char* secondToLast = nullptr;
    for (const char* p = base; last && p < last; p++)
        if (*p == '/') secondToLast = p;
    g_AppPath[0] = 0;
    if (!secondToLast) {
        if (base == exePath) CopyBounded(g_AppPath, sizeof g_AppPath, "Resources");
    } else {
        size_t keep = static_cast<size_t>(secondToLast - base) + 1;
        // A directory that would not fit is left empty, which no chdir enters,
        // rather than cut into the name of some other folder.
        if (keep + strlen("Resources") < sizeof g_AppPath) {
            memcpy(g_AppPath, base, keep);
            g_AppPath[keep] = 0;
            AppendBounded(g_AppPath, sizeof g_AppPath, "Resources");
        }
    }
    int entered = os::EnterFolder(g_AppPath);
    // Nor where the caller stands: a library found there is not the game's.
    if (entered != 0) os::EnterFolder("/");
    return entered;
}

int SdlMainInit() {
    os::PutEnvironmentEntry("SDL_HAS3BUTTONMOUSE=1");
    PrepareWindowIdentity();
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        Alertf("SDL Init Failed\n\n%s", SDL_GetError());
        return 0;
    }
    NoteSdlThread();
    SetBundleIcon();
    return 1;
}

void SdlQuit() {
    CloseEventDelivery();
    std::lock_guard<std::mutex> guard(SdlEventQueueLock());
    ReleaseBundleIcon();
    // Not SDL_VideoQuit: over SDL 2 it unloads EGL, and SDL_Quit then jumps into it.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}
