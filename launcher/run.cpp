// The launch driver: the restart loop and the fixed sequence of one run.
#include <SDL.h>
#include <string.h>

#include <atomic>

#include "launcher/desktop_window.h"
#include "launcher/event_pump.h"
#include "launcher/launcher_steps.h"
#include "launcher/run_context.h"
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
#include "services/bundle_layout.h"
#include "services/folder_moves.h"
#include "services/log.h"
#include "services/user_folder.h"
#include "util/arguments.h"
#include "util/bounded.h"
#include "util/log_text.h"

namespace {

const int kMaxRuns = 10;

bool IsOneOf(const char* arg, const char* const* options) {
    for (; *options; options++)
        if (IsOption(arg, *options, OptionCase::Any)) return true;
    return false;
}

void ComposeCommandLine(RunContext& run) {
    static const char* const kSkipped[] = {"-install", "-installcd", "-safemode", nullptr};
    static const char* const kSkippedWithValue[] = {"-InstallDeck", "-InstallEnvironment",
                                                    "-InstallTutorial", nullptr};
    char* text = run.commandLine;
    const size_t size = sizeof run.commandLine;
    text[0] = 0;
    if (!AppendWhole(text, size, {"\"", run.programPath, "\" "})) return;
    for (int k = 1; k < run.argc; k++) {
        if (IsOneOf(run.argv[k], kSkipped)) continue;
        if (IsOneOf(run.argv[k], kSkippedWithValue)) {
            k++;  // its value goes too, unexamined
            continue;
        }
        if (!AppendWhole(text, size, {run.argv[k], " "})) return;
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

// The exported flag, not the context's: an engine's AlreadyRunning may have
// taken the lock since the single-instance stage.
void ReleaseLock(const char* appName) { LockReleaseStage(appName, g_HaveLock != 0); }

// An engine that calls exit() there (a common port mistake) skips the run's
// end: it is done here, as far as it can be without the engine, so that the
// next launch finds no entry of ours and the log its closing lines.
void EndWhatTheEngineLeft(int status) {
    if (!g_inEngine.exchange(false)) return;
    Logf("[main] The engine ended the process (exit status %d)\n", status);
    // Socket before entry, as the run's end does; neither waits for the other threads.
    os::AbandonListening();
    ReleaseLock(g_AppNameLong);
    CloseRunLog();
}

RunContext StartRun(int argc, char** argv, int restartIndex, bool endsProcess) {
    RunContext run;
    run.argc = argc;
    run.argv = argv;
    run.restartIndex = restartIndex;
    run.endsProcess = endsProcess;
    run.quiet = HasArgument(argc, argv, "-MakeGob") || HasArgument(argc, argv, "-MakePatchGob");
    // A process may be started with no argument at all: no program path then.
    static char noPath[] = "";
    run.programPath = argc > 0 && argv[0] ? argv[0] : noPath;
    return run;
}

// The resources folder entered and the engine bound, which names the game.
bool BindEngine(RunContext& run) {
    g_nBuild = 0;
    MirrorRun(run, Mirrored::QuietMode);
    run.inResources = SetPath(run.programPath) == 0;
    CopyBounded(g_DllName, sizeof g_DllName, bundle::kEngine);
    if (!InitWyvel()) return false;
    wyvGetAppName(g_AppNameShort, g_AppNameLong, g_AppID, &g_nBuild);
    run.appName = g_AppNameLong;
    // Quiet mode as the run goes on with it: an engine, now or in an earlier run, may have set it.
    run.quiet = g_bNoNativeGui != 0;
    return true;
}

// The user-data folder, found once per process, and the log in it opened.
bool OpenUserFolderAndLog(RunContext& run) {
    CopyBounded(run.userFolder, sizeof run.userFolder, g_UserPath);
    if (!FindUserFolder(run.appName, run.userFolder, sizeof run.userFolder)) return false;
    MirrorRun(run, Mirrored::UserFolder);
    StartLog(run.restartIndex != 0);
    Logf("[main] Wyvel Initialized: %s\n", run.appName);
    LogFolderMoves();
    return true;
}

// True when this process is the game's only instance; otherwise the launch's
// request has gone to the one that runs, and the run ends.
bool TakeTheInstance(RunContext& run) {
    run.haveLock = g_HaveLock;  // an earlier run's lock is still this process's
    char forward[sizeof run.commandLine];
    bool notDelivered = false;
    InstanceStage stage = SingleInstanceStage(run.appName, run.argc, run.argv, g_sDelayedIPC, &run.haveLock,
                                              forward, sizeof forward, &notDelivered);
    MirrorRun(run, Mirrored::Lock);
    if (stage == InstanceStage::OnlyInstance) return true;
    CopyBounded(run.commandLine, sizeof run.commandLine, forward);
    MirrorRun(run, Mirrored::CommandLine);
    if (notDelivered)
        os::WriteDiagnostic("another instance of \"%s\" is running, but this launch's request was not "
                            "delivered to it; this launch ends",
                            run.appName);
    else
        os::WriteDiagnostic("another instance of \"%s\" is running; this launch ends", run.appName);
    // The player asked for something: silence would read as done.
    if (HasArgument(run.argc, run.argv, kUninstallOption))
        Alertf("%s is running.\n\nQuit %s first, then remove it from your computer again.", run.appName,
               run.appName);
    return false;
}

// True when no uninstall was asked; otherwise it was answered, and the run ends.
bool NoUninstallAsked(const RunContext& run) {
    const UninstallTarget game = {run.appName, g_AppID, g_nBuild, g_AppPath, run.inResources};
    UninstallOutcome uninstall = UninstallStage(run.argc, run.argv, game);
    if (uninstall == UninstallOutcome::NotAsked) return true;
    if (uninstall == UninstallOutcome::Declined) {
        os::WriteDiagnostic("uninstall of \"%s\" not confirmed (%s); nothing was removed", run.appName,
                            run.quiet ? "quiet mode answers every question no"
                                           : "the question was answered no or could not be shown");
        return false;
    }
    UnbindGameTree();  // the game is gone, and so is its lock entry
    ReleaseLock(run.appName);
    return false;
}

// The run written into the log, its command line composed, SDL started.
bool StartSdl(RunContext& run) {
    Logf("[main] Path: %s\n", LogText(g_AppPath).c_str());
    Logf("[main] Command line:\n");
    for (int k = 0; k < run.argc; k++) Logf("       %s\n", LogText(run.argv[k]).c_str());
    Logf("[main] DllName: %s\n", g_DllName);
    Logf("[main] AppName: %s  (%s)\n", g_AppNameLong, g_AppNameShort);
    ComposeCommandLine(run);
    MirrorRun(run, Mirrored::CommandLine);

    Logf("[main] SdlMainInit\n");
    if (SdlMainInit()) return true;
    Logf("[main] SdlMainInit FAILED\n");
    os::WriteDiagnostic("SDL did not start: %s", SDL_GetError());
    return false;
}

// The engine's game tree created, run and closed: wyvClose's answer, nonzero
// when it asks for another run.
int PlayTheGame(const RunContext& run) {
    Logf("[main] Creating GameTree\n");
    static bool watchingExit = os::CallAtExit(EndWhatTheEngineLeft);
    (void)watchingExit;
    g_inEngine = true;
    int c = wyvCreate(run.argc, run.argv);
    DeliverHeldMessage();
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
    return d;
}

// SDL stopped, the engine unbound, the lock released and the log closed.
int EndRun(const RunContext& run, int restart) {
    Logf("[main] SDL_Quit\n");
    SdlQuit();
    Logf("[main] Unloading Wyvel\n");
    UnbindGameTree();
    bool last = run.endsProcess && (restart == 0 || run.restartIndex + 1 >= kMaxRuns);
    // The release's close goes to the worker with its end, in one wake.
    if (last) os::GatherLateCloses();
    ReleaseLock(run.appName);
    // SDL has stopped, so a quit request would be lost anyway: the worker ends by
    // itself after the release's close, and the exit finds no thread asleep to wake.
    if (last) os::EndWorker();
    if (restart) {
        Logf("[main] restart requested\n");
        Logf("       %s\n", LogText(g_AppExePath).c_str());
    }
    CloseRunLog();
    return restart;
}

// One run, in the order the launch takes: the engine bound, the user folder
// and the log, one instance, the uninstall, SDL, the game, the run's end.
// Nonzero: the engine asked for another run.
int RunSteps(RunContext& run) {
    bool started = BindEngine(run) && OpenUserFolderAndLog(run);
    run.couldNotStart = !started;
    if (!started || !TakeTheInstance(run) || !NoUninstallAsked(run)) return 0;
    if (!StartSdl(run)) {
        run.couldNotStart = true;
        return 0;
    }
    return EndRun(run, PlayTheGame(run));
}

// The run, marked as under way for the crash report while it lasts.
int RunOnce(RunContext& run) {
    EnterRun(&run);
    int restart = RunSteps(run);
    EnterRun(nullptr);
    return restart;
}

}  // namespace

// Status 1 tells the desktop and scripts that the game could not start: the
// engine missing or without its entry points, no user-data folder, SDL not
// started. Every other end, a request handed over or an uninstall answered, is 0.
extern "C" int SDL_main(int argc, char** argv) {
    bool couldNotStart = false;
    for (int i = 0; i < kMaxRuns; i++) {
        RunContext run = StartRun(argc, argv, i, true);
        int restart = RunOnce(run);
        couldNotStart = run.couldNotStart;
        if (restart == 0) break;
    }
    os::LeaveWorker();
    return couldNotStart ? 1 : 0;
}

int Run(int argc, char** argv, int restartIndex) {
    RunContext run = StartRun(argc, argv, restartIndex, false);
    return RunOnce(run);
}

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
        if (base == exePath) CopyBounded(g_AppPath, sizeof g_AppPath, bundle::kResources);
    } else {
        size_t keep = static_cast<size_t>(secondToLast - base) + 1;
        // A directory that would not fit is left empty, which no chdir enters,
        // rather than cut into the name of some other folder.
        if (keep + strlen(bundle::kResources) < sizeof g_AppPath) {
            memcpy(g_AppPath, base, keep);
            g_AppPath[keep] = 0;
            AppendBounded(g_AppPath, sizeof g_AppPath, bundle::kResources);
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
