#include "launcher/crash_report.h"

#include <SDL.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "launcher/sdl_guard.h"
#include "os/crash_signals.h"
#include "os/notices.h"
#include "platform/log_file.h"
#include "wyvel.h"

namespace {

const char kCrashTag[] = "[main] Crashed: ";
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
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// logName: the log that holds the report, or null when none could be written.
void ShowCrashBox(const char* logName) {
    const char* game = g_AppNameLong[0] ? g_AppNameLong : g_AppFilename[0] ? g_AppFilename : "The game";
    char path[PATH_MAX + 256] = "";
    if (logName && logName[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) snprintf(path, sizeof path, "%s/%s", cwd, logName);
    } else if (logName) {
        snprintf(path, sizeof path, "%s", logName);
    }
    char text[1024];
    if (path[0])
        snprintf(text, sizeof text, "%s quit unexpectedly.\n\nA report is in the log:\n%s", game, path);
    else
        snprintf(text, sizeof text, "%s quit unexpectedly.", game);
    os::ShowNotice("Error", text, os::NoticeButtons::Ok);
}

void OnCrash(const os::Crash& crash) {
    char name[256];
    bool haveName = LogFileName(name, sizeof name);
    int fd = LogFileDescriptor();
    bool opened = false;
    // A closed log is opened as a write would open it, but never emptied.
    if (fd < 0 && haveName) {
        fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        opened = fd >= 0;
    }
    os::WriteCrashReport(fd, kCrashTag, crash);
    os::WriteCrashReport(STDERR_FILENO, kCrashTag, crash);
    if (opened) close(fd);

    // The report is written; what follows is not safe in a handler, by design.
    // A crash that left a lock of the C library held would hang it: the process
    // then ends by its signal all the same, the box (a program of its own) staying.
    os::EndCrashWithin(kUnsafeStepsSeconds);
    RestoreDisplay();
    if (!g_bNoNativeGui) ShowCrashBox(fd >= 0 && haveName ? name : nullptr);
}

}  // namespace

bool InstallCrashReport() { return os::CatchCrashSignals(OnCrash); }
