// From a later launch's start to the running engine's receipt of its request,
// against the same later launch ending without any delivery; and from the
// request's packet to an engine blocked in SDL_WaitEvent, against a polling one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "os/linux/host_id.h"
#include "os/linux/process_identity.h"
#include "launcher/launcher_steps.h"
#include "wyvel.h"

namespace fs = std::filesystem;

namespace {

// Times how long a message takes to reach a test engine kept running by an earlier launch. Bundle
// builds a throwaway app with its own home, runtime and preferences folders; StartHolder launches
// the long-lived process from it, and ReceiptOf watches the record that its engine writes. The
// iteration's time is the stamp in that record less the start taken here, so the delay of watching
// does not count. Each benchmark sets its time by hand, and each must end its background process
// before its Bundle goes and deletes the folders.
const char kLong[] = "Bench Game";

double Now() {
    struct timespec ts;
    // The monotonic clock is shared by all processes of the machine, which is what lets a start
    // taken here be subtracted from a stamp written by the engine's process.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A bundle of the built launcher and test engine, which sit beside this program.
struct Bundle {
    std::string root, exe;
    std::map<std::string, std::string> env;

    Bundle() {
        char pattern[] = "/tmp/instance_bench.XXXXXX";
        // On failure root and exe stay empty; ok() then returns false and the benchmarks stop
        // before starting anything.
        if (!mkdtemp(pattern)) return;
        root = pattern;
        // Finds the programs through this process's own executable, so the current folder does not
        // matter.
        fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
        std::string app = root + "/Game.app/Contents";
        fs::create_directories(app + "/MacOS");
        fs::create_directories(app + "/Resources");
        fs::create_directories(root + "/home");
        fs::create_directory(root + "/runtime");
        fs::permissions(root + "/runtime", fs::perms::owner_all);
        exe = app + "/MacOS/Game";
        fs::copy_file(bin / "launcher", exe);
        fs::copy_file(bin / "test_engine.so", app + "/Resources/wyvelc.dylib");
        // The record set here is the one for later launches. StartHolder replaces it with a file
        // of its own, so the two engines do not write into the same record.
        env = {{"HOME", root + "/home"},
               {"ONDAVARI_ANY_USER_PREFERENCES", root + "/any-user"},
               {"XDG_RUNTIME_DIR", root + "/runtime"},
               {"SDL_VIDEODRIVER", "dummy"},
               {"ONDAVARI_NOTICES", "none"},
               {"TEST_ENGINE_LONG", kLong},
               {"TEST_ENGINE_RECORD", root + "/later.txt"}};
    }
    ~Bundle() {
        if (!root.empty()) fs::remove_all(root);
    }
    bool ok() const { return !exe.empty() && fs::exists(exe); }

    // extra wins over env where both have a key, and together they are the child's whole
    // environment. The caller has to wait for the returned pid.
    pid_t Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {}) const {
        std::vector<std::string> argv = {exe}, envs;
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> all = env;
        for (const auto& kv : extra) all[kv.first] = kv.second;
        for (const auto& kv : all) envs.push_back(kv.first + "=" + kv.second);
        // All strings and pointers are ready before the fork, so the child allocates nothing and
        // makes only plain system calls until the exec.
        std::vector<char*> a, e;
        for (std::string& s : argv) a.push_back(&s[0]);
        for (std::string& s : envs) e.push_back(&s[0]);
        a.push_back(nullptr);
        e.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            // The driver reads this program's standard output as JSON, so the launched program
            // must not write there.
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(root.c_str()) != 0) _exit(126);
            execve(exe.c_str(), a.data(), e.data());
            // _exit leaves without running the parent's exit handlers or flushing its copied
            // output buffers a second time.
            _exit(127);
        }
        return pid;
    }
};

// The monotonic time at which the holder's engine recorded message, or 0.
double ReceiptOf(const std::string& record, const std::string& message, double giveUp) {
    std::string mark = "wyvSendIPC " + message + "\n  thread=main at=";
    while (Now() < giveUp) {
        std::string text = ReadText(record);
        size_t at = text.find(mark);
        // The number counts only once its line is complete. While the record ends in "at=12." the
        // loop goes on; "at=12.5" with its line break gives 12.5.
        if (at != std::string::npos && text.find('\n', at + mark.size()) != std::string::npos)
            return atof(text.c_str() + at + mark.size());
        usleep(200);
    }
    return 0;
}

// A holder whose engine runs until SIGTERM, recording each message it gets; its
// pid once the engine runs.
pid_t StartHolder(const Bundle& b, const std::string& record, bool waitEvent) {
    std::map<std::string, std::string> extra = {{"TEST_ENGINE_RECORD", record},
                                                {"TEST_ENGINE_WAIT_QUIT", "3600"},
                                                {"TEST_ENGINE_IPC_DETAIL", "1"}};
    if (waitEvent) extra["TEST_ENGINE_WAIT_EVENT"] = "1";
    pid_t holder = b.Start({}, extra);
    // Starting the clock before the engine runs would add its startup to the first iteration.
    // After 30 seconds the pid is returned anyway, and the first wait for a message then decides.
    double giveUp = Now() + 30;
    while (ReadText(record).find("wyvRun") == std::string::npos && Now() < giveUp) usleep(1000);
    return holder;
}

// The iteration's time; false (and the run marked failed) when nothing came.
bool Timed(benchmark::State& state, double start, double got) {
    if (got == 0) {
        // The caller must leave its loop after this, which is why the result is a bool.
        state.SkipWithError("the engine received nothing");
        return false;
    }
    state.SetIterationTime(got - start);
    return true;
}

void BM_LaterLaunchDelivered(benchmark::State& state) {
    Bundle b;
    if (!b.ok()) return state.SkipWithError("no bundle");
    std::string record = b.root + "/holder.txt";
    pid_t holder = StartHolder(b, record, false);
    int n = 0;
    for (auto _ : state) {
        // The record grows over all iterations, so each message carries its own number; otherwise
        // ReceiptOf would find an earlier one at once.
        std::string tag = std::to_string(n++);
        double start = Now();
        pid_t later = b.Start({"-bench", tag});
        double got = ReceiptOf(record, "CommandLine|" + b.exe + "|-bench|" + tag + "|", start + 30);
        // Comes after the receipt, so the later launch's own ending is not in the time, yet it is
        // over before the next iteration begins.
        waitpid(later, nullptr, 0);
        if (!Timed(state, start, got)) break;
    }
    kill(holder, SIGTERM);
    waitpid(holder, nullptr, 0);
}
// Manual time adds "/manual_time" to the benchmark's name, which the driver's filter allows for.
BENCHMARK(BM_LaterLaunchDelivered)->UseManualTime()->Unit(benchmark::kMillisecond);

// From a packet into the holder's socket to its engine's receipt: the engine
// blocked in SDL_WaitEvent (woken by the launcher), or polling every 5 ms.
void RequestReachesEngine(benchmark::State& state, bool waiting) {
    Bundle b;
    if (!b.ok()) return state.SkipWithError("no bundle");
    std::string record = b.root + "/holder.txt";
    pid_t holder = StartHolder(b, record, waiting);
    os::ProcessIdentity identity;
    // Room for 8 bytes as 16 hex digits and the terminating zero. The digits name the holder's
    // socket below.
    char text[17] = {};
    if (os::IdentityOfProcess(holder, identity)) BytesToHex(identity, 8, text, sizeof text);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s/runtime/ondavari/%s.sock", b.root.c_str(), text);
    int n = 0;
    for (auto _ : state) {
        std::string message = "CommandLine|bench|" + std::to_string(n++) + "|";
        // A packet socket keeps message bounds, so one send is one whole message. It is made
        // before the clock starts; connecting and sending are timed.
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        double start = Now();
        bool sent = connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
                    send(fd, message.data(), message.size(), MSG_NOSIGNAL) > 0;
        close(fd);
        // When the packet could not be sent, 0 goes straight to Timed instead of waiting 30
        // seconds for a receipt.
        if (!Timed(state, start, sent ? ReceiptOf(record, message, start + 30) : 0)) break;
    }
    kill(holder, SIGTERM);
    waitpid(holder, nullptr, 0);
}
void BM_WaitingEngineWoken(benchmark::State& state) { RequestReachesEngine(state, true); }
void BM_PollingEngineReached(benchmark::State& state) { RequestReachesEngine(state, false); }
BENCHMARK(BM_WaitingEngineWoken)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollingEngineReached)->UseManualTime()->Unit(benchmark::kMillisecond);

// The holder is a live process without a socket: the later launch finds it,
// composes its message, finds no one to take it, and ends.
void BM_LaterLaunchNoDelivery(benchmark::State& state) {
    Bundle b;
    if (!b.ok()) return state.SkipWithError("no bundle");
    pid_t live = fork();
    if (live == 0) {
        // The child must never return from here, or it would run the benchmark a second time.
        for (;;) pause();
    }
    os::ProcessIdentity identity;
    char text[17] = {};
    if (os::IdentityOfProcess(live, identity)) BytesToHex(identity, 8, text, sizeof text);
    std::string prefs = b.root + "/any-user/ByHost";
    fs::create_directories(prefs);
    // Names the idle process as the holder in the preferences that the later launch reads. The
    // temporary stream closes at the end of this statement, so the file is complete before the
    // first launch.
    std::ofstream(prefs + "/com.ondavari." + kLong + "." + os::HostId() + ".plist")
        << "<plist version=\"1.0\"><dict><key>PSN</key><string>" << text << "</string></dict></plist>";
    int n = 0;
    for (auto _ : state) {
        std::string tag = std::to_string(n++);
        double start = Now();
        pid_t later = b.Start({"-bench", tag});
        waitpid(later, nullptr, 0);
        // Here the time runs to the end of the later launch, as there is no receipt to wait for.
        state.SetIterationTime(Now() - start);
    }
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
}
BENCHMARK(BM_LaterLaunchNoDelivery)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
