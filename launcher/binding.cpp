// Binding the engine library's five entry points, and the message relay.
#include <string.h>

#include "launcher/launcher_steps.h"
#include "launcher/run_context.h"
#include "os/posix/diagnostics.h"
#include "os/posix/dynload.h"
#include "os/linux/library_references.h"
#include "util/bounded.h"
#include "util/log_text.h"

namespace {

const char* const kEntryPoints[] = {"wyvGetAppName", "wyvCreate", "wyvRun", "wyvClose", "wyvSendIPC"};
const int kEntryPointCount = sizeof kEntryPoints / sizeof kEntryPoints[0];

// Appends ", name" (or the first name alone) to a list of names.
void AppendName(char* list, size_t size, const char* name) {
    if (list[0]) AppendBounded(list, size, ", ");
    AppendBounded(list, size, name);
}

// An engine that calls its own entry points by name reaches the executable's
// table variables of the same names, and crashes: say so before it runs.
void WarnAboutSelfCallsByName(void* library) {
    bool byName[kEntryPointCount];
    if (!os::FindReferencesByName(library, kEntryPoints, kEntryPointCount, byName)) return;
    char names[128] = "";
    for (int i = 0; i < kEntryPointCount; i++)
        if (byName[i]) AppendName(names, sizeof names, kEntryPoints[i]);
    if (!names[0]) return;
    os::WriteDiagnostic(
        "warning: %s refers to its own %s by name: such calls reach the launcher's variables of "
        "the same names and crash; declare the entry points by including wyvel.h (protected "
        "visibility) or link the engine with -Wl,-Bsymbolic",
        g_DllName, names);
}

}  // namespace

int InitWyvel() {
    if (!g_Dll) {
        g_Dll = LoadDll(g_DllName);
        if (!g_Dll) {
            // Reading the loader's error clears it, and both the box and the line quote it.
            const char* error = GetDllError();
            char reason[1024];
            CopyBounded(reason, sizeof reason, error ? error : "");
            Alertf("ERROR\n\nCan't load %s!\nError: %s", g_DllName, reason);
            os::WriteDiagnostic("cannot load the engine library %s: %s", g_DllName, reason);
            return 0;
        }
        WarnAboutSelfCallsByName(g_Dll);
    }
    // Each lookup is stored as it comes, so a missing name clears an earlier binding.
    void* found[kEntryPointCount];
    char missing[128] = "";
    char firstError[1024] = "";
    for (int i = 0; i < kEntryPointCount; i++) {
        found[i] = GetDllSymbol(g_Dll, kEntryPoints[i]);
        if (found[i]) continue;
        AppendName(missing, sizeof missing, kEntryPoints[i]);
        const char* error = GetDllError();
        if (!firstError[0] && error) CopyBounded(firstError, sizeof firstError, error);
    }
    wyvGetAppName = reinterpret_cast<WyvGetAppNameFn>(found[0]);
    wyvCreate = reinterpret_cast<WyvCreateFn>(found[1]);
    wyvRun = reinterpret_cast<WyvRunFn>(found[2]);
    wyvClose = reinterpret_cast<WyvCloseFn>(found[3]);
    wyvSendIPC = reinterpret_cast<WyvSendIPCFn>(found[4]);
    if (missing[0]) {
        Alertf("ERROR\n\n missing symbols in %s!", g_DllName);
        Logf("[InitWyvel] GetDllSymbol FAILED\n");
        os::WriteDiagnostic("the engine library %s lacks the entry points %s (%s); each must be "
                            "defined, exported, with C linkage (extern \"C\")",
                            g_DllName, missing, firstError[0] ? firstError : "not found");
        return 0;
    }
    return 1;
}

void UnbindGameTree() {
    wyvGetAppName = nullptr;
    wyvCreate = nullptr;
    wyvRun = nullptr;
    wyvClose = nullptr;
}

void UnloadWyvel() { UnbindGameTree(); }

extern "C" void SendIPC(const char* message) {
    if (wyvSendIPC) {
        Logf("[SendIPC] %s\n", LogText(message).c_str());
        wyvSendIPC(message);
        return;
    }
    // Held until the first binding; a longer message is cut to the slot.
    CopyBounded(g_sDelayedIPC, sizeof g_sDelayedIPC, message);
}

void DeliverHeldMessage() {
    if (!g_sDelayedIPC[0]) return;
    SendIPC(g_sDelayedIPC);
    g_sDelayedIPC[0] = 0;
}

void* LoadDll(const char* path) { return os::LoadLibrary(path); }

int FreeDll(void* handle) { return os::FreeLibrary(handle); }

void* GetDllSymbol(void* handle, const char* name) { return os::LibrarySymbol(handle, name); }

const char* GetDllError() { return os::LibraryError(); }
