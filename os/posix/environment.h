// The process environment.
#pragma once

namespace os {

// putenv of a "NAME=value" text that lives for the whole process.
void PutEnvironmentEntry(const char* entry);
// getenv; null when unset.
const char* GetEnvironment(const char* name);
// setenv without overwriting: a value the user set stays.
void SetEnvironmentDefault(const char* name, const char* value);
// unsetenv.
void RemoveEnvironment(const char* name);

}  // namespace os
