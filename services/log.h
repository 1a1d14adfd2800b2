// Opening and closing the run's log: the run's steps, exported but not for
// engines (which only write, through sdk/wyvel.h's Logf).
#pragma once

// Opens <user-data folder>/<executable name>.txt: a process's first run empties
// it (under the file's lock only), a later one appends after four blank lines.
// Open already: nothing.
void StartLog(bool appendToEarlierRuns);
// The exported name of StartLog: append nonzero appends.
void InitLog(int append);
// Closes it; a later write opens it again, appending.
void CloseLog();
