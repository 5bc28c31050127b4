// Network nodes against plain scalar loops of the same equations (2 channels x 512 samples at
// 48 kHz), the whole-sample line against a memcpy of the same bytes, and parsing a reverb-like text.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/network/RAlgoDelayLine.h"
#include "dsp/network/RAlgorithmParser.h"

namespace {
constexpr int32_t kBlock = 512;

// Parses a text into a node tree, sets it up, prepares two channels and keeps one signal buffer
// per channel, which RunNetwork processes in place.
struct Network {
    std::unique_ptr<RAlgoNode> root;
    std::vector<float> signal[2];

    explicit Network(const char* text)
    {
        root = RAlgorithmParser::CreateTree(RString(text), 2);
        RAlgoSettings settings;
        settings.sampleRate = 48000.0;
        int32_t counts[3] = {};
        // Setup runs once for the whole tree, before Prepare runs for each channel; the counters
        // it receives start at zero.
        root->Setup(settings, counts);
        // Constant tables make the prepared network repeatable: each random value is 0.5 and each
        // delay length 1009 samples, the length the scalar all-pass loop gives its inner rings.
        std::vector<float> values(64, 0.5f);
        std::vector<int32_t> lengths(64, 1009);
        for (int32_t c = 0; c < 2; ++c) {
            // The context points into values and lengths, which end with this constructor, so
            // those pointers are good only during Prepare.
            RAlgoContext context;
            context.settings = settings;
            context.randomValues[0] = context.randomValues[1] = values.data();
            context.randomValueCounts[0] = context.randomValueCounts[1] = 64;
            context.delayLengths = lengths.data();
            context.delayLengthCount = 64;
            // Natural logarithm of the gain per sample for a 60 dB decay in one second: ln(0.001)
            // / 48000 is about -0.000144, and 48000 such steps multiply to 0.001.
            context.decayPerSample = std::log(0.001) / 48000.0;
            context.randomState = 1 + c;
            root->Prepare(c, context);
            signal[c].assign(kBlock, 0.0f);
            for (int32_t i = 0; i < kBlock; ++i)
                signal[c][i] = std::sin(0.01f * i + c);
        }
    }
};

void RunNetwork(benchmark::State& state, const char* text)
{
    Network network(text);
    for (auto _ : state) {
        // Input and output are the same buffer, so each iteration processes what the previous one
        // left. ProcessChannel is called without asking IsJoint, so a text passed here must give a
        // root that works one channel at a time.
        for (int32_t c = 0; c < 2; ++c)
            network.root->ProcessChannel(c, network.signal[c].data(), network.signal[c].data(), kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBlock);
}

// A ring of `length` floats read and written at one position.
struct Ring {
    std::vector<float> data;
    int32_t position = 0;
    explicit Ring(int32_t length) : data(length, 0.0f) {}
    float& Here() { return data[position]; }
    // Wraps by comparison instead of modulo: in a ring of 1440, position 1439 is followed by 0.
    void Advance() { position = position + 1 == static_cast<int32_t>(data.size()) ? 0 : position + 1; }
};

void BM_CombNode(benchmark::State& state)
{
    RunNetwork(state, "c(0.7;30)");
}

void BM_CombScalarLoop(benchmark::State& state)
{
    // 1440 samples are 30 ms at 48 kHz, matching the 30 in the node's text.
    Ring rings[2] = {Ring(1440), Ring(1440)};
    std::vector<float> signal[2] = {std::vector<float>(kBlock, 0.25f), std::vector<float>(kBlock, -0.25f)};
    const float g = 0.7f * 0.93f;
    // Scales the output so that the comb's impulse response has unit energy: the echoes are go, go
    // * g, go * g * g and so on, and their squares sum to go * go / (1 - g * g) = 1. With g =
    // 0.651, go is about 0.759.
    const float go = std::sqrt(1 - g * g);
    for (auto _ : state) {
        for (int32_t c = 0; c < 2; ++c) {
            float* x = signal[c].data();
            for (int32_t i = 0; i < kBlock; ++i) {
                // The old value must be read before the slot is overwritten; that order makes the
                // delay exactly the ring's length.
                const float d = rings[c].Here();
                rings[c].Here() = x[i] + g * d;
                x[i] = go * d;
                rings[c].Advance();
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBlock);
}

void BM_NestedAllpassNode(benchmark::State& state)
{
    RunNetwork(state, "an(0.5;20)[a;a]");
}

// The same nesting written out: two inner all-passes on the outer line's output.
void BM_NestedAllpassScalarLoop(benchmark::State& state)
{
    // 960 samples are 20 ms at 48 kHz, as in the node's text.
    Ring outer[2] = {Ring(960), Ring(960)};
    Ring inner[2][2] = {{Ring(1009), Ring(1009)}, {Ring(1009), Ring(1009)}};
    std::vector<float> signal[2] = {std::vector<float>(kBlock, 0.25f), std::vector<float>(kBlock, -0.25f)};
    const float c0 = 0.5f;
    const float ci = 0.33f;
    for (auto _ : state) {
        for (int32_t c = 0; c < 2; ++c) {
            float* x = signal[c].data();
            for (int32_t i = 0; i < kBlock; ++i) {
                float d = outer[c].Here();
                // The outer line's output passes through both inner all-passes before it is used,
                // so d, changed in place, is the nested result by the time the outer equations
                // read it.
                for (Ring& r : inner[c]) {
                    const float e = r.Here();
                    const float h = d - ci * e;
                    r.Here() = h;
                    r.Advance();
                    d = ci * h + e;
                }
                // With empty rings and an input of 1, d is 0, h is 1 and the output is 0.5; the
                // stored 1 comes back 960 samples later.
                const float h = x[i] - c0 * d;
                outer[c].Here() = h;
                outer[c].Advance();
                x[i] = c0 * h + d;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBlock);
}

void BM_DelayLineProcess(benchmark::State& state)
{
    RAlgoDelayLine line;
    line.SetLength(1000);
    std::vector<float> in(kBlock, 0.5f), out(kBlock);
    for (auto _ : state) {
        line.Process(in.data(), out.data(), kBlock);
        benchmark::ClobberMemory();
    }
    // Counted in bytes for one channel, as in BM_MemcpySameBytes, so the two rates compare
    // directly.
    state.SetBytesProcessed(state.iterations() * kBlock * sizeof(float));
}

void BM_MemcpySameBytes(benchmark::State& state)
{
    std::vector<float> in(kBlock, 0.5f), out(kBlock);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kBlock * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlock * sizeof(float));
}

// A text shaped like the reverb's default network, in the keywords this network knows.
void BM_ParseReverbText(benchmark::State& state)
{
    // The tree is a temporary, so the time covers building the string, parsing it and destroying
    // the nodes.
    for (auto _ : state)
        benchmark::DoNotOptimize(RAlgorithmParser::CreateTree(RString("4a;cn[#an;l;#a;v;#b[l]]"), 8));
}
}  // namespace

BENCHMARK(BM_CombNode);
BENCHMARK(BM_CombScalarLoop);
BENCHMARK(BM_NestedAllpassNode);
BENCHMARK(BM_NestedAllpassScalarLoop);
BENCHMARK(BM_DelayLineProcess);
BENCHMARK(BM_MemcpySameBytes);
BENCHMARK(BM_ParseReverbText);
