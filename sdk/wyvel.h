// The launcher's services and state, as an engine library sees them.
//
// An engine is a shared library named "wyvelc.dylib" in the bundle's
// Contents/Resources folder. It defines the five entry points below with C
// linkage and may call every service declared here: the launcher executable
// exports them by name (C++ names keep C++ linkage, so include this header
// from C++). Link the engine with -Wl,-Bsymbolic so that its own calls of its
// entry points never bind to the launcher's table variables of the same names.
#ifndef WYVEL_SDK_WYVEL_H
#define WYVEL_SDK_WYVEL_H

#include <stdarg.h>
#include <stdint.h>

// ---- Engine entry points (defined by the engine, C linkage) ----------------

typedef void (*WyvGetAppNameFn)(char* shortName, char* longName, char* appId, int* build);
typedef int (*WyvCreateFn)(int argc, char** argv);
typedef void (*WyvRunFn)();
typedef int (*WyvCloseFn)();
typedef void (*WyvSendIPCFn)(const char* message);

#ifdef WYVEL_LAUNCHER_SIDE
// The launcher's table of bound entry points; null means not bound. Only the
// launcher sees these: an engine's own functions carry the same names.
extern WyvGetAppNameFn wyvGetAppName;
extern WyvCreateFn wyvCreate;
extern WyvRunFn wyvRun;
extern WyvCloseFn wyvClose;
extern WyvSendIPCFn wyvSendIPC;
#else
extern "C" {
void wyvGetAppName(char* shortName, char* longName, char* appId, int* build);
int wyvCreate(int argc, char** argv);
void wyvRun();
int wyvClose();
void wyvSendIPC(const char* message);
}
#endif

// ---- Launcher state ---------------------------------------------------------

extern char g_AppExePath[256];      // argv[0], unchanged
extern char g_AppFilename[256];     // argv[0] after its last "/"
extern char g_AppPath[256];         // the resources directory, the working directory of a run
extern char g_DllName[256];         // "wyvelc.dylib"
extern void* g_Dll;                 // the loaded engine library, kept across runs
extern char g_AppNameShort[256];
extern char g_AppNameLong[256];     // names the user-data folder and the lock's preference domain
extern char g_AppID[256];
extern int32_t g_nBuild;            // 0 at the start of every run
extern char g_UserPath[256];        // the user-data folder with one closing "/"
extern char g_AppCommandLine[4096]; // the composed command-line text
extern char g_sDelayedIPC[4096];    // the held message; empty when nothing is held
extern int32_t g_HaveLock;          // 1 once this process took the single-instance lock
extern int32_t g_bNoNativeGui;      // quiet mode: no box shown, every question answered no

// ---- Launch driver ----------------------------------------------------------

extern "C" int SDL_main(int argc, char** argv);
int Run(int argc, char** argv, int restartIndex);
int SetPath(char* exePath);
int SdlMainInit();
void SdlQuit();

// ---- Engine binding and message relay ---------------------------------------

int InitWyvel();
void UnloadWyvel();
extern "C" void SendIPC(const char* message);
void* LoadDll(const char* path);
int FreeDll(void* handle);
void* GetDllSymbol(void* handle, const char* name);
const char* GetDllError();

// ---- Well-known folders and the user-data folder ----------------------------
// The getters share one result buffer with GetSystemPreference: copy the text
// before the next call of any of them.

const char* GetHomePath();
const char* GetAppDataPath();
const char* GetMyDocumentsPath();
void GetUserPath();

// ---- File-system helpers: 1 success, 0 failure (fsSetCurrentDir: chdir's value)

int fsCreateDirectory(const char* path);
int fsCreatePath(const char* path);
int fsIsDirectoryWriteable(const char* dir);
int fsRemoveFile(const char* path);
int fsRemoveDirectory(const char* path);
int fsSetCurrentDir(char* path);
int fsGetCurrentDir(char* buffer, int size);

// ---- Log and notices ----------------------------------------------------------

void InitLog(int append);
void CloseLog();
int vLogf(const char* format, va_list args);
int Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Logf_flush();
void Alertf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int AskYesNof(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LaunchWebBrowserf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Preference store ---------------------------------------------------------
// app "X" names the domain "com.ondavari.X"; "!X" names the domain "X".

int SetSystemPreference(int anyUser, const char* app, const char* key, const char* value);
const char* GetSystemPreference(int anyUser, const char* app, const char* key,
                                const char* defaultValue);
int RemoveSystemPreference(int anyUser, const char* app, const char* key);

// ---- Single instance and uninstall ------------------------------------------

int AlreadyRunning();
void SendToInstance(const char* message);
int SelfDestruct();
void DelPattern(const char* folder, const char* pattern);
void DeleteExecutableBF();

// ---- Hex codec and path names -------------------------------------------------

const char* GetFileName(const char* path);
const char* GetFileExt(const char* path);
int BytesToHex(const unsigned char* data, int count, char* out, int outSize);
int HexToBytes(const char* text, unsigned char* out, int outSize, int textLen);

// ---- String list ----------------------------------------------------------------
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

#endif
