#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "os/notices/notices.h"
#include "os/posix/write_all.h"

namespace os {

namespace {

int OpenTerminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

void WriteAll(int fd, const char* text) { os::WriteAll(fd, text, strlen(text)); }

// Reads one line without its line feed; false at end of input before any line.
bool ReadLine(int fd, char* line, size_t size) {
    size_t used = 0;
    bool any = false;
    for (;;) {
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
        if (c == '\n') break;
        if (c != '\r' && used + 1 < size) line[used++] = c;
    }
    line[used] = 0;
    return any;
}

bool IsYes(const char* answer) {
    static const char* const kYes[] = {"", "ok", "o", "yes", "y"};
    for (const char* yes : kYes)
        if (strcasecmp(answer, yes) == 0) return true;
    return false;
}

}  // namespace

bool TerminalAvailable() {
    int fd = OpenTerminal();
    if (fd < 0) return false;
    close(fd);
    return true;
}

NoticeAnswer ShowNoticeTerminal(const char* heading, const char* text, NoticeButtons buttons) {
    int fd = OpenTerminal();
    if (fd < 0) return NoticeAnswer::Failed;
    WriteAll(fd, "\n");
    WriteAll(fd, heading);
    WriteAll(fd, "\n\n");
    WriteAll(fd, text);
    WriteAll(fd, "\n\n");
    char line[64];
    NoticeAnswer answer;
    if (buttons == NoticeButtons::Ok) {
        WriteAll(fd, "[Press Enter for OK] ");
        ReadLine(fd, line, sizeof line);
        answer = NoticeAnswer::Ok;
    } else {
        WriteAll(fd, "[OK/Cancel, Enter for OK] ");
        bool got = ReadLine(fd, line, sizeof line);
        answer = got && IsYes(line) ? NoticeAnswer::Ok : NoticeAnswer::Cancel;
    }
    close(fd);
    return answer;
}

}  // namespace os
