// The argument-list forms of the box and web-page services, which the C names reach.
#ifndef ONDAVARI_PLATFORM_NOTICES_H
#define ONDAVARI_PLATFORM_NOTICES_H

#include <stdarg.h>

void vAlertf(const char* format, va_list args);
int vAskYesNof(const char* format, va_list args);
void vLaunchWebBrowserf(const char* format, va_list args);

#endif
