// The launcher state: fixed, zero-initialised, process-wide buffers that the
// engine library reads and writes by name.
#include "launcher/launcher_steps.h"

char g_AppExePath[256];
char g_AppFilename[256];
char g_AppPath[256];
char g_DllName[256];
void* g_Dll;
char g_AppNameShort[256];
char g_AppNameLong[256];
char g_AppID[256];
int32_t g_nBuild;
char g_UserPath[256];
char g_AppCommandLine[4096];
char g_sDelayedIPC[4096];
int32_t g_HaveLock;
int32_t g_bNoNativeGui;

WyvGetAppNameFn wyvGetAppName;
WyvCreateFn wyvCreate;
WyvRunFn wyvRun;
WyvCloseFn wyvClose;
WyvSendIPCFn wyvSendIPC;
