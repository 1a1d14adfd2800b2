// The places where an earlier build kept the player's files, below a "Library"
// folder of the home that no other program on this desktop makes, and their
// move to where the desktop keeps such files.
#pragma once

#include <string>
#include <vector>

namespace os {

// <home>/Library/Application Support/Ondavari/<longName>, without a closing
// "/". False for a name that would not name a folder of its own there (empty,
// or with a "." or ".." component).
bool OldUserFolder(const char* longName, std::string* path);

// How an old place stands: nothing there, a plain folder, or something else
// (a link, which is never followed, or a file).
enum class OldPlace { None, Folder, Other };
OldPlace LookAt(const std::string& path);
// Nothing at all stands at path (not even a link).
bool NothingAt(const std::string& path);

// Renames from to to, never over something already at to; 0 or the errno.
int MoveWithoutReplacing(const std::string& from, const std::string& to);
// The log's note for a move that failed with error: the old place stays in use.
std::string MoveFailure(const std::string& what, const std::string& from, const std::string& to, int error);

// Moves each preference file of the current user that the old folder holds
// and the new one lacks; a file whose move fails stays in use where it is.
// Links and other non-files are left alone.
void MovePreferenceFiles();

// For a preference file name that stays at the old place: that folder.
bool KeptPreferenceFolder(const std::string& name, std::string* folder);

// Removes the old folders that a move left empty.
void RemoveEmptyOldFolders();

// What was moved or left, for the log once it is open; each note once.
void AddMoveNote(const std::string& note);
std::vector<std::string> TakeMoveNotes();

}  // namespace os
