// Split of a large text of short comma-separated items, beside a plain
// single-pass memchr split of the same text: the ratio of their byte rates is
// what the quoting and missing-item rules cost.
#include "wyvel.h"

#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

const std::string& Text() {
    static const std::string text = [] {
        const size_t size = 16u << 20;
        std::string t;
        t.reserve(size + 16);
        for (unsigned i = 0; t.size() < size; ++i) {
            t += "item";
            t += std::to_string(i % 1000);
            t += ',';
        }
        t.resize(size);
        return t;
    }();
    return text;
}

void BM_Split(benchmark::State& state) {
    const std::string& text = Text();
    int trim = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SStringList list;
        int count = list.Split(text.c_str(), ',', trim, 0, 0);
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(list.m_pText);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Split)->ArgName("trim")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Copy, then cut at every separator and record the item starts; no quoting,
// no missing items.
void BM_MemchrSplit(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        std::vector<char> copy(text.c_str(), text.c_str() + text.size() + 1);
        std::vector<int> offsets;
        char* begin = copy.data();
        char* end = begin + text.size();
        offsets.push_back(0);
        for (char* p = begin; (p = static_cast<char*>(memchr(p, ',', static_cast<size_t>(end - p)))); ) {
            *p++ = 0;
            offsets.push_back(static_cast<int>(p - begin));
        }
        benchmark::DoNotOptimize(offsets.data());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MemchrSplit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
