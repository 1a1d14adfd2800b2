// Runs every figure of bench/ against its reference in paired, alternating
// rounds, takes the medians and prints one table; writes the same table, with
// the date, the processor and the commit, to the results file.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Measures each program and its reference as a Side, a callable that does one run and returns
// seconds, a rate, or NaN when the run failed. Alternate calls a group of Sides round by round and
// reduces each to a median; main pairs the medians into Rows, which Table turns into ratios and
// verdicts. All child programs go through Run, and all files they need sit under one temporary
// folder that main makes first and deletes before printing. NaN is the only failure signal: it
// passes from a Side through Alternate into the Row, shows as "failed" and decides the exit
// status.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The defaults hold unless a flag in main replaces them. main refuses to go on while binDir or
// engine is empty or a round count is below 1, so the code after that check relies on both.
struct Options {
    std::string binDir;    // the build's programs
    std::string engine;    // an engine whose entry points return at once
    std::string results;   // the results file to write; none when empty
    std::string commit = "unknown";
    // The three default counts are odd, so Median returns a value that was really measured and not
    // the mean of two.
    int rounds = 7;        // rounds of the benchmark programs
    int launchRounds = 201; // rounds of the whole launch, so a burst of load moves its median little
    int patternRounds = 5; // rounds of the pattern removal
    bool launchOnly = false; // the launch rows alone, nothing written (for trying a change)
    // The LD_LIBRARY_PATH that loads the SDL 1.2 over SDL 2; its launch rows are left out when empty.
#ifdef ONDAVARI_BENCH_SDL_COMPAT
    std::string compat = ONDAVARI_BENCH_SDL_COMPAT;
#else
    std::string compat;
#endif
};

// The monotonic clock does not jump when the system's time is set, so a difference of two calls is
// a true duration. 3 s and 500,000,000 ns give 3.5.
double Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Builds the null-terminated array that the spawn call expects. The pointers lead into the strings
// of texts, so texts must outlive the result and must not be changed while it is in use.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Starts argv (found on PATH) with env, or with ours when env is null, its
// output into *out or thrown away; its exit status, or -1.
int Run(std::vector<std::string> argv, std::vector<std::string>* env, std::string* out) {
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the child from inheriting the pipe's own two descriptors; the copy that
    // dup2 makes as descriptor 1 stays open across the exec.
    if (out && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp;
    if (env) envp = Pointers(*env);
    pid_t pid;
    // A null env means the child gets our environment. Failure comes back as an error number in
    // rc, not through errno, and no child is left to wait for then.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        // Our copy of the write end must go before the reading starts: while it is open, read
        // never reports the end of the output and the loop below would hang.
        close(pipeFds[1]);
        out->clear();
        char buffer[4096];
        ssize_t got;
        // The output is read to its end before waitpid. Waiting first could block for good, as a
        // child with more output than the pipe holds cannot exit until someone reads it. After a
        // failed spawn rc is not 0 and nothing is read.
        while (rc == 0 && (got = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
            if (got > 0) out->append(buffer, static_cast<size_t>(got));
        }
        close(pipeFds[0]);
    }
    if (rc != 0) return -1;
    int status;
    // A signal may interrupt the wait, which is then taken up again; any other error gives up with
    // -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal has no exit status and counts as -1, so callers that test for 0
    // see it as failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One measurement of one side: a time in seconds or a rate; NaN when it failed.
using Side = std::function<double()>;

// Takes its argument by value because it sorts it. With an even count the two middle values are
// averaged: {1, 2, 4, 10} gives (2 + 4) / 2 = 3. An empty list gives NaN.
double Median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Every round runs each side once, in an order shuffled anew each round, so
// that drift and order fall on all sides alike: a turning order would have
// each side always follow the same other side, whose after-effects (its exit's
// deferred work, the files it freed) then fall on that one side alone.
// The median of each side.
std::vector<double> Alternate(const std::vector<Side>& sides, int rounds) {
    size_t n = sides.size();
    std::vector<std::vector<double>> values(n);
    // The results of the warm-up are dropped, even a NaN; a side that really cannot run fails
    // again in the first counted round.
    for (const Side& side : sides) side();  // warm-up: caches, page cache, first-run costs
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    std::mt19937 shuffle(20270104);  // fixed: two sittings run the same orders
    for (int r = 0; r < rounds; ++r) {
        // The shuffle works on the order left by the round before, and values stays indexed by
        // side, so the medians come out in the order of sides whatever order they ran in.
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t i : order) {
            double v = sides[i]();
            // One failed run spoils the whole comparison: it ends at once and every side gets NaN,
            // as medians over unequal rounds would no longer be paired. Callers therefore put only
            // sides that belong together into one call.
            if (std::isnan(v)) return std::vector<double>(n, NAN);
            values[i].push_back(v);
        }
    }
    std::vector<double> medians;
    for (const std::vector<double>& v : values) medians.push_back(Median(v));
    return medians;
}

// The number after "field": in the JSON object that begins at from.
double JsonNumber(const std::string& json, size_t from, const std::string& field) {
    // The object is taken to end at the first closing brace, which holds as long as it has no
    // nested object. A field found beyond that brace belongs to a later object and counts as
    // absent.
    size_t end = json.find('}', from);
    size_t at = json.find("\"" + field + "\":", from);
    if (at == std::string::npos || at > end) return NAN;
    // The 3 skips the two quotes and the colon: for real_time that is 9 + 3 = 12 characters.
    // strtod passes over the blank that follows.
    return strtod(json.c_str() + at + field.size() + 3, nullptr);
}

// Like JsonNumber but for a quoted value, with an empty string when the field is absent. Exactly
// one blank must follow the colon, as the search text includes it together with the opening quote.
std::string JsonText(const std::string& json, size_t from, const std::string& field) {
    size_t end = json.find('}', from);
    size_t at = json.find("\"" + field + "\": \"", from);
    if (at == std::string::npos || at > end) return "";
    // Two quotes, the colon, the blank and the opening quote make 5 characters beside the field's
    // name.
    at += field.size() + 5;
    return json.substr(at, json.find('"', at) - at);
}

enum class Metric { Time, Rate };

// One benchmark of a Google Benchmark program: its time per iteration in
// seconds, or its bytes or items per second.
Side Benchmark(const std::string& program, const std::string& name, Metric metric) {
    // Captures by value, since the Side outlives this call and is run once for the warm-up and
    // once in each round. Each call starts the benchmark program anew.
    return [program, name, metric]() -> double {
        std::string json;
        // A benchmark timed by the wall clock or by itself carries "/real_time" or
        // "/manual_time" in its name.
        int status = Run({program, "--benchmark_filter=^" + name + "(/real_time|/manual_time)?$",
                          "--benchmark_format=json", "--benchmark_min_time=0.3"},
                         nullptr, &json);
        // The search for the name starts at the list of results, past the context block before it.
        // When the output has no such list, list is npos, the searches after it find nothing
        // either, and the run counts as failed.
        size_t list = json.find("\"benchmarks\"");
        size_t at = json.find("\"name\": \"" + name + "\"", list);
        // Tries the suffixed names only while nothing has been found. The closing quote is part of
        // the search, so a longer name that merely begins the same does not match.
        for (const char* suffix : {"/real_time", "/manual_time"})
            if (at == std::string::npos) at = json.find("\"name\": \"" + name + suffix + "\"", list);
        if (status != 0 || at == std::string::npos) {
            fprintf(stderr, "bench: %s %s did not run\n", program.c_str(), name.c_str());
            return NAN;
        }
        // Searching to the end of the output is enough, because the filter lets only this one
        // benchmark run.
        if (json.find("\"error_occurred\": true", at) != std::string::npos) {
            fprintf(stderr, "bench: %s failed\n", name.c_str());
            return NAN;
        }
        if (metric == Metric::Rate) {
            // Bytes per second come first and items per second are the fallback. With neither
            // reported the result is NaN, which fails the comparison.
            double rate = JsonNumber(json, at, "bytes_per_second");
            return std::isnan(rate) ? JsonNumber(json, at, "items_per_second") : rate;
        }
        std::string unit = JsonText(json, at, "time_unit");
        // Brings each unit to seconds, so sides that report in different units can be divided: 250
        // with "us" becomes 0.00025. A unit other than the three listed is taken as seconds.
        double scale = unit == "ns" ? 1e-9 : unit == "us" ? 1e-6 : unit == "ms" ? 1e-3 : 1;
        return JsonNumber(json, at, "real_time") * scale;
    };
}

// The wall time of one run of a program, which must end with status 0.
Side Timed(std::vector<std::string> argv, std::vector<std::string> env) {
    // mutable because Run takes a non-const pointer to the environment, which a plain lambda's
    // captured copy would not allow. The time spans the spawn, the whole run and the wait for its
    // end.
    return [argv, env]() mutable -> double {
        double start = Now();
        int status = Run(argv, &env, nullptr);
        double time = Now() - start;
        if (status != 0) {
            fprintf(stderr, "bench: %s ended with %d\n", argv[0].c_str(), status);
            return NAN;
        }
        return time;
    };
}

enum class Goal { AtMost, Below, AtLeast, Report };

// One line of the table. The ratio is ours over reference, so for times smaller is better and for
// rates larger is; the goal has to be chosen to match. goalValue is not used with Goal::Report.
struct Row {
    std::string figure;
    Metric metric;
    std::string unit;  // of a rate
    double ours, reference;
    Goal goal;
    double goalValue;
};

// Picks the unit by size and keeps three significant digits: 0.00025 s prints as "250 µs". Rates
// other than B/s are shown in millions, so 2,500,000 lines/s becomes "2.5 M lines/s".
std::string Format(double value, Metric metric, const std::string& unit) {
    if (std::isnan(value)) return "failed";
    char text[64];
    if (metric == Metric::Time) {
        if (value < 1e-6) snprintf(text, sizeof text, "%.3g ns", value * 1e9);
        else if (value < 1e-3) snprintf(text, sizeof text, "%.3g µs", value * 1e6);
        else if (value < 1) snprintf(text, sizeof text, "%.3g ms", value * 1e3);
        else snprintf(text, sizeof text, "%.3g s", value);
    } else if (unit == "B/s") {
        if (value >= (1 << 30)) snprintf(text, sizeof text, "%.3g GiB/s", value / (1 << 30));
        else snprintf(text, sizeof text, "%.3g MiB/s", value / (1 << 20));
    } else {
        snprintf(text, sizeof text, "%.3g M %s", value / 1e6, unit.c_str());
    }
    return text;
}

std::string Table(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << "| figure | ours | reference | ratio | goal | met |\n";
    out << "|---|---|---|---|---|---|\n";
    for (const Row& row : rows) {
        // Judged as shown, to two decimals, like the goals.
        double ratio = std::round(row.ours / row.reference * 100) / 100;
        char ratioText[32], goalText[32];
        snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
        const char* sign = row.goal == Goal::AtMost ? "≤ " : row.goal == Goal::Below ? "< " : "≥ ";
        if (row.goal == Goal::Report) snprintf(goalText, sizeof goalText, "report");
        else snprintf(goalText, sizeof goalText, "%s%.2f", sign, row.goalValue);
        const char* met = "—";
        // NaN is tested first, as every comparison with it is false and would read as a plain
        // "no". With a goal of at most 1.10, a ratio of 1.104 has become 1.10 and passes, while
        // 1.106 has become 1.11 and misses. A reported row keeps the dash.
        if (std::isnan(ratio)) met = "failed";
        else if (row.goal == Goal::AtMost) met = ratio <= row.goalValue ? "yes" : "no";
        else if (row.goal == Goal::Below) met = ratio < row.goalValue ? "yes" : "no";
        else if (row.goal == Goal::AtLeast) met = ratio >= row.goalValue ? "yes" : "no";
        out << "| " << row.figure << " | " << Format(row.ours, row.metric, row.unit) << " | "
            << Format(row.reference, row.metric, row.unit) << " | "
            << (std::isnan(ratio) ? "—" : ratioText) << " | " << goalText << " | " << met << " |\n";
    }
    return out.str();
}

// Makes the target's folders as needed and replaces an existing file. Errors come back as false
// instead of an exception, so LaunchRows can chain the copies with &&.
bool CopyProgram(const std::string& from, const std::string& to) {
    std::error_code error;
    fs::create_directories(fs::path(to).parent_path(), error);
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

// A file that cannot be opened reads as empty. LaunchRows relies on that for a log that was never
// written, and WriteResults for a first run without an earlier results file.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Asks for permission to execute, not mere presence.
bool Exists(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// A whole launch of the real executable in a private bundle, beside the least
// a launcher must do, the floor (every step of a launch, at its least) and the
// shell-script wrapper; with a library path, on the SDL 1.2 it loads (no wrapper row).
void LaunchRows(const Options& options, const std::string& root, const std::string& libraryPath,
                std::vector<Row>* rows) {
    std::string app = root + "/Bench.app/Contents";
    std::string exe = app + "/MacOS/Bench";
    std::string engine = app + "/Resources/wyvelc.dylib";
    std::string reference = root + "/reference/launch_reference";
    std::string wrapper = root + "/reference/launch_wrapper.sh";
    // The floor is started as the launcher is, from a bundle of the same names.
    std::string floorApp = root + "/floor/Bench.app/Contents";
    std::string floor = floorApp + "/MacOS/Bench";
    std::string runtime = root + "/run";
    std::string log = root + "/home/.local/share/Ondavari/Bench Game/Bench.txt";
    // main may call this twice with the same root. The first call builds the folders; the second
    // finds the executable and skips the building, in which the mkdir calls would fail on folders
    // that exist.
    bool ok = Exists(exe) ||
              (CopyProgram(options.binDir + "/launcher", exe) &&
               CopyProgram(options.binDir + "/notice-dialog", app + "/MacOS/notice-dialog") &&
               CopyProgram(options.binDir + "/crash-names", app + "/MacOS/crash-names") &&
               CopyProgram(options.engine, engine) &&
               CopyProgram(options.binDir + "/launch_reference", reference) &&
               CopyProgram(options.binDir + "/launch_wrapper.sh", wrapper) &&
               CopyProgram(options.binDir + "/launch_floor", floor) &&
               CopyProgram(options.engine, floorApp + "/Resources/wyvelc.dylib") &&
               mkdir(runtime.c_str(), 0700) == 0 && mkdir((root + "/home").c_str(), 0700) == 0);
    // Removes the log of an earlier call, whose text would otherwise satisfy the check after the
    // runs.
    unlink(log.c_str());
    const char* path = getenv("PATH");
    // This is the child's whole environment; nothing of ours is inherited. PATH is therefore
    // handed on by name, with a default because getenv returns null when it is unset.
    std::vector<std::string> env = {
        "HOME=" + root + "/home",
        "ONDAVARI_ANY_USER_PREFERENCES=" + root + "/preferences",
        "XDG_RUNTIME_DIR=" + runtime,
        "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
        "SDL_VIDEODRIVER=dummy",
        "ONDAVARI_NOTICES=none",
        "TEST_ENGINE_LONG=Bench Game",
    };
    if (!libraryPath.empty()) env.push_back("LD_LIBRARY_PATH=" + libraryPath);
    // The order fixes the meaning of m below: 0 is the launcher, 1 the minimal launcher, 2 the
    // floor and 3 the wrapper, which is there only without a library path. The same env goes to
    // each, so a library path applies to all sides alike.
    std::vector<Side> sides = {Timed({exe}, env), Timed({reference, engine}, env), Timed({floor}, env)};
    if (libraryPath.empty()) sides.push_back(Timed({wrapper, engine}, env));
    // Starts as NaN so that a failed setup still yields its rows, marked failed, instead of
    // leaving them out of the table.
    std::vector<double> m(sides.size(), NAN);
    if (ok) m = Alternate(sides, options.launchRounds);
    // A launch that did not get through its run measures nothing.
    if (ReadText(log).find("[main] Exiting") == std::string::npos) {
        fprintf(stderr, "bench: the launch did not run through\n");
        // Only the launcher's own figure is struck out, which is enough to turn the ratio of each
        // row here into "failed".
        m[0] = NAN;
    }
    if (!libraryPath.empty()) {
        rows->push_back({"whole launch on sdl12-compat (vs. minimal launcher on it)", Metric::Time, "", m[0], m[1],
                         Goal::AtMost, 1.10});
        rows->push_back({"whole launch on sdl12-compat (vs. floor on it)", Metric::Time, "", m[0], m[2],
                         Goal::AtMost, 1.05});
        return;
    }
    rows->push_back({"whole launch (vs. minimal launcher)", Metric::Time, "", m[0], m[1], Goal::AtMost, 1.10});
    rows->push_back({"whole launch (vs. floor)", Metric::Time, "", m[0], m[2], Goal::AtMost, 1.05});
    rows->push_back({"whole launch (vs. shell-script wrapper)", Metric::Time, "", m[0], m[3], Goal::Below, 1.0});
}

// The count is also written out as 100,000 in the row's label in main and in kReferences; a change
// here has to be carried into both.
const int kPatternFiles = 100000;

bool MakeFiles(const std::string& folder) {
    // An existing folder is an error, not something to fill up: each round must start from a
    // folder with exactly these files. The names run from cache-000000.dat to cache-099999.dat and
    // all match the pattern *.dat.
    if (mkdir(folder.c_str(), 0755) != 0) return false;
    char name[64];
    for (int i = 0; i < kPatternFiles; ++i) {
        snprintf(name, sizeof name, "/cache-%06d.dat", i);
        int fd = open((folder + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        close(fd);
    }
    return true;
}

// A folder that cannot be opened counts as not empty, so a command that removed the folder itself
// is treated as failed.
bool IsEmptyFolder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    int entries = 0;
    while (struct dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..")) ++entries;
    closedir(dir);
    return entries == 0;
}

// Removes every file of a fresh folder of 100,000 with the given command; the time it took.
Side PatternRemoval(const std::string& folder, std::function<std::vector<std::string>()> command) {
    return [folder, command]() -> double {
        if (!MakeFiles(folder)) {
            fprintf(stderr, "bench: cannot make %s\n", folder.c_str());
            return NAN;
        }
        // The clock covers only the removal; making the files comes before it, and the check and
        // the clearing come after.
        double start = Now();
        int status = Run(command(), nullptr, nullptr);
        double time = Now() - start;
        // The exit status alone would not do, as del_pattern_run returns 0 whatever DelPattern
        // achieved. The check must come before remove_all, which deletes the folder so that
        // MakeFiles can make it again for the next side.
        bool emptied = IsEmptyFolder(folder);
        std::error_code error;
        fs::remove_all(folder, error);
        if (status != 0 || !emptied) {
            fprintf(stderr, "bench: the pattern removal left files behind\n");
            return NAN;
        }
        return time;
    };
}

// Counts the "model name" lines, one for each logical processor, and keeps the first one's text
// after the colon and blank. Where /proc/cpuinfo has no such line, the result is "unknown
// processor (0 logical processors)".
std::string Processor() {
    std::ifstream in("/proc/cpuinfo");
    std::string line, model;
    int count = 0;
    while (std::getline(in, line)) {
        if (line.compare(0, 10, "model name") == 0) {
            ++count;
            if (model.empty()) model = line.substr(line.find(':') + 2);
        }
    }
    if (model.empty()) model = "unknown processor";
    return model + " (" + std::to_string(count) + " logical processors)";
}

std::string Today() {
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char text[64];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
    return text;
}

const char kReferences[] =
    "References, all written in bench/: the minimal launcher is `launch_reference` (exec, `dlopen`\n"
    "of the same engine, the five `dlsym`, `SDL_Init(SDL_INIT_VIDEO)`, `SDL_Quit`); the wrapper is\n"
    "`launch_wrapper.sh` starting it; the floor is `launch_floor.c`, every step a launch must do with\n"
    "the fewest system calls found, started from a bundle as the launcher is (`floor_check.sh`, run by\n"
    "the tests, checks that it leaves the launcher's folders and files during and after a run); the\n"
    "launches run the test engine, which returns at once, with\n"
    "`SDL_VIDEODRIVER=dummy` and notices `none`; the sdl12-compat row runs both on the SDL 1.2 over\n"
    "SDL 2 that the tests fetch into the build tree (`LD_LIBRARY_PATH`). `Logf` is set beside\n"
    "`snprintf` and `write(2)` of\n"
    "the same line to a file in the same folder; `Split` (16 MiB of short items) beside a single-pass\n"
    "`memchr` split; `GetSystemPreference` (one key of a 100-key domain) beside reading the file and\n"
    "parsing it with libplist; `SetSystemPreference` beside writing the same bytes with temporary\n"
    "file, `fsync`, rename and `fsync` of the folder; a `Pattern:` entry over 100,000 files beside\n"
    "`find DIR -maxdepth 1 -type f -name PATTERN -delete`; the later launch delivering its request\n"
    "beside the same launch ending without delivery; the hex codec (1 MiB) beside `memcpy`.\n"
    "Times are per call or run; rates are lines or bytes per second. The ratio is ours over the\n"
    "reference, of times or of rates as the row shows.\n";

// WriteResults looks for this exact text in the old file and keeps everything from its first
// occurrence on. If the heading is changed here but not in the file, or the other way round, the
// notes are lost at the next write.
const char kNotesHeading[] = "## What costs the time";

void WriteResults(const Options& options, const std::string& table) {
    // The hand-written analysis after the table is kept from the file before.
    std::string old = ReadText(options.results);
    // The old text has to be in memory before the stream below opens, since opening it empties the
    // file.
    size_t notes = old.find(kNotesHeading);
    std::ofstream out(options.results, std::ios::trunc);
    out << "# Benchmark results\n\n"
        << "Measured " << Today() << " on " << Processor() << ", commit `" << options.commit
        << "`,\nby `make bench` (Release build). Each figure is the median of paired runs, shuffled anew each round, in\n"
        << "one sitting (" << options.launchRounds << " rounds for the launches, "
        << options.patternRounds << " for the pattern removal, " << options.rounds
        << " for the others).\n\n"
        << table << "\n"
        << kReferences;
    if (notes != std::string::npos) out << "\n" << old.substr(notes);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Arguments are taken in pairs; unknown flags are passed over with their value, and a last
    // flag without a value is ignored. An empty value for --compat switches off a path set at
    // build time.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--bin") options.binDir = value;
        else if (flag == "--engine") options.engine = value;
        else if (flag == "--results") options.results = value;
        else if (flag == "--commit") options.commit = value;
        else if (flag == "--rounds") options.rounds = atoi(value.c_str());
        else if (flag == "--launch-rounds") options.launchRounds = atoi(value.c_str());
        else if (flag == "--pattern-rounds") options.patternRounds = atoi(value.c_str());
        else if (flag == "--compat") options.compat = value;
        else if (flag == "--launch-only") options.launchOnly = value == "1";
    }
    // atoi gives 0 for text that is not a number, so a mistyped count ends here too.
    if (options.binDir.empty() || options.engine.empty() || options.rounds < 1 ||
        options.launchRounds < 1 || options.patternRounds < 1) {
        fprintf(stderr,
                "usage: %s --bin DIR --engine ENGINE [--results FILE] [--commit TEXT]\n"
                "       [--rounds N] [--launch-rounds N] [--pattern-rounds N] [--compat LD_LIBRARY_PATH]\n"
                "       [--launch-only 1]\n",
                argv[0]);
        return 2;
    }
    // An array and not a string literal, because mkdtemp writes the chosen name into it.
    char rootTemplate[] = "/tmp/ondavari_bench.XXXXXX";
    if (!mkdtemp(rootTemplate)) {
        perror("mkdtemp");
        return 1;
    }
    std::string root = rootTemplate;
    const std::string& bin = options.binDir;
    std::vector<Row> rows;

    fprintf(stderr, "bench: whole launch\n");
    LaunchRows(options, root, "", &rows);
    if (!options.compat.empty()) {
        fprintf(stderr, "bench: whole launch on sdl12-compat\n");
        LaunchRows(options, root, options.compat, &rows);
    }
    if (options.launchOnly) {
        std::error_code error;
        fs::remove_all(root, error);
        printf("\n%s", Table(rows).c_str());
        return 0;
    }

    fprintf(stderr, "bench: log\n");
    std::vector<double> m = Alternate({Benchmark(bin + "/log_bench", "BM_Logf", Metric::Rate),
                                       Benchmark(bin + "/log_bench", "BM_WriteLine", Metric::Rate)},
                                      options.rounds);
    rows.push_back({"`Logf` lines per second", Metric::Rate, "lines/s", m[0], m[1], Goal::AtLeast, 0.9});

    fprintf(stderr, "bench: string list\n");
    std::string split = bin + "/string_list_bench";
    // One call for all three sides, so both rows below share the reference m[2], measured in the
    // same rounds.
    m = Alternate({Benchmark(split, "BM_Split/trim:0", Metric::Rate),
                   Benchmark(split, "BM_Split/trim:1", Metric::Rate),
                   Benchmark(split, "BM_MemchrSplit", Metric::Rate)},
                  options.rounds);
    rows.push_back({"`Split`, 16 MiB of short items", Metric::Rate, "B/s", m[0], m[2], Goal::AtLeast, 0.9});
    rows.push_back({"`Split` with trimming", Metric::Rate, "B/s", m[1], m[2], Goal::AtLeast, 0.9});

    fprintf(stderr, "bench: preferences\n");
    std::string prefs = bin + "/preferences_bench";
    m = Alternate({Benchmark(prefs, "BM_GetPreference", Metric::Time),
                   Benchmark(prefs, "BM_GetReference", Metric::Time)},
                  options.rounds);
    rows.push_back({"`GetSystemPreference`, 100-key domain", Metric::Time, "", m[0], m[1], Goal::AtMost, 1.2});
    // Kept apart from the reading benchmarks: a failure here leaves their row standing, as
    // Alternate voids only the sides of its own call.
    m = Alternate({Benchmark(prefs, "BM_SetPreference", Metric::Time),
                   Benchmark(prefs, "BM_SetReference", Metric::Time)},
                  options.rounds);
    rows.push_back({"`SetSystemPreference`, 100-key domain", Metric::Time, "", m[0], m[1], Goal::AtMost, 1.2});

    fprintf(stderr, "bench: uninstall pattern\n");
    std::string folder = root + "/pattern";
    std::string delPattern = bin + "/del_pattern_run";
    // Both sides use the same folder, which works because each run deletes it before the next
    // begins. No shell is involved, so *.dat reaches both programs unexpanded.
    m = Alternate({PatternRemoval(folder, [=] { return std::vector<std::string>{delPattern, folder, "*.dat"}; }),
                   PatternRemoval(folder, [=] {
                       return std::vector<std::string>{"find", folder, "-maxdepth", "1", "-type", "f",
                                                       "-name", "*.dat", "-delete"};
                   })},
                  options.patternRounds);
    rows.push_back({"uninstall `Pattern:` entry, 100,000 files", Metric::Time, "", m[0], m[1], Goal::AtMost, 1.2});

    std::string delivery = bin + "/instance_delivery_bench";
    // This program is optional: when it was not built, its rows are left out and do not count as
    // failed.
    if (Exists(delivery)) {
        fprintf(stderr, "bench: delivery to the running instance\n");
        m = Alternate({Benchmark(delivery, "BM_LaterLaunchDelivered", Metric::Time),
                       Benchmark(delivery, "BM_LaterLaunchNoDelivery", Metric::Time)},
                      options.rounds);
        rows.push_back({"later launch's request reaching the running engine", Metric::Time, "", m[0], m[1],
                        Goal::Report, 0});
        m = Alternate({Benchmark(delivery, "BM_WaitingEngineWoken", Metric::Time),
                       Benchmark(delivery, "BM_PollingEngineReached", Metric::Time)},
                      options.rounds);
        rows.push_back({"request reaching an engine blocked in `SDL_WaitEvent` (vs. polling)", Metric::Time, "",
                        m[0], m[1], Goal::Report, 0});
    }

    fprintf(stderr, "bench: hex codec\n");
    std::string hex = bin + "/hex_codec_bench";
    m = Alternate({Benchmark(hex, "BM_HexToBytes", Metric::Time), Benchmark(hex, "BM_BytesToHex", Metric::Time),
                   Benchmark(hex, "BM_Memcpy", Metric::Time)},
                  options.rounds);
    rows.push_back({"`HexToBytes`, 1 MiB", Metric::Time, "", m[0], m[2], Goal::AtMost, 8.0});
    rows.push_back({"`BytesToHex`, 1 MiB", Metric::Time, "", m[1], m[2], Goal::AtMost, 8.0});

    std::error_code error;
    // The rows hold all the results by now, so nothing below needs the folder. An error in
    // deleting it is ignored.
    fs::remove_all(root, error);

    std::string table = Table(rows);
    printf("\n%s", table.c_str());
    if (!options.results.empty()) {
        WriteResults(options, table);
        printf("\nWritten to %s\n", options.results.c_str());
    }
    // Only a measurement that failed makes the status 1. A missed goal shows as "no" in the table
    // and still ends with 0.
    bool failed = false;
    for (const Row& row : rows) failed = failed || std::isnan(row.ours) || std::isnan(row.reference);
    return failed ? 1 : 0;
}
