// The current user's home folder and the well-known folders of the desktop below it.
#pragma once

#include <stddef.h>

#include <string>

namespace os {

// $HOME when it is set and absolute, else the password database entry of the
// real user id. Never creates anything. False when there is none, or it does
// not fit in size bytes with its NUL.
bool HomeFolder(char* out, size_t size);
// The same as text, without closing "/" (the root stays "/").
bool HomePath(std::string* out);

// $XDG_DATA_HOME when it is usable, else <home>/.local/share. A setting is
// usable when it is an absolute path that is not a file (a missing folder is
// fine: nothing here tests or creates it beyond that one look). No trailing "/".
bool DataHome(std::string* out);
// $XDG_CONFIG_HOME when it is usable, else <home>/.config.
bool ConfigHome(std::string* out);

// XDG_DOCUMENTS_DIR of <config home>/user-dirs.dirs when it names an absolute
// folder other than the home folder itself, else <home>/Documents.
bool DocumentsFolder(std::string* out);

// The value a user-dirs.dirs text gives name ("XDG_DOCUMENTS_DIR"), read as the
// shell would read the file but never run: the last assignment counts; its
// value may use "$HOME" or "${HOME}", quotes and backslashes, nothing else that
// would need the shell. False when there is no assignment, or the last one
// cannot be read that way.
bool UserDirsValue(const std::string& text, const char* name, const std::string& home,
                   std::string* value);

// <config home>/<below>; the first createFrom characters name folders never
// created for it (the home).
bool ConfigFolder(const char* below, std::string* out, size_t* createFrom);

}  // namespace os
