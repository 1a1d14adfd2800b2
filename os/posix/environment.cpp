#include "os/posix/environment.h"

#include <stdlib.h>

namespace os {

void PutEnvironmentEntry(const char* entry) { putenv(const_cast<char*>(entry)); }

const char* GetEnvironment(const char* name) { return getenv(name); }

void SetEnvironmentDefault(const char* name, const char* value) { setenv(name, value, 0); }

void RemoveEnvironment(const char* name) { unsetenv(name); }

}  // namespace os
