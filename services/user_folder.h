// The user-data folder, found once per process and reused by every run.
#pragma once

#include <stddef.h>

// Puts the first writable of <app data>/Ondavari/<appName> and
// <documents>/Ondavari/<appName>, with one closing "/", into folder (size
// bytes); a folder that holds one already keeps it. False when neither can be
// used: the player has had a box, the developer a line.
bool FindUserFolder(const char* appName, char* folder, size_t size);
// The same for g_UserPath, under the engine's long name: the exported GetUserPath's step.
bool FindUserDataFolder();
