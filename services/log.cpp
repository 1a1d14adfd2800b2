// The launcher log: one plain-text file, emptied by a process's first run and
// appended to by its restarts and by writes after CloseLog; flushed at every write.
#include "services/log.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "os/posix/locked_log.h"
#include "services/log_file.h"
#include "util/base_name.h"
#include "wyvel.h"

namespace {

FILE* Logf_fp;
// Set once the log has been opened in this process; see vLogf.
bool s_logWasOpened;
// The open log as a crash handler may read it: descriptor (-1 while closed) and name.
std::atomic<int> s_logFd{-1};
char s_openName[256];
// Every line is flushed as it is written, so this holds at most one line's pieces.
char s_buffer[4096];

// The file name: user-data folder and executable name, a three-letter
// extension dropped, ".txt" added. False when it would not fit. Made of
// plain copies only, so that a crash handler may call it.
bool ComposeLogName(char* name, size_t size) {
    size_t folder = strlen(g_UserPath), file = strlen(g_AppFilename);
    if (folder + file >= size) return false;
    memcpy(name, g_UserPath, folder);
    memcpy(name + folder, g_AppFilename, file + 1);
    size_t len = folder + file;
    // Only a dot of the file name itself: one of the folder's ("Game v.2/G")
    // would move the log out of the user-data folder.
    size_t nameStart = static_cast<size_t>(BaseName(name) - name);
    if (len > 4 && len - 4 >= nameStart && name[len - 4] == '.') name[len - 4] = 0;
    len = strlen(name);
    if (len + kLogSuffixLength >= size) return false;
    memcpy(name + len, kLogSuffix, sizeof kLogSuffix);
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

void StartLog(bool append) {
    if (Logf_fp) return;
    char name[256];
    // A name that does not fit is never cut into another file's name: no log.
    if (!ComposeLogName(name, sizeof name)) return;
    // Always opened for appending and emptied only under our own lock: a second
    // instance of the game must not wipe, or write holes into, the log that
    // the running one is still writing.
    Logf_fp = os::OpenLog(name, !append);
    if (!Logf_fp) return;
    // A buffer of its own: the stream then asks the file nothing before its first write.
    setvbuf(Logf_fp, s_buffer, _IOFBF, sizeof s_buffer);
    memcpy(s_openName, name, sizeof s_openName);
    s_logFd = fileno(Logf_fp);
    s_logWasOpened = true;
    if (append) fputs("\n\n\n\n", Logf_fp);
    WriteStamp("EXE LOG opened %A %B %d, %Y, %I:%M:%S %p\n\n");
}

void InitLog(int append) { StartLog(append != 0); }

void CloseLog() {
    if (!Logf_fp) return;
    WriteStamp("EXE LOG closed %A %B %d, %Y, %I:%M:%S %p\n\n");
    s_logFd = -1;
    fclose(Logf_fp);
    Logf_fp = nullptr;
}

int vLogf(const char* format, va_list args) {
    // A write while closed opens the log by itself. After an earlier open in
    // this process it appends, so a late line never wipes the runs before it.
    if (!Logf_fp) StartLog(s_logWasOpened);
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

int LogFileDescriptor() { return s_logFd; }

bool LogFileName(char* name, size_t size) {
    if (s_logFd >= 0) {
        size_t len = strlen(s_openName);
        if (len >= size) return false;
        memcpy(name, s_openName, len + 1);
        return true;
    }
    return ComposeLogName(name, size);
}
