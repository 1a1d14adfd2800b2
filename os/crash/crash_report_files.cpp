/*
 * Creates crash reports under names built from their UTC time, and thins old ones out by
 * recognizing that same name pattern. Creation works in fixed stack buffers, as a crash handler
 * needs; thinning allocates strings and a vector, so it belongs outside one. Both open the folder
 * once and go through its descriptor, so files are made and removed in the folder that was opened
 * even if its path changes meanwhile. The stamp's format and the pattern check must change
 * together.
 */
#include "os/crash/crash_report_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/posix/files.h"
#include "util/bounded.h"

namespace os {

namespace {

// "YYYY-MM-DD-HHMMSS"
const size_t kStampLength = 17;
const int kMaxSuffix = 99;

// Digits of value, width wide, appended: snprintf is no call for a handler.
void AppendNumber(char* text, size_t size, unsigned value, int width) {
    char digits[16];
    // Digits come lowest first, zeros pad them to width, and the copy below reverses them: 7 at
    // width 2 gives '7', '0', then "07". The loop runs once even for 0, and stopping at 15 leaves
    // room for the ending null.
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
    // Division rounds toward zero, so a time before 1970 borrows a day: -1 gives day 0, rest -1,
    // which becomes day -1, rest 86399, or 23:59:59.
    if (rest < 0) {
        rest += 86400;
        days--;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    long long z = days + 719468;
    // Counting from 0000-03-01 puts the leap day at the end of a year; an era is 400 years,
    // rounded down for negative z too. For 1970-01-01: z 719468, era 4, doe 135080, yoe 369, doy
    // 306, mp 10.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    // Month 0 is March, so 10 and 11 are January and February, which belong to the next calendar
    // year.
    long long month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2);
    // Keeps the stamp at the 17 characters IsReportOf expects.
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

bool FolderPath(const char* userFolder, const char* folderName, char* path, size_t size) {
    // No separator is put between the two parts: one of them has to bring the slash.
    if (!userFolder || userFolder[0] != '/') return false;
    path[0] = 0;
    return AppendBounded(path, size, userFolder) && AppendBounded(path, size, folderName);
}

// "<name> <stamp>[-<n>]<suffix>", n from 2 on.
bool IsReportOf(const char* file, const char* name, const char* suffix) {
    size_t len = strlen(name);
    // The space keeps a longer name that merely starts with this one from matching.
    if (strncmp(file, name, len) != 0 || file[len] != ' ') return false;
    const char* p = file + len + 1;
    for (size_t k = 0; k < kStampLength; k++, p++) {
        bool dash = k == 4 || k == 7 || k == 10;
        // A file name that ends early fails here on its null, so nothing past it is read.
        if (dash ? *p != '-' : (*p < '0' || *p > '9')) return false;
    }
    if (*p == '-') {
        const char* digits = ++p;
        while (*p >= '0' && *p <= '9') p++;
        if (p == digits || *digits == '0') return false;
    }
    return strcmp(p, suffix) == 0;
}

}  // namespace

int CreateCrashReportFile(const char* userFolder, const CrashReportFiles& files, const char* name, time_t when,
                          char* path, size_t size) {
    char folder[PATH_MAX];
    // A slash in name would lead out of the folder.
    if (!FolderPath(userFolder, files.folder, folder, sizeof folder) || !name[0] || strchr(name, '/')) return -1;
    if (!MakeFolderWithMode(folder, kPrivateFolderMode)) return -1;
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
        if (!AppendBounded(file, sizeof file, files.suffix)) break;
        fd = CreatePrivateFileAt(dir, file);
        // Only a taken name is worth another try; this relies on errno still being the failed
        // creation's.
        if (fd < 0 && errno != EEXIST) break;
    }
    close(dir);
    if (fd >= 0) {
        path[0] = 0;
        // A path that does not fit is emptied, yet the descriptor stays valid and is the caller's
        // to close.
        if (!AppendBounded(path, size, folder) || !AppendBounded(path, size, "/") ||
            !AppendBounded(path, size, file))
            path[0] = 0;
    }
    return fd;
}

void KeepNewestCrashReports(const char* userFolder, const CrashReportFiles& files, const char* name, size_t kept) {
    char folder[PATH_MAX];
    if (!FolderPath(userFolder, files.folder, folder, sizeof folder)) return;
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    DIR* listing = fdopendir(dir);
    if (!listing) {
        // Once fdopendir succeeds the listing owns dir, so only its failure needs this close.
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
        if (!IsReportOf(entry->d_name, name, files.suffix) || fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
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
    // Runs before closedir, which closes dir as well. A kept of 0 removes every match.
    for (size_t k = kept; k < reports.size(); k++) unlinkat(dir, reports[k].file.c_str(), 0);
    closedir(listing);
}

}  // namespace os
