// Engines link against SStringList by its mangled names, so the executable
// must export each one of them.
#include <gtest/gtest.h>

#include <stdio.h>

#include <set>
#include <sstream>
#include <string>

namespace {

// Runs nm on the executable and keeps the third field of each output line, the mangled name. If
// the pipe cannot be opened the set is empty, which the caller has to treat as a failure and not
// as an executable without exports.
std::set<std::string> DefinedDynamicSymbols(const std::string& exe) {
    std::set<std::string> names;
    // --defined-only drops the symbols the executable merely imports; otherwise a name it refers
    // to but does not provide would count as exported. The quotes keep a path with spaces in one
    // shell word.
    std::string command = "nm -D --defined-only '" + exe + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line with fewer than three fields makes the extraction fail and adds nothing.
        if (fields >> address >> type >> name) names.insert(name);
    }
    // The status is the shell's, so a missing nm or an unreadable file is reported here, together
    // with the command that was run.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(StringListExports, EveryMemberVirtualTableAndTypeInfo) {
    const struct {
        const char* mangled;
        // Only used in the failure message; the lookup goes by the mangled name.
        const char* meaning;
    } expected[] = {
        {"_ZN11SStringListC1Ev", "SStringList::SStringList() (complete)"},
        {"_ZN11SStringListC2Ev", "SStringList::SStringList() (base)"},
        {"_ZN11SStringListC1EPKcciii", "SStringList::SStringList(char const*, char, int, int, int) (complete)"},
        {"_ZN11SStringListC2EPKcciii", "SStringList::SStringList(char const*, char, int, int, int) (base)"},
        {"_ZN11SStringListD0Ev", "SStringList::~SStringList() (deleting)"},
        {"_ZN11SStringListD1Ev", "SStringList::~SStringList() (complete)"},
        {"_ZN11SStringListD2Ev", "SStringList::~SStringList() (base)"},
        {"_ZN11SStringList8InitVarsEv", "SStringList::InitVars()"},
        {"_ZN11SStringList5SplitEPKcciii", "SStringList::Split(char const*, char, int, int, int)"},
        {"_ZN11SStringList9IndexListEciii", "SStringList::IndexList(char, int, int, int)"},
        {"_ZN11SStringList9TrimItemsEi", "SStringList::TrimItems(int)"},
        {"_ZN11SStringList7GetItemEi", "SStringList::GetItem(int)"},
        {"_ZN11SStringListixEi", "SStringList::operator[](int)"},
        {"_ZN11SStringList12GetItemAsIntEi", "SStringList::GetItemAsInt(int)"},
        {"_ZN11SStringList14GetItemAsFloatEi", "SStringList::GetItemAsFloat(int)"},
        {"_ZN11SStringList8FindItemEPKc", "SStringList::FindItem(char const*)"},
        {"_ZN11SStringList9CharCountEc", "SStringList::CharCount(char)"},
        {"_ZTV11SStringList", "vtable for SStringList"},
        {"_ZTI11SStringList", "typeinfo for SStringList"},
    };

    std::set<std::string> exported = DefinedDynamicSymbols(LAUNCHER_EXE);
    // Stops here when nothing was read, since otherwise every row below would fail and hide the
    // real cause.
    ASSERT_FALSE(exported.empty()) << "no dynamic symbols read from " << LAUNCHER_EXE;
    // EXPECT and not ASSERT, so one run names all the symbols that are absent.
    for (const auto& symbol : expected)
        EXPECT_TRUE(exported.count(symbol.mangled))
            << symbol.meaning << " (" << symbol.mangled << ") is not exported";
}

}  // namespace
