// The launcher's own exported steps and state: exported by name (see
// launcher/exports_table.h) but no business of an engine, so not in sdk/wyvel.h.
// Steps that live in another room are declared in that room's header, included here.
#pragma once

#include <stdint.h>

#include "lifecycle/uninstaller.h"
#include "services/log.h"
#include "wyvel.h"

// ---- State

extern void* g_Dll;               // the engine library's handle, kept for the process
extern char g_sDelayedIPC[4096];  // the message held until the first binding
extern int32_t g_HaveLock;        // 1 once this process took the single-instance lock

// The table of bound entry points; null means not bound. An engine's own
// functions carry the same names.
extern WyvGetAppNameFn wyvGetAppName;
extern WyvCreateFn wyvCreate;
extern WyvRunFn wyvRun;
extern WyvCloseFn wyvClose;
extern WyvSendIPCFn wyvSendIPC;

// ---- The run (launcher/run.cpp)

extern "C" int SDL_main(int argc, char** argv);  // the restart loop: up to 10 runs
int Run(int argc, char** argv, int restartIndex);  // one run; nonzero: wyvClose asked again
// Records argv[0] and enters the resources folder: chdir's value, 0 when it was entered.
int SetPath(char* exePath);
int SdlMainInit();  // starts SDL's video: 1 started
void SdlQuit();     // stops SDL at the end of a run

// ---- The binding (launcher/binding.cpp)

int InitWyvel();        // loads the library once, binds the five entry points: 1 bound
void UnbindGameTree();  // clears the four game-tree entry points; wyvSendIPC stays bound
void UnloadWyvel();     // the exported name of UnbindGameTree: the library stays loaded

// ---- Exported steps kept for their names (launcher/exported_steps.cpp)

void GetUserPath();                        // FindUserDataFolder, ending the process without one
int AlreadyRunning();                      // TakeInstanceLock: 1 when another instance holds it
void SendToInstance(const char* message);  // does nothing: later launches forward in the run
