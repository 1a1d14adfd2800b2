#include "os/posix/diagnostics.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace os {

// Standard error is unbuffered: the text goes out at once, in one write.
void WriteStandardError(const char* text) { fputs(text, stderr); }

void WriteDiagnostic(const char* format, ...) {
    char line[2048];
    // The program's own name, as a developer's tools expect at the start of the line.
    const char* program = program_invocation_short_name;
    int used = program && *program ? snprintf(line, sizeof line, "%s: ", program) : 0;
    if (used < 0 || static_cast<size_t>(used) >= sizeof line) used = 0;
    va_list args;
    va_start(args, format);
    vsnprintf(line + used, sizeof line - static_cast<size_t>(used), format, args);
    va_end(args);
    size_t len = strlen(line);
    if (len + 1 >= sizeof line) len = sizeof line - 2;  // a cut line still ends its line
    line[len] = '\n';
    line[len + 1] = 0;
    WriteStandardError(line);
}

}  // namespace os
