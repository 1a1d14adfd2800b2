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

// A pattern of the table ("SStringList::*") as the linker reads it: its text
// before the "*" starts every name it matches.
bool MatchesAPattern(const std::string& name) {
    for (std::string pattern : kPatterns) {
        pattern = pattern.substr(0, pattern.find('*'));
        if (name.rfind(pattern, 0) == 0) return true;
    }
    return false;
}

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
        if (MatchesAPattern(name)) continue;  // the string list's own test checks each of these
        // The linker exports an instantiation of the C++ library's templates that
        // the library itself exports too, so both bind to one copy.
        // (a demangled template function starts with its return type: "void std::…").
        if (name.find("std::") != std::string::npos) continue;
        EXPECT_EQ(allowed.count(name), 1u) << "unexpected export: " << name;
    }
}
