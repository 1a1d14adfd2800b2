#include "launcher/crash_report.h"

#include <SDL.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <iterator>
#include <mutex>
#include <string>

#include "launcher/launcher_steps.h"
#include "launcher/run_context.h"
#include "launcher/sdl_guard.h"
#include "lifecycle/single_instance.h"
#include "os/posix/clock.h"
#include "os/crash/crash_frames.h"
#include "os/crash/crash_report_files.h"
#include "os/crash/crash_report_writer.h"
#include "os/crash/crash_signals.h"
#include "os/crash/crash_watchdog.h"
#include "os/crash/frame_names.h"
#include "os/posix/files.h"
#include "os/instance/instance_socket.h"
#include "os/posix/write_all.h"
#include "services/log_file.h"
#include "services/notices.h"
#include "util/base_name.h"
#include "util/bounded.h"
#include "util/log_text.h"
#include "wyvel.h"

namespace {

const char kCrashTag[] = "[main] Crashed: ";
const char kNamesHeading[] = "[main] Crash frames, named:";
const unsigned kNamesSeconds = 20;
const os::CrashNamesNotes kNamesNotes = {"[main] The naming of the frames was cut: it wrote too much\n",
                                         "[main] The naming of the frames was stopped: it took too long\n"};
const unsigned kUnsafeStepsSeconds = 60;

// Each step that may wait for a lock (our own, SDL's, Xlib's) is left after
// these seconds: the box comes all the same.
const unsigned kSocketSeconds = 2;
const unsigned kEntrySeconds = 3;
const unsigned kCheckSeconds = 1;
const unsigned kDisplaySeconds = 3;

// Where a crash leaves locks of the display's or SDL's held, their teardown would
// wait on them for ever: the display is then left to the process's end.
const char* const kDisplayLibraries[] = {"libX11", "libxcb", "libSDL"};

const int kLog = 0, kReport = 2;
const int kReportFds = 3;  // the log, standard error, the report file

// A note line of the crash handler, to every descriptor of the report.
void Note(const int* fds, int fdCount, const std::string& line) {
    for (int k = 0; k < fdCount; k++)
        if (fds[k] >= 0) os::WriteAll(fds[k], line.data(), line.size());
}

// SDL's teardown waits for no one: a crash inside SdlQuit, or a quit request
// that never lets go, leaves the display as it is after a second.
void RestoreDisplay(void*) {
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

void StopListeningStep(void*) {
    try {
        os::StopListening();
    } catch (...) {
        // The crash was on the listener's own thread: its socket goes at the process's end.
    }
}

// The lock as the run knows it: a crash inside the single-instance stage comes
// before the run mirrors the lock it took into g_HaveLock.
bool LockHeld() {
    const RunContext* run = RunInProgress();
    return g_HaveLock || (run && run->haveLock);
}

void ReleaseEntryStep(void*) { LockReleaseStage(g_AppNameLong, LockHeld()); }

// Whether the lock entry still names this process: a removal whose save could
// not take the store's lock leaves it.
void CheckEntryStep(void* named) {
    if (LockEntryNamesThisProcess(g_AppNameLong)) *static_cast<bool*>(named) = true;
}

// While the box waits the game is over: a later launch takes the lock and runs
// instead of handing its request to this process. First of the steps that may
// wait: the socket's file goes before anything else is waited for, and a save
// the crash interrupted, whose turn at the store this thread keeps, costs the
// entry only.
void GiveUpTheInstance(const int* fds, int fdCount) {
    if (!os::RunCrashStepWithin(kSocketSeconds, StopListeningStep, nullptr))
        Note(fds, fdCount, "[main] The instance socket's closing did not end in time; left to the process's end\n");
    if (!LockHeld()) return;
    bool named = !os::RunCrashStepWithin(kEntrySeconds, ReleaseEntryStep, nullptr);
    if (!named && !os::RunCrashStepWithin(kCheckSeconds, CheckEntryStep, &named)) named = true;
    if (named)
        Note(fds, fdCount, "[main] The single-instance entry could not be removed (a save of preferences was "
                           "under way?); it goes stale at the process's end\n");
}

// logName: the log, or null when none is known; inLog: it took the report;
// reportPath: the report's own file, or null.
void ShowCrashBox(const char* logName, bool inLog, const char* reportPath) {
    const char* game = g_AppNameLong[0] ? g_AppNameLong : g_AppFilename[0] ? g_AppFilename : "The game";
    char path[PATH_MAX + 256] = "";
    if (logName && logName[0] != '/') {
        char cwd[PATH_MAX];
        if (os::WorkingFolder(cwd, sizeof cwd)) snprintf(path, sizeof path, "%s/%s", cwd, logName);
    } else if (logName) {
        snprintf(path, sizeof path, "%s", logName);
    }
    std::string text = std::string(game) + " quit unexpectedly.";
    if (inLog && path[0]) {
        text += std::string("\n\nA report is in the log:\n") + path;
        if (reportPath) text += std::string("\n\nand is kept in:\n") + reportPath;
    } else if (reportPath) {
        text += std::string("\n\nA report is kept in:\n") + reportPath;
    } else {
        // A full disk, say: no box names a file that holds nothing.
        text += "\n\nThe report could not be kept.";
        if (path[0]) text += std::string(" The log is:\n") + path;
    }
    ShowBox("Error", text.c_str(), os::NoticeButtons::Ok);
}

// The report's name: the log's file name without its ".txt".
void ReportName(const char* logName, char* name, size_t size) {
    CopyBounded(name, size, BaseName(logName));
    size_t len = strlen(name);
    if (len > kLogSuffixLength && strcmp(name + len - kLogSuffixLength, kLogSuffix) == 0)
        name[len - kLogSuffixLength] = 0;
}

// The report's frames named, with the debug files of the resources folder's .debug.
void NameTheFrames(const int* fds, int fdCount) {
    char debugFolder[PATH_MAX] = "";
    if (os::WorkingFolder(debugFolder, sizeof debugFolder - 8))
        AppendBounded(debugFolder, sizeof debugFolder, "/.debug");
    os::EndCrashWithin(kNamesSeconds + 5);
    os::WriteCrashNames(fds, fdCount, kNamesHeading, debugFolder[0] ? debugFolder : nullptr, kNamesSeconds,
                        kNamesNotes);
    os::EndCrashWithin(kUnsafeStepsSeconds);
}

// Another thread's crash, or one inside the display's libraries, leaves the
// display to the process's end.
void LeaveOrRestoreTheDisplay(const int* fds, int fdCount) {
    if (!OnSdlThread()) return;
    const char* inside = os::CrashFrameInside(kDisplayLibraries, static_cast<int>(std::size(kDisplayLibraries)));
    if (inside) {
        Note(fds, fdCount, "[main] The display is left to the process's end: the crash came inside " +
                               LogText(inside) + "\n");
    } else if (!os::RunCrashStepWithin(kDisplaySeconds, RestoreDisplay, nullptr)) {
        Note(fds, fdCount, "[main] The display's restore did not end in time; left to the process's end\n");
    }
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
        report = os::CreateCrashReportFile(g_UserPath, kCrashReportFiles, reportName, os::WallClockSeconds(),
                                           reportPath, sizeof reportPath);
    }
    const int fds[kReportFds] = {fd, os::kStandardError, report};
    bool failed[kReportFds] = {};
    os::WriteCrashReport(fds, kReportFds, kCrashTag, crash, failed);
    bool box = !g_bNoNativeGui;

    // The raw report is written; what follows is not safe in a handler, by design.
    // A crash that left a lock of the C library held would hang it: the process
    // then ends by its signal all the same, the box (a program of its own) staying.
    os::EndCrashWithin(kUnsafeStepsSeconds);
    if (box) GiveUpTheInstance(fds, kReportFds);
    NameTheFrames(fds, kReportFds);
    LeaveOrRestoreTheDisplay(fds, kReportFds);
    // A report file that did not take the report whole (a full disk) is none.
    bool kept = report >= 0 && !failed[kReport];
    bool inLog = fd >= 0 && haveName && !failed[kLog];
    if (opened) os::CloseFile(fd);
    if (report >= 0) os::CloseFile(report);
    if (report >= 0 && !kept) unlink(reportPath);
    if (kept) os::KeepNewestCrashReports(g_UserPath, kCrashReportFiles, reportName, kCrashReportsKept);
    if (box) ShowCrashBox(haveName ? name : nullptr, inLog, kept ? reportPath : nullptr);
}

}  // namespace

bool InstallCrashReport() { return os::CatchCrashSignals(OnCrash); }
