// Reading uninstall.log: its entries, in order, handed to whoever acts on them.
#pragma once

#include <stdio.h>

// The characters of a path (or a folder) an entry holds; a longer one is cut and
// not acted on. The game's install reads this line too, and refuses longer paths.
#define WYVEL_LIST_FIELD_MAX 512

class UninstallListEntries {
public:
    virtual ~UninstallListEntries() = default;
    virtual void File(const char* path) = 0;
    virtual void Pattern(const char* folder, const char* pattern) = 0;
    virtual void Folder(const char* path) = 0;
};

// Reads the entries from list to its end; an entry whose field was empty, cut
// at its limit or held a NUL byte is read but not handed on. True when a
// "Self" entry was among them.
bool ReadUninstallList(FILE* list, UninstallListEntries& entries);
