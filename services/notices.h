// The argument-list forms of the box and web-page services, which the C names
// reach, and the launcher's own question after an error.
#pragma once

#include <stdarg.h>

void vAlertf(const char* format, va_list args);
int vAskYesNof(const char* format, va_list args);
void vLaunchWebBrowserf(const char* format, va_list args);

// A question that follows an error the user should know of: headed "Error" as
// an alert is, where every other question carries the game's name.
int AskAfterErrorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An OK box that reports what went well: headed by the game's name, as a question is.
void Tellf(const char* format, ...) __attribute__((format(printf, 1, 2)));
