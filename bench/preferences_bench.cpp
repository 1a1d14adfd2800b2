#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "wyvel.h"

namespace {

// A set and a get of one key in a domain that holds 100, in a private home.
void BM_SetGetRoundTrip(benchmark::State& state) {
    char folder[] = "/tmp/prefs_bench.XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("HOME", folder, 1);
    setenv("ONDAVARI_ANY_USER_PREFERENCES", folder, 1);
    for (int i = 0; i < 99; ++i) {
        std::string key = "key" + std::to_string(i);
        SetSystemPreference(0, "Bench", key.c_str(), "a value of some ordinary length");
    }
    int n = 0;
    for (auto _ : state) {
        std::string value = "value " + std::to_string(n++);
        if (!SetSystemPreference(0, "Bench", "round-trip", value.c_str())) {
            state.SkipWithError("write failed");
            break;
        }
        benchmark::DoNotOptimize(GetSystemPreference(0, "Bench", "round-trip", nullptr));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SetGetRoundTrip);

}  // namespace
