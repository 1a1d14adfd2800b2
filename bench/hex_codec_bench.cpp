// The hex codec over 1 MiB, beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "wyvel.h"

namespace {

// Each benchmark prepares its buffers before the loop, so that only the conversion or the copy is
// timed, and all three count kBytes of binary data per iteration, which makes their rates
// comparable. bench_driver starts them by function name, so renaming one means changing the
// driver.
const int kBytes = 1 << 20;

std::vector<unsigned char> SomeBytes() {
    std::vector<unsigned char> bytes(kBytes);
    // The factor is odd, so any 256 neighbouring bytes hold every value once: i = 2 gives 269,
    // stored as 13. The largest product, about 137 million, fits an int.
    for (int i = 0; i < kBytes; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

void BM_BytesToHex(benchmark::State& state) {
    std::vector<unsigned char> bytes = SomeBytes();
    std::vector<char> text(2 * kBytes + 1);
    int room = static_cast<int>(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(BytesToHex(bytes.data(), kBytes, text.data(), room));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_BytesToHex);

void BM_HexToBytes(benchmark::State& state) {
    std::vector<unsigned char> bytes = SomeBytes();
    std::vector<char> text(2 * kBytes + 1);
    // Fills the input once, untimed. The loop then writes the same bytes back on every pass, so
    // its input never changes.
    BytesToHex(bytes.data(), kBytes, text.data(), static_cast<int>(text.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(HexToBytes(text.data(), bytes.data(), kBytes, 2 * kBytes));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_HexToBytes);

void BM_Memcpy(benchmark::State& state) {
    std::vector<unsigned char> bytes = SomeBytes();
    std::vector<unsigned char> copy(kBytes);
    for (auto _ : state) {
        memcpy(copy.data(), bytes.data(), kBytes);
        // Makes the copy count as used; otherwise the optimizer could drop the memcpy.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Memcpy);

}  // namespace
