// File-system helpers under their own names; the exported fs* names are in sdk/wyvel.h.
#pragma once

// Makes the folder and its parents when missing, then writes and removes a test
// file in it: 1 when that worked. The exported fsIsDirectoryWriteable is this.
int EnsureWritableFolder(const char* dir);
// The same for a folder known to be there already: the test file alone.
int WriteTestInFolder(const char* dir);
