// Runs the real launcher executable inside a temporary bundle.
#ifndef ONDAVARI_TESTS_E2E_HARNESS_H
#define ONDAVARI_TESTS_E2E_HARNESS_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The folders of the SDL 1.2 library this pass runs the launcher on
// (ONDAVARI_TEST_SDL_PATH, put first in its LD_LIBRARY_PATH); null for the one
// the build found.
const char* SdlLibraryPath();
// Whether the launcher runs on the SDL 1.2 over SDL 2 in this pass: the library
// named above, or the system's own when that is the one over SDL 2.
bool SdlIsCompat();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool Exists(const std::string& path);
std::vector<std::string> Lines(const std::string& text);
// A fresh temporary folder, removed with its contents by the owner.
std::string MakeTempDir();
void RemoveTree(const std::string& path);

struct RunResult {
    bool exited = false;  // false: killed by a signal or timed out
    int status = -1;
    std::string output;   // standard output and error, or the terminal's transcript
    int signal = 0;       // the signal that ended the process, 0 for none
    bool coreDumped = false;
};

// <root>/<name>.app/Contents/MacOS/<name> with notice-dialog and crash-names beside it and the
// engine as Contents/Resources/wyvelc.dylib; HOME and the any-user preference
// folder lie inside <root>. Runs start in <root> with a clean environment.
class Bundle {
public:
    // prefix: folders between the temporary root and the bundle, "/a/b" or "".
    explicit Bundle(const std::string& name = "Game", const std::string& engine = TEST_ENGINE_LIB,
                    const std::string& prefix = "");
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    std::string root, app, exe, resources, home, record;
    std::string runtime;                     // XDG_RUNTIME_DIR of every run, 0700
    std::map<std::string, std::string> env;  // set or override before a run
    std::string cwd;                         // where a run starts; root by default
    std::string argv0;                       // argv[0]; exe by default
    bool noArguments = false;                // start with an empty argument vector
    RunResult Run(const std::vector<std::string>& args = {}, int timeoutSeconds = 60) const;
    // Runs on a pseudo-terminal; each time a notice prompt appears, the next
    // answer (a line, without its line feed) is typed. With no answer left,
    // the input ends (Ctrl-D).
    // atPrompt(k, pid), when given, runs before the k-th prompt (from 0) is
    // answered, with the process's pid; false: nothing is typed there.
    RunResult RunOnTerminal(const std::vector<std::string>& args,
                            const std::vector<std::string>& answers, int timeoutSeconds = 60,
                            const std::function<bool(size_t prompt, int pid)>& atPrompt = nullptr) const;
    // Starts the launcher in the background; Wait() collects it.
    int Start(const std::vector<std::string>& args) const;
    RunResult Wait(int pid, int timeoutSeconds = 60) const;

    std::string Record() const { return ReadFile(record); }
    std::vector<std::string> RecordLines() const { return Lines(Record()); }
    std::string Log(const std::string& folder) const;  // <folder>/<name>.txt
    // The default user-data folder of a game of that long name, and the log in it.
    std::string UserFolder(const std::string& longName) const {
        return home + "/.local/share/Ondavari/" + longName;
    }
    std::string UserLog(const std::string& longName) const { return Log(UserFolder(longName)); }
    std::string name;

private:
    std::vector<std::string> Environment() const;
};

// A private X server for dialogs, answered with xdotool.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    bool ok() const { return pid_ > 0; }
    std::string display;
    // Waits for a visible window; returns its id or "" on time-out.
    std::string WaitForWindow(int timeoutSeconds = 30) const;
    bool Key(const std::string& window, const std::string& key) const;
    bool Screenshot(const std::string& pngPath) const;

private:
    int pid_ = -1;
};

// Seconds on the monotonic clock.
double Now();
// Waits for the child pid, blocking, until it ends or the seconds pass; a child
// still running then is killed and reaped. True when it ended by itself.
bool WaitForExit(pid_t pid, double seconds, int* status);
// Asks done() every intervalMs until it holds or the seconds pass; its last answer.
bool Eventually(const std::function<bool()>& done, double seconds, int intervalMs = 10);
// Runs child (which must end with _exit or exec) in a process whose controlling
// terminal is a pseudo-terminal; answers prompts as Bundle::RunOnTerminal does.
RunResult OnTerminal(const std::function<void()>& child, const std::vector<std::string>& answers,
                     int timeoutSeconds = 60,
                     const std::function<bool(size_t prompt, int pid)>& atPrompt = nullptr);
// A private home folder for the whole test program: HOME and the XDG_* folders of
// this process (and so of every program it starts) point into it from the start.
const std::string& TestHome();

// Runs a command (no shell) and returns its exit status; its output into *out.
int RunCommand(const std::vector<std::string>& argv, std::string* out = nullptr,
               const std::map<std::string, std::string>& extraEnv = {});

// Starts a command (no shell) in the background, its output discarded; its pid.
int StartCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv = {});

}  // namespace e2e

#endif
