// Engines resolve the launcher's services and state by name: the executable
// must export every one of them, and nothing of its own beyond them.
#include <gtest/gtest.h>
#include <stdio.h>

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

const char* const kServices[] = {
    "SDL_main", "SendIPC", "SDL_PumpEvents", "SDL_PollEvent", "SDL_WaitEvent", "SDL_PeepEvents",
    "Run(int, char**, int)", "SetPath(char*)", "SdlMainInit()", "SdlQuit()",
    "InitWyvel()", "UnloadWyvel()", "LoadDll(char const*)", "FreeDll(void*)",
    "GetDllSymbol(void*, char const*)", "GetDllError()", "GetHomePath()", "GetAppDataPath()",
    "GetMyDocumentsPath()", "GetUserPath()", "fsCreateDirectory(char const*)",
    "fsCreatePath(char const*)", "fsIsDirectoryWriteable(char const*)", "fsRemoveFile(char const*)",
    "fsRemoveDirectory(char const*)", "fsSetCurrentDir(char*)", "fsGetCurrentDir(char*, int)",
    "InitLog(int)", "CloseLog()", "vLogf(char const*, __va_list_tag*)", "Logf(char const*, ...)",
    "Logf_flush()", "Alertf(char const*, ...)", "AskYesNof(char const*, ...)",
    "LaunchWebBrowserf(char const*, ...)",
    "SetSystemPreference(int, char const*, char const*, char const*)",
    "GetSystemPreference(int, char const*, char const*, char const*)",
    "RemoveSystemPreference(int, char const*, char const*)", "AlreadyRunning()",
    "SendToInstance(char const*)", "SelfDestruct()", "DelPattern(char const*, char const*)",
    "DeleteExecutableBF()", "GetFileName(char const*)",
    "GetFileExt(char const*)", "BytesToHex(unsigned char const*, int, char*, int)",
    "HexToBytes(char const*, unsigned char*, int, int)",
    "g_AppExePath", "g_AppFilename", "g_AppPath", "g_DllName", "g_Dll", "g_AppNameShort",
    "g_AppNameLong", "g_AppID", "g_nBuild", "g_UserPath", "g_AppCommandLine", "g_sDelayedIPC",
    "g_HaveLock", "g_bNoNativeGui", "wyvGetAppName", "wyvCreate", "wyvRun", "wyvClose", "wyvSendIPC",
};

}  // namespace

TEST(Exports, EveryServiceAndStateVariable) {
    std::set<std::string> names = DynamicSymbols();
    for (const char* service : kServices) EXPECT_EQ(names.count(service), 1u) << service;
}

TEST(Exports, NothingElseOfTheLaunchersOwn) {
    std::set<std::string> names = DynamicSymbols();
    if (names.count("__asan_init")) GTEST_SKIP() << "the sanitizer runtime exports its own symbols";
    std::set<std::string> allowed(std::begin(kServices), std::end(kServices));
    for (const char* toolchain : {"main", "_edata", "_end", "__bss_start"}) allowed.insert(toolchain);
    for (const std::string& name : names) {
        if (name.rfind("SStringList", 0) == 0 || name.find(" for SStringList") != std::string::npos)
            continue;  // the string list's own test checks each of these
        // The linker exports an instantiation of the C++ library's templates that
        // the library itself exports too, so both bind to one copy.
        // (a demangled template function starts with its return type: "void std::…").
        if (name.find("std::") != std::string::npos) continue;
        EXPECT_EQ(allowed.count(name), 1u) << "unexpected export: " << name;
    }
}
