// Binding the engine library's five entry points, and the message relay.
#include "os/dynload.h"
#include "util/bounded.h"
#include "wyvel.h"

int InitWyvel() {
    if (!g_Dll) {
        g_Dll = LoadDll(g_DllName);
        if (!g_Dll) {
            Alertf("ERROR\n\nCan't load %s!\nError: %s", g_DllName, GetDllError());
            return 0;
        }
    }
    // Each lookup is stored as it comes, so a missing name clears an earlier binding.
    wyvGetAppName = reinterpret_cast<WyvGetAppNameFn>(GetDllSymbol(g_Dll, "wyvGetAppName"));
    wyvCreate = reinterpret_cast<WyvCreateFn>(GetDllSymbol(g_Dll, "wyvCreate"));
    wyvRun = reinterpret_cast<WyvRunFn>(GetDllSymbol(g_Dll, "wyvRun"));
    wyvClose = reinterpret_cast<WyvCloseFn>(GetDllSymbol(g_Dll, "wyvClose"));
    wyvSendIPC = reinterpret_cast<WyvSendIPCFn>(GetDllSymbol(g_Dll, "wyvSendIPC"));
    if (!wyvGetAppName || !wyvCreate || !wyvRun || !wyvClose || !wyvSendIPC) {
        Alertf("ERROR\n\n missing symbols in %s!", g_DllName);
        Logf("[InitWyvel] GetDllSymbol FAILED\n");
        return 0;
    }
    return 1;
}

void UnloadWyvel() {
    wyvGetAppName = nullptr;
    wyvCreate = nullptr;
    wyvRun = nullptr;
    wyvClose = nullptr;
}

extern "C" void SendIPC(const char* message) {
    if (wyvSendIPC) {
        Logf("[SendIPC] %s\n", message);
        wyvSendIPC(message);
        return;
    }
    // Held until the first binding; a longer message is cut to the slot.
    CopyBounded(g_sDelayedIPC, sizeof g_sDelayedIPC, message);
}

void* LoadDll(const char* path) { return os::LoadLibrary(path); }

int FreeDll(void* handle) { return os::FreeLibrary(handle); }

void* GetDllSymbol(void* handle, const char* name) { return os::LibrarySymbol(handle, name); }

const char* GetDllError() { return os::LibraryError(); }
