#include "e2e/harness.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace e2e {

namespace {

// Throws when either file fails. An empty source counts as a failure too, because inserting no
// characters sets the stream's fail bit.
void CopyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + from);
    {
        // The inner block closes the file before its mode changes, so nothing is left in a buffer
        // and the copy is no longer open for writing; Linux refuses to execute a file that is.
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        if (!out) throw std::runtime_error("cannot write " + to);
    }
    // Unlike a mode given at creation, this one is not reduced by the umask.
    chmod(to.c_str(), mode);
}

// Creates each folder along the path in turn: "/tmp/a" tries "/tmp/" and then "/tmp/a/". The empty
// part before the first slash only adds the "/". Results of mkdir are not looked at, since the
// upper folders normally exist already.
void MakeDirs(const std::string& path) {
    std::string prefix;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        prefix += part + "/";
        if (!part.empty()) mkdir(prefix.c_str(), 0755);
    }
}

// The pointers borrow from texts, which must outlive the result and stay unchanged; the final null
// is what exec needs to find the end.
std::vector<char*> CStrings(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

// Waits for pid up to the deadline; kills and reaps it when the time is up.
bool WaitUntil(pid_t pid, double deadline, int* status) {
    // A descriptor of the child becomes readable when it ends: a blocking wait with an end.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        // Asked before the clock is looked at, so a child that has already ended is reaped
        // normally even when the deadline has passed.
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) break;
        // An error other than an interruption, such as a pid that is not an unreaped child of this
        // process, will not mend itself by waiting.
        if (r < 0 && errno != EINTR) {
            if (pidfd >= 0) close(pidfd);
            return false;
        }
        double left = deadline - Now();
        if (left <= 0) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait blocks only briefly and leaves no zombie. The
            // result is still false: the child did not end by itself.
            while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
            }
            if (pidfd >= 0) close(pidfd);
            return false;
        }
        // Waits a second at most in one go. The added 1 rounds up: with 0.0004 s left the product
        // is 0, and a wait of 0 ms would spin until the deadline.
        int waitMs = left > 1 ? 1000 : static_cast<int>(left * 1000) + 1;
        if (pidfd >= 0) {
            struct pollfd p = {pidfd, POLLIN, 0};
            // Only a wake-up; whether the child has ended is decided by waitpid in the next round.
            poll(&p, 1, waitMs);
        } else {
            usleep(10000);  // a kernel without pidfd_open
        }
    }
    if (pidfd >= 0) close(pidfd);
    return true;
}

// Reads what is available on fd within waitMs; false at end of input.
bool ReadSome(int fd, std::string* out, int waitMs) {
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, waitMs);
    // Nothing to read yet, or an interrupted poll: not the end of input, so callers go on asking.
    if (r <= 0) return true;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    // Zero is the end of a pipe. A terminal whose other end is closed reports an error instead,
    // which counts as the end as well.
    if (n <= 0) return false;
    out->append(buf, static_cast<size_t>(n));
    return true;
}

// A run cut off at its deadline has finished false, so it shows exited false, status -1 and signal
// 0, although WaitUntil did kill it.
void FillResult(RunResult* result, bool finished, int status) {
    result->exited = finished && WIFEXITED(status);
    result->status = result->exited ? WEXITSTATUS(status) : -1;
    result->signal = finished && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result->coreDumped = finished && WIFSIGNALED(status) && WCOREDUMP(status);
}

// This process's environment with extraEnv set over it.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extraEnv) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const char* eq = strchr(*e, '=');
        // Splits at the first "=", so "A=b=c" gives the name A and the value "b=c".
        if (eq) merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& kv : extraEnv) merged[kv.first] = kv.second;
    std::vector<std::string> envs;
    for (const auto& kv : merged) envs.push_back(kv.first + "=" + kv.second);
    return envs;
}

// Moves on by one character after each hit, so overlapping hits count: "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) count++;
    return count;
}

}  // namespace

// Seconds on a clock that setting the system time does not move. Only differences between two
// readings mean anything.
double Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A null status is allowed. The child is killed and reaped when the time runs out, so the pid must
// not be used afterwards.
bool WaitForExit(pid_t pid, double seconds, int* status) {
    int ignored = 0;
    return WaitUntil(pid, Now() + seconds, status ? status : &ignored);
}

bool Eventually(const std::function<bool()>& done, double seconds, int intervalMs) {
    double deadline = Now() + seconds;
    for (;;) {
        if (done()) return true;
        // One last look after the deadline, for a condition that came true during the final sleep.
        if (Now() > deadline) return done();
        usleep(static_cast<useconds_t>(intervalMs) * 1000);
    }
}

namespace {

// Plain data, set up before any constructor runs: the private home is made while
// the test program's static objects are still being built.
char g_testRoot[4096];
// Stays 0, which no process has as its own id, until TestHome has made the folder.
pid_t g_testRootOwner = 0;

// Returns 0 even if an entry could not be removed, because any other value would stop nftw there
// and leave the rest.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

// Only the process that made the folder removes it, not a forked child that exits.
void RemoveTestRoot() {
    // The length test rules out an empty or very short path. FTW_DEPTH visits a folder's contents
    // before the folder, which must be empty to be removed; FTW_PHYS keeps links from being
    // followed out of the tree.
    if (getpid() == g_testRootOwner && strlen(g_testRoot) >= 8)
        nftw(g_testRoot, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

namespace {

// The temporary folders' names carry the test program's pid and its pid namespace: a
// program that aborted (no atexit, no destructors) leaves folders whose owner is gone,
// and the next test program to start removes them. Another namespace's are left alone.
std::string TempPrefix() {
    static const std::string prefix = [] {
        char ns[64] = "";
        ssize_t n = readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
        unsigned long id = 0;
        if (n > 0) {
            ns[n] = 0;
            const char* open = strchr(ns, '[');
            if (open) id = strtoul(open + 1, nullptr, 10);
        }
        return "ondavari-e2e-" + std::to_string(id) + "-";
    }();
    return prefix;
}

std::string TempBase() {
    const char* base = getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

void RemoveOrphanedTempDirs() {
    std::string base = TempBase(), prefix = TempPrefix();
    std::vector<std::string> orphans;
    if (DIR* d = opendir(base.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            char* end = nullptr;
            long pid = strtol(name.c_str() + prefix.size(), &end, 10);
            if (pid <= 0 || *end != '-') continue;
            if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) orphans.push_back(base + "/" + name);
        }
        closedir(d);
    }
    for (const std::string& path : orphans) RemoveTree(path);
}

}  // namespace

const std::string& TestHome() {
    static const std::string home = [] {
        RemoveOrphanedTempDirs();
        std::string root = MakeTempDir();
        snprintf(g_testRoot, sizeof g_testRoot, "%s", root.c_str());
        g_testRootOwner = getpid();
        atexit(RemoveTestRoot);
        std::string h = root + "/home", runtime = root + "/runtime";
        mkdir(h.c_str(), 0700);
        mkdir(runtime.c_str(), 0700);
        setenv("HOME", h.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (h + "/.local/state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        return h;
    }();
    return home;
}

// Null both for an unset and for an empty variable; callers need to test only for null.
const char* SdlLibraryPath() {
    const char* path = getenv("ONDAVARI_TEST_SDL_PATH");
    return path && *path ? path : nullptr;
}

bool SdlIsCompat() {
    if (SdlLibraryPath()) return true;
    // Told by what is loaded: the one over SDL 2 loads SDL 2 as it loads itself.
    static const bool systemIsCompat = [] {
        void* sdl = dlopen("libSDL-1.2.so.0", RTLD_LAZY);
        bool overSdl2 = sdl && dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr;
        return overSdl2;
    }();
    return systemIsCompat;
}

// A missing file reads as an empty text; use Exists to tell the two apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat looks at the entry itself, so a link whose target is gone still exists.
    return lstat(path.c_str(), &st) == 0;
}

// A closing newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b". A "\r" stays on its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) out.push_back(line);
    return out;
}

std::string MakeTempDir() {
    // Named after the program that owns it, also in a forked child, which leaves it to its parent.
    pid_t owner = g_testRootOwner ? g_testRootOwner : getpid();
    std::string pattern = TempBase() + "/" + TempPrefix() + std::to_string(owner) + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

void RemoveTree(const std::string& path) {
    if (path.size() < 8) return;  // never anything like "/" or "/tmp"
    // A test may have taken the write permission from a folder, and rm could not empty it then. No
    // shell is involved, so spaces in the path do no harm.
    RunCommand({"chmod", "-R", "u+rwx", path});
    RunCommand({"rm", "-rf", path});
}

// Runs a program to its end and gives its exit status: 127 if it could not be executed, -1 if a
// signal ended it or no pipe could be made. Standard output and standard error arrive mixed in
// out. There is no time limit.
int RunCommand(const std::vector<std::string>& argv, std::string* out,
               const std::map<std::string, std::string>& extraEnv) {
    int fds[2];
    // Close-on-exec: a program another thread starts meanwhile must not hold the
    // pipe open, or the read below would wait for that program to end.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // Made before the fork: a child of a threaded test may not allocate.
    std::vector<std::string> envs = MergedEnvironment(extraEnv);
    std::vector<char*> args = CStrings(argv), envp = CStrings(envs);
    pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 do not carry the close-on-exec flag, so the program keeps these
        // two and loses the originals.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execvpe(args[0], args.data(), envp.data());
        // _exit rather than exit: the child must not run the parent's exit handlers or flush its
        // copied buffers.
        _exit(127);
    }
    // While this process held the writing end, the read loop would never see the end of input.
    close(fds[1]);
    std::string text;
    // The pipe is emptied before waitpid; a program that filled it would otherwise block on
    // writing while this process waited for it.
    while (ReadSome(fds[0], &text, 1000)) {
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the pid without waiting, and the program's output is thrown away. The caller has to reap
// it, for instance with WaitForExit.
int StartCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv) {
    std::vector<std::string> envs = MergedEnvironment(extraEnv);
    std::vector<char*> args = CStrings(argv), envp = CStrings(envs);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

Bundle::Bundle(const std::string& bundleName, const std::string& engine, const std::string& prefix)
    : name(bundleName) {
    root = MakeTempDir();
    app = root + prefix + "/" + name + ".app";
    exe = app + "/Contents/MacOS/" + name;
    resources = app + "/Contents/Resources";
    home = root + "/home";
    record = root + "/record.txt";
    MakeDirs(app + "/Contents/MacOS");
    MakeDirs(resources);
    MakeDirs(home);
    CopyFile(LAUNCHER_EXE, exe, 0755);
    CopyFile(NOTICE_DIALOG_EXE, app + "/Contents/MacOS/notice-dialog", 0755);
    CopyFile(CRASH_NAMES_EXE, app + "/Contents/MacOS/crash-names", 0755);
    if (!engine.empty()) CopyFile(engine, resources + "/wyvelc.dylib", 0755);
    cwd = root;
    argv0 = exe;
    const char* path = getenv("PATH");
    env["PATH"] = path ? path : "/usr/bin:/bin";
    env["HOME"] = home;
    env["ONDAVARI_ANY_USER_PREFERENCES"] = root + "/any-user";
    env["SDL_VIDEODRIVER"] = "dummy";
    env["SDL_AUDIODRIVER"] = "dummy";  // no test reaches a real sound device
    // Mesa under SDL 2 keeps its shader cache there, else in the passwd entry's home.
    env["XDG_CACHE_HOME"] = home + "/.cache";
    env["ONDAVARI_NOTICES"] = "none";
    env["TEST_ENGINE_RECORD"] = record;
    // Each bundle its own runtime folder, so parallel tests never share instance sockets.
    runtime = root + "/runtime";
    mkdir(runtime.c_str(), 0700);
    env["XDG_RUNTIME_DIR"] = runtime;
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* value = getenv(keep);
        if (value) env[keep] = value;
    }
    if (const char* sdl = SdlLibraryPath()) env["LD_LIBRARY_PATH"] = sdl;
    if (SdlIsCompat()) {
        // SDL 2 unloads drivers whose allocations it keeps: leaks in no module, no one's
        // to mend. The launcher's own are looked for where it runs on the classic library.
        std::string& options = env["ASAN_OPTIONS"];
        options += std::string(options.empty() ? "" : ":") + "detect_leaks=0";
    }
}

// Logs, record and captured output go with the root, so a test has to read them while the bundle
// lives.
Bundle::~Bundle() { RemoveTree(root); }

std::string Bundle::Log(const std::string& folder) const { return ReadFile(folder + "/" + name + ".txt"); }

std::vector<std::string> Bundle::Environment() const {
    std::vector<std::string> out;
    for (const auto& kv : env) out.push_back(kv.first + "=" + kv.second);
    return out;
}

// Output goes to a file, not a pipe, so the launcher never blocks on a reader, and a process it
// leaves behind cannot hold up Wait.
int Bundle::Start(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    // Takes away even argv0, leaving only the closing null in the argument list.
    if (noArguments) argv.clear();
    std::vector<std::string> envs = Environment();
    std::string output = root + "/background-output.txt";
    pid_t pid = fork();
    if (pid == 0) {
        // A session of its own has no controlling terminal, so the launcher cannot reach the one
        // the tests were started from.
        setsid();
        // Emptied at each start: the file holds the output of the latest launch from this bundle
        // only.
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        // 126 tells a failed change of folder from 127, a launcher that could not be executed.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> a = CStrings(argv), e = CStrings(envs);
        execve(exe.c_str(), a.data(), e.data());
        _exit(127);
    }
    return pid;
}

RunResult Bundle::Wait(int pid, int timeoutSeconds) const {
    RunResult result;
    int status = 0;
    bool finished = WaitUntil(pid, Now() + timeoutSeconds, &status);
    FillResult(&result, finished, status);
    // Read after a timeout too, so a failing test can show how far the launcher got.
    result.output = ReadFile(root + "/background-output.txt");
    return result;
}

RunResult Bundle::Run(const std::vector<std::string>& args, int timeoutSeconds) const {
    return Wait(Start(args), timeoutSeconds);
}

RunResult OnTerminal(const std::function<void()>& child, const std::vector<std::string>& answers,
                     int timeoutSeconds, const std::function<bool(size_t prompt, int pid)>& atPrompt) {
    RunResult result;
    int master = -1;
    // The child gets the new terminal as its standard input, output and error and as its
    // controlling terminal; this process holds the master end.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << strerror(errno);
        return result;
    }
    if (pid == 0) {
        // Expected to replace the process by exec; coming back means that failed, hence the 127.
        child();
        _exit(127);
    }
    double deadline = Now() + timeoutSeconds;
    size_t answered = 0;
    int status = 0;
    bool finished = false;
    // Until the terminal hangs up (every holder of its other end closed it), the
    // child ends, or the time is up.
    while (Now() < deadline) {
        bool open = ReadSome(master, &result.output, 20);
        // Counts over the whole output so far, so a prompt split between two reads is still found,
        // and two prompts in one read are both answered.
        size_t prompts = Count(result.output, "[Press Enter for OK] ") +
                         Count(result.output, "[OK/Cancel, Enter for OK] ");
        while (answered < prompts) {
            // False from atPrompt means that nothing is typed here, but the prompt still uses up
            // its place: if prompt 0 is passed over, prompt 1 gets answers[1].
            if (atPrompt && !atPrompt(answered, pid)) {
                answered++;
                continue;
            }
            // With the single answer "ok" and two prompts, the first receives "ok" and a newline,
            // the second the end-of-input character.
            if (answered < answers.size()) {
                std::string line = answers[answered] + "\n";
                if (write(master, line.data(), line.size()) < 0) break;
            } else if (write(master, "\x04", 1) < 0) {  // no answer left: end of input
                break;
            }
            answered++;
        }
        // The child's own end is enough, even if a process it started still holds the terminal
        // open.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            finished = true;
            break;
        }
        if (!open) break;
    }
    // Skipped when the loop has already reaped the child, because a second wait for that pid would
    // fail.
    if (!finished) finished = WaitUntil(pid, deadline, &status);
    // What the child wrote before it ended is still in the terminal.
    while (ReadSome(master, &result.output, 0)) {
        // Stops past 1048576 bytes, in case something still alive keeps writing.
        if (result.output.size() > (1u << 20)) break;
    }
    close(master);
    FillResult(&result, finished, status);
    return result;
}

RunResult Bundle::RunOnTerminal(const std::vector<std::string>& args,
                                const std::vector<std::string>& answers, int timeoutSeconds,
                                const std::function<bool(size_t prompt, int pid)>& atPrompt) const {
    std::vector<std::string> argv = {argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    if (noArguments) argv.clear();
    std::vector<std::string> envs = Environment();
    // Prepared before the fork; the lambda borrows these, and they live until OnTerminal returns.
    std::vector<char*> a = CStrings(argv), e = CStrings(envs);
    return OnTerminal(
        [&] {
            if (chdir(cwd.c_str()) != 0) _exit(126);
            execve(exe.c_str(), a.data(), e.data());
        },
        answers, timeoutSeconds, atPrompt);
}

Xvfb::Xvfb() {
    // Xvfb picks a free display itself and names it once it accepts clients.
    int fds[2];
    // On failure display is not set, and the destructor has no server to stop.
    if (pipe(fds) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // The server inherits this descriptor under the same number, so the pipe must not be
        // close-on-exec here, unlike the one in RunCommand.
        std::string fd = std::to_string(fds[1]);
        // No reset when the last client leaves: a reset drops every connection still
        // in its set-up, so a dialog connecting while an xdotool call ends would fail.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this end closed, a server that dies early shows up at once as end of input rather than
    // after the full 30 seconds.
    close(fds[1]);
    std::string number;
    double deadline = Now() + 30;
    // The number may arrive in pieces; only the newline shows that it is whole. "12\n" then gives
    // the display ":12".
    while (Now() < deadline && number.find('\n') == std::string::npos)
        if (!ReadSome(fds[0], &number, 100)) break;
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return;
    }
    display = ":" + number.substr(0, number.find('\n'));
    pid_ = pid;
}

Xvfb::~Xvfb() {
    // Besides having nothing to stop, kill with 0 or -1 would signal a whole group of processes
    // instead of one.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

// Gives the id of the first visible window that has a class name, or "" when the time is up.
// xdotool fails while nothing matches, which here just means trying again.
std::string Xvfb::WaitForWindow(int timeoutSeconds) const {
    double deadline = Now() + timeoutSeconds;
    while (Now() < deadline) {
        std::string out;
        if (RunCommand({"xdotool", "search", "--onlyvisible", "--classname", ".+"}, &out,
                       {{"DISPLAY", display}}) == 0) {
            std::vector<std::string> ids = Lines(out);
            if (!ids.empty() && !ids[0].empty()) return ids[0];
        }
        usleep(100000);
    }
    return "";
}

bool Xvfb::Key(const std::string& window, const std::string& key) const {
    // --sync waits until the window really has the focus; without it the key could go to whatever
    // had the focus before.
    return RunCommand({"xdotool", "windowfocus", "--sync", window, "key", key}, nullptr,
                      {{"DISPLAY", display}}) == 0;
}

// Dumps the whole screen in xwd's format first, then converts it; the dump stays beside the
// picture with ".xwd" added to its name.
bool Xvfb::Screenshot(const std::string& pngPath) const {
    std::string xwd = pngPath + ".xwd";
    if (RunCommand({"xwd", "-root", "-silent", "-display", display, "-out", xwd}) != 0) return false;
    return RunCommand({"convert", xwd, pngPath}) == 0;
}

}  // namespace e2e
