// Outside text (arguments, document paths) as the log shows it: never a byte
// that would drive the terminal of whoever reads the log.
#pragma once

#include <stddef.h>

#include <string>

// Printable ASCII and well-formed UTF-8 (C1 controls aside) as they are; every
// other byte (C0 and C1 controls, DEL, a byte of no character) as "\xNN".
std::string LogText(const char* text);

// The length of the well-formed UTF-8 character of two or more bytes at c
// (no overlong form, no surrogate, no C1 control) that LogText keeps, 0 when
// there is none. Async-signal-safe, for the crash report.
size_t LogCharacterLength(const unsigned char* c);
