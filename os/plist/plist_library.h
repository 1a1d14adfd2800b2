// libplist, loaded at the first plist_* call rather than by the loader at exec: a
// launch pays for it where it is used, and a program may carry its own copy.
#pragma once

#include <string>

namespace os {

// Sets *folder to a folder that may hold the program's own copy of libplist (under
// the soname the build linked against); false when the program has none.
using PlistLibraryFolder = bool (*)(std::string* folder);

// Where to look first; set before the first plist_* call (at load time), else only
// the loader's path is searched.
void SetPlistLibraryFolder(PlistLibraryFolder folder);

}  // namespace os
