#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include "os/posix/child_process.h"
#include "os/linux/exe_location.h"
#include "os/notices/notices.h"

namespace os {

namespace {

// Held open from the first box on: an uninstall removes the program's file
// before its last question.
int s_dialog = -1;

}  // namespace

bool NoticeDialogPath(char* out, unsigned long size) {
    char dir[PATH_MAX];
    if (!ExecutableDirectory(dir, sizeof dir)) return false;
    int n = snprintf(out, size, "%s/notice-dialog", dir);
    return n > 0 && static_cast<unsigned long>(n) < size && access(out, X_OK) == 0;
}

NoticeAnswer ShowNoticeGui(const char* heading, const char* text, NoticeButtons buttons) {
    char dialog[PATH_MAX];
    if (s_dialog < 0) {
        if (!NoticeDialogPath(dialog, sizeof dialog)) return NoticeAnswer::Failed;
        s_dialog = OpenProgram(dialog);
        if (s_dialog < 0) return NoticeAnswer::Failed;
    }
    const char* kind = buttons == NoticeButtons::Ok ? "ok" : "okcancel";
    const char* argv[] = {"notice-dialog", kind, heading, text, nullptr};
    // The wait for the dialog program is what makes the box modal.
    switch (RunOpenedAndWait(s_dialog, argv)) {
        case 0: return NoticeAnswer::Ok;
        case 1: return NoticeAnswer::Cancel;
        // A dialog ended by a signal (Ctrl-C at the box) was not agreed to:
        // asking again on the terminal would turn it into OK.
        case kEndedBySignal: return NoticeAnswer::Cancel;
        default: return NoticeAnswer::Failed;
    }
}

}  // namespace os
