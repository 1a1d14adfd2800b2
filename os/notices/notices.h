// Modal message boxes: a GTK dialog program, the controlling terminal, or none.
#pragma once

namespace os {

enum class NoticeButtons { Ok, OkCancel };
enum class NoticeAnswer { Ok, Cancel, Failed };  // Failed: no box could be shown

// Shows the box and waits until it is answered. The backend is chosen at the
// first box of the process; the environment variable named backendSetting,
// when it says gui, terminal or none, forces it.
NoticeAnswer ShowNotice(const char* heading, const char* text, NoticeButtons buttons, const char* backendSetting);

NoticeAnswer ShowNoticeGui(const char* heading, const char* text, NoticeButtons buttons);
NoticeAnswer ShowNoticeTerminal(const char* heading, const char* text, NoticeButtons buttons);
// True when the dialog program is installed beside the executable.
bool NoticeDialogPath(char* out, unsigned long size);
// True when the controlling terminal can be opened.
bool TerminalAvailable();

}  // namespace os
