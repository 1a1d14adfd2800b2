// Logf with its flush per line, beside write(2) of the same line to a file in
// the same folder: what the stream and the formatting cost over the system call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "util/bounded.h"
#include "launcher/launcher_steps.h"
#include "wyvel.h"

namespace {

const char kLine[] = "[bench] a line of the log of some ordinary length: %d\n";

std::string TempFolder() {
    char folder[] = "/tmp/log_bench.XXXXXX";
    return mkdtemp(folder) ? folder : "";
}

void BM_Logf(benchmark::State& state) {
    std::string folder = TempFolder();
    if (folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    CopyBounded(g_UserPath, sizeof g_UserPath, (folder + "/").c_str());
    CopyBounded(g_AppFilename, sizeof g_AppFilename, "Bench");
    InitLog(0);
    int n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Logf(kLine, n++));
    state.SetItemsProcessed(state.iterations());
    CloseLog();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Logf)->UseRealTime();

// The same text, formatted the same way, one write(2) a line.
void BM_WriteLine(benchmark::State& state) {
    std::string folder = TempFolder();
    if (folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    int fd = open((folder + "/Bench.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    int n = 0;
    char line[256];
    for (auto _ : state) {
        int len = snprintf(line, sizeof line, kLine, n++);
        benchmark::DoNotOptimize(write(fd, line, static_cast<size_t>(len)));
    }
    state.SetItemsProcessed(state.iterations());
    close(fd);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteLine)->UseRealTime();

}  // namespace
