// Opening and closing the run's log: the run's steps, exported but not for
// engines (which only write, through sdk/wyvel.h's Logf).
#pragma once

// Opens <user-data folder>/<executable name>.txt: append 0 empties it (under
// the file's lock only), 1 appends after four blank lines. Open already: nothing.
void InitLog(int append);
// Closes it; a later write opens it again, appending.
void CloseLog();
