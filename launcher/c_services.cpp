// The services under their C names: each passes its arguments to the C++
// service of the same name, so an engine written in C reaches the same code.
#include <new>

#include "services/notices.h"
#include "wyvel.h"

extern "C" {

// Until the engine's wyvSendIPC is bound, the message is copied into a single held slot and cut to
// its size, so a second early message replaces the first; DeliverHeldMessage sends on what is left
// there.
void wyv_SendIPC(const char* message) { SendIPC(message); }

// The callee reads through args, so a caller that needs the arguments again must va_copy them
// first, and va_end stays with the caller.
int wyv_vLogf(const char* format, va_list args) { return vLogf(format, args); }

// C has no way to pass "..." on to another variadic function, so this and the other variadic
// wrappers open a va_list and call the service's v form.
int wyv_Logf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The result is kept in a local because va_end must run before the function returns.
    int written = vLogf(format, args);
    va_end(args);
    return written;
}

void wyv_Logf_flush(void) { Logf_flush(); }

void wyv_Alertf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vAlertf(format, args);
    va_end(args);
}

int wyv_AskYesNof(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int answer = vAskYesNof(format, args);
    va_end(args);
    return answer;
}

// The address is itself a format: a literal percent sign, as in "%20", has to be doubled or the
// whole address passed through "%s".
void wyv_LaunchWebBrowserf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vLaunchWebBrowserf(format, args);
    va_end(args);
}

int wyv_SetSystemPreference(int anyUser, const char* app, const char* key, const char* value) {
    return SetSystemPreference(anyUser, app, key, value);
}

const char* wyv_GetSystemPreference(int anyUser, const char* app, const char* key, const char* defaultValue) {
    return GetSystemPreference(anyUser, app, key, defaultValue);
}

int wyv_RemoveSystemPreference(int anyUser, const char* app, const char* key) {
    return RemoveSystemPreference(anyUser, app, key);
}

const char* wyv_GetHomePath(void) { return GetHomePath(); }
const char* wyv_GetAppDataPath(void) { return GetAppDataPath(); }
const char* wyv_GetMyDocumentsPath(void) { return GetMyDocumentsPath(); }

int wyv_fsCreateDirectory(const char* path) { return fsCreateDirectory(path); }
int wyv_fsCreatePath(const char* path) { return fsCreatePath(path); }
int wyv_fsIsDirectoryWriteable(const char* dir) { return fsIsDirectoryWriteable(dir); }
int wyv_fsRemoveFile(const char* path) { return fsRemoveFile(path); }
int wyv_fsRemoveDirectory(const char* path) { return fsRemoveDirectory(path); }
// The C++ form takes a writable path for its binary interface but only reads it.
int wyv_fsSetCurrentDir(const char* path) { return fsSetCurrentDir(const_cast<char*>(path)); }
int wyv_fsGetCurrentDir(char* buffer, int size) { return fsGetCurrentDir(buffer, size); }
void wyv_DelPattern(const char* folder, const char* pattern) { DelPattern(folder, pattern); }

const char* wyv_GetFileName(const char* path) { return GetFileName(path); }
const char* wyv_GetFileExt(const char* path) { return GetFileExt(path); }
int wyv_BytesToHex(const unsigned char* data, int count, char* out, int outSize) {
    return BytesToHex(data, count, out, outSize);
}
int wyv_HexToBytes(const char* text, unsigned char* out, int outSize, int textLen) {
    return HexToBytes(text, out, outSize, textLen);
}

void* wyv_LoadDll(const char* path) { return LoadDll(path); }
int wyv_FreeDll(void* handle) { return FreeDll(handle); }
void* wyv_GetDllSymbol(void* handle, const char* name) { return GetDllSymbol(handle, name); }
// Reading the loader's error clears it, so a caller that needs the text twice must copy it on the
// first read.
const char* wyv_GetDllError(void) { return GetDllError(); }

// The handle is the list itself; the C side never sees its type.
static SStringList* AsList(wyv_StringList* list) { return reinterpret_cast<SStringList*>(list); }

// Returns a list the caller owns, or null when memory ran out. Text holding two separators gives
// at least one item and at most three.
wyv_StringList* wyv_StringListNew(const char* text, char sep, int trim, int keepTabs) {
    // The nothrow form turns a failed allocation of the list object into null, as a C caller could
    // not catch std::bad_alloc.
    SStringList* list = new (std::nothrow) SStringList(text, sep, trim, 0, keepTabs);
    // A list whose copy or index could not be made would hold nothing: no memory, as for the list.
    if (list && (!list->m_pText || !list->m_pOffsets)) {
        delete list;
        list = nullptr;
    }
    return reinterpret_cast<wyv_StringList*>(list);
}

// Null is accepted, since delete ignores it. Item texts point into the list's own copy, so none
// may be used after this call.
void wyv_StringListFree(wyv_StringList* list) { delete AsList(list); }

// A null list counts as empty, so a loop up to the count does nothing when wyv_StringListNew
// failed.
int wyv_StringListCount(wyv_StringList* list) { return list ? AsList(list)->m_nCount : 0; }

// An index below zero or at the count and beyond gives an empty text, as a missing item does, so
// the result can be read without a null check.
const char* wyv_StringListItem(wyv_StringList* list, int index) {
    return list ? AsList(list)->GetItem(index) : "";
}

int wyv_StringListItemAsInt(wyv_StringList* list, int index) {
    return list ? AsList(list)->GetItemAsInt(index) : 0;
}

float wyv_StringListItemAsFloat(wyv_StringList* list, int index) {
    return list ? AsList(list)->GetItemAsFloat(index) : 0.0f;
}

// A null list gives -1, because 0 is a valid index. Among equal items the earliest is found: in
// "a,b,a" split at commas, "a" gives 0.
int wyv_StringListFind(wyv_StringList* list, const char* text) {
    return list ? AsList(list)->FindItem(text) : -1;
}
}
