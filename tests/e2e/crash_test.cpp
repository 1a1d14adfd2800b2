// An engine that crashes: the report in the log, the box for the player, the
// signal kept, and a next launch that runs as usual.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::RunResult;

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif

namespace {

const char kLong[] = "Test Game";

struct Entry {
    const char* name;      // as TEST_ENGINE_CRASH names it
    const char* function;  // the engine's entry point
};

struct Kind {
    const char* name;
    int signal;
    const char* signalName;
    const char* function;  // the engine's function that crashes
};

const Entry kEntries[] = {{"getappname", "wyvGetAppName"},
                          {"create", "wyvCreate"},
                          {"run", "wyvRun"},
                          {"close", "wyvClose"},
                          {"ipc", "wyvSendIPC"}};

const Kind kKinds[] = {{"segv", SIGSEGV, "SIGSEGV", "TestEngineNullWrite"},
                       {"abort", SIGABRT, "SIGABRT", "TestEngineAbort"},
                       {"stack", SIGSEGV, "SIGSEGV", "TestEngineRecurse"},
                       {"fpe", SIGFPE, "SIGFPE", "TestEngineDivideByZero"}};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Crashes leave no core files behind in these tests, unless one asks for it.
void NoCoreFiles() {
    struct rlimit none = {0, 0};
    getrlimit(RLIMIT_CORE, &none);
    none.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &none);
}

void Name(Bundle& b) {
    b.env["TEST_ENGINE_SHORT"] = "TG";
    b.env["TEST_ENGINE_LONG"] = kLong;
    b.env["TEST_ENGINE_ID"] = "test.game";
}

// A crash in wyvGetAppName comes before the user-data folder is known: its
// report goes where any early line goes, the log in the resources folder.
std::string LogPath(const Bundle& b, const Entry& entry) {
    if (std::string(entry.name) == "getappname") return b.resources + "/" + b.name + ".txt";
    return b.UserFolder(kLong) + "/" + b.name + ".txt";
}

// The lines of the report: the "Crashed" line and the frame lines after it.
std::vector<std::string> Report(const std::string& log) {
    std::vector<std::string> out;
    for (const std::string& line : e2e::Lines(log)) {
        if (out.empty() && line.rfind("[main] Crashed: ", 0) != 0) continue;
        if (!out.empty() && line.rfind("       ", 0) != 0) break;
        out.push_back(line);
    }
    return out;
}

bool NamesFrame(const std::vector<std::string>& report, const std::string& function) {
    for (size_t k = 1; k < report.size(); k++)
        if (report[k].rfind("       wyvelc.dylib +0x", 0) == 0 && Has(report[k], " " + function + "+0x"))
            return true;
    return false;
}

// True when a preference file of the any-user scope holds a lock entry.
bool HoldsLockEntry(const Bundle& b) {
    std::string folder = b.root + "/any-user/ByHost";
    bool found = false;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (Has(e2e::ReadFile(folder + "/" + e->d_name), "<key>PSN</key>")) found = true;
        closedir(d);
    }
    return found;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// Without the settings that made it crash, the game runs and ends as usual.
void ExpectTheNextLaunchRuns(Bundle& b, const std::vector<std::string>& crashSettings) {
    for (const std::string& setting : crashSettings) b.env.erase(setting);
    RunResult r = b.Run({});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(b.UserLog(kLong), "[main] Exiting\n")) << b.UserLog(kLong);
}

void PrintTo(const Entry& e, std::ostream* os) { *os << e.name; }
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class EngineCrash : public testing::TestWithParam<std::tuple<Entry, Kind>> {
protected:
    void SetUp() override { NoCoreFiles(); }
};

}  // namespace

TEST_P(EngineCrash, IsReportedThenEndsByItsSignalAndTheNextLaunchRuns) {
    const Entry& entry = std::get<0>(GetParam());
    const Kind& kind = std::get<1>(GetParam());
    Bundle b;
    Name(b);
    b.env["TEST_ENGINE_CRASH"] = std::string(entry.name) + ":" + kind.name;
    b.env["ONDAVARI_NOTICES"] = "terminal";
    // The engine sends itself a message from wyvRun: it reaches wyvSendIPC.
    b.env["TEST_ENGINE_RUN_IPC"] = "OpenFile|" + b.root + "/level.txt";
    std::vector<std::string> args = {"-x"};
    std::string log = LogPath(b, entry);

    RunResult r = b.RunOnTerminal(args, {""});
    EXPECT_FALSE(r.exited) << r.output;
    EXPECT_EQ(r.signal, kind.signal) << r.output;
    std::vector<std::string> report = Report(e2e::ReadFile(log));
    ASSERT_FALSE(report.empty()) << e2e::ReadFile(log);
    std::string head = std::string("[main] Crashed: ") + kind.signalName + " (signal " +
                       std::to_string(kind.signal) + ")";
    if (kind.signal == SIGABRT) {
        EXPECT_EQ(report[0], head);
    } else if (std::string(kind.name) == "segv") {
        EXPECT_EQ(report[0], head + " at address 0x0");
    } else {
        EXPECT_EQ(report[0].rfind(head + " at address 0x", 0), 0u) << report[0];
    }
    EXPECT_TRUE(NamesFrame(report, kind.function)) << Joined(report);
    // Under an overflowing recursion the entry point lies too deep for the report.
    if (std::string(kind.name) != "stack") {
        EXPECT_TRUE(NamesFrame(report, entry.function)) << Joined(report);
    }
    std::string game = std::string(entry.name) == "getappname" ? b.name : kLong;
    EXPECT_TRUE(Has(r.output, game + " quit unexpectedly.")) << r.output;
    EXPECT_TRUE(Has(r.output, "A report is in the log:\r\n" + log + "\r\n")) << r.output;
    EXPECT_TRUE(Has(r.output, "[Press Enter for OK] ")) << r.output;

    // Quiet mode: the same report, no box.
    unlink(log.c_str());
    std::vector<std::string> quiet = args;
    quiet.push_back("-MakeGob");
    r = b.RunOnTerminal(quiet, {});
    EXPECT_EQ(r.signal, kind.signal) << r.output;
    EXPECT_FALSE(Has(r.output, "quit unexpectedly")) << r.output;
    EXPECT_FALSE(Has(r.output, "[Press Enter for OK] ")) << r.output;
    report = Report(e2e::ReadFile(log));
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0].rfind(head, 0), 0u) << report[0];

    // The lock entry left behind names a process that is gone: the game runs.
    if (std::string(entry.name) != "getappname") {
        EXPECT_TRUE(HoldsLockEntry(b)) << "no lock entry was left behind";
    }
    b.env.erase("TEST_ENGINE_CRASH");
    unlink(b.record.c_str());
    r = b.Run(args);
    EXPECT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    std::string next = b.UserLog(kLong);
    EXPECT_TRUE(Has(next, "[main] Running\n")) << next;
    EXPECT_TRUE(Has(next, "[main] Exiting\n")) << next;
    EXPECT_FALSE(Has(next, "[main] Crashed")) << next;
    EXPECT_TRUE(Has(b.Record(), "wyvClose -> 0")) << b.Record();
}

INSTANTIATE_TEST_SUITE_P(
    EveryEntryPointAndKind, EngineCrash, testing::Combine(testing::ValuesIn(kEntries), testing::ValuesIn(kKinds)),
    [](const testing::TestParamInfo<std::tuple<Entry, Kind>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// With a display the box is the dialog program's: the process waits for the
// player's answer, then ends by the signal. This Xvfb now and then refuses a
// client, so a launch whose box never came is tried again, up to 3 times.
TEST(EngineCrashBox, OnADisplayTheSignalFollowsThePlayersAnswer) {
    NoCoreFiles();
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    for (int attempt = 1;; attempt++) {
        Bundle b;
        Name(b);
        b.env.erase("ONDAVARI_NOTICES");  // chosen by itself: a display and the dialog program
        b.env["DISPLAY"] = x.display;
        b.env["TEST_ENGINE_CRASH"] = "run:segv";
        int pid = b.Start({});
        std::string window = x.WaitForWindow(attempt < 3 ? 10 : 30);
        if (window.empty() && attempt < 3) {
            b.Wait(pid);
            continue;
        }
        ASSERT_FALSE(window.empty());
        std::string title;
        e2e::RunCommand({"xdotool", "getwindowname", window}, &title, {{"DISPLAY", x.display}});
        EXPECT_EQ(title, "Error\n");
        // The report is written before the box is shown.
        EXPECT_TRUE(Has(b.UserLog(kLong), "[main] Crashed: SIGSEGV (signal 11) at address 0x0\n"));
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the process did not wait for the box";
        EXPECT_TRUE(x.Key(window, "Return"));
        RunResult r = b.Wait(pid);
        EXPECT_EQ(r.signal, SIGSEGV) << r.output;
        break;
    }
}

// The signal is raised again with its default disposition, so a core dump is
// made where the system makes one. Only a plain file name pattern keeps the
// core inside the test's folder (the working directory is the resources folder).
TEST(EngineCrashCore, TheCoreDumpStays) {
#if ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer turns core dumps off in the launcher (disable_coredump)";
#endif
    std::string pattern = e2e::ReadFile("/proc/sys/kernel/core_pattern");
    if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos)
        GTEST_SKIP() << "core dumps go elsewhere here: " << pattern;
    struct rlimit limit = {0, 0};
    getrlimit(RLIMIT_CORE, &limit);
    if (limit.rlim_max == 0) GTEST_SKIP() << "core dumps are not allowed here";
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_CORE, &limit);
    Bundle b;
    Name(b);
    b.env["TEST_ENGINE_CRASH"] = "run:abort";
    RunResult r = b.Run({});
    EXPECT_EQ(r.signal, SIGABRT) << r.output;
    EXPECT_TRUE(r.coreDumped) << r.output;
}

namespace {

// The line of the engine's source that carries marker.
int SourceLine(const std::string& marker) {
    std::vector<std::string> lines = e2e::Lines(e2e::ReadFile(TEST_ENGINE_SOURCE));
    for (size_t k = 0; k < lines.size(); k++)
        if (Has(lines[k], marker)) return static_cast<int>(k + 1);
    return -1;
}

// The frame lines under the named frames' heading.
std::vector<std::string> NamedFrames(const std::string& log) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : e2e::Lines(log)) {
        if (!in) {
            in = line == "[main] Crash frames, named:";
            continue;
        }
        if (line.rfind("       ", 0) != 0) break;
        out.push_back(line);
    }
    return out;
}

// The lines of the engine's frames, in order.
std::vector<std::string> EngineFrames(const std::vector<std::string>& frames) {
    std::vector<std::string> out;
    for (const std::string& line : frames)
        if (line.rfind("       wyvelc.dylib +0x", 0) == 0) out.push_back(line);
    return out;
}

// "       wyvelc.dylib +0x1a2b ..." -> "+0x1a2b"
std::string ModuleOffset(const std::string& line) {
    size_t at = line.find(" +0x");
    if (at == std::string::npos) return "";
    size_t end = line.find(' ', at + 1);
    return line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

std::string BuildId(const std::string& library) {
    std::string out;
    e2e::RunCommand({"readelf", "-n", library}, &out);
    size_t at = out.find("Build ID: ");
    if (at == std::string::npos) return "";
    size_t start = at + strlen("Build ID: ");
    return out.substr(start, out.find('\n', start) - start);
}

// How the engine is built: what a report can name from it.
struct Build {
    const char* name;
    const char* library;    // in TEST_ENGINE_DIR
    bool debugFileById;     // its debug information in a separate file, found by build id
    bool localNames;        // functions of no export named
    bool lines;             // file and line
};

const Build kBuilds[] = {
    {"with_debug_information", "test_engine.so", false, true, true},
    {"stripped_of_debug_information", "test_engine_nodebug.so", false, true, false},
    {"stripped_entirely", "test_engine_stripped.so", false, false, false},
    {"stripped_with_a_debug_file_by_build_id", "test_engine_stripped.so", true, true, true},
};

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

// Places the engine's separate debug file where a search by build id finds it.
bool PlaceDebugFile(const Bundle& b, const std::string& contents) {
    std::string id = BuildId(std::string(TEST_ENGINE_DIR) + "/test_engine.so");
    if (id.size() < 3) return false;
    std::string folder = b.resources + "/.debug/.build-id/" + id.substr(0, 2);
    e2e::RunCommand({"mkdir", "-p", folder});
    e2e::WriteFile(folder + "/" + id.substr(2) + ".debug", contents);
    return true;
}

class EngineJump : public testing::TestWithParam<Build> {
protected:
    void SetUp() override { NoCoreFiles(); }
};

}  // namespace

// A call through a pointer to null, to an unmapped page or to data: the report
// says where the program counter went and starts at the code that made the call.
TEST_P(EngineJump, TheFramesStartAtTheCaller) {
    const Build& build = GetParam();
    struct From {
        const char* name;
        const char* function;  // as the named frames give it
        bool exported;
    } froms[] = {{"run", "wyvRun", true}, {"helper", "jumps::CallThrough(int)", false}};
    const char* targets[] = {"null", "unmapped", "data"};
    for (const From& from : froms) {
        for (const char* target : targets) {
            std::string what = std::string(from.name) + ":" + target;
            Bundle b("Game", std::string(TEST_ENGINE_DIR) + "/" + build.library);
            Name(b);
            if (build.debugFileById) {
                ASSERT_TRUE(PlaceDebugFile(b, e2e::ReadFile(std::string(TEST_ENGINE_DIR) + "/test_engine.debug")));
            }
            b.env["TEST_ENGINE_JUMP"] = what;
            RunResult r = b.Run({"-MakeGob"});
            EXPECT_EQ(r.signal, SIGSEGV) << what << "\n" << r.output << b.Record();
            std::string log = b.UserLog(kLong);
            std::vector<std::string> report = Report(log);
            ASSERT_GE(report.size(), 3u) << what << "\n" << log << r.output;
            std::string head = "[main] Crashed: SIGSEGV (signal 11) at address ";
            ASSERT_EQ(report[0].rfind(head, 0), 0u) << what << "\n" << log;
            std::string address = report[0].substr(head.size());
            if (std::string(target) == "null") {
                EXPECT_EQ(address, "0x0") << what;
            }
            EXPECT_EQ(report[1], "       jumped to " + address + ", called from:") << what;
            // The caller first, not the handler nor the address it jumped to.
            EXPECT_EQ(report[2].rfind("       wyvelc.dylib +0x", 0), 0u) << what << "\n" << Joined(report);
            EXPECT_TRUE(Has(report[from.exported ? 2 : 3], " wyvRun+0x")) << what << "\n" << Joined(report);

            std::vector<std::string> named = EngineFrames(NamedFrames(log));
            ASSERT_FALSE(named.empty()) << what << "\n" << log;
            const std::string& first = named[0];
            EXPECT_EQ(ModuleOffset(first), ModuleOffset(report[2])) << what << "\n" << first;
            bool named_ = from.exported || build.localNames;
            EXPECT_EQ(Has(first, " " + std::string(from.function) + "+0x"), named_) << what << "\n" << first;
            if (!named_) {
                EXPECT_EQ(first, report[2]) << "no more than the module offset: " << what;
            }
            std::string line = std::string(" at ") + TEST_ENGINE_SOURCE + ":" +
                               std::to_string(SourceLine(std::string("// jump from: ") + from.name));
            EXPECT_EQ(Has(first, line), build.lines) << what << "\n" << first << "\nwanted" << line;
            EXPECT_EQ(Has(first, " at "), build.lines) << what << "\n" << first;
            // C++ names demangled, the launcher's own too.
            for (const std::string& frame : NamedFrames(log)) EXPECT_FALSE(Has(frame, " _Z")) << frame;
            if (!from.exported) {
                ASSERT_GE(named.size(), 2u) << what;
                EXPECT_TRUE(Has(named[1], " wyvRun+0x")) << what << "\n" << named[1];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, EngineJump, testing::ValuesIn(kBuilds),
                         [](const testing::TestParamInfo<Build>& info) { return std::string(info.param.name); });

// A corrupt debug file may crash the reading of it: the raw report stays whole
// and the process still ends by the crash's own signal.
TEST(EngineCrashNames, ACrashWhileNamingLeavesTheRawReport) {
    NoCoreFiles();
    Bundle b("Game", std::string(TEST_ENGINE_DIR) + "/test_engine_stripped.so");
    Name(b);
    std::string debug = e2e::ReadFile(std::string(TEST_ENGINE_DIR) + "/test_engine.debug");
    // The ELF header kept, everything after it garbage.
    for (size_t k = 64; k < debug.size(); k++) debug[k] = static_cast<char>(0xff ^ (k * 131));
    ASSERT_TRUE(PlaceDebugFile(b, debug));
    b.env["TEST_ENGINE_CRASH"] = "run:abort";
    b.env["LD_PRELOAD"] = CRASHING_NAMES_LIB;
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({}, {""});
    EXPECT_EQ(r.signal, SIGABRT) << r.output;
    std::string log = b.UserLog(kLong);
    std::vector<std::string> report = Report(log);
    ASSERT_FALSE(report.empty()) << log;
    EXPECT_EQ(report[0], "[main] Crashed: SIGABRT (signal 6)");
    EXPECT_TRUE(NamesFrame(report, "TestEngineAbort")) << Joined(report);
    EXPECT_TRUE(NamesFrame(report, "wyvRun")) << Joined(report);
    EXPECT_TRUE(NamedFrames(log).empty()) << log;
    // What follows the naming still happens: the box.
    EXPECT_TRUE(Has(r.output, "Test Game quit unexpectedly.")) << r.output;
}

// The engine aborts inside free while another of its threads is in dlclose,
// holding the loader's lock and waiting for that heap: whatever the report then
// waits for, the process ends by the crash's signal, the heading written, and
// the next launch runs.
TEST(EngineCrashWatchdog, ACrashWhileTheLoaderIsLockedEndsInTime) {
    NoCoreFiles();
    Bundle b;
    Name(b);
    b.env["TEST_ENGINE_CRASH"] = "run:free-dlclose";
    b.env["TEST_ENGINE_UNLOAD_LIB"] = UNLOAD_HELPER_LIB;
    b.env["MALLOC_ARENA_MAX"] = "1";
    // The harness's bound only keeps a hang from stopping the suite.
    RunResult r = b.Run({"-MakeGob"}, 90);
    EXPECT_EQ(r.signal, SIGABRT) << r.output;
    EXPECT_TRUE(Has(r.output, "[main] Crashed: SIGABRT (signal 6)\n")) << r.output;
    EXPECT_TRUE(Has(b.UserLog(kLong), "[main] Crashed: SIGABRT (signal 6)\n")) << b.UserLog(kLong);
    EXPECT_FALSE(Has(b.Record(), "no unload helper")) << b.Record();
    ExpectTheNextLaunchRuns(b, {"TEST_ENGINE_CRASH"});
}

// While the crash box waits for the player, the game is over: a launch from the
// menu then runs the game rather than hand its request to the ending process.
TEST(EngineCrashBox, ARelaunchWhileTheBoxWaitsRunsTheGame) {
    NoCoreFiles();
    Bundle b;
    Name(b);
    b.env["TEST_ENGINE_CRASH"] = "run:segv";
    b.env["ONDAVARI_NOTICES"] = "terminal";
    Bundle* bundle = &b;
    RunResult second;
    bool relaunched = false;
    RunResult r = b.RunOnTerminal({}, {""}, 60, [&](size_t, int) {
        if (relaunched) return true;
        relaunched = true;
        std::map<std::string, std::string> kept = bundle->env;
        bundle->env.erase("TEST_ENGINE_CRASH");
        bundle->env["ONDAVARI_NOTICES"] = "none";
        unlink(bundle->record.c_str());
        second = bundle->Run({"-x"});
        bundle->env = kept;
        return true;
    });
    ASSERT_TRUE(relaunched) << r.output;
    EXPECT_EQ(r.signal, SIGSEGV) << r.output;
    EXPECT_EQ(second.status, 0) << second.output;
    std::string record = b.Record();
    EXPECT_TRUE(Has(record, "wyvRun\n")) << "the relaunch did not run the game:\n" << record;
    EXPECT_TRUE(Has(record, "wyvClose -> 0")) << record;
}

// Each report is kept in a file of its own, since the next launch empties the
// log; the box names both. A file or a link at the folder's place gets none.
TEST(EngineCrashReportFile, KeptBesideTheLogAndNamedInTheBox) {
    struct Case {
        const char* name;
        const char* place;  // what stands at "Crash Reports" before the crash
        bool kept;
    } cases[] = {{"no folder yet", "", true},
                 {"a folder", "folder", true},
                 {"a file", "file", false},
                 {"a link to a folder", "link", false},
                 {"a dangling link", "dangling", false}};
    NoCoreFiles();
    for (const Case& c : cases) {
        Bundle b;
        Name(b);
        b.env["TEST_ENGINE_CRASH"] = "run:segv";
        b.env["ONDAVARI_NOTICES"] = "terminal";
        std::string user = b.UserFolder(kLong), reports = user + "/Crash Reports", elsewhere = b.root + "/elsewhere";
        e2e::RunCommand({"mkdir", "-p", user, elsewhere});
        std::string place = c.place;
        if (place == "folder") e2e::RunCommand({"mkdir", reports});
        if (place == "file") e2e::WriteFile(reports, "mine\n");
        if (place == "link") symlink(elsewhere.c_str(), reports.c_str());
        if (place == "dangling") symlink((b.root + "/nowhere").c_str(), reports.c_str());
        RunResult r = b.RunOnTerminal({}, {""});
        EXPECT_EQ(r.signal, SIGSEGV) << c.name << "\n" << r.output;
        std::string log = b.UserLog(kLong);
        std::vector<std::string> report = Report(log);
        ASSERT_FALSE(report.empty()) << c.name << "\n" << log;
        std::string logPath = user + "/" + b.name + ".txt";
        EXPECT_TRUE(Has(r.output, "A report is in the log:\r\n" + logPath + "\r\n")) << c.name << "\n" << r.output;
        DIR* d = opendir(reports.c_str());
        std::vector<std::string> files;
        if (d && c.kept) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') files.push_back(e->d_name);
        }
        if (d) closedir(d);
        if (c.kept) {
            ASSERT_EQ(files.size(), 1u) << c.name;
            const std::string& file = files[0];
            EXPECT_EQ(file.rfind(b.name + " 20", 0), 0u) << file;
            EXPECT_EQ(file.size(), b.name.size() + 1 + 17 + 4) << file;
            std::string text = e2e::ReadFile(reports + "/" + file);
            // The same report as the log's, the named frames too.
            EXPECT_EQ(Report(text), report) << text;
            EXPECT_EQ(NamedFrames(text), NamedFrames(log)) << text;
            EXPECT_FALSE(NamedFrames(text).empty()) << text;
            EXPECT_TRUE(Has(r.output, "and is kept in:\r\n" + reports + "/" + file + "\r\n")) << r.output;
        } else {
            EXPECT_FALSE(Has(r.output, "kept in")) << c.name << "\n" << r.output;
        }
        std::string listing;
        e2e::RunCommand({"ls", "-A", elsewhere}, &listing);
        EXPECT_EQ(listing, "") << c.name << ": written through the link";
        if (place == "file") {
            EXPECT_EQ(e2e::ReadFile(reports), "mine\n");
        }
        if (place == "dangling") {
            EXPECT_FALSE(e2e::Exists(b.root + "/nowhere")) << c.name;
        }
    }
}

// The debug-information reader is the naming program's alone: the launcher,
// started on every launch, does not load it.
TEST(EngineCrashNames, TheLauncherLoadsNoDebugInformationReader) {
    std::string launcher, names;
    ASSERT_EQ(e2e::RunCommand({"readelf", "-d", LAUNCHER_EXE}, &launcher), 0) << launcher;
    ASSERT_EQ(e2e::RunCommand({"readelf", "-d", CRASH_NAMES_EXE}, &names), 0) << names;
    EXPECT_TRUE(Has(launcher, "(NEEDED)")) << launcher;
    EXPECT_FALSE(Has(launcher, "[libdw.so")) << launcher;
    EXPECT_TRUE(Has(names, "[libdw.so")) << names;
}

// A crash inside Xlib, the display's lock held by the crashed frame: SDL's
// teardown would wait on that lock for ever, so the display is left to the
// process's end, the report says so, and the box comes.
TEST(EngineCrashInside, XlibWithTheDisplayLockedStillShowsTheBox) {
    NoCoreFiles();
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    Bundle b;
    Name(b);
    b.env["DISPLAY"] = x.display;
    b.env.erase("SDL_VIDEODRIVER");
    b.env["TEST_ENGINE_CRASH"] = "run:xlib";
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r;
    // This Xvfb now and then refuses a client: a launch that got no display is tried again.
    for (int attempt = 1; attempt <= 3; attempt++) {
        unlink(b.record.c_str());
        r = b.RunOnTerminal({}, {""}, 45);
        if (!Has(b.Record(), "no X display: no video mode")) break;
    }
    ASSERT_TRUE(Has(b.Record(), "run crashes: xlib")) << b.Record();
    ASSERT_FALSE(Has(b.Record(), "no X display")) << b.Record();
    ASSERT_FALSE(Has(b.Record(), "no crash inside Xlib")) << b.Record();
    EXPECT_EQ(r.signal, SIGSEGV) << r.output;
    EXPECT_TRUE(Has(r.output, "Test Game quit unexpectedly.")) << r.output;
    std::string log = b.UserLog(kLong);
    std::vector<std::string> report = Report(log);
    ASSERT_FALSE(report.empty()) << log;
    EXPECT_TRUE(NamesFrame(report, "TestEngineXlibWireToEvent")) << Joined(report);
    EXPECT_TRUE(Has(log, "[main] The display is left to the process's end: the crash came inside libX11.so"))
        << log;
}

// A crash inside a save of the game's own any-user domain: the store's turn
// stays with the crashed frame, so the single-instance entry cannot be removed;
// the handler says so and shows the box, and the next launch runs.
TEST(EngineCrashInside, ASaveOfTheGamesOwnPreferencesStillShowsTheBox) {
    NoCoreFiles();
    Bundle b;
    Name(b);
    b.env["TEST_ENGINE_SAVE_OWN"] = "Level=crash-while-saving";
    b.env["LD_PRELOAD"] = CRASH_IN_SAVE_LIB;
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({}, {""}, 45);
    EXPECT_EQ(r.signal, SIGSEGV) << r.output;
    EXPECT_FALSE(Has(b.Record(), "wyvRun saved=")) << b.Record();
    EXPECT_TRUE(Has(r.output, "Test Game quit unexpectedly.")) << r.output;
    std::string log = b.UserLog(kLong);
    EXPECT_TRUE(Has(log, "[main] Crashed: SIGSEGV (signal 11) at address 0x0\n")) << log;
    EXPECT_TRUE(Has(log, "[main] The single-instance entry could not be removed")) << log;
    ExpectTheNextLaunchRuns(b, {"TEST_ENGINE_SAVE_OWN", "LD_PRELOAD"});
}

// A module whose file name holds a line break: the report writes it as the log
// writes outside text, so it forges no line, in the raw frames and the named ones.
TEST(EngineCrashReport, NamesAreWrittenAsTheLogWritesOutsideText) {
    NoCoreFiles();
    Bundle b;
    Name(b);
    std::string copy = b.root + "/engine\n[main] Forged line.so";
    e2e::WriteFile(copy, e2e::ReadFile(TEST_ENGINE_LIB));
    b.env["TEST_ENGINE_CRASH_IN"] = copy;
    RunResult r = b.Run({"-MakeGob"});
    EXPECT_EQ(r.signal, SIGSEGV) << r.output << b.Record();
    std::string log = b.UserLog(kLong);
    std::vector<std::string> report = Report(log);
    std::vector<std::string> named = NamedFrames(log);
    ASSERT_FALSE(report.empty()) << log;
    ASSERT_FALSE(named.empty()) << log;
    const std::string escaped = "       engine\\x0a[main] Forged line.so +0x";
    EXPECT_EQ(report[1].rfind(escaped, 0), 0u) << Joined(report);
    EXPECT_TRUE(Has(report[1], " TestEngineNullWrite+0x")) << Joined(report);
    // The naming program knows the file as the system's list of mappings writes it ("\012").
    EXPECT_EQ(named[0].rfind("       engine\\", 0), 0u) << Joined(named);
    for (const std::string& line : e2e::Lines(log)) EXPECT_NE(line.rfind("[main] Forged", 0), 0u) << log;
}

// A frame's line that outsize names fill is cut where the line ends, and still
// ends there: the next frame keeps a line of its own.
TEST(EngineCrashReport, AFrameTooLongForItsLineIsCutAndEndsTheLine) {
    NoCoreFiles();
    Bundle b;
    Name(b);
    // Each control byte takes four characters as "\xNN": the printable rest then reaches the end.
    std::string copy = b.root + "/" + std::string(100, '\x01') + std::string(150, 'a') + ".so";
    e2e::WriteFile(copy, e2e::ReadFile(TEST_ENGINE_LIB));
    b.env["TEST_ENGINE_CRASH_IN"] = copy;
    RunResult r = b.Run({"-MakeGob"});
    EXPECT_EQ(r.signal, SIGSEGV) << r.output << b.Record();
    std::vector<std::string> report = Report(b.UserLog(kLong));
    ASSERT_GE(report.size(), 3u) << Joined(report);
    std::string escaped;
    for (int k = 0; k < 100; k++) escaped += "\\x01";
    EXPECT_EQ(report[1], "       " + escaped + std::string(511 - 7 - 400, 'a')) << Joined(report);
    EXPECT_EQ(report[2].rfind("       ", 0), 0u) << Joined(report);
    EXPECT_EQ(report[2].find("aaaa"), std::string::npos) << Joined(report);
}

// A full disk: the report's file takes nothing, so the box names no empty file;
// it says the report could not be kept and where the log is.
TEST(EngineCrashReportFile, OnAFullDiskTheBoxNamesNoEmptyFile) {
    struct Case {
        const char* name;
        const char* full;  // the paths whose writes fail
        bool inLog;
    } cases[] = {{"the report's file", "/Crash Reports/", true},
                 {"the log and the report's file", "/.local/share/Ondavari/", false}};
    NoCoreFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle b;
        Name(b);
        b.env["TEST_ENGINE_CRASH"] = "run:segv";
        b.env["ONDAVARI_NOTICES"] = "terminal";
        b.env["LD_PRELOAD"] = FULL_DISK_LIB;
        b.env["FULL_DISK_PATHS"] = c.full;
        RunResult r = b.RunOnTerminal({}, {""});
        EXPECT_EQ(r.signal, SIGSEGV) << r.output;
        std::string logPath = b.UserFolder(kLong) + "/" + b.name + ".txt";
        EXPECT_FALSE(Has(r.output, "kept in")) << r.output;
        EXPECT_EQ(Has(r.output, "A report is in the log:\r\n" + logPath + "\r\n"), c.inLog) << r.output;
        EXPECT_EQ(Has(r.output, "The report could not be kept. The log is:\r\n" + logPath + "\r\n"), !c.inLog)
            << r.output;
        std::string listing;
        e2e::RunCommand({"ls", "-A", b.UserFolder(kLong) + "/Crash Reports"}, &listing);
        EXPECT_EQ(listing, "") << "an empty report file was left";
    }
}

// The naming program stands in for one that ignores its alarm, or floods its
// outputs: the launcher stops it at its time, and passes on a bounded part.
TEST(EngineCrashNames, TheNamingProgramIsStoppedAndCapped) {
    NoCoreFiles();
    for (const char* mode : {"ignore-alarm", "flood"}) {
        SCOPED_TRACE(mode);
        Bundle b;
        Name(b);
        e2e::RunCommand({"cp", HOSTILE_NAMES_EXE, b.app + "/Contents/MacOS/crash-names"});
        std::string pidFile = b.root + "/names.pid";
        b.env["HOSTILE_NAMES"] = mode;
        b.env["HOSTILE_NAMES_PID"] = pidFile;
        b.env["TEST_ENGINE_CRASH"] = "run:segv";
        RunResult r = b.Run({"-MakeGob"}, 90);
        EXPECT_EQ(r.signal, SIGSEGV) << r.output.substr(0, 4096);
        std::string log = b.UserLog(kLong);
        EXPECT_FALSE(Report(log).empty()) << log.substr(0, 4096);
        if (std::string(mode) == "ignore-alarm") {
            std::string pid = e2e::ReadFile(pidFile);
            ASSERT_FALSE(pid.empty());
            int names = std::stoi(pid);
            bool alive = kill(names, 0) == 0;
            if (alive) kill(names, SIGKILL);
            EXPECT_FALSE(alive) << "the naming program outlived the launcher";
            EXPECT_TRUE(Has(log, "[main] The naming of the frames was stopped: it took too long\n")) << log;
        } else {
            // The raw report and a little more, not the 16 MiB it wrote.
            EXPECT_LT(log.size(), 2u * 1024 * 1024);
            EXPECT_GT(log.size(), 1024u * 1024);
            EXPECT_TRUE(Has(log, "[main] The naming of the frames was cut: it wrote too much\n"))
                << log.substr(log.size() > 4096 ? log.size() - 4096 : 0);
        }
    }
}

// A naming program done with its output that never ends is killed at its time,
// and what follows the naming still happens: the box.
TEST(EngineCrashNames, ANamingProgramThatHangsAfterItsOutputIsKilledAtItsTime) {
    NoCoreFiles();
    Bundle b;
    Name(b);
    e2e::RunCommand({"cp", HOSTILE_NAMES_EXE, b.app + "/Contents/MacOS/crash-names"});
    b.env["HOSTILE_NAMES"] = "quiet-hang";
    b.env["HOSTILE_NAMES_PID"] = b.root + "/names.pid";
    b.env["TEST_ENGINE_CRASH"] = "run:segv";
    b.env["ONDAVARI_NOTICES"] = "terminal";
    RunResult r = b.RunOnTerminal({}, {""});
    EXPECT_EQ(r.signal, SIGSEGV) << r.output;
    EXPECT_TRUE(Has(r.output, "Test Game quit unexpectedly.")) << r.output;
}
