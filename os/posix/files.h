// Files and folders: the file-system calls the other rooms make.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace os {

// open(path, flags | non-blocking | close-on-exec), kept only when it is a
// regular file: a FIFO planted in its place never holds the caller up. -1
// otherwise, with open's errno, or EINVAL for a file of another kind. A file that
// O_CREAT makes gets exactly mode, whatever the umask. size, when given, gets the
// file's size as it was opened.
int OpenRegularFile(const char* path, int flags, mode_t mode = 0, off_t* size = nullptr);
// The same, read-only, as a stream; null when it is no regular file.
FILE* OpenRegularFileToRead(const char* path);
// The whole of a regular file into bytes; false for anything else or a failed read.
bool ReadRegularFile(const char* path, std::string* bytes);

// The player's own folders (the user-data, preference and crash reports folders)
// and the files the launcher keeps in them: for their owner alone.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// open for appending, created with exactly kPrivateFileMode when missing,
// close-on-exec; follows what stands there as a write of the log would. -1 with
// errno. Async-signal-safe.
int OpenToAppend(const char* path);
// Creates name in the folder open as folder for writing, with exactly
// kPrivateFileMode, never over anything nor through a link; -1 with errno.
// Async-signal-safe.
int CreatePrivateFileAt(int folder, const char* name);
// close; async-signal-safe.
void CloseFile(int fd);
// Standard error's descriptor.
constexpr int kStandardError = 2;

// mkdir with mode 0777 (less the umask); true also when something stands there.
bool MakeFolder(const char* path);
// mkdir with exactly mode, whatever the umask; true also when something stands
// there, which is left as it is. Async-signal-safe.
bool MakeFolderWithMode(const char* path, mode_t mode);
// Every missing folder of path after its first createFrom characters (which name
// folders never made here), each as MakeFolderWithMode makes it; 0 when path is
// a folder then, else the errno.
int MakeFolders(const std::string& path, size_t createFrom, mode_t mode);
// True when path is a folder (or a link to one).
bool IsFolder(const char* path);
bool RemoveFile(const char* path);    // unlink
// Creates path, emptied if it was there (as fopen "w" does), and removes it
// again; false when it cannot be created. Its last close, which frees it, is left
// to the quit-signal watcher.
bool WriteTestFile(const char* path);
bool RemoveFolder(const char* path);  // rmdir of an empty folder

// chdir's value: 0 when entered, -1 otherwise.
int EnterFolder(const char* path);
// The working folder into out (size bytes); false when it does not fit or is unknown.
bool WorkingFolder(char* out, size_t size);

// The files (never folders) whose paths match the shell pattern, in sorted order.
std::vector<std::string> MatchingFiles(const char* pattern);

}  // namespace os
