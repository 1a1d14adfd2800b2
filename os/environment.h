// The process environment.
#ifndef ONDAVARI_OS_ENVIRONMENT_H
#define ONDAVARI_OS_ENVIRONMENT_H

namespace os {

// putenv of a "NAME=value" text that lives for the whole process.
void PutEnvironmentEntry(const char* entry);
// getenv; null when unset.
const char* GetEnvironment(const char* name);

}  // namespace os

#endif
