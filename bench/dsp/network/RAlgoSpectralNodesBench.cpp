// The pitch, spectral and convolution-noise nodes per block of 512 at 48 kHz inside a parsed
// network, and the partitioned convolution alone with a response as long as the node's.

#include "dsp/convolution/RConvolution.h"
#include "dsp/network/RAlgoNode.h"
#include "dsp/network/RAlgorithmParser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int32_t kBlock = 512;

// Parses, sets up and prepares a network for a given number of channels. Input and output are
// separate buffers, so each block is fed the same noise while the nodes' state moves on.
struct Network {
    Network(const char* text, int32_t channels, double decay = 1.0)
    {
        RAlgoSettings settings;
        settings.sampleRate = 48000;
        settings.channelCount = channels;
        settings.decayTime = decay;
        root = RAlgorithmParser::CreateTree(RString(text), 1);
        int32_t counts[3] = {};
        root->Setup(settings, counts);
        for (int32_t c = 0; c < channels; ++c) {
            RAlgoContext context;
            // Only the settings and a seed per channel are filled in; the tables of random values
            // and delay lengths keep their defaults.
            context.settings = settings;
            context.randomState = 1234 + c;
            root->Prepare(c, context);
        }
        std::mt19937 random(1);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        in.assign(channels, std::vector<float>(kBlock));
        out.assign(channels, std::vector<float>(kBlock));
        for (auto& channel : in)
            for (float& v : channel)
                v = uniform(random);
        // The pointers are taken once in and out have their final size. Resizing either later
        // would leave them dangling.
        for (int32_t c = 0; c < channels; ++c) {
            inPointers.push_back(in[c].data());
            outPointers.push_back(out[c].data());
        }
    }

    void Block()
    {
        const int32_t channels = static_cast<int32_t>(in.size());
        // A joint root must see all channels in one call; otherwise each channel is run
        // separately.
        if (root->IsJoint())
            root->Process(inPointers.data(), outPointers.data(), kBlock, channels);
        else
            for (int32_t c = 0; c < channels; ++c)
                root->ProcessChannel(c, inPointers[c], outPointers[c], kBlock);
    }

    std::unique_ptr<RAlgoNode> root;
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
};

void Run(benchmark::State& state, Network& network)
{
    for (auto _ : state) {
        network.Block();
        benchmark::DoNotOptimize(network.out[0].data());
    }
    // Items are counted over all channels, so results for one and two channels compare per channel
    // sample.
    state.SetItemsProcessed(state.iterations() * kBlock * static_cast<int64_t>(network.in.size()));
}

void PitchNode(benchmark::State& state)
{
    const std::string text = "pitch(" + std::to_string(state.range(0)) + ";7)";
    Network network(text.c_str(), 1);
    Run(state, network);
}

void SpectralNode(benchmark::State& state)
{
    Network network("spectral", 2);
    Run(state, network);
}

void ConvoNoiseNode(benchmark::State& state)
{
    Network network("convonoise(0;2)", 2);
    Run(state, network);
}

// Two channels through RConvolution with a 2 s response of noise: the node's floor.
void PartitionedConvolutionAlone(benchmark::State& state)
{
    // 96000 samples are 2 s at 48 kHz, the length given to the noise node in "convonoise(0;2)".
    std::vector<float> response(96000);
    std::mt19937 random(2);
    std::normal_distribution<float> normal(0.0f, 0.01f);
    // The envelope falls by about 60 dB over the response: exp(-6.9) is about 0.001 at the end,
    // and halfway, at sample 48000, it is about 0.032. The product with -6.9 is taken first and is
    // a double, so the division is not an integer one.
    for (size_t i = 0; i < response.size(); ++i)
        response[i] = normal(random) * static_cast<float>(std::exp(-6.9 * i / response.size()));
    RConvolution convolution;
    convolution.Initialize(response.data(), static_cast<int32_t>(response.size()));
    // One prepared response serves both channels, but each channel needs a state of its own,
    // initialised from the convolution before its first block.
    RConvolution::State states[2];
    for (auto& s : states)
        convolution.InitializeState(s);
    std::vector<float> block(kBlock, 0.1f), out(kBlock);
    for (auto _ : state) {
        for (auto& s : states)
            convolution.Process(s, block.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    // Clears by hand, outside the timed loop, each state that InitializeState set up.
    for (auto& s : states)
        RConvolution::ClearState(s);
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
}

BENCHMARK(PitchNode)->Arg(1024)->Arg(4096);
BENCHMARK(SpectralNode);
BENCHMARK(ConvoNoiseNode);
BENCHMARK(PartitionedConvolutionAlone);

}  // namespace
