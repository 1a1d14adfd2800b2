// The plist_* functions this program calls, defined here with hidden visibility:
// each forwards to libplist's own, resolved all at once at the first call. Hidden,
// they stay out of the dynamic symbol table, so an engine that loads libplist
// itself binds to libplist's, and libplist's calls among its own functions too.
#include "os/plist/plist_library.h"

#include <dlfcn.h>
#include <errno.h>
#include <plist/plist.h>
#include <unistd.h>

#include <string>

#include "os/posix/files.h"
#include "os/posix/write_all.h"

#ifndef ONDAVARI_PLIST_SONAME
#error "ONDAVARI_PLIST_SONAME is set by the build: the soname of the libplist it compiled against"
#endif

namespace os {

namespace {

// The functions resolved: every one the launcher and what links its code call (a test that
// calls others links libplist itself).
#if PLIST_API_VERSION >= 203
#define ONDAVARI_PLIST_TEXT_FREE(X) X(plist_mem_free)
#else
#define ONDAVARI_PLIST_TEXT_FREE(X) X(plist_to_xml_free)
#endif
#define ONDAVARI_PLIST_FUNCTIONS(X)                                                                         \
    X(plist_new_dict) X(plist_new_string) X(plist_free) X(plist_get_node_type) X(plist_get_string_ptr)     \
    X(plist_get_string_val) X(plist_array_get_size) X(plist_array_get_item) X(plist_dict_get_size)         \
    X(plist_dict_get_item) X(plist_dict_set_item) X(plist_dict_remove_item) X(plist_dict_new_iter)         \
    X(plist_dict_next_item) X(plist_from_memory) X(plist_from_xml) X(plist_to_xml) ONDAVARI_PLIST_TEXT_FREE(X)

struct Functions {
#define ONDAVARI_PLIST_MEMBER(name) decltype(&::name) name = nullptr;
    ONDAVARI_PLIST_FUNCTIONS(ONDAVARI_PLIST_MEMBER)
#undef ONDAVARI_PLIST_MEMBER
};

PlistLibraryFolder g_folder = nullptr;

// Every function from handle; false (with dlerror's text) when one is missing.
bool Resolve(void* handle, Functions* f, std::string* error) {
    void* address = nullptr;
#define ONDAVARI_PLIST_RESOLVE(name)                                 \
    if (!(address = dlsym(handle, #name))) {                         \
        const char* said = dlerror();                                \
        *error = said ? said : #name " is missing";                  \
        return false;                                                \
    }                                                                \
    f->name = reinterpret_cast<decltype(f->name)>(address);
    ONDAVARI_PLIST_FUNCTIONS(ONDAVARI_PLIST_RESOLVE)
#undef ONDAVARI_PLIST_RESOLVE
    return true;
}

// The library at path (a soname, or a file when it holds a "/"), all its functions resolved.
bool Open(const std::string& path, Functions* f, std::string* error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* said = dlerror();
        *error = said ? said : path + ": not loaded";
        return false;
    }
    if (Resolve(handle, f, error)) return true;
    dlclose(handle);
    return false;
}

// As the loader did when libplist was one of the program's own libraries: without
// it the program cannot run, and ends at once, naming what failed.
[[noreturn]] void CannotLoad(const std::string& errors) {
    std::string line = std::string(program_invocation_name) + ": cannot load " ONDAVARI_PLIST_SONAME ": " + errors + "\n";
    WriteAll(kStandardError, line.data(), line.size());
    _exit(127);
}

// The program's own copy first, then the loader's path.
Functions Load() {
    Functions f;
    std::string folder, ownError, error;
    // A look costs less than a dlopen that fails, and most programs carry no copy.
    if (g_folder && g_folder(&folder)) {
        std::string own = folder + "/" ONDAVARI_PLIST_SONAME;
        if (access(own.c_str(), F_OK) == 0 && Open(own, &f, &ownError)) return f;
    }
    if (Open(ONDAVARI_PLIST_SONAME, &f, &error)) return f;
    // A copy that is there but would not load is worth naming too.
    if (!ownError.empty()) error += "; " + ownError;
    CannotLoad(error);
}

const Functions& Library() {
    static const Functions f = Load();
    return f;
}

// The return type of a function as libplist's header declares it (some changed in 2.3).
template <typename R, typename... A>
R ResultOf(R (*)(A...));

}  // namespace

void SetPlistLibraryFolder(PlistLibraryFolder folder) { g_folder = folder; }

}  // namespace os

#define ONDAVARI_PLIST_DEFINE(name) extern "C" __attribute__((visibility("hidden"))) decltype(os::ResultOf(&::name)) name

ONDAVARI_PLIST_DEFINE(plist_new_dict)(void) { return os::Library().plist_new_dict(); }
ONDAVARI_PLIST_DEFINE(plist_new_string)(const char* val) { return os::Library().plist_new_string(val); }
ONDAVARI_PLIST_DEFINE(plist_free)(plist_t plist) { return os::Library().plist_free(plist); }
ONDAVARI_PLIST_DEFINE(plist_get_node_type)(plist_t node) { return os::Library().plist_get_node_type(node); }
ONDAVARI_PLIST_DEFINE(plist_get_string_ptr)(plist_t node, uint64_t* length) {
    return os::Library().plist_get_string_ptr(node, length);
}
ONDAVARI_PLIST_DEFINE(plist_get_string_val)(plist_t node, char** val) {
    return os::Library().plist_get_string_val(node, val);
}
ONDAVARI_PLIST_DEFINE(plist_array_get_size)(plist_t node) { return os::Library().plist_array_get_size(node); }
ONDAVARI_PLIST_DEFINE(plist_array_get_item)(plist_t node, uint32_t n) {
    return os::Library().plist_array_get_item(node, n);
}
ONDAVARI_PLIST_DEFINE(plist_dict_get_size)(plist_t node) { return os::Library().plist_dict_get_size(node); }
ONDAVARI_PLIST_DEFINE(plist_dict_get_item)(plist_t node, const char* key) {
    return os::Library().plist_dict_get_item(node, key);
}
ONDAVARI_PLIST_DEFINE(plist_dict_set_item)(plist_t node, const char* key, plist_t item) {
    return os::Library().plist_dict_set_item(node, key, item);
}
ONDAVARI_PLIST_DEFINE(plist_dict_remove_item)(plist_t node, const char* key) {
    return os::Library().plist_dict_remove_item(node, key);
}
ONDAVARI_PLIST_DEFINE(plist_dict_new_iter)(plist_t node, plist_dict_iter* iter) {
    return os::Library().plist_dict_new_iter(node, iter);
}
ONDAVARI_PLIST_DEFINE(plist_dict_next_item)(plist_t node, plist_dict_iter iter, char** key, plist_t* val) {
    return os::Library().plist_dict_next_item(node, iter, key, val);
}
#if PLIST_API_VERSION >= 203
ONDAVARI_PLIST_DEFINE(plist_from_memory)(const char* data, uint32_t length, plist_t* plist, plist_format_t* format) {
    return os::Library().plist_from_memory(data, length, plist, format);
}
ONDAVARI_PLIST_DEFINE(plist_mem_free)(void* ptr) { return os::Library().plist_mem_free(ptr); }
#else
ONDAVARI_PLIST_DEFINE(plist_from_memory)(const char* data, uint32_t length, plist_t* plist) {
    return os::Library().plist_from_memory(data, length, plist);
}
ONDAVARI_PLIST_DEFINE(plist_to_xml_free)(char* xml) { return os::Library().plist_to_xml_free(xml); }
#endif
ONDAVARI_PLIST_DEFINE(plist_from_xml)(const char* xml, uint32_t length, plist_t* plist) {
    return os::Library().plist_from_xml(xml, length, plist);
}
ONDAVARI_PLIST_DEFINE(plist_to_xml)(plist_t plist, char** xml, uint32_t* length) {
    return os::Library().plist_to_xml(plist, xml, length);
}
