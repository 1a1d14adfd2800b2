// The launcher's contract with an engine library, as the engine sees it.
//
// An engine is a shared library installed as Contents/Resources/wyvelc.dylib of
// the game's bundle. It defines the five entry points below, in a file that
// includes this header, and may use the services and state of the second
// group, which the launcher executable exports by name.
// C and C++ alike: an engine in C (C11) calls each service by its C name,
// wyv_ and the C++ name (wyv_Logf); C++ may use either; the state has one name.
// Threads: the launcher calls every entry point on the process's main thread,
// and every service and state variable here is for that thread only: nothing
// guards them against the engine's own threads. The locks some take are between
// processes and bounded: a preference save or removal waits at most about two
// seconds for the domain's lock file, and the log keeps its file locked while open.
// Messages: wyvSendIPC gets the one held since start right after wyvCreate, then
// each later one at once, between two of the engine's SDL event reads: the
// executable's own SDL_PollEvent, SDL_WaitEvent, SDL_PeepEvents and SDL_PumpEvents
// hand over what waits, then call SDL's; messages wait while the engine reads none.
// docs/engine-guide.md tells the whole contract.
#ifndef WYVEL_SDK_WYVEL_H
#define WYVEL_SDK_WYVEL_H

#include <stdarg.h>
#include <stdint.h>

// The kit's version; its CMake package and pkg-config file give the same "MAJOR.MINOR".
#define WYVEL_VERSION_MAJOR 1
#define WYVEL_VERSION_MINOR 0

// ---- 1. The five entry points: the engine defines them, the launcher calls them

typedef void (*WyvGetAppNameFn)(char* shortName, char* longName, char* appId, int* build);
typedef int (*WyvCreateFn)(int argc, char** argv);
typedef void (*WyvRunFn)(void);
typedef int (*WyvCloseFn)(void);
typedef void (*WyvSendIPCFn)(const char* message);

// The launcher holds variables of these names and builds with WYVEL_LAUNCHER_SIDE:
// only an engine declares them as functions.
#ifndef WYVEL_LAUNCHER_SIDE
// Protected, the engine's own calls of these bind to its own definitions with no link flag,
// never to the executable's table variables of the same names; -fvisibility=hidden keeps them.
#ifdef __cplusplus
extern "C" {
#endif
// First in every run, log not yet open: fill the 256-byte buffers (they keep the last run's text).
__attribute__((visibility("protected"))) void wyvGetAppName(char* shortName, char* longName,
                                                            char* appId, int* build);
// SDL's video is up; argv: the whole command line. Nonzero: no wyvRun, wyvClose still comes.
__attribute__((visibility("protected"))) int wyvCreate(int argc, char** argv);
// The game loop: return on SDL_QUIT (also SIGTERM, SIGINT, SIGHUP); exit() skips SDL's stop and restarts.
__attribute__((visibility("protected"))) void wyvRun(void);
// Last call of a run: nonzero asks for another (10 runs at most); the library and its statics stay.
__attribute__((visibility("protected"))) int wyvClose(void);
// "OpenFile|<path>" or "CommandLine|<program>|<arg>|...|", valid during the call; inside your event reads.
__attribute__((visibility("protected"))) void wyvSendIPC(const char* message);
#ifdef __cplusplus
}
#endif
#endif

// ---- 2. Services and state for engines (main thread only)

// ---- State: written by the launcher (or by the engine where said), read freely.
// Variables keep their plain names in C++ too, so C and C++ share these declarations.

extern char g_AppExePath[256];      // argv[0], unchanged; set anew in every run
extern char g_AppFilename[256];     // argv[0] after its last "/": names the log file
extern char g_AppPath[256];         // the resources folder, the working directory of every run
extern char g_DllName[256];         // "wyvelc.dylib"
extern char g_AppNameShort[256];    // as wyvGetAppName left it: the short name, for display
extern char g_AppNameLong[256];     // as wyvGetAppName left it: names user-data folder and lock
extern char g_AppID[256];           // as wyvGetAppName left it: the identifier, "From" of the exit poll
extern int32_t g_nBuild;            // 0 at the start of every run, then the engine's build number
extern char g_UserPath[256];        // the user-data folder with one closing "/"; fixed once found
extern char g_AppCommandLine[4096]; // this run's command-line text, composed before wyvCreate
extern int32_t g_bNoNativeGui;      // quiet mode ("-MakeGob"): no box is shown, questions answer no

// ---- Services by their C names: wyv_ and the C++ name, with C linkage in both languages.
// Each does what its C++ namesake below does; the comments there tell what that is.

#ifdef __cplusplus
extern "C" {
#endif

void wyv_SendIPC(const char* message);

int wyv_vLogf(const char* format, va_list args);
int wyv_Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void wyv_Logf_flush(void);

void wyv_Alertf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int wyv_AskYesNof(const char* format, ...) __attribute__((format(printf, 1, 2)));
void wyv_LaunchWebBrowserf(const char* format, ...) __attribute__((format(printf, 1, 2)));

int wyv_SetSystemPreference(int anyUser, const char* app, const char* key, const char* value);
const char* wyv_GetSystemPreference(int anyUser, const char* app, const char* key,
                                    const char* defaultValue);
int wyv_RemoveSystemPreference(int anyUser, const char* app, const char* key);

const char* wyv_GetHomePath(void);
const char* wyv_GetAppDataPath(void);
const char* wyv_GetMyDocumentsPath(void);

int wyv_fsCreateDirectory(const char* path);
int wyv_fsCreatePath(const char* path);
int wyv_fsIsDirectoryWriteable(const char* dir);
int wyv_fsRemoveFile(const char* path);
int wyv_fsRemoveDirectory(const char* path);
int wyv_fsSetCurrentDir(const char* path);  // the path is only read
int wyv_fsGetCurrentDir(char* buffer, int size);
void wyv_DelPattern(const char* folder, const char* pattern);

const char* wyv_GetFileName(const char* path);
const char* wyv_GetFileExt(const char* path);
int wyv_BytesToHex(const unsigned char* data, int count, char* out, int outSize);
int wyv_HexToBytes(const char* text, unsigned char* out, int outSize, int textLen);

void* wyv_LoadDll(const char* path);
int wyv_FreeDll(void* handle);
void* wyv_GetDllSymbol(void* handle, const char* name);
const char* wyv_GetDllError(void);

// ---- String list for C: the C++ class below behind an opaque handle.
// The text is split as SStringList(text, sep, trim, 0, keepTabs) splits it. A null
// list is accepted everywhere and holds no item.

typedef struct wyv_StringList wyv_StringList;
wyv_StringList* wyv_StringListNew(const char* text, char sep, int trim, int keepTabs);  // null: no memory
void wyv_StringListFree(wyv_StringList* list);
int wyv_StringListCount(wyv_StringList* list);
// Valid until the list is freed; "" for a missing item or an index out of range.
const char* wyv_StringListItem(wyv_StringList* list, int index);
int wyv_StringListItemAsInt(wyv_StringList* list, int index);      // atoi of the item
float wyv_StringListItemAsFloat(wyv_StringList* list, int index);  // atof of the item
int wyv_StringListFind(wyv_StringList* list, const char* text);    // the first equal item's index, else -1

#ifdef __cplusplus
}
#endif

// ---- Services by their C++ names (C++ linkage, the launcher's binary interface)
#ifdef __cplusplus

// ---- Messages

// Hands a message to wyvSendIPC at once (logged), or holds it before the first binding.
extern "C" void SendIPC(const char* message);
// ---- The log: the run's file, <user-data folder>/<executable name>.txt

int vLogf(const char* format, va_list args);  // writes and flushes at once; chars written, 0 without a log
int Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));  // vLogf over its arguments
void Logf_flush();                            // flushes the log; every write does already

// ---- Boxes and web pages: modal, at most 255 characters of text; an alert is headed
// "Error", a question by g_AppNameLong

void Alertf(const char* format, ...) __attribute__((format(printf, 1, 2)));  // OK box; returns once closed
int AskYesNof(const char* format, ...) __attribute__((format(printf, 1, 2)));  // 1 only for OK; 0 also unshown
void LaunchWebBrowserf(const char* format, ...) __attribute__((format(printf, 1, 2)));  // no wait, no escaping

// ---- Preference store: app "X" names the domain "com.ondavari.X", "!X" the domain "X"

// anyUser 1: for every user of the machine; 0: the current user. 1 saved, 0 not
// (also when the domain's lock stayed taken by another process for about two seconds).
int SetSystemPreference(int anyUser, const char* app, const char* key, const char* value);
// The value in the shared result buffer (valid until the next getter call: copy it), else defaultValue.
const char* GetSystemPreference(int anyUser, const char* app, const char* key,
                                const char* defaultValue);
int RemoveSystemPreference(int anyUser, const char* app, const char* key);  // as SetSystemPreference

// ---- Well-known folders: the text lies in the shared result buffer, valid until the
// next call of any of these or of GetSystemPreference; null when there is no home

const char* GetHomePath();         // the home folder, never created
const char* GetAppDataPath();      // $XDG_DATA_HOME or <home>/.local/share, not created
const char* GetMyDocumentsPath();  // user-dirs.dirs' documents or <home>/Documents, not created

// ---- File-system helpers: 1 success, 0 failure

int fsCreateDirectory(const char* path);       // one folder
int fsCreatePath(const char* path);            // every missing folder along the path
int fsIsDirectoryWriteable(const char* dir);   // creates the path, then writes and removes a test file
int fsRemoveFile(const char* path);            // one file
int fsRemoveDirectory(const char* path);       // one empty folder
int fsSetCurrentDir(char* path);               // chdir's value: 0 success; the run's folder is g_AppPath
int fsGetCurrentDir(char* buffer, int size);   // the working directory into buffer (size bytes)
void DelPattern(const char* folder, const char* pattern);  // removes the files (not folders) matching

// ---- Text helpers

const char* GetFileName(const char* path);  // points into path: after its last "/", ":" or "\\"
const char* GetFileExt(const char* path);   // points into path: after its last ".", else its end
int BytesToHex(const unsigned char* data, int count, char* out, int outSize);  // upper-case digits
int HexToBytes(const char* text, unsigned char* out, int outSize, int textLen);  // bytes decoded

// ---- The loader, for an engine's own libraries

void* LoadDll(const char* path);                     // dlopen, lazy; a bare name: the working directory first
int FreeDll(void* handle);                           // dlclose's value
void* GetDllSymbol(void* handle, const char* name);  // dlsym
const char* GetDllError();                           // dlerror: the last failure's text, once

// ---- String list
// Splits a copy of a text at a separator; items may be quoted with ' or ",
// an item between two adjacent separators is missing. The layout and the
// signatures are part of the launcher's binary interface: do not change them.

class SStringList {
public:
    SStringList();
    SStringList(const char* text, char sep, int trim, int ignored, int keepTabs);
    virtual ~SStringList();

    void InitVars();
    int Split(const char* text, char sep, int trim, int ignored, int keepTabs);
    int IndexList(char sep, int trim, int ignored, int keepTabs);
    void TrimItems(int keepTabs);
    const char* GetItem(int index);
    virtual const char* operator[](int index);
    int GetItemAsInt(int index);
    float GetItemAsFloat(int index);
    int FindItem(const char* text);
    int CharCount(char c);

    char* m_pText;
    int* m_pOffsets;
    int m_nCount;
};

#endif  // __cplusplus
#endif
