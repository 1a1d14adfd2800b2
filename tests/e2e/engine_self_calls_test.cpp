// An engine's own calls of its entry points reach the engine, not the
// launcher's variables of the same names: through the header's declarations
// alone, or through -Bsymbolic; an engine with neither is warned at binding.
#include <gtest/gtest.h>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::RunResult;

namespace {

// Reads the library's dynamic section with readelf. Linking with -Bsymbolic leaves a SYMBOLIC tag
// or flag there, and the search finds either form.
bool LinkedSymbolic(const std::string& library) {
    std::string dynamic;
    EXPECT_EQ(e2e::RunCommand({"readelf", "-dW", library}, &dynamic), 0);
    return dynamic.find("SYMBOLIC") != std::string::npos;
}

std::vector<std::string> LinesOf(const std::string& output, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& line : e2e::Lines(output))
        if (line.rfind(start, 0) == 0) found.push_back(line);
    return found;
}

// The first wyvClose is the engine's own call from inside wyvRun, whose result is the entry after
// it; the last one comes once wyvRun is over, as it does in the case without self calls.
const std::vector<std::string> kSelfCalls = {
    "wyvCreate",        "wyvRun",   "wyvSendIPC Self|direct", "wyvSendIPC Self|pointer",
    "wyvClose",         "wyvRun: own wyvClose gave 0",        "wyvClose"};

}  // namespace

// Each library writes down the calls that reach it. A self call that went to the launcher's
// variable instead would be absent from that record, so comparing the whole list in order shows
// where the calls landed.
TEST(EngineSelfCalls, ReachTheEngineWhenBuiltTheDocumentedWay) {
    struct Case {
        const char* what;
        std::string library;
        bool symbolic;     // how the library is linked
        bool selfCalls;    // wyvRun calls its own wyvSendIPC and wyvClose
        std::vector<std::string> record;
        bool warned;
    } cases[] = {
        {"the header's declarations, no link flag", SELF_CALL_ENGINE_LIB, false, true, kSelfCalls,
         false},
        {"no header, -Bsymbolic", SELF_CALL_ENGINE_BARE_SYMBOLIC_LIB, true, true, kSelfCalls, false},
        {"neither: warned, and safe while it does not call itself", SELF_CALL_ENGINE_BARE_LIB, false,
         false, {"wyvCreate", "wyvRun", "wyvClose"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Checked before the run: a library linked in another way than its case says would pass or
        // fail for the wrong reason.
        ASSERT_EQ(LinkedSymbolic(c.library), c.symbolic);
        Bundle b("Game", c.library);
        if (c.selfCalls) b.env["TEST_ENGINE_SELF_CALLS"] = "1";
        RunResult r = b.Run();
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(b.RecordLines(), c.record);
        // Stays empty for the two well-built libraries, so any line of the launcher's own fails
        // them.
        std::vector<std::string> warning;
        if (c.warned)
            warning.push_back(
                "Game: warning: wyvelc.dylib refers to its own wyvClose, wyvSendIPC by name: such "
                "calls reach the launcher's variables of the same names and crash; declare the entry "
                "points by including wyvel.h (protected visibility) or link the engine with "
                "-Wl,-Bsymbolic");
        EXPECT_EQ(LinesOf(r.output, "Game: "), warning) << r.output;
        // Status 0 alone does not show how far the launcher got; its log must also hold the exit
        // line.
        EXPECT_NE(b.UserLog("Self Call Game").find("[main] Exiting\n"), std::string::npos);
    }
}
