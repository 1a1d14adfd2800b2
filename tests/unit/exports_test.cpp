// Engines resolve the launcher's services and state by name: the executable
// must export every one of them, and nothing of its own beyond them.
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <typeinfo>

#include "e2e/harness.h"

namespace {

// The names nm gives with the options given (posix format), of the type given
// when one is.
std::set<std::string> Symbols(const std::string& options, const std::string& file, char type = 0) {
    std::set<std::string> names;
    FILE* pipe = popen(("nm " + options + " -C --format=posix '" + file + "'").c_str(), "r");
    if (!pipe) return names;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // posix format: "name type address size"; a demangled name may hold blanks.
        size_t end = text.find_last_of(' ');
        for (int field = 0; field < 2 && end != std::string::npos; field++) end = text.find_last_of(' ', end - 1);
        if (end == std::string::npos || (type && text.compare(end, 3, std::string(" ") + type + " ") != 0)) continue;
        names.insert(text.substr(0, end));
    }
    EXPECT_EQ(pclose(pipe), 0);
    return names;
}

std::set<std::string> DynamicSymbols() { return Symbols("-D --defined-only", LAUNCHER_EXE); }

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

// What this compiler names a C++ function at the top level with the parameters of
// the function type given (`void(...)`): the symbol built as the compiler mangles
// it, then read back. So nothing here spells an architecture's own names.
std::string CompilersName(const char* name, const std::type_info& function) {
    std::string type = function.name();  // "Fv<parameters>E"
    if (type.rfind("Fv", 0) != 0 || type.back() != 'E') return "(not a function type: " + type + ")";
    std::string symbol = "_Z" + std::to_string(strlen(name)) + name + type.substr(2, type.size() - 3);
    int status = 0;
    char* text = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    std::string demangled = status == 0 && text ? text : "(no name for " + symbol + ")";
    free(text);
    return demangled;
}

// A name of the table or of the released list, `va_list` standing for whatever
// this architecture names it, as nm names it here.
std::string OnThisArchitecture(const std::string& symbol) {
    static const std::string kVaList = [] {
        std::string f = CompilersName("f", typeid(void(va_list)));
        return f.substr(2, f.size() - 3);  // "f(<it>)"
    }();
    return std::regex_replace(symbol, std::regex(R"(\bva_list\b)"), kVaList);
}

// Each C++ function row, with the name the compiler gives its declaration.
struct CxxRow {
    const char* symbol;
    std::string compilers;
};
#define WYVEL_CXX_FUNCTION(ret, name, params, symbol) {symbol, CompilersName(#name, typeid(void params))},
const CxxRow kCxxRows[] = {
#include "launcher/exports_table.h"
};

// What engines built so far bind to by name, written out apart from the table,
// so a row dropped from it fails here: names may be added, never taken away.
const char* const kReleased[] = {
    "SendIPC", "SDL_PumpEvents", "SDL_PollEvent", "SDL_WaitEvent", "SDL_PeepEvents",
    "vLogf(char const*, va_list)", "Logf(char const*, ...)", "Logf_flush()", "Alertf(char const*, ...)",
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

// A row's symbol is what the compiler names its declaration on this machine's
// architecture, so the linker's list, made of the rows, exports the real name.
TEST(Exports, EachCxxRowNamesItsDeclarationAsTheCompilerDoes) {
    EXPECT_GT(std::size(kCxxRows), 40u);
    for (const CxxRow& row : kCxxRows) EXPECT_EQ(OnThisArchitecture(row.symbol), row.compilers) << row.symbol;
}

TEST(Exports, EveryServiceAndStateVariable) {
    std::set<std::string> names = DynamicSymbols();
    for (const char* service : kServices)
        EXPECT_EQ(names.count(OnThisArchitecture(service)), 1u) << OnThisArchitecture(service);
}

TEST(Exports, NoNameAnEngineMayBindToIsGone) {
    std::set<std::string> names = DynamicSymbols();
    std::set<std::string> table(std::begin(kServices), std::end(kServices));
    for (const char* symbol : kReleased) {
        EXPECT_EQ(table.count(symbol), 1u) << symbol;
        EXPECT_EQ(names.count(OnThisArchitecture(symbol)), 1u) << OnThisArchitecture(symbol);
    }
}

TEST(Exports, NothingElseOfTheLaunchersOwn) {
    std::set<std::string> names = DynamicSymbols();
    if (names.count("__asan_init")) GTEST_SKIP() << "the sanitizer runtime exports its own symbols";
    std::set<std::string> allowed;
    for (const char* service : kServices) allowed.insert(OnThisArchitecture(service));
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

// The linker's list as made here, used for arm64, whose compiler names va_list
// otherwise: an arm64 launcher exports every C++ service it defines too.
TEST(Exports, TheLinkersListExportsEveryCxxServiceOnArm64Too) {
#if !defined(CROSS_CLANGXX_EXE) || !defined(CROSS_LLD_EXE)
    GTEST_SKIP() << "needs clang++ and ld.lld, which configure did not find";
#else
    std::string dir = e2e::MakeTempDir();
    e2e::WriteFile(dir + "/services.cpp",
                   "#include <stdarg.h>\n"
                   "template <class T> T Zero() { return T(); }\n"
                   "#define WYVEL_CXX_FUNCTION(ret, name, params, symbol) ret name params { return Zero<ret>(); }\n"
                   "#include \"launcher/exports_table.h\"\n"
                   "extern \"C\" void _start() {}\n");
    std::string out;
    ASSERT_EQ(e2e::RunCommand({CROSS_CLANGXX_EXE, "--target=aarch64-linux-gnu", "-std=c++17", "-fPIC", "-c", "-I",
                               ONDAVARI_SOURCE_DIR, dir + "/services.cpp", "-o", dir + "/services.o"},
                              &out),
              0)
        << out;
    ASSERT_EQ(e2e::RunCommand({CROSS_LLD_EXE, "-m", "aarch64linux", "-pie", "-e", "_start",
                               "--dynamic-list=" EXPORTS_LIST, dir + "/services.o", "-o", dir + "/launcher"},
                              &out),
              0)
        << out;
    std::set<std::string> defined = Symbols("--defined-only", dir + "/services.o", 'T');
    std::set<std::string> exported = Symbols("-D --defined-only", dir + "/launcher");
    e2e::RemoveTree(dir);
    EXPECT_EQ(defined.size(), std::size(kCxxRows) + 1);  // and _start
    EXPECT_EQ(defined.count("vLogf(char const*, std::__va_list)"), 1u) << "the compiler targets arm64";
    for (const std::string& name : defined) {
        if (name == "_start") continue;
        EXPECT_EQ(exported.count(name), 1u) << name;
    }
#endif
}
