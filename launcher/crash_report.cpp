#include "launcher/crash_report.h"

#include <SDL.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/sdl_guard.h"
#include "launcher/stages.h"
#include "os/crash_signals.h"
#include "os/instance_socket.h"
#include "os/notices.h"
#include "platform/log_file.h"
#include "util/bounded.h"
#include "wyvel.h"

namespace {

const char kCrashTag[] = "[main] Crashed: ";
const char kNamesHeading[] = "[main] Crash frames, named:";
const unsigned kNamesSeconds = 20;
const unsigned kUnsafeStepsSeconds = 60;
// "YYYY-MM-DD-HHMMSS"
const size_t kStampLength = 17;
const int kMaxSuffix = 99;

// Digits of value, width wide, appended: snprintf is no call for a handler.
void AppendNumber(char* text, size_t size, unsigned value, int width) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && n < 15);
    while (n < width && n < 15) digits[n++] = '0';
    char out[16];
    for (int k = 0; k < n; k++) out[k] = digits[n - 1 - k];
    out[n] = 0;
    AppendBounded(text, size, out);
}

// The UTC calendar date and time of when, without gmtime_r (it takes a lock).
void AppendStamp(char* text, size_t size, time_t when) {
    long long seconds = static_cast<long long>(when);
    long long days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        days--;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2);
    if (year < 0 || year > 9999) year = 0;
    AppendNumber(text, size, static_cast<unsigned>(year), 4);
    AppendBounded(text, size, "-");
    AppendNumber(text, size, static_cast<unsigned>(month), 2);
    AppendBounded(text, size, "-");
    AppendNumber(text, size, static_cast<unsigned>(day), 2);
    AppendBounded(text, size, "-");
    AppendNumber(text, size, static_cast<unsigned>(rest / 3600), 2);
    AppendNumber(text, size, static_cast<unsigned>(rest / 60 % 60), 2);
    AppendNumber(text, size, static_cast<unsigned>(rest % 60), 2);
}

bool FolderPath(const char* userFolder, char* path, size_t size) {
    if (!userFolder || userFolder[0] != '/') return false;
    path[0] = 0;
    return AppendBounded(path, size, userFolder) && AppendBounded(path, size, kCrashReportsFolder);
}

// "<name> <stamp>[-<n>].txt", n from 2 on.
bool IsReportOf(const char* file, const char* name) {
    size_t len = strlen(name);
    if (strncmp(file, name, len) != 0 || file[len] != ' ') return false;
    const char* p = file + len + 1;
    for (size_t k = 0; k < kStampLength; k++, p++) {
        bool dash = k == 4 || k == 7 || k == 10;
        if (dash ? *p != '-' : (*p < '0' || *p > '9')) return false;
    }
    if (*p == '-') {
        const char* digits = ++p;
        while (*p >= '0' && *p <= '9') p++;
        if (p == digits || *digits == '0') return false;
    }
    return strcmp(p, ".txt") == 0;
}

// SDL's teardown waits for no one: a crash inside SdlQuit, or a quit request
// that never lets go, leaves the display as it is after a second.
void RestoreDisplay() {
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

// While the box waits the game is over: a later launch takes the lock and runs
// instead of handing its request to this process.
void GiveUpTheInstance() {
    LockReleaseStage();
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
        if (getcwd(cwd, sizeof cwd)) snprintf(path, sizeof path, "%s/%s", cwd, logName);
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
    const char* slash = strrchr(logName, '/');
    CopyBounded(name, size, slash ? slash + 1 : logName);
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
        fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        opened = fd >= 0;
    }
    char reportName[256] = "";
    char reportPath[PATH_MAX] = "";
    int report = -1;
    if (haveName && g_UserPath[0]) {
        ReportName(name, reportName, sizeof reportName);
        struct timespec now = {0, 0};
        clock_gettime(CLOCK_REALTIME, &now);
        report = CreateCrashReportFile(g_UserPath, reportName, now.tv_sec, reportPath, sizeof reportPath);
    }
    const int fds[] = {fd, STDERR_FILENO, report};
    os::WriteCrashReport(fds, 3, kCrashTag, crash);

    // The raw report is written; what follows is not safe in a handler, by design.
    // A crash that left a lock of the C library held would hang it: the process
    // then ends by its signal all the same, the box (a program of its own) staying.
    char debugFolder[PATH_MAX] = "";
    if (getcwd(debugFolder, sizeof debugFolder - 8)) AppendBounded(debugFolder, sizeof debugFolder, "/.debug");
    os::EndCrashWithin(kNamesSeconds + 5);
    os::WriteCrashNames(fds, 3, kNamesHeading, debugFolder[0] ? debugFolder : nullptr, kNamesSeconds);
    if (opened) close(fd);
    if (report >= 0) close(report);

    os::EndCrashWithin(kUnsafeStepsSeconds);
    if (report >= 0) KeepNewestCrashReports(g_UserPath, reportName, kCrashReportsKept);
    RestoreDisplay();
    if (!g_bNoNativeGui) {
        GiveUpTheInstance();
        ShowCrashBox(fd >= 0 && haveName ? name : nullptr, report >= 0 ? reportPath : nullptr);
    }
}

}  // namespace

int CreateCrashReportFile(const char* userFolder, const char* name, time_t when, char* path, size_t size) {
    char folder[PATH_MAX];
    if (!FolderPath(userFolder, folder, sizeof folder) || !name[0] || strchr(name, '/')) return -1;
    if (mkdir(folder, 0755) != 0 && errno != EEXIST) return -1;
    // A link or a file at the folder's place is left alone, never followed.
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return -1;
    char file[NAME_MAX + 1] = "";
    int fd = -1;
    for (int n = 1; fd < 0 && n <= kMaxSuffix; n++) {
        file[0] = 0;
        AppendBounded(file, sizeof file, name);
        AppendBounded(file, sizeof file, " ");
        AppendStamp(file, sizeof file, when);
        if (n > 1) {
            AppendBounded(file, sizeof file, "-");
            AppendNumber(file, sizeof file, static_cast<unsigned>(n), 1);
        }
        if (!AppendBounded(file, sizeof file, ".txt")) break;
        fd = openat(dir, file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    close(dir);
    if (fd >= 0) {
        path[0] = 0;
        if (!AppendBounded(path, size, folder) || !AppendBounded(path, size, "/") ||
            !AppendBounded(path, size, file))
            path[0] = 0;
    }
    return fd;
}

void KeepNewestCrashReports(const char* userFolder, const char* name, size_t kept) {
    char folder[PATH_MAX];
    if (!FolderPath(userFolder, folder, sizeof folder)) return;
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    DIR* listing = fdopendir(dir);
    if (!listing) {
        close(dir);
        return;
    }
    struct Report {
        struct timespec modified;
        std::string file;
    };
    std::vector<Report> reports;
    while (struct dirent* entry = readdir(listing)) {
        struct stat info;
        if (!IsReportOf(entry->d_name, name) || fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        reports.push_back({info.st_mtim, entry->d_name});
    }
    // Newest first; of one time, the later name (a higher suffix) first.
    std::sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
        return a.file > b.file;
    });
    for (size_t k = kept; k < reports.size(); k++) unlinkat(dir, reports[k].file.c_str(), 0);
    closedir(listing);
}

bool InstallCrashReport() { return os::CatchCrashSignals(OnCrash); }
