#include "launcher/crash_report.h"

#include <SDL.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "launcher/launcher_steps.h"
#include "launcher/sdl_guard.h"
#include "lifecycle/single_instance.h"
#include "os/clock.h"
#include "os/crash_files.h"
#include "os/crash_signals.h"
#include "os/files.h"
#include "os/instance_socket.h"
#include "os/notices.h"
#include "platform/log_file.h"
#include "util/base_name.h"
#include "util/bounded.h"
#include "wyvel.h"

namespace {

const char kCrashTag[] = "[main] Crashed: ";
const char kNamesHeading[] = "[main] Crash frames, named:";
const unsigned kNamesSeconds = 20;
const unsigned kUnsafeStepsSeconds = 60;

// SDL's teardown waits for no one: a crash inside SdlQuit, or a quit request
// that never lets go, leaves the display as it is after a second.
void RestoreDisplay() {
    // Another thread's crash leaves the display to the process's end.
    if (!OnSdlThread()) return;
    std::mutex& lock = SdlEventQueueLock();
    for (int i = 0; i < 100; i++) {
        if (lock.try_lock()) {
            // Kept locked: no quit request may post into the queue torn down.
            if (SDL_WasInit(SDL_INIT_EVERYTHING)) SDL_Quit();
            return;
        }
        os::PauseMilliseconds(10);
    }
}

// While the box waits the game is over: a later launch takes the lock and runs
// instead of handing its request to this process.
void GiveUpTheInstance() {
    LockReleaseStage(g_HaveLock != 0);
    try {
        os::StopListening();
    } catch (...) {
        // The crash was on the listener's own thread: its socket goes at the process's end.
    }
}

// logName: the log that holds the report, or null when none could be written;
// reportPath: the report's own file, or null.
void ShowCrashBox(const char* logName, const char* reportPath) {
    const char* game = g_AppNameLong[0] ? g_AppNameLong : g_AppFilename[0] ? g_AppFilename : "The game";
    char path[PATH_MAX + 256] = "";
    if (logName && logName[0] != '/') {
        char cwd[PATH_MAX];
        if (os::WorkingFolder(cwd, sizeof cwd)) snprintf(path, sizeof path, "%s/%s", cwd, logName);
    } else if (logName) {
        snprintf(path, sizeof path, "%s", logName);
    }
    std::string text = std::string(game) + " quit unexpectedly.";
    if (path[0]) text += std::string("\n\nA report is in the log:\n") + path;
    if (reportPath) text += std::string(path[0] ? "\n\nand is kept in:\n" : "\n\nA report is kept in:\n") + reportPath;
    os::ShowNotice("Error", text.c_str(), os::NoticeButtons::Ok);
}

// The report's name: the log's file name without its ".txt".
void ReportName(const char* logName, char* name, size_t size) {
    CopyBounded(name, size, BaseName(logName));
    size_t len = strlen(name);
    if (len > 4 && strcmp(name + len - 4, ".txt") == 0) name[len - 4] = 0;
}

void OnCrash(const os::Crash& crash) {
    char name[256];
    bool haveName = LogFileName(name, sizeof name);
    int fd = LogFileDescriptor();
    bool opened = false;
    // A closed log is opened as a write would open it, but never emptied.
    if (fd < 0 && haveName) {
        fd = os::OpenToAppend(name);
        opened = fd >= 0;
    }
    char reportName[256] = "";
    char reportPath[PATH_MAX] = "";
    int report = -1;
    if (haveName && g_UserPath[0]) {
        ReportName(name, reportName, sizeof reportName);
        report = os::CreateCrashReportFile(g_UserPath, reportName, os::WallClockSeconds(), reportPath,
                                           sizeof reportPath);
    }
    const int fds[] = {fd, os::kStandardError, report};
    os::WriteCrashReport(fds, 3, kCrashTag, crash);

    // The raw report is written; what follows is not safe in a handler, by design.
    // A crash that left a lock of the C library held would hang it: the process
    // then ends by its signal all the same, the box (a program of its own) staying.
    char debugFolder[PATH_MAX] = "";
    if (os::WorkingFolder(debugFolder, sizeof debugFolder - 8))
        AppendBounded(debugFolder, sizeof debugFolder, "/.debug");
    os::EndCrashWithin(kNamesSeconds + 5);
    os::WriteCrashNames(fds, 3, kNamesHeading, debugFolder[0] ? debugFolder : nullptr, kNamesSeconds);
    if (opened) os::CloseFile(fd);
    if (report >= 0) os::CloseFile(report);

    os::EndCrashWithin(kUnsafeStepsSeconds);
    if (report >= 0) os::KeepNewestCrashReports(g_UserPath, reportName, os::kCrashReportsKept);
    RestoreDisplay();
    if (!g_bNoNativeGui) {
        GiveUpTheInstance();
        ShowCrashBox(fd >= 0 && haveName ? name : nullptr, report >= 0 ? reportPath : nullptr);
    }
}

}  // namespace

bool InstallCrashReport() { return os::CatchCrashSignals(OnCrash); }
