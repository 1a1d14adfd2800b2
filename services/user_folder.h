// The user-data folder, found once per process and reused by every run.
#pragma once

// Puts the first writable of <app data>/Ondavari/<long name> and
// <documents>/Ondavari/<long name>, with one closing "/", into g_UserPath.
// False when neither can be used: the player has had a box, the developer a line.
bool FindUserDataFolder();
