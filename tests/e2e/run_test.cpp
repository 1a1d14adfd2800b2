// The launcher's run, seen from outside: the real executable in a temporary
// bundle with the scriptable test engine.
#include <dirent.h>
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <regex>

#include "e2e/harness.h"
#include "os/linux/host_id.h"

using e2e::Bundle;
using e2e::Lines;
using e2e::RunResult;

namespace {

// This one name serves as the engine's long name, the key under which the user log is looked up
// and part of the expected log text, so changing it keeps the three in step.
const char* kLong = "Test Game";

// Has to come before the run, because the names travel to the test engine through the child's
// environment. LogOf and FullRun expect exactly these values.
void Name(Bundle& b) {
    b.env["TEST_ENGINE_SHORT"] = "TG";
    b.env["TEST_ENGINE_LONG"] = kLong;
    b.env["TEST_ENGINE_ID"] = "test.game";
}

std::string LogOf(const Bundle& b) { return b.UserLog(kLong); }

// The log's lines with each stamp replaced by "<opened>" or "<closed>", after
// checking the stamp's form.
std::vector<std::string> LogLines(const std::string& log) {
    // Checks the form alone: a weekday that does not fit its date would still pass. Day and hour
    // need two digits, and the hour runs from 01 to 12, so "00:15:00 AM" or "15:00:00 PM" is
    // refused.
    static const std::regex stamp(
        "EXE LOG (opened|closed) (Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday) "
        "(January|February|March|April|May|June|July|August|September|October|November|December) "
        "(0[1-9]|[12][0-9]|3[01]), [0-9]{4}, (0[1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9] (AM|PM)");
    std::vector<std::string> out;
    for (const std::string& line : Lines(log)) {
        std::smatch m;
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // prefix test.
        if (line.rfind("EXE LOG", 0) == 0) {
            EXPECT_TRUE(std::regex_match(line, m, stamp)) << line;
            // A failed match leaves m empty, so m[1] would hold nothing useful. A malformed stamp
            // becomes "<bad>" instead, which keeps the line count intact and makes the caller's
            // comparison fail as well.
            out.push_back("<" + (m.size() > 1 ? m[1].str() : std::string("bad")) + ">");
        } else {
            out.push_back(line);
        }
    }
    return out;
}

// Compares whole lines, so "wyvRun" does not count a line such as "wyvRun drew=1".
size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Builds the expected log of a single run that starts, plays and ends without a restart or a held
// message. The arguments have to be the ones given to Run, in the same order, since the log lists
// them one to a line below the program path. Stamps appear in the short form LogLines gives them.
std::vector<std::string> FullRun(const Bundle& b, const std::vector<std::string>& args) {
    std::vector<std::string> lines = {"<opened>", "", std::string("[main] Wyvel Initialized: ") + kLong,
                                      "[main] Path: " + b.resources, "[main] Command line:",
                                      "       " + b.exe};
    for (const std::string& a : args) lines.push_back("       " + a);
    std::vector<std::string> rest = {"[main] DllName: wyvelc.dylib",
                                     std::string("[main] AppName: ") + kLong + "  (TG)",
                                     "[main] SdlMainInit",
                                     "[main] Creating GameTree",
                                     "[main] Running",
                                     "[main] Closing",
                                     "[main] SDL_Quit",
                                     "[main] Unloading Wyvel",
                                     "[main] Exiting",
                                     "<closed>",
                                     ""};
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

std::string RecordValue(const Bundle& b, const std::string& key) {
    for (const std::string& line : b.RecordLines())
        if (line.rfind("  " + key + "=", 0) == 0) return line.substr(key.size() + 3);
    return "<none>";
}

}  // namespace

TEST(Run, FullRunLogsEveryStepInOrder) {
    Bundle b;
    Name(b);
    RunResult r = b.Run({"-x", "two words"});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(LogLines(LogOf(b)), FullRun(b, {"-x", "two words"}));

    std::vector<std::string> calls;
    // The record indents the details of a call by two spaces, so the lines without that indent are
    // the calls themselves.
    for (const std::string& line : b.RecordLines())
        if (line.rfind("  ", 0) != 0) calls.push_back(line);
    // Comparing the whole list fixes the order and also rules out extra calls. The argc of 3 is
    // the program path plus the two arguments.
    EXPECT_EQ(calls, (std::vector<std::string>{"wyvGetAppName run=0 build=0", "wyvCreate argc=3",
                                               "wyvRun", "wyvClose -> 0"}));
    // The argument with a space in it must arrive as one piece, not split in two.
    EXPECT_EQ(RecordValue(b, "argv[2]"), "two words");
    EXPECT_EQ(RecordValue(b, "SDL_HAS3BUTTONMOUSE"), "1");
}

// No display and no driver named: SDL picks what it has (a terminal's text for
// the classic library, an off-screen one over SDL 2); the game draws and the
// run ends as any run does. TERM as a terminal-less session has it.
TEST(Run, WithoutADisplayOrADriverTheGameDrawsAndEndsCleanly) {
    Bundle b;
    Name(b);
    b.env.erase("SDL_VIDEODRIVER");
    b.env["TERM"] = "dumb";
    b.env["TEST_ENGINE_DRAW"] = "1";
    RunResult r = b.Run({"-x"});
    EXPECT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(LogLines(LogOf(b)), FullRun(b, {"-x"}));
    EXPECT_EQ(CountOf(b.RecordLines(), "wyvRun drew=1"), 1u) << b.Record();
}

TEST(Run, RestartInEveryRunStopsAfterTenRunsAndAppends) {
    Bundle b;
    Name(b);
    // A single value holds for every run here, so the engine asks for a restart each time and the
    // launcher's own limit has to end the loop. Other tests give a list such as "1,0", one value
    // per run.
    b.env["TEST_ENGINE_CLOSE"] = "1";
    RunResult r = b.Run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);

    std::vector<std::string> record = b.RecordLines();
    EXPECT_EQ(CountOf(record, "wyvClose -> 1"), 10u);
    // Runs are counted from 0, so ten runs are numbered 0 to 9 and a run=10 would mean that the
    // limit was passed.
    EXPECT_EQ(CountOf(record, "wyvGetAppName run=9 build=0"), 1u);
    EXPECT_EQ(CountOf(record, "wyvGetAppName run=10 build=0"), 0u);

    std::string log = LogOf(b);
    std::vector<std::string> lines = LogLines(log);
    EXPECT_EQ(CountOf(lines, "<opened>"), 10u);
    EXPECT_EQ(CountOf(lines, "<closed>"), 10u);
    EXPECT_EQ(CountOf(lines, "[main] restart requested"), 10u);
    // Each restart run appends four line feeds after the previous closing stamp
    // (itself closed by an empty line).
    size_t appended = 0;
    // Six line feeds in a row: one ends the closing stamp's line, one is the empty line after it,
    // and four come from the restarted run.
    const std::string join = "\n\n\n\n\n\nEXE LOG opened ";
    for (size_t at = log.find(join); at != std::string::npos; at = log.find(join, at + 1)) appended++;
    // Ten runs in one log have nine joins between them. Fewer would mean that a restart had
    // overwritten the log instead of appending to it.
    EXPECT_EQ(appended, 9u);
    // The restart request and the program path come just before the end of a run.
    auto exiting = std::find(lines.begin(), lines.end(), "[main] Exiting");
    // Has to be fatal, since the next lines step back from this iterator. It points into the first
    // run, the earliest place where the line occurs.
    ASSERT_NE(exiting, lines.end());
    EXPECT_EQ(*(exiting - 2), "[main] restart requested");
    EXPECT_EQ(*(exiting - 1), "       " + b.exe);
}

TEST(Run, ImmediateExitSkipsRunButStillClosesAndMayRestart) {
    Bundle b;
    Name(b);
    b.env["TEST_ENGINE_CREATE"] = "1";
    // The first run asks for a restart and the second does not, so the engine is created and
    // closed twice although it never runs.
    b.env["TEST_ENGINE_CLOSE"] = "1,0";
    RunResult r = b.Run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> record = b.RecordLines();
    EXPECT_EQ(CountOf(record, "wyvRun"), 0u);
    EXPECT_EQ(CountOf(record, "wyvClose -> 1"), 1u);
    EXPECT_EQ(CountOf(record, "wyvClose -> 0"), 1u);
    std::vector<std::string> lines = LogLines(LogOf(b));
    EXPECT_EQ(CountOf(lines, "[main] GameTree requests immediate exit"), 2u);
    EXPECT_EQ(CountOf(lines, "[main] Running"), 0u);
}

TEST(Run, BuildNumberStartsAtZeroInEveryRun) {
    Bundle b;
    Name(b);
    // The first run reports build 42 and the second entry supplies no number. If the launcher kept
    // its value across the restart, the second run would record 42 again instead of 0.
    b.env["TEST_ENGINE_BUILD"] = "42,-";
    b.env["TEST_ENGINE_CLOSE"] = "1,0";
    ASSERT_TRUE(b.Run().exited);
    std::vector<std::string> builds;
    for (const std::string& line : b.RecordLines())
        if (line.rfind("  build=", 0) == 0) builds.push_back(line);
    EXPECT_EQ(builds, (std::vector<std::string>{"  build=42", "  build=0"}));
}

TEST(Run, CommandLineTextLeavesOutInstallOptions) {
    // In the second row the option names match in any letter case, and "x" after "-installcd"
    // stays. In the third, "-installdeck" takes "-x" with it and "-InstallEnvironment" takes "b",
    // which leaves "a c ". The last row shows that "-uninstall" and the gob options are kept as
    // typed.
    struct Case {
        std::vector<std::string> args;
        std::string text;  // after the quoted program path and its space
    } cases[] = {
        {{}, ""},
        {{"-safemode", "-SafeMode", "keep me", "-INSTALL", "-installcd", "x"}, "keep me x "},
        {{"-installdeck", "-x", "a", "-InstallEnvironment", "b", "c"}, "a c "},
        {{"a", "-InstallTutorial"}, "a "},
        {{"-uninstall", "-makegob", "-MakeGobX"}, "-uninstall -makegob -MakeGobX "},
    };
    for (const Case& c : cases) {
        Bundle b;
        Name(b);
        RunResult r = b.Run(c.args);
        ASSERT_TRUE(r.exited);
        // The program path is quoted but the arguments are not, so "keep me" appears bare, and a
        // space follows each argument that is kept.
        EXPECT_EQ(RecordValue(b, "cmdline"), "\"" + b.exe + "\" " + c.text);
        EXPECT_EQ(RecordValue(b, "argv[0]"), b.exe);
        // Options are left out of the text alone: the second row has six arguments, and the engine
        // still gets an argc of 7.
        EXPECT_EQ(CountOf(b.RecordLines(), "wyvCreate argc=" + std::to_string(c.args.size() + 1)), 1u);
    }
}

TEST(Run, CommandLineThatDoesNotFitKeepsWholeArguments) {
    Bundle b;
    Name(b);
    std::vector<std::string> args;
    // Ten arguments of 1000 characters, 'a' to 'j', far more than the text can hold.
    for (char c = 'a'; c < 'k'; c++) args.push_back(std::string(1000, c));
    ASSERT_TRUE(b.Run(args).exited);
    std::string text = RecordValue(b, "cmdline");
    std::string prefix = "\"" + b.exe + "\" ";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
    EXPECT_LT(text.size(), 4096u);
    std::string expected = prefix;
    for (const std::string& a : args) {
        // The 1 is the space after the argument, and the text must stay below 4096 to leave room
        // for its NUL. Each argument takes 1001 characters, so with a prefix of up to 91 four of
        // them fit (91 + 4004 = 4095), and with 92 just three.
        if (expected.size() + a.size() + 1 >= 4096) break;
        expected += a + " ";
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(RecordValue(b, "argv[10]"), args[9]);  // the engine still gets every argument
}

// The run's time zone is chosen so that its local hour is the one of the row:
// hours where the 24-hour clock differs from the 12-hour one.
TEST(Run, StampsShowTheRunsLocalTimeOnTheTwelveHourClock) {
    // Midnight has to show as 12 AM and 15 o'clock as 03 PM.
    for (int hour : {0, 15}) {
        SCOPED_TRACE(hour);
        time_t now = time(nullptr);
        struct tm utc;
        ASSERT_TRUE(gmtime_r(&now, &utc));
        // The remainder of a negative number is negative in C++, hence the added 24. At 20 hours
        // UTC a wanted hour of 15 gives 5; at 10 hours UTC it gives 19, which the next line turns
        // into -5, five hours ahead of UTC.
        int west = ((utc.tm_hour - hour) % 24 + 24) % 24;  // hours behind UTC
        if (west > 12) west -= 24;
        Bundle b;
        Name(b);
        // In a POSIX TZ string a positive offset lies west of UTC, which is why the hours are
        // counted that way. No daylight saving name follows, so the offset holds all year.
        b.env["TZ"] = "ODV" + std::to_string(west);
        // The times before and after bracket the run, so a stamp is accepted even if the clock
        // passes into another second, minute or day meanwhile.
        time_t before = time(nullptr);
        ASSERT_TRUE(b.Run().exited);
        time_t after = time(nullptr);

        std::vector<std::string> expected;  // each second the run lasted, as a stamp shows it
        for (time_t t = before; t <= after; t++) {
            // Shifting the time and then reading it as UTC gives the child's local time without
            // touching the time zone of the test process.
            time_t local = t - west * 3600;
            struct tm parts;
            char text[128];
            ASSERT_TRUE(gmtime_r(&local, &parts));
            ASSERT_GT(strftime(text, sizeof text, "%A %B %d, %Y, %I:%M:%S %p", &parts), 0u);
            expected.push_back(text);
        }
        std::vector<std::string> stamps;
        for (const std::string& line : Lines(LogOf(b)))
            if (line.rfind("EXE LOG ", 0) == 0) stamps.push_back(line);
        // One run leaves two stamps, opened and then closed; the loop below relies on that order
        // to pick the prefix.
        ASSERT_EQ(stamps.size(), 2u);
        for (size_t k = 0; k < stamps.size(); k++) {
            std::string prefix = k == 0 ? "EXE LOG opened " : "EXE LOG closed ";
            ASSERT_EQ(stamps[k].rfind(prefix, 0), 0u) << stamps[k];
            std::string when = stamps[k].substr(prefix.size());
            EXPECT_NE(std::find(expected.begin(), expected.end(), when), expected.end())
                << stamps[k] << "\nexpected, for example: " << expected.front();
        }
    }
}

TEST(Run, CommandLineAtItsExactLimitKeepsOrLeavesOutTheWholeArgument) {
    struct Case {
        // With its NUL a text of 4095 characters fills 4096 bytes exactly; one character more no
        // longer fits.
        size_t textLength;  // the text with the last argument and its space, NUL not counted
        bool kept;
    } cases[] = {{4095, true}, {4096, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textLength);
        Bundle b;
        Name(b);
        std::string prefix = "\"" + b.exe + "\" x ";
        // The 1 is the space that follows the last argument. With a prefix of 60 characters, for
        // example, 4034 letters bring the text to 4095.
        std::string last(c.textLength - prefix.size() - 1, 'z');
        ASSERT_TRUE(b.Run({"x", last}).exited);
        std::string text = RecordValue(b, "cmdline");
        std::string expected = c.kept ? prefix + last + " " : prefix;
        EXPECT_EQ(text.size(), expected.size());  // the texts themselves are too long to show
        EXPECT_TRUE(text == expected);
    }
}

TEST(Run, MissingLibraryShowsTheLoaderErrorAndCallsNothing) {
    Bundle b("Game", "");
    Name(b);
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({}, {""});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 1);  // the game could not start
    EXPECT_NE(r.output.find("Error"), std::string::npos) << r.output;
    // The terminal turns each line feed into "\r\n". What follows "Error: " is the loader's own
    // wording, which differs between systems and is left unchecked.
    EXPECT_NE(r.output.find("ERROR\r\n\r\nCan't load wyvelc.dylib!\r\nError: "), std::string::npos)
        << r.output;
    // Without a library there is no engine call to record, and the failed start must leave neither
    // a log beside the game nor a folder in the user's home.
    EXPECT_FALSE(e2e::Exists(b.record));
    EXPECT_FALSE(e2e::Exists(b.resources + "/Game.txt"));
    EXPECT_FALSE(e2e::Exists(b.home + "/.local"));
}

TEST(Run, LibraryLackingAnEntryPointLogsInTheWorkingDirectory) {
    Bundle b("Game", TEST_ENGINE_NOSENDIPC_LIB);
    Name(b);
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({}, {""});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 1);  // the game could not start
    EXPECT_NE(r.output.find("ERROR\r\n\r\n missing symbols in wyvelc.dylib!"), std::string::npos)
        << r.output;
    // The log is looked for in the resources folder, not under the user's log name, and its three
    // lines are complete: this failure writes no closing stamp.
    EXPECT_EQ(LogLines(b.Log(b.resources)),
              (std::vector<std::string>{"<opened>", "", "[InitWyvel] GetDllSymbol FAILED"}));
    // Not even the name query reached the engine, which would have left a record.
    EXPECT_FALSE(e2e::Exists(b.record));
}

TEST(Run, SdlThatCannotStartEndsTheRunBeforeTheGame) {
    Bundle b;
    Name(b);
    // SDL knows no driver of this name, so its start fails whatever display the machine has.
    b.env["SDL_VIDEODRIVER"] = "none-such";
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({}, {""});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 1);  // the game could not start
    EXPECT_NE(r.output.find("SDL Init Failed\r\n\r\n"), std::string::npos) << r.output;
    std::vector<std::string> lines = LogLines(LogOf(b));
    ASSERT_FALSE(lines.empty());
    // The user log is already in use here, because the engine gave its name before SDL was
    // started. The log stops at the failure, without a closing stamp.
    EXPECT_EQ(lines.back(), "[main] SdlMainInit FAILED");
    EXPECT_EQ(CountOf(b.RecordLines(), "wyvClose -> 0"), 0u);
    EXPECT_EQ(b.RecordLines().size(), 1u);  // only wyvGetAppName
}

TEST(Run, QuietModeShowsNoBoxOnlyForTheExactOptions) {
    struct Case {
        // Letter case and length both count: "-makegob" and "-MakeGobs" do not silence the box,
        // unlike the install options, which match in any case.
        std::string option;
        bool quiet;
    } cases[] = {{"-MakeGob", true}, {"-MakePatchGob", true}, {"-makegob", false}, {"-MakeGobs", false}};
    for (const Case& c : cases) {
        Bundle b;
        Name(b);
        b.env["SDL_VIDEODRIVER"] = "none-such";
        b.env["ONDAVARI_NOTICES"] = "terminal";
        // The option stands second, so the launcher has to look beyond the first argument to find
        // it.
        RunResult r = b.RunOnTerminal({"x", c.option}, {""});
        ASSERT_TRUE(r.exited) << c.option;
        EXPECT_EQ(r.output.find("SDL Init Failed") == std::string::npos, c.quiet) << c.option;
    }
}

TEST(Run, HeldMessageReachesTheEngineOnceRightAfterCreate) {
    for (const char* create : {"0", "1"}) {
        Bundle b;
        Name(b);
        b.env["TEST_ENGINE_CREATE"] = create;
        // The restart gives a second wyvCreate, at which the message would show up again if it
        // were not dropped once sent.
        b.env["TEST_ENGINE_CLOSE"] = "1,0";
        // A desktop launch: the documents after "-psn" are opened, the latest held.
        RunResult r = b.Run({"-psn_0_4242", "/docs/first.txt", "/docs/second.txt"});
        ASSERT_TRUE(r.exited);
        std::vector<std::string> record = b.RecordLines();
        // The engine sees the program path alone: neither the "-psn" argument nor the documents
        // are passed on as arguments.
        EXPECT_EQ(CountOf(record, "wyvCreate argc=1"), 2u);
        EXPECT_EQ(CountOf(record, "wyvSendIPC OpenFile|/docs/first.txt"), 0u);
        ASSERT_EQ(CountOf(record, "wyvSendIPC OpenFile|/docs/second.txt"), 1u);
        auto sent = std::find(record.begin(), record.end(), "wyvSendIPC OpenFile|/docs/second.txt");
        auto created = std::find(record.begin(), record.end(), "wyvCreate argc=1");
        // Both searches stop at the first match, so this compares the message with the first run's
        // wyvCreate.
        EXPECT_LT(created, sent);
        // With "0" the game runs next; with "1" it asks to exit at once, so the close follows, and
        // its 1 is the first entry of the "1,0" list. The message gets through either way.
        EXPECT_EQ(*(sent + 1), create[0] == '0' ? "wyvRun" : "wyvClose -> 1");

        std::vector<std::string> lines = LogLines(LogOf(b));
        EXPECT_EQ(CountOf(lines, "[SendIPC] OpenFile|/docs/second.txt"), 1u);
        auto logged = std::find(lines.begin(), lines.end(), "[SendIPC] OpenFile|/docs/second.txt");
        ASSERT_NE(logged, lines.end());
        EXPECT_EQ(*(logged - 1), "[main] Creating GameTree");
    }
}

TEST(Run, MessageAfterTheBindingGoesStraightToTheEngine) {
    Bundle b;
    Name(b);
    // The message arises while wyvRun is going on, when the engine is already bound. It must
    // therefore appear right after the run's own line in both the record and the log, not be held
    // for later.
    b.env["TEST_ENGINE_RUN_IPC"] = "Ping|now";
    ASSERT_TRUE(b.Run().exited);
    std::vector<std::string> record = b.RecordLines();
    auto run = std::find(record.begin(), record.end(), "wyvRun");
    ASSERT_NE(run, record.end());
    EXPECT_EQ(*(run + 1), "wyvSendIPC Ping|now");
    std::vector<std::string> lines = LogLines(LogOf(b));
    auto running = std::find(lines.begin(), lines.end(), "[main] Running");
    ASSERT_NE(running, lines.end());
    EXPECT_EQ(*(running + 1), "[SendIPC] Ping|now");
}

TEST(Run, ProgramPathsAtAndBeyondTheBufferLimits) {
    // The resources folder text is argv[0] up to ".app/Contents/" plus "Resources".
    const std::string tail = "/Game.app/Contents/Resources";
    for (size_t resourcesLength : {255u, 256u, 400u}) {
        // Made just to learn how long a bundle's temporary root is. The real bundle gets a root of
        // its own, so the padding is right only if both are equally long, which the check on
        // b.resources confirms.
        Bundle probe("Game", "");
        size_t rootLength = probe.root.size();
        // Unsigned arithmetic: the root and the 28 characters of tail must stay below the wanted
        // length, or the result wraps to a huge number.
        size_t pad = resourcesLength - rootLength - tail.size();
        std::string prefix;  // folders of up to 200 characters, never a lone "/"
        while (pad > 0) {
            size_t part = std::min<size_t>(pad - 1, 200);
            // A remainder of 1 would leave room for a slash without a name. With 202 left, a part
            // of 200 uses 201 and leaves 1, so the part becomes 199 and the last folder gets one
            // character.
            if (pad - (part + 1) == 1) part--;
            prefix += "/" + std::string(part, 'p');
            pad -= part + 1;
        }
        Bundle b("Game", TEST_ENGINE_LIB, prefix);
        Name(b);
        ASSERT_EQ(b.resources.size(), resourcesLength);
        RunResult r = b.Run({"-y"});
        ASSERT_TRUE(r.exited) << r.output;
        // Up to 255 characters the run goes through; beyond, the folder is not entered,
        // the library is not found, nothing is called and the status says so.
        EXPECT_EQ(r.status, resourcesLength <= 255 ? 0 : 1) << r.output;
        EXPECT_EQ(e2e::Exists(b.record), resourcesLength <= 255) << resourcesLength;
    }
}

TEST(Run, NoArgumentAtAllIsNoProgramPath) {
    Bundle b;
    Name(b);
    b.noArguments = true;
    b.cwd = b.app + "/Contents";  // where "Resources" alone is the resources folder
    RunResult r = b.Run();
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0);
    // Newer kernels hand such a process one empty argument instead.
    std::vector<std::string> record = b.RecordLines();
    // Either count is right, depending on the kernel, but there must be exactly one create.
    EXPECT_EQ(CountOf(record, "wyvCreate argc=0") + CountOf(record, "wyvCreate argc=1"), 1u);
    // Both cases give the same text, an empty path in quotes.
    EXPECT_EQ(RecordValue(b, "cmdline"), "\"\" ");
}

// Started by a bare name found through PATH, from a folder that holds another
// engine library (or a Resources folder with one): the bundle's own runs.
TEST(Run, ABareNameFromPathRunsTheBundlesOwnLibrary) {
    for (const std::string planted : {"wyvelc.dylib", "Resources/wyvelc.dylib"}) {
        SCOPED_TRACE(planted);
        Bundle b;
        Name(b);
        b.cwd = b.root + "/elsewhere";
        // Made in both rows, so that the copy below has a folder to go to when the planted library
        // belongs in Resources.
        ASSERT_EQ(e2e::RunCommand({"mkdir", "-p", b.cwd + "/Resources"}), 0);
        // The planted library lacks an entry point, so loading it by mistake would show the
        // "missing symbols" box that is checked for below.
        ASSERT_EQ(e2e::RunCommand({"cp", TEST_ENGINE_NOSENDIPC_LIB, b.cwd + "/" + planted}), 0);
        b.argv0 = "Game";
        // The bundle's folder goes first, so that its "Game" is found before any other program of
        // that name.
        b.env["PATH"] = b.app + "/Contents/MacOS:" + b.env["PATH"];
        b.env["ONDAVARI_NOTICES"] = "terminal";
        RunResult r = b.RunOnTerminal({}, {""});
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.output.find("missing symbols"), std::string::npos) << r.output;
        EXPECT_EQ(CountOf(b.RecordLines(), "wyvCreate argc=1"), 1u);
        // The engine and the log's command line get the bare name as typed, while the logged path
        // is the full resources folder that was worked out from it.
        EXPECT_EQ(RecordValue(b, "argv[0]"), "Game");
        std::vector<std::string> lines = LogLines(LogOf(b));
        EXPECT_EQ(CountOf(lines, "[main] Path: " + b.resources), 1u);
        EXPECT_EQ(CountOf(lines, "       Game"), 1u);
    }
}

// A resources folder that cannot be entered: the library lying where the run
// was started is not loaded, and the binding reports the missing library.
TEST(Run, AResourcesFolderThatCannotBeEnteredLoadsNoLibrary) {
    Bundle b;
    Name(b);
    // This is the working engine, so loading it by mistake would start a normal run and leave a
    // record.
    ASSERT_EQ(e2e::RunCommand({"cp", TEST_ENGINE_LIB, b.root + "/wyvelc.dylib"}), 0);
    // The folder named here does not exist, so the resources path derived from it cannot be
    // entered.
    b.argv0 = "nowhere/MacOS/Game";
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({}, {""});
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 1);  // the game could not start
    EXPECT_NE(r.output.find("ERROR\r\n\r\nCan't load wyvelc.dylib!\r\nError: "), std::string::npos)
        << r.output;
    EXPECT_FALSE(e2e::Exists(b.record));
}

// An engine that calls exit() inside its run ends the process there, with its
// status: the launcher still gives up its lock entry and its socket, and the
// log says so and closes as usual.
TEST(Run, AnEngineThatCallsExitInItsRunLeavesNoEntryAndAClosedLog) {
    for (int status : {0, 3}) {
        SCOPED_TRACE(status);
        Bundle b;
        Name(b);
        b.env["TEST_ENGINE_RUN_EXIT"] = std::to_string(status);
        RunResult r = b.Run({"-x"});
        ASSERT_TRUE(r.exited) << r.output;
        EXPECT_EQ(r.status, status);
        std::vector<std::string> expected = FullRun(b, {"-x"});
        // From "[main] Closing" to the end only "[main] Exiting" and the closing stamp stay.
        expected.erase(std::find(expected.begin(), expected.end(), "[main] Closing"), expected.end() - 3);
        expected.insert(expected.end() - 3,
                        "[main] The engine ended the process (exit status " + std::to_string(status) + ")");
        EXPECT_EQ(LogLines(LogOf(b)), expected);
        std::string domain = std::string("/ByHost/com.ondavari.") + kLong + "." + os::HostId() + ".plist";
        for (const std::string& file : {b.root + "/any-user" + domain, b.home + "/.config/ondavari" + domain}) {
            EXPECT_EQ(e2e::ReadFile(file).find("PSN"), std::string::npos) << file;
        }
        size_t sockets = 0;
        if (DIR* d = opendir((b.runtime + "/ondavari").c_str())) {
            while (struct dirent* e = readdir(d)) sockets += strcmp(e->d_name, ".") && strcmp(e->d_name, "..");
            closedir(d);
        }
        EXPECT_EQ(sockets, 0u);
        std::vector<std::string> record = b.RecordLines();
        EXPECT_EQ(CountOf(record, "wyvRun exit(" + std::to_string(status) + ")"), 1u) << b.Record();
        EXPECT_EQ(CountOf(record, "wyvClose -> 0"), 0u) << b.Record();
    }
}
