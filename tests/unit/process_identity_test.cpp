// The process identity behind the single-instance lock, checked against /proc
// read here on its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e/harness.h"
#include "os/linux/process_identity.h"
#include "wyvel.h"

namespace {

// Checks process identities against values built here from /proc. ReadStat takes a process's start
// time from its stat line, ComposeProcessIdentity packs that time with the pid, and Hex turns the
// eight bytes into text so that a mismatch prints readably. Child supplies a live process whose
// end the test controls, and forks made in the tests cover a process's own identity and a zombie.
// A process that has ended must be reaped before its pid leaves /proc, so the order of kill, wait
// and check matters.
std::string Hex(const os::ProcessIdentity& identity) {
    char text[17];
    EXPECT_EQ(BytesToHex(identity, os::kProcessIdentitySize, text, sizeof text), 1);
    return text;
}

// State and start time (field 3 and field 22) of /proc/<pid>/stat.
bool ReadStat(pid_t pid, char* state, unsigned long long* start) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold ")". For the child below the line reads "(a) 1 2 ) Z
    // x) S ...", and a search for the first ")" would take "1" for the state.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    std::string skip;
    fields >> *state;
    // Field 3 is already read, so this drops the 18 words of fields 4 to 21 and leaves field 22
    // next.
    for (int field = 4; field < 22; field++) fields >> skip;
    fields >> *start;
    return !fields.fail();
}

// A child that waits to be killed, with a command name that holds ") " so that
// only a parser that counts from the last ")" finds the fields.
class Child {
public:
    Child() {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_NAME, "a) 1 2 ) Z x");
            // The loop keeps the child here even if pause returns. Without it the child would
            // leave the constructor and run the test body a second time.
            for (;;) pause();
        }
    }
    ~Child() { End(); }
    void End() {
        // Covers a failed fork (-1) and a second End, from the destructor. kill with -1 would
        // signal every process this user may signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// Waits until the child's command name is set, so its stat line has its final form.
void WaitForName(pid_t pid) {
    // Until the child has run prctl, comm still shows the name inherited over fork.
    e2e::Eventually(
        [pid] {
            std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            std::getline(in, name);
            return name == "a) 1 2 ) Z x";
        },
        10, 1);
}

}  // namespace

// On a little-endian processor 0x000A0B0C lies in memory as 0C 0B 0A 00 and pid 0x12345 as 45 23
// 01 00, which gives the first row's text.
TEST(ProcessIdentity, StartTimeWordThenPidWordInProcessorOrder) {
    struct Case {
        unsigned long long start;
        uint32_t pid;
        const char* hex;
    } cases[] = {{0x000A0B0Cull, 0x12345, "0C0B0A0045230100"},
                 {0x7000A0B0Cull, 0x12345, "0C0B0A0045230100"},  // only the low 32 bits
                 {0, 1, "0000000001000000"},
                 {0xFFFFFFFFull, 0xFFFFFFFFu, "FFFFFFFFFFFFFFFF"}};
    for (const Case& c : cases) {
        os::ProcessIdentity identity;
        os::ComposeProcessIdentity(c.start, c.pid, identity);
        EXPECT_EQ(Hex(identity), c.hex) << c.start;
    }
}

TEST(ProcessIdentity, MatchesProcOfALiveChildAndOfThisProcess) {
    Child child;
    ASSERT_GT(child.pid(), 0);
    WaitForName(child.pid());
    for (pid_t pid : {child.pid(), getpid()}) {
        char state = 0;
        unsigned long long start = 0;
        ASSERT_TRUE(ReadStat(pid, &state, &start));
        os::ProcessIdentity expected, got;
        os::ComposeProcessIdentity(start, static_cast<uint32_t>(pid), expected);
        ASSERT_TRUE(os::IdentityOfProcess(pid, got)) << pid;
        EXPECT_EQ(Hex(got), Hex(expected)) << pid;
        EXPECT_TRUE(os::IsProcessAlive(got)) << pid;
    }
    os::ProcessIdentity self, bySelf;
    // Asked before the fork below, so the forked child inherits whatever this call left in memory
    // and must still not answer with its parent's identity.
    ASSERT_TRUE(os::CurrentProcessIdentity(self));
    ASSERT_TRUE(os::IdentityOfProcess(getpid(), bySelf));
    EXPECT_EQ(Hex(self), Hex(bySelf));
    // Asked once a process: a child forked after that still gets its own.
    pid_t forked = fork();
    if (forked == 0) {
        os::ProcessIdentity mine, byPid;
        // The exit code is the child's one way to report. _exit skips the exit handlers and the
        // buffered output inherited from the parent.
        _exit(os::CurrentProcessIdentity(mine) && os::IdentityOfProcess(getpid(), byPid) &&
                      memcmp(mine, byPid, sizeof mine) == 0 && memcmp(mine, self, sizeof mine) != 0
                  ? 0
                  : 1);
    }
    ASSERT_GT(forked, 0);
    int status = 0;
    ASSERT_EQ(waitpid(forked, &status, 0), forked);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ProcessIdentity, NoProcessForUnknownIds) {
    os::ProcessIdentity identity;
    for (int pid : {0, -1, -12345, 0x7FFFFFFF}) EXPECT_FALSE(os::IdentityOfProcess(pid, identity)) << pid;
}

TEST(ProcessIdentity, OnlyAMatchingRunningProcessIsAlive) {
    Child child;
    ASSERT_GT(child.pid(), 0);
    os::ProcessIdentity live;
    ASSERT_TRUE(os::IdentityOfProcess(child.pid(), live));
    char state;
    unsigned long long start;
    ASSERT_TRUE(ReadStat(child.pid(), &state, &start));
    uint32_t pid = static_cast<uint32_t>(child.pid());

    // Each row changes one half of the child's identity and keeps the other. The last sets the top
    // bit over the real pid, so code that dropped that bit would find the child running.
    struct Case {
        const char* what;
        unsigned long long start;
        uint32_t pid;
    } cases[] = {{"the pid with another start time (a reused pid)", start + 1, pid},
                 {"an earlier start time", start - 1, pid},
                 {"pid 0", start, 0},
                 {"a pid beyond any", start, 0xFFFFFFFFu},
                 {"a pid past the signed range", start, 0x80000000u | pid}};
    for (const Case& c : cases) {
        os::ProcessIdentity other;
        os::ComposeProcessIdentity(c.start, c.pid, other);
        EXPECT_FALSE(os::IsProcessAlive(other)) << c.what;
    }
    // Asked after the refused rows, this shows the child was still running, so they failed on the
    // mismatch alone.
    EXPECT_TRUE(os::IsProcessAlive(live));
    child.End();
    EXPECT_FALSE(os::IsProcessAlive(live)) << "ended and reaped";
}

TEST(ProcessIdentity, AZombieIsNotAlive) {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    ASSERT_GT(pid, 0);
    siginfo_t info;
    // Waits for the end but leaves the child unreaped: a zombie.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    char state = 0;
    unsigned long long start = 0;
    ASSERT_TRUE(ReadStat(pid, &state, &start));
    EXPECT_EQ(state, 'Z');
    os::ProcessIdentity identity;
    // An unreaped process keeps its stat line, start time included, so it still has an identity.
    // Only the state tells that it has ended.
    ASSERT_TRUE(os::IdentityOfProcess(pid, identity));
    EXPECT_FALSE(os::IsProcessAlive(identity));
    waitpid(pid, nullptr, 0);
}
