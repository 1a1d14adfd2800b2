// The launcher state: fixed, zero-initialised, process-wide buffers that the
// engine library reads and writes by name, and the run's mirror into them.
#include "launcher/launcher_steps.h"
#include "launcher/run_context.h"
#include "util/bounded.h"

char g_AppExePath[256];
char g_AppFilename[256];
char g_AppPath[256];
char g_DllName[256];
void* g_Dll;
char g_AppNameShort[256];
char g_AppNameLong[256];
char g_AppID[256];
int32_t g_nBuild;
char g_UserPath[256];
char g_AppCommandLine[4096];
char g_sDelayedIPC[4096];
int32_t g_HaveLock;
int32_t g_bNoNativeGui;

WyvGetAppNameFn wyvGetAppName;
WyvCreateFn wyvCreate;
WyvRunFn wyvRun;
WyvCloseFn wyvClose;
WyvSendIPCFn wyvSendIPC;

namespace {
const RunContext* volatile s_runInProgress;
}  // namespace

const RunContext* RunInProgress() { return s_runInProgress; }

void EnterRun(const RunContext* run) { s_runInProgress = run; }

void MirrorRun(const RunContext& run, Mirrored part) {
    switch (part) {
    case Mirrored::QuietMode:
        // Only ever switched on: an engine's own setting, or an earlier run's, stays.
        if (run.quiet) g_bNoNativeGui = 1;
        break;
    case Mirrored::UserFolder:
        CopyBounded(g_UserPath, sizeof g_UserPath, run.userFolder);
        break;
    case Mirrored::Lock:
        g_HaveLock = run.haveLock;
        break;
    case Mirrored::CommandLine:
        CopyBounded(g_AppCommandLine, sizeof g_AppCommandLine, run.commandLine);
        break;
    }
}
