// Throughput of the compression streams and of appending to a memory stream.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "io/RBZIP2Stream.h"
#include "io/RMemoryStream.h"
#include "io/RZLIBStream.h"

namespace {

// Settings-tree-like data: mostly text with some repetition, some noise.
std::vector<uint8_t> MakeSample(size_t size)
{
    // A fixed seed gives the same bytes on each run, so compression results can be compared.
    std::mt19937 random(42);
    static const char* const kWords[] = {"<Item ", "Name=\"", "Value=\"", "\"/>\n", "Gain", "Mix",
                                         "Frequency", "0.5", "1200", "Enabled", "true"};
    std::vector<uint8_t> bytes;
    while (bytes.size() < size)
    {
        // About one draw in sixteen adds a single random byte and the others add a word, so noise
        // makes up less than a sixteenth of the bytes.
        if (random() % 16 == 0)
        {
            bytes.push_back(static_cast<uint8_t>(random()));
            continue;
        }
        const char* word = kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
        // The size test can cut the last word short, which makes the result exactly size bytes
        // long.
        while (*word && bytes.size() < size)
            bytes.push_back(static_cast<uint8_t>(*word++));
    }
    return bytes;
}

// Discards the compressed output, so that storing it does not add to the compression time.
class RNullStream : public RStream
{
public:
    void Write(const void*, int64_t) override {}
};

// The order is fixed: Initialize, the writes in pieces of up to 4096 bytes, the finishing call,
// then Terminate. The finishing methods have different names in the two classes, so if constexpr
// compiles only the one that exists.
template <class Compressor, bool kIsZlib>
void Compress(const std::vector<uint8_t>& data, RStream& target, int32_t quality)
{
    Compressor stream;
    stream.Initialize(&target, true, quality);
    for (size_t at = 0; at < data.size(); at += 4096)
        stream.Write(data.data() + at, static_cast<int64_t>(std::min<size_t>(4096, data.size() - at)));
    if constexpr (kIsZlib)
        stream.FinishDeflate();
    else
        stream.FinishCompress();
    stream.Terminate();
}

template <class Compressor, bool kIsZlib>
void BM_Compress(benchmark::State& state)
{
    const std::vector<uint8_t> data = MakeSample(1 << 20);
    RNullStream sink;
    for (auto _ : state)
        Compress<Compressor, kIsZlib>(data, sink, static_cast<int32_t>(state.range(0)));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

template <class Compressor, bool kIsZlib>
void BM_Decompress(benchmark::State& state)
{
    const std::vector<uint8_t> data = MakeSample(1 << 20);
    RMemoryStream compressed;
    Compress<Compressor, kIsZlib>(data, compressed, 100);
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        // Writing, and later each pass, leaves the position at the end, so it goes back to the
        // start before a new decompressor reads.
        compressed.Seek(0, RStream::kSeekFromStart);
        Compressor stream;
        stream.Initialize(&compressed, false, 100);
        // A read that returns less than it was asked for marks the end. With 64-byte reads, 1 MiB
        // takes 16384 full reads and one more that comes up short.
        while (stream.Read(buffer.data(), state.range(0)) == state.range(0))
        {
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    // Counts the unpacked bytes, not the smaller compressed ones.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void BM_MemoryStreamAppend(benchmark::State& state)
{
    const std::vector<uint8_t> piece(static_cast<size_t>(state.range(0)), 1);
    for (auto _ : state)
    {
        // A new stream per pass keeps the cost of growing from empty in the figure.
        RMemoryStream stream;
        for (int64_t total = 0; total < (1 << 20); total += state.range(0))
            stream.Write(piece.data(), state.range(0));
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t{1} << 20));
}

}  // namespace

BENCHMARK(BM_Compress<RZLIBStream, true>)->Name("ZlibCompress")->Arg(100)->Arg(61)->Arg(11);
// The argument here is the read size; for the compression benchmarks it is the quality.
BENCHMARK(BM_Decompress<RZLIBStream, true>)->Name("ZlibDecompress")->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_Compress<RBZIP2Stream, false>)->Name("Bzip2Compress")->Arg(100)->Arg(11);
BENCHMARK(BM_Decompress<RBZIP2Stream, false>)->Name("Bzip2Decompress")->Arg(4096)->Arg(65536);
BENCHMARK(BM_MemoryStreamAppend)->Arg(1)->Arg(16)->Arg(4096);
