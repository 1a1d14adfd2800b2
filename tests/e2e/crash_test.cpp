// An engine that crashes: the report in the log, the box for the player, the
// signal kept, and a next launch that runs as usual.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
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
