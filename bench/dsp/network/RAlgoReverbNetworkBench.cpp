// Reverberation structures and band splitting of the algorithm network at 48 kHz, 2 channels x 512
// samples, with lengths of distinct sizes; the four-line matrix step, and a unit's whole read and
// write of a chunk, against a plain scalar 4 x 4 loop; the feedback network's line mixing against
// MatrixMultiplySquare on the same numbers; a reverb's batch of lines through both shelves in one
// pass against one pass per shelf; early taps summed four per pass against one per pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/filters/RBiquad.h"
#include "dsp/network/RAlgoFDN4.h"
#include "dsp/network/RAlgorithmParser.h"
#include "dsp/primitives/RPrimitives.h"

namespace {
constexpr int32_t kBlockLength = 512;

// Owns a parsed network with its two channel signals and the tables its nodes are prepared from.
// Unlike the context, which is local to the constructor, the tables live as long as the network.
struct PreparedNetwork {
    std::unique_ptr<RAlgoNode> root;
    std::vector<float> left, right;
    std::vector<float> gains;
    std::vector<int32_t> lengths;

    // The unit count goes both to the parser and into the settings; the two must agree.
    PreparedNetwork(const char* text, int32_t unitCount)
    {
        root = RAlgorithmParser::CreateTree(RString(text), unitCount);
        RAlgoSettings settings;
        settings.sampleRate = 48000.0;
        settings.unitCount = unitCount;
        // Both shelves are switched on, so nodes that use them are timed with that filtering
        // included.
        settings.lowShelfOn = settings.highShelfOn = true;
        int32_t counts[3] = {};
        root->Setup(settings, counts);
        for (int32_t i = 0; i < 512; ++i) {
            gains.push_back(std::sin(1.3f * i));
            // Lengths lie between 600 and 2999. 7919 shares no factor with 2400, so the 512
            // entries are all different; entry 1 is 600 + 7919 % 2400 = 1319.
            lengths.push_back(600 + (i * 7919) % 2400);
        }
        for (int32_t c = 0; c < 2; ++c) {
            RAlgoContext context;
            context.settings = settings;
            context.randomValues[0] = context.randomValues[1] = gains.data();
            context.randomValueCounts[0] = context.randomValueCounts[1] = 512;
            context.delayLengths = lengths.data();
            context.delayLengthCount = 512;
            // A 60 dB decay over two seconds: ln(0.001) / 96000, about -0.000072 per sample.
            context.decayPerSample = std::log(0.001) / (48000.0 * 2.0);
            context.randomState = 7 + c;
            root->Prepare(c, context);
        }
        for (int32_t i = 0; i < kBlockLength; ++i) {
            left.push_back(std::sin(0.01f * i));
            right.push_back(std::cos(0.013f * i));
        }
    }

    // Processes one block in place, so the next call takes this call's output as its input.
    void Run()
    {
        float* rows[2] = {left.data(), right.data()};
        // A joint root needs both channels in one call; any other root gets them one after the
        // other, with the channel number found by comparing row pointers.
        if (root->IsJoint())
            root->Process(rows, rows, kBlockLength, 2);
        else
            for (float* row : rows)
                root->ProcessChannel(row == rows[0] ? 0 : 1, row, row, kBlockLength);
    }
};

void RunText(benchmark::State& state, const char* text, int32_t unitCount)
{
    PreparedNetwork network(text, unitCount);
    // An untimed block first, so that costs of the first call, such as cold caches, stay out of
    // the measurement.
    network.Run();
    for (auto _ : state) {
        network.Run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBlockLength);
}

void BM_CircularComb8Lines(benchmark::State& state) { RunText(state, "cc[8fa;8s]", 2); }
void BM_Reverb4Units(benchmark::State& state) { RunText(state, "r", 4); }
void BM_ReverbP8Children(benchmark::State& state) { RunText(state, "rp[8a]", 2); }
void BM_Fdn16(benchmark::State& state) { RunText(state, "fdn(16)", 2); }
void BM_Crossover3Bands(benchmark::State& state) { RunText(state, "cross(24;200;2000)[s;s;s]", 2); }
void BM_CrossoverLinearPhase(benchmark::State& state) { RunText(state, "crosslp(24;512)[s;s]", 2); }

void BM_FourLineMatrixStep(benchmark::State& state)
{
    PreparedNetwork network("fdn4", 1);
    // The cast is unchecked: it holds only while the text "fdn4" parses to a root that is itself
    // an RAlgoFDN4. A text that wraps the unit in another node would make it undefined behaviour.
    auto& unit = static_cast<RAlgoFDN4&>(*network.root);
    std::vector<float> z[4];
    // The four lines start with equal samples but need separate buffers, because MixMatrix
    // receives them through writable pointers.
    for (auto& line : z)
        line = network.left;
    float* rows[4] = {z[0].data(), z[1].data(), z[2].data(), z[3].data()};
    for (auto _ : state) {
        unit.MixMatrix(0, network.right.data(), rows, kBlockLength);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockLength);
}

// What a reverb block does per unit and chunk: the lines read, the output taps and the matrix
// applied, the next inputs written back.
void BM_FourLineReadAndWrite(benchmark::State& state)
{
    PreparedNetwork network("fdn4", 1);
    auto& unit = static_cast<RAlgoFDN4&>(*network.root);
    // A chunk may not exceed the unit's own limit, which depends on its prepared delays, nor the
    // row buffers of 512 samples. The item count below therefore uses n, not the block length.
    const int32_t n = std::min(unit.GetChunkLimit(0), kBlockLength);
    std::vector<float> z[4], out(kBlockLength);
    for (auto& line : z)
        line.resize(kBlockLength);
    float* rows[4] = {z[0].data(), z[1].data(), z[2].data(), z[3].data()};
    for (auto _ : state) {
        // The order matters: ReadLines leaves the next inputs in rows, and WriteLines stores those
        // same rows.
        RAlgoFDN4::ReadLines(unit, 0, network.right.data(), out.data(), rows, n, true);
        RAlgoFDN4::WriteLines(unit, 0, rows, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_FourLineScalarLoop(benchmark::State& state)
{
    const float s = 0.70710677f;
    // The rows are orthogonal and of unit length (two entries of size 0.7071 each), so the matrix
    // keeps the energy of the four lines. The factor 0.99 applied on reading supplies the loss
    // that keeps the recirculating values bounded.
    const float m[4][4] = {{0, s, s, 0}, {-s, 0, 0, -s}, {s, 0, 0, -s}, {0, s, -s, 0}};
    const float b[4] = {0.5f, -0.5f, 0.5f, 0.5f};
    std::vector<float> z(4 * kBlockLength, 0.1f), x(kBlockLength, 0.2f);
    for (auto _ : state) {
        for (int32_t i = 0; i < kBlockLength; ++i) {
            float old[4];
            for (int32_t k = 0; k < 4; ++k)
                old[k] = z[k * kBlockLength + i] * 0.99f;
            for (int32_t k = 0; k < 4; ++k) {
                float v = b[k] * x[i];
                for (int32_t j = 0; j < 4; ++j)
                    v += m[k][j] * old[j];
                // Written over the slot it was read from, so each buffer acts as a delay of 512
                // samples and this value returns in the next iteration.
                z[k * kBlockLength + i] = v;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockLength);
}

// Sixteen lines of a 16-sample chunk: row-wise accumulation (what the network does) against one
// square matrix product.
constexpr int32_t kLines = 16;

void BM_NetworkLineMixing(benchmark::State& state)
{
    // 16 is both the number of lines and the chunk length, which makes the coefficients m, the
    // line signals s and the results x square, stored row by row.
    std::vector<float> m(kLines * kLines), s(kLines * kLines), x(kLines * kLines);
    for (int32_t i = 0; i < kLines * kLines; ++i) {
        m[i] = std::sin(0.7f * i);
        s[i] = std::cos(0.3f * i);
    }
    for (auto _ : state) {
        for (int32_t k = 0; k < kLines; ++k) {
            float* row = x.data() + k * kLines;
            // The row must be cleared because the accumulate call adds to it. Row k then collects
            // m[k][i] times signal row i over all 16 lines, one whole row per call.
            std::fill(row, row + kLines, 0.0f);
            for (int32_t i = 0; i < kLines; ++i)
                VectorMultiplyAccumulate(row, s.data() + i * kLines, kLines, m[k * kLines + i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines * kLines);
}

void BM_MatrixMultiplySquare(benchmark::State& state)
{
    std::vector<float> m(kLines * kLines), s(kLines * kLines), x(kLines * kLines);
    // The same fill as in BM_NetworkLineMixing; both benchmarks need equal operands and equal item
    // counts for their rates to compare.
    for (int32_t i = 0; i < kLines * kLines; ++i) {
        m[i] = std::sin(0.7f * i);
        s[i] = std::cos(0.3f * i);
    }
    for (auto _ : state) {
        MatrixMultiplySquare(x.data(), m.data(), s.data(), kLines);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines * kLines);
}
// The default reverb's shelving of one channel's batch: 8 lines with both shelves (every fourth
// line) of 331 samples, its shortest line; range(0) 1 runs both in one pass, 0 one pass each.
void BM_ReverbLinesBothShelves(benchmark::State& state)
{
    constexpr int32_t kShelved = 8, kBatch = 331;
    RBiquad low, high;
    RBiquad::Setup(low, kBiquadLowShelf, -3.0, 200.0, 48000.0, 0.4);
    RBiquad::Setup(high, kBiquadHighShelf, -3.0, 8000.0, 48000.0, 0.4);
    std::vector<std::vector<float>> lines(kShelved, std::vector<float>(kBatch));
    // The coefficients of a shelf are shared by all lines, but each line needs its own state per
    // shelf, as the filter memory carries over from one batch to the next.
    std::vector<BiquadState> lowStates(kShelved), highStates(kShelved);
    float* buffers[kShelved];
    BiquadState* lows[kShelved];
    BiquadState* highs[kShelved];
    for (int32_t l = 0; l < kShelved; ++l) {
        // Each line starts 37 samples further along the same sine, so the lines do not hold
        // identical data.
        for (int32_t i = 0; i < kBatch; ++i)
            lines[l][i] = 0.1f * std::sin(0.01f * (i + 37 * l));
        buffers[l] = lines[l].data();
        lows[l] = &lowStates[l];
        highs[l] = &highStates[l];
    }
    const bool together = state.range(0) != 0;
    for (auto _ : state) {
        if (together) {
            BiquadPairProcessLines(low, high, lows, highs, buffers, kShelved, kBatch);
        } else {
            // The second call filters what the first left in the buffers. Both variants apply the
            // same two shelves to the same lines; here the samples are walked through twice.
            BiquadProcessLines(low, lows, buffers, kShelved, kBatch);
            BiquadProcessLines(high, highs, buffers, kShelved, kBatch);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kShelved * kBatch);
}

// 32 early taps of a 512-sample chunk from one ring; range(0) 1 sums four taps per pass, 0 one.
void BM_EarlyTapsPerPass(benchmark::State& state)
{
    // kTaps must stay a multiple of four, because the four-tap loop has no remainder pass.
    constexpr int32_t kTaps = 32, kChunk = 512, kRing = 8192;
    std::vector<float> ring(kRing), out(kChunk);
    std::vector<float> gains(kTaps);
    std::vector<const float*> sources(kTaps);
    for (int32_t i = 0; i < kRing; ++i)
        ring[i] = std::sin(0.013f * i);
    for (int32_t k = 0; k < kTaps; ++k) {
        gains[k] = 0.9f / (1 + k);
        // The modulo keeps a whole chunk inside the ring whatever the tap number. With 32 taps the
        // last offset is 31 * 211 = 6541, so its chunk ends at 7053 of 8192. The odd spacing also
        // gives the taps differing memory alignment.
        sources[k] = ring.data() + (k * 211) % (kRing - kChunk);
    }
    const bool four = state.range(0) != 0;
    for (auto _ : state) {
        // Both variants add into out, so it is cleared for each chunk, and that cost is in both
        // timings.
        std::fill(out.begin(), out.end(), 0.0f);
        if (four)
            for (int32_t k = 0; k < kTaps; k += 4)
                VectorMultiplyAccumulateFour(out.data(), sources.data() + k, gains.data() + k, kChunk);
        else
            for (int32_t k = 0; k < kTaps; ++k)
                VectorMultiplyAccumulate(out.data(), sources[k], kChunk, gains[k]);
        benchmark::ClobberMemory();
    }
    // An item is one tap on one sample: 32 * 512 = 16384 per iteration in either variant.
    state.SetItemsProcessed(state.iterations() * kTaps * kChunk);
}
}  // namespace

BENCHMARK(BM_CircularComb8Lines)->Name("cc with 8 lines (16 children)");
BENCHMARK(BM_Reverb4Units)->Name("r with 4 units");
BENCHMARK(BM_ReverbP8Children)->Name("rp with 8 children");
BENCHMARK(BM_Fdn16)->Name("fdn(16)");
BENCHMARK(BM_Crossover3Bands)->Name("cross(24;200;2000) with 3 bands");
BENCHMARK(BM_CrossoverLinearPhase)->Name("crosslp(24;512)");
BENCHMARK(BM_FourLineMatrixStep);
BENCHMARK(BM_FourLineReadAndWrite);
BENCHMARK(BM_FourLineScalarLoop);
BENCHMARK(BM_NetworkLineMixing);
BENCHMARK(BM_MatrixMultiplySquare);
BENCHMARK(BM_ReverbLinesBothShelves)->ArgName("together")->Arg(0)->Arg(1);
BENCHMARK(BM_EarlyTapsPerPass)->ArgName("four")->Arg(0)->Arg(1);
