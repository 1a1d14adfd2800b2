// Engines resolve the launcher's services and state by name: the executable
// must export every one of them, and nothing of its own beyond them.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

std::set<std::string> DynamicSymbols() {
    std::set<std::string> names;
    FILE* pipe = popen("nm -D --defined-only -C --format=posix '" LAUNCHER_EXE "'", "r");
    if (!pipe) return names;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // posix format: "name type address size"; a demangled name may hold blanks.
        size_t end = text.find_last_of(' ');
        for (int field = 0; field < 2 && end != std::string::npos; field++) end = text.find_last_of(' ', end - 1);
        names.insert(text.substr(0, end));
    }
    EXPECT_EQ(pclose(pipe), 0);
    return names;
}

// Every exported name and pattern, from the one table the symbol list is made of.
#define WYVEL_C_FUNCTION(ret, name, params, symbol) symbol,
#define WYVEL_CXX_FUNCTION(ret, name, params, symbol) symbol,
#define WYVEL_STATE(type, name, symbol) symbol,
#define WYVEL_CXX_SYMBOL(symbol) symbol,
const char* const kServices[] = {
#include "launcher/exports_table.h"
};
#define WYVEL_CXX_PATTERN(pattern) pattern,
const char* const kPatterns[] = {
#include "launcher/exports_table.h"
};

// What engines built so far bind to by name, written out apart from the table,
// so a row dropped from it fails here: names may be added, never taken away.
const char* const kReleased[] = {
    "SendIPC", "SDL_PumpEvents", "SDL_PollEvent", "SDL_WaitEvent", "SDL_PeepEvents",
    "vLogf(char const*, __va_list_tag*)", "Logf(char const*, ...)", "Logf_flush()", "Alertf(char const*, ...)",
    "AskYesNof(char const*, ...)", "LaunchWebBrowserf(char const*, ...)",
    "SetSystemPreference(int, char const*, char const*, char const*)",
    "GetSystemPreference(int, char const*, char const*, char const*)",
    "RemoveSystemPreference(int, char const*, char const*)", "GetHomePath()", "GetAppDataPath()",
    "GetMyDocumentsPath()", "fsCreateDirectory(char const*)", "fsCreatePath(char const*)",
    "fsIsDirectoryWriteable(char const*)", "fsRemoveFile(char const*)", "fsRemoveDirectory(char const*)",
    "fsSetCurrentDir(char*)", "fsGetCurrentDir(char*, int)", "DelPattern(char const*, char const*)",
    "GetFileName(char const*)", "GetFileExt(char const*)", "BytesToHex(unsigned char const*, int, char*, int)",
    "HexToBytes(char const*, unsigned char*, int, int)", "LoadDll(char const*)", "FreeDll(void*)",
    "GetDllSymbol(void*, char const*)", "GetDllError()", "vtable for SStringList", "typeinfo for SStringList",
    "typeinfo name for SStringList", "wyv_SendIPC", "wyv_vLogf", "wyv_Logf", "wyv_Logf_flush", "wyv_Alertf",
    "wyv_AskYesNof", "wyv_LaunchWebBrowserf", "wyv_SetSystemPreference", "wyv_GetSystemPreference",
    "wyv_RemoveSystemPreference", "wyv_GetHomePath", "wyv_GetAppDataPath", "wyv_GetMyDocumentsPath",
    "wyv_fsCreateDirectory", "wyv_fsCreatePath", "wyv_fsIsDirectoryWriteable", "wyv_fsRemoveFile",
    "wyv_fsRemoveDirectory", "wyv_fsSetCurrentDir", "wyv_fsGetCurrentDir", "wyv_DelPattern", "wyv_GetFileName",
    "wyv_GetFileExt", "wyv_BytesToHex", "wyv_HexToBytes", "wyv_LoadDll", "wyv_FreeDll", "wyv_GetDllSymbol",
    "wyv_GetDllError", "wyv_StringListNew", "wyv_StringListFree", "wyv_StringListCount", "wyv_StringListItem",
    "wyv_StringListItemAsInt", "wyv_StringListItemAsFloat", "wyv_StringListFind", "g_AppExePath", "g_AppFilename",
    "g_AppPath", "g_DllName", "g_AppNameShort", "g_AppNameLong", "g_AppID", "g_nBuild", "g_UserPath",
    "g_AppCommandLine", "g_bNoNativeGui", "SDL_main", "Run(int, char**, int)", "SetPath(char*)", "SdlMainInit()",
    "SdlQuit()", "InitWyvel()", "UnloadWyvel()", "GetUserPath()", "InitLog(int)", "CloseLog()", "AlreadyRunning()",
    "SendToInstance(char const*)", "SelfDestruct()", "DeleteExecutableBF()", "g_Dll", "g_sDelayedIPC", "g_HaveLock",
    "wyvGetAppName", "wyvCreate", "wyvRun", "wyvClose", "wyvSendIPC",
};

// A pattern of the table ("SStringList::*") as the linker reads it: its text
// before the "*" starts every name it matches.
bool MatchesAPattern(const std::string& name) {
    for (std::string pattern : kPatterns) {
        pattern = pattern.substr(0, pattern.find('*'));
        if (name.rfind(pattern, 0) == 0) return true;
    }
    return false;
}

// The identifiers the table's rows name: a function's name before its "(",
// a variable's whole name; none for the compiler's own symbols.
std::set<std::string> TableIdentifiers() {
    std::set<std::string> identifiers;
    for (const char* service : kServices) {
        std::string text(service);
        if (text.find(' ') != std::string::npos && text.find('(') == std::string::npos) continue;
        identifiers.insert(text.substr(0, text.find('(')));
    }
    return identifiers;
}

// The names the engine's header declares at its top level: every function and
// variable outside the string list's class, whose members the table's pattern covers.
std::set<std::string> HeaderDeclarations() {
    std::set<std::string> names;
    std::ifstream header(WYVEL_SDK_DIR "/wyvel.h");
    EXPECT_TRUE(header.good());
    static const std::regex kDeclaration(
        R"(^(?:__attribute__\(\(.*?\)\)\s*|extern\s+(?:"C"\s+)?)*[A-Za-z_][\w\s\*]*?\b([A-Za-z_]\w*)\s*[\(\[;])");
    bool inClass = false;
    std::string line;
    while (std::getline(header, line)) {
        if (line.rfind("class ", 0) == 0) inClass = true;
        if (inClass) {
            if (line.rfind("};", 0) == 0) inClass = false;
            continue;
        }
        if (line.empty() || line[0] == ' ' || line[0] == '#' || line[0] == '/' || line[0] == '}' ||
            line.rfind("typedef ", 0) == 0 || line.rfind("extern \"C\" {", 0) == 0)
            continue;
        std::smatch match;
        if (std::regex_search(line, match, kDeclaration)) names.insert(match[1]);
    }
    return names;
}

}  // namespace

// A service declared for engines but missing from the table would not be exported.
TEST(Exports, EveryNameTheHeaderDeclaresIsInTheTable) {
    std::set<std::string> table = TableIdentifiers();
    std::set<std::string> declared = HeaderDeclarations();
    EXPECT_GT(declared.size(), 40u);  // the reading found the header's declarations
    for (const std::string& name : declared) EXPECT_EQ(table.count(name), 1u) << name;
}

// A C engine reaches every service: each C++ name has its C name, "wyv_" and the
// same name, declared and exported unmangled.
TEST(Exports, EveryServiceHasItsCName) {
    std::set<std::string> declared = HeaderDeclarations();
    std::set<std::string> table(std::begin(kServices), std::end(kServices));
    size_t services = 0;
    for (const std::string& name : declared) {
        if (name.rfind("g_", 0) == 0 || name.rfind("wyv", 0) == 0) continue;  // state, entry points, C names
        services++;
        EXPECT_EQ(declared.count("wyv_" + name), 1u) << name;
        EXPECT_EQ(table.count("wyv_" + name), 1u) << name;
    }
    EXPECT_GT(services, 25u);  // the reading found the C++ services
}

TEST(Exports, EveryServiceAndStateVariable) {
    std::set<std::string> names = DynamicSymbols();
    for (const char* service : kServices) EXPECT_EQ(names.count(service), 1u) << service;
}

TEST(Exports, NoNameAnEngineMayBindToIsGone) {
    std::set<std::string> names = DynamicSymbols();
    std::set<std::string> table(std::begin(kServices), std::end(kServices));
    for (const char* symbol : kReleased) {
        EXPECT_EQ(table.count(symbol), 1u) << symbol;
        EXPECT_EQ(names.count(symbol), 1u) << symbol;
    }
}

TEST(Exports, NothingElseOfTheLaunchersOwn) {
    std::set<std::string> names = DynamicSymbols();
    if (names.count("__asan_init")) GTEST_SKIP() << "the sanitizer runtime exports its own symbols";
    std::set<std::string> allowed(std::begin(kServices), std::end(kServices));
    for (const char* toolchain : {"main", "_edata", "_end", "__bss_start"}) allowed.insert(toolchain);
    for (const std::string& name : names) {
        if (MatchesAPattern(name)) continue;  // the string list's own test checks each of these
        // The linker exports an instantiation of the C++ library's templates that
        // the library itself exports too, so both bind to one copy.
        // (a demangled template function starts with its return type: "void std::…").
        if (name.find("std::") != std::string::npos) continue;
        EXPECT_EQ(allowed.count(name), 1u) << "unexpected export: " << name;
    }
}
