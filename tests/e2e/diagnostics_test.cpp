// Every early end of a run says on standard error, in one line, what happened.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <functional>
#include <optional>

#include "e2e/harness.h"
#include "os/linux/process_identity.h"
#include "wyvel.h"

using e2e::Bundle;
using e2e::RunResult;

namespace {

// Runs the launcher through a table of early ends and checks, for each row, the exit status and
// the launcher's own lines. A row names the engine library to install, an optional change to the
// fresh bundle, the arguments, and the answers when the run happens on a terminal. The loop builds
// the bundle, launches it, filters the output by the program prefix and compares the result with
// the row's expected line. This name reaches the test engine through the environment and also keys
// the planted lock entry, so the two must agree.
const char* kLong = "Test Game";

// The launcher's own lines: "<executable name>: ...", without a terminal's "\r".
std::vector<std::string> DiagnosticLines(const std::string& output, const std::string& program) {
    std::vector<std::string> found;
    for (std::string line : e2e::Lines(output)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // rfind with position 0 can match only at the start of the line, so the prefix appearing
        // further along does not count.
        if (line.rfind(program + ": ", 0) == 0) found.push_back(line);
    }
    return found;
}

// What the loader says about a file, with the path the launcher loads it by.
std::string LoaderErrorFor(const std::string& file) {
    // Loading the same file here takes the expected wording from this system's own loader instead
    // of fixing it in the test.
    void* handle = dlopen(file.c_str(), RTLD_LAZY);
    if (handle) {
        dlclose(handle);
        // After a successful load dlerror has no message to give, so this text stands in for one.
        return "(loaded)";
    }
    std::string error = dlerror();
    // The test loads by absolute path, the launcher by a relative one: "/tmp/x/wyvelc.dylib: bad"
    // becomes "./wyvelc.dylib: bad". An error that does not open with the path is kept whole.
    return error.rfind(file, 0) == 0 ? "./wyvelc.dylib" + error.substr(file.size()) : error;
}

// A lock entry that names this test process, which is alive.
void PlantLiveHolder(const Bundle& b) {
    os::ProcessIdentity self;
    ASSERT_TRUE(os::CurrentProcessIdentity(self));
    char text[17];
    BytesToHex(self, os::kProcessIdentitySize, text, sizeof text);
    // The same folder that Bundle names in the launcher's environment, so the entry written by
    // this process is the one the launched game meets.
    setenv("ONDAVARI_ANY_USER_PREFERENCES", (b.root + "/any-user").c_str(), 1);
    ASSERT_EQ(SetSystemPreference(1, kLong, "PSN", text), 1);
    unsetenv("ONDAVARI_ANY_USER_PREFERENCES");
}

const char* const kDeclined =
    "Game: uninstall of \"Test Game\" not confirmed (the question was answered no or could not be "
    "shown); nothing was removed";

// Rows fill these fields by position, so a new field belongs at the end with a default, or every
// row changes.
struct Case {
    const char* what;
    int status;  // 1: the game could not start
    // Path of the file copied in as wyvelc.dylib; empty installs none.
    std::string engine;
    std::function<void(Bundle&)> prepare;
    std::vector<std::string> args;
    // An empty string is a bare Enter; once the answers run out, the harness sends end of input.
    std::optional<std::vector<std::string>> answers;   // set: run on a terminal, answering these
    std::function<std::string(const Bundle&)> line;   // the one expected line; "" for none
    bool thenReason = false;  // the line goes on with a reason of SDL's own, which libraries word apart
};

}  // namespace

// Status 1 exactly where the game could not start; 0 on every other end.
TEST(Diagnostics, EachEarlyEndWritesOneLineAndEndsWithItsStatus) {
    const Case cases[] = {
        {"library missing", 1, "", nullptr, {}, std::nullopt,
         [](const Bundle&) {
             return "Game: cannot load the engine library wyvelc.dylib: wyvelc.dylib: cannot open "
                    "shared object file: No such file or directory";
         }},
        {"library not a library", 1, "",
         [](Bundle& b) { e2e::WriteFile(b.resources + "/wyvelc.dylib", "not a library\n"); }, {},
         std::nullopt,
         [](const Bundle& b) {
             return "Game: cannot load the engine library wyvelc.dylib: " +
                    LoaderErrorFor(b.resources + "/wyvelc.dylib");
         }},
        {"library is a program", 1, LAUNCHER_EXE, nullptr, {}, std::nullopt,
         [](const Bundle& b) {
             return "Game: cannot load the engine library wyvelc.dylib: " +
                    LoaderErrorFor(b.resources + "/wyvelc.dylib");
         }},
        {"one entry point missing", 1, TEST_ENGINE_NOSENDIPC_LIB, nullptr, {}, std::nullopt,
         [](const Bundle&) {
             return "Game: the engine library wyvelc.dylib lacks the entry points wyvSendIPC "
                    "(./wyvelc.dylib: undefined symbol: wyvSendIPC); each must be defined, exported, "
                    "with C linkage (extern \"C\")";
         }},
        {"every entry point missing", 1, TEST_ENGINE_NONE_LIB, nullptr, {}, std::nullopt,
         [](const Bundle&) {
             // All five names are listed, but the loader's message in parentheses is the one for
             // the first of them.
             return "Game: the engine library wyvelc.dylib lacks the entry points wyvGetAppName, "
                    "wyvCreate, wyvRun, wyvClose, wyvSendIPC (./wyvelc.dylib: undefined symbol: "
                    "wyvGetAppName); each must be defined, exported, with C linkage (extern \"C\")";
         }},
        {"SDL does not start", 1, TEST_ENGINE_LIB,
         [](Bundle& b) { b.env["SDL_VIDEODRIVER"] = "none-such"; }, {}, std::nullopt,
         [](const Bundle&) { return "Game: SDL did not start: "; }, true},
        {"no user-data folder", 1, TEST_ENGINE_LIB,
         [](Bundle& b) {
             // A plain file in the middle of HOME's path makes every folder below it impossible to
             // create, even for root, whom permission bits would not stop.
             e2e::WriteFile(b.root + "/plain-file", "");
             b.env["HOME"] = b.root + "/plain-file/home";
         },
         {}, std::nullopt,
         [](const Bundle& b) {
             std::string home = b.root + "/plain-file/home";
             return "Game: no writable folder for game data: neither \"" + home +
                    "/.local/share/Ondavari/Test Game\" nor \"" + home +
                    "/Documents/Ondavari/Test Game\" could be used; the process ends";
         }},
        {"a live holder", 0, TEST_ENGINE_LIB, [](Bundle& b) { PlantLiveHolder(b); }, {}, std::nullopt,
         [](const Bundle&) {
             return "Game: another instance of \"Test Game\" is running; this launch ends";
         }},
        {"a live holder asked to uninstall", 0, TEST_ENGINE_LIB, [](Bundle& b) { PlantLiveHolder(b); },
         {"-Uninstall"}, std::vector<std::string>{""},
         [](const Bundle&) {
             // The live holder takes precedence over -Uninstall: the line is the same as for a
             // plain start.
             return "Game: another instance of \"Test Game\" is running; this launch ends";
         }},
        {"uninstall with no box to ask", 0, TEST_ENGINE_LIB, nullptr, {"-Uninstall"}, std::nullopt,
         [](const Bundle&) { return kDeclined; }},
        {"uninstall declined on the terminal", 0, TEST_ENGINE_LIB, nullptr, {"-Uninstall"},
         std::vector<std::string>{"cancel"}, [](const Bundle&) { return kDeclined; }},
        {"uninstall in quiet mode", 0, TEST_ENGINE_LIB, nullptr, {"-Uninstall", "-MakeGob"},
         std::nullopt,
         [](const Bundle&) {
             return "Game: uninstall of \"Test Game\" not confirmed (quiet mode answers every "
                    "question no); nothing was removed";
         }},
        {"uninstall confirmed", 0, TEST_ENGINE_LIB, nullptr, {"-Uninstall"},
         std::vector<std::string>{"ok", "cancel"}, [](const Bundle&) { return ""; }},
        {"a whole run", 0, TEST_ENGINE_LIB, nullptr, {}, std::nullopt, [](const Bundle&) { return ""; }},
        {"a restart", 0, TEST_ENGINE_LIB, [](Bundle& b) { b.env["TEST_ENGINE_CLOSE"] = "1,0"; }, {},
         std::nullopt, [](const Bundle&) { return ""; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bundle b("Game", c.engine);
        b.env["TEST_ENGINE_LONG"] = kLong;
        // Runs after the bundle's defaults are set, so a row can replace them, as "none-such"
        // replaces the dummy video driver.
        if (c.prepare) c.prepare(b);
        // Bundle turns notices off by default; a row with answers needs them on the terminal,
        // where the harness counts prompts and replies.
        if (c.answers) b.env["ONDAVARI_NOTICES"] = "terminal";
        RunResult r = c.answers ? b.RunOnTerminal(c.args, *c.answers) : b.Run(c.args);
        // A run killed at the timeout or by a signal has no exit status to compare, and ends the
        // whole table here.
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, c.status) << r.output;
        std::string expected = c.line(b);
        std::vector<std::string> want, got = DiagnosticLines(r.output, "Game");
        if (!expected.empty()) want.push_back(expected);
        // Cuts a line such as "Game: SDL did not start: <reason>" back to its fixed opening before
        // the comparison. With two or more lines nothing is cut, and the comparison fails.
        if (c.thenReason && got.size() == 1 && got[0].size() > expected.size() &&
            got[0].rfind(expected, 0) == 0)
            got[0] = expected;
        // Comparing whole lists also catches an extra line, and any line at all where none is
        // expected.
        EXPECT_EQ(got, want) << r.output;
    }
}
