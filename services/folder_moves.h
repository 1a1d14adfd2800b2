// The user-data folder and preference files an earlier build kept below the
// home's "Library" folder, moved into their places before the log opens.
#pragma once

#include <string>
#include <vector>

// The folder to use for a user-data folder candidate (no closing "/"): the
// candidate itself, into which the game's old folder is moved first when the
// candidate is missing; or the old folder, when it cannot be moved but can
// still be written. The text lives until the next call.
const char* UserFolderPlace(const char* candidate);

// Moves each preference file of the current user that the old folder holds
// and the new one lacks; a file whose move fails stays in use where it is.
void MovePreferenceFiles();

// What was moved or left, for the log once it is open; each note once.
std::vector<std::string> TakeMoveNotes();

// Writes what the moves did to the log, each line once.
void LogFolderMoves();
