#include "os/notices/notices.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "os/posix/diagnostics.h"
#include "os/posix/environment.h"

namespace os {

namespace {

enum class Backend { Unchosen, Gui, Terminal, None };
Backend s_backend = Backend::Unchosen;

bool HasDisplay() {
    const char* x11 = GetEnvironment("DISPLAY");
    const char* wayland = GetEnvironment("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

Backend Choose(const char* setting) {
    const char* forced = GetEnvironment(setting);
    if (forced && strcmp(forced, "gui") == 0) return Backend::Gui;
    if (forced && strcmp(forced, "terminal") == 0) return Backend::Terminal;
    if (forced && strcmp(forced, "none") == 0) return Backend::None;
    char dialog[PATH_MAX];
    if (HasDisplay() && NoticeDialogPath(dialog, sizeof dialog)) return Backend::Gui;
    if (TerminalAvailable()) return Backend::Terminal;
    return Backend::None;
}

// With no box to show, a developer still reads on standard error what it said.
void WriteUnshownNotice(const char* heading, const char* text, NoticeButtons buttons) {
    char shown[4096];
    snprintf(shown, sizeof shown, "%s\n\n%s\n[no box could be shown%s]\n", heading, text,
             buttons == NoticeButtons::OkCancel ? ": answered Cancel" : "");
    WriteStandardError(shown);
}

}  // namespace

NoticeAnswer ShowNotice(const char* heading, const char* text, NoticeButtons buttons, const char* backendSetting) {
    if (s_backend == Backend::Unchosen) s_backend = Choose(backendSetting);
    if (s_backend == Backend::Gui) {
        NoticeAnswer answer = ShowNoticeGui(heading, text, buttons);
        if (answer != NoticeAnswer::Failed) return answer;
    }
    if (s_backend == Backend::Gui || s_backend == Backend::Terminal) {
        NoticeAnswer answer = ShowNoticeTerminal(heading, text, buttons);
        if (answer != NoticeAnswer::Failed) return answer;
    }
    WriteUnshownNotice(heading, text, buttons);
    return NoticeAnswer::Failed;
}

}  // namespace os
