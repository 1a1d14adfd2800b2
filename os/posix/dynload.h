// The dynamic loader.
#pragma once

namespace os {

// dlopen with RTLD_LAZY. A bare file name is first looked for in the working
// directory, as the launcher's bundle layout expects, then on the loader's path.
void* LoadLibrary(const char* path);
int FreeLibrary(void* handle);
void* LibrarySymbol(void* handle, const char* name);
const char* LibraryError();
// The definition of name that the loader would have bound had this executable
// not defined its own (dlsym RTLD_NEXT); null when there is none.
void* NextDefinition(const char* name);

}  // namespace os
