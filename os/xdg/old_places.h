// The places where an earlier build kept the player's files, and their move to
// where the desktop keeps such files: the file operations, for the room above,
// which knows the places, to use.
#pragma once

#include <string>
#include <vector>

namespace os {

// How an old place stands: nothing there, a plain folder, or something else
// (a link, which is never followed, or a file).
enum class OldPlace { None, Folder, Other };
OldPlace LookAt(const std::string& path);
// Nothing at all stands at path (not even a link).
bool NothingAt(const std::string& path);

// Renames from to to, never over something already at to; 0 or the errno.
int MoveWithoutReplacing(const std::string& from, const std::string& to);

// Removes each folder, in the order given (deepest first), that holds nothing.
void RemoveEmptyFolders(const std::vector<std::string>& folders);

}  // namespace os
