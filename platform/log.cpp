// The launcher log: one plain-text file per run, flushed at every write.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "os/file_lock.h"
#include "wyvel.h"

namespace {

FILE* Logf_fp;
// Set once the log has been opened in this process; see vLogf.
bool s_logWasOpened;

// The file name: user-data folder and executable name, a three-letter
// extension dropped, ".txt" added. False when it would not fit.
bool ComposeLogName(char* name, size_t size) {
    int n = snprintf(name, size, "%s%s", g_UserPath, g_AppFilename);
    if (n < 0 || static_cast<size_t>(n) >= size) return false;
    size_t len = static_cast<size_t>(n);
    // Only a dot of the file name itself: one of the folder's ("Game v.2/G")
    // would move the log out of the user-data folder.
    const char* slash = strrchr(name, '/');
    size_t nameStart = slash ? static_cast<size_t>(slash - name) + 1 : 0;
    if (len > 4 && len - 4 >= nameStart && name[len - 4] == '.') name[len - 4] = 0;
    len = strlen(name);
    if (len + strlen(".txt") >= size) return false;
    memcpy(name + len, ".txt", strlen(".txt") + 1);
    return true;
}

void WriteStamp(const char* format) {
    char stamp[256];
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local)) return;
    if (strftime(stamp, sizeof stamp, format, &local) == 0) return;
    fputs(stamp, Logf_fp);
}

}  // namespace

void InitLog(int append) {
    if (Logf_fp) return;
    char name[256];
    // A name that does not fit is never cut into another file's name: no log.
    if (!ComposeLogName(name, sizeof name)) return;
    // Always opened for appending and emptied only under our own lock: a second
    // instance of the game must not wipe, or write holes into, the log that
    // the running one is still writing.
    Logf_fp = fopen(name, "ae");
    if (!Logf_fp) return;
    if (os::TryLockExclusive(Logf_fp) && !append) os::Truncate(Logf_fp);
    s_logWasOpened = true;
    if (append) fputs("\n\n\n\n", Logf_fp);
    WriteStamp("EXE LOG opened %A %B %d, %Y, %I:%M:%S %p\n\n");
}

void CloseLog() {
    if (!Logf_fp) return;
    WriteStamp("EXE LOG closed %A %B %d, %Y, %I:%M:%S %p\n\n");
    fclose(Logf_fp);
    Logf_fp = nullptr;
}

int vLogf(const char* format, va_list args) {
    // A write while closed opens the log by itself. After an earlier open in
    // this process it appends, so a late line never wipes the runs before it.
    if (!Logf_fp) InitLog(s_logWasOpened ? 1 : 0);
    if (!Logf_fp) return 0;
    int written = vfprintf(Logf_fp, format, args);
    fflush(Logf_fp);
    return written;
}

int Logf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = vLogf(format, args);
    va_end(args);
    return written;
}

void Logf_flush() {
    if (Logf_fp) fflush(Logf_fp);
}
