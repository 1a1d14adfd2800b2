// The argument-list forms of the box and web-page services, which the C names
// reach, and the launcher's own question after an error.
#pragma once

#include <stdarg.h>

#include "os/notices/notices.h"

// Every box of the launcher goes through here: the backend as the setting
// ONDAVARI_NOTICES forces it (gui, terminal, none), else as the session allows.
os::NoticeAnswer ShowBox(const char* heading, const char* text, os::NoticeButtons buttons);

void vAlertf(const char* format, va_list args);
int vAskYesNof(const char* format, va_list args);
void vLaunchWebBrowserf(const char* format, va_list args);

// A question that follows an error the user should know of: headed "Error" as
// an alert is, where every other question carries the game's name.
int AskAfterErrorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An OK box that reports what went well: headed by the game's name, as a question is.
void Tellf(const char* format, ...) __attribute__((format(printf, 1, 2)));
