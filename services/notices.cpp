// Message boxes and web pages for the user.
#include <stdio.h>
#include <string.h>

#include "os/xdg/url_opener.h"
#include "services/notices.h"
#include "wyvel.h"

namespace {

const char kNoticesSetting[] = "ONDAVARI_NOTICES";

// Formats a box text as the platform's counted string does: a length byte
// (255 at most) and then the text. Returns the shown part, NUL-terminated.
void FormatBox(char* shown, size_t shownSize, const char* format, va_list args) {
    char box[1024];
    vsnprintf(box + 1, sizeof box - 1, format, args);
    size_t len = strlen(box + 1);
    box[0] = static_cast<char>(len < 256 ? len : 255);
    size_t count = static_cast<unsigned char>(box[0]);
    if (count >= shownSize) count = shownSize - 1;
    memcpy(shown, box + 1, count);
    shown[count] = 0;
}

// A question is the game's, not an error: it carries the game's name (the
// executable's before an engine has named it).
const char* QuestionHeading() { return g_AppNameLong[0] ? g_AppNameLong : g_AppFilename; }

int Ask(const char* heading, const char* format, va_list args) {
    if (g_bNoNativeGui) return 0;
    char text[256];
    FormatBox(text, sizeof text, format, args);
    return ShowBox(heading, text, os::NoticeButtons::OkCancel) == os::NoticeAnswer::Ok;
}

}  // namespace

os::NoticeAnswer ShowBox(const char* heading, const char* text, os::NoticeButtons buttons) {
    return os::ShowNotice(heading, text, buttons, kNoticesSetting);
}

void vAlertf(const char* format, va_list args) {
    if (g_bNoNativeGui) return;
    char text[256];
    FormatBox(text, sizeof text, format, args);
    ShowBox("Error", text, os::NoticeButtons::Ok);
}

int vAskYesNof(const char* format, va_list args) { return Ask(QuestionHeading(), format, args); }

void vLaunchWebBrowserf(const char* format, va_list args) {
    char address[1024];
    int n = vsnprintf(address, sizeof address, format, args);
    // A cut address would name another page: open nothing instead.
    if (n < 0 || static_cast<size_t>(n) >= sizeof address) return;
    os::OpenUrl(address);
}

void Alertf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vAlertf(format, args);
    va_end(args);
}

int AskYesNof(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int answer = vAskYesNof(format, args);
    va_end(args);
    return answer;
}

int AskAfterErrorf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int answer = Ask("Error", format, args);
    va_end(args);
    return answer;
}

void Tellf(const char* format, ...) {
    if (g_bNoNativeGui) return;
    va_list args;
    va_start(args, format);
    char text[256];
    FormatBox(text, sizeof text, format, args);
    va_end(args);
    ShowBox(QuestionHeading(), text, os::NoticeButtons::Ok);
}

void LaunchWebBrowserf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vLaunchWebBrowserf(format, args);
    va_end(args);
}
