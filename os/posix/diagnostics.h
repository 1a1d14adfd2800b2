// Lines for a developer on standard error, beside the boxes and the log.
#pragma once

namespace os {

// Writes the text to standard error as it stands, in one write where it can.
void WriteStandardError(const char* text);
// Writes "<program>: <text>\n" to standard error; a text too long is cut.
void WriteDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace os
