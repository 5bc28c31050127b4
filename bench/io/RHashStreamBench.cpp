// Throughput of the MD5 and RIPEMD-160 hash streams over large and small writes.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "io/RHashStream.h"

namespace {

// Hashes the same megabyte of seeded random bytes in pieces of a given size, so that small pieces
// show the cost per call and large ones the hashing itself. One hash object serves all passes,
// with Initialize before and Finalize after the writes.
std::vector<uint8_t> MakeSample(size_t size)
{
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

template <typename Hash>
void BM_HashWrite(benchmark::State& state)
{
    const auto piece = static_cast<size_t>(state.range(0));
    const auto data = MakeSample(1 << 20);
    Hash hash;
    for (auto _ : state)
    {
        hash.Initialize();
        for (size_t i = 0; i + piece <= data.size(); i += piece)
            hash.Write(data.data() + i, static_cast<int64_t>(piece));
        hash.Finalize();
        benchmark::ClobberMemory();
    }
    // Counts whole pieces only, as the loop leaves out a shorter tail.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size() / piece * piece));
}

BENCHMARK_TEMPLATE(BM_HashWrite, RMD5Stream)->Arg(16)->Arg(4096);
BENCHMARK_TEMPLATE(BM_HashWrite, RRIPEMD160Stream)->Arg(16)->Arg(4096);

} // namespace
