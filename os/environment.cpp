/*
 * Passes entries to putenv, which keeps the pointer, and reads through getenv.
 */
#include "os/environment.h"

#include <stdlib.h>

namespace os {

void PutEnvironmentEntry(const char* entry) { putenv(const_cast<char*>(entry)); }

const char* GetEnvironment(const char* name) { return getenv(name); }

}  // namespace os
