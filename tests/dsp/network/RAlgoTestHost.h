#pragma once

// A stand-in for the reverb's side of the network protocol: builds a tree from a text, runs Setup,
// fills one context per channel from fixed streams and prepares, then processes whole signals in
// blocks (Process when the root is joint, ProcessChannel per channel otherwise).

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/network/RAlgoNode.h"
#include "dsp/network/RAlgorithmParser.h"

namespace RAlgoTest {

using Signal = std::vector<float>;

// glibc's jrand48 from a 48-bit state, as the unsigned 32-bit value: the generator's oracle.
inline uint32_t GlibcDraw(uint64_t& state)
{
    unsigned short x[3] = {static_cast<unsigned short>(state), static_cast<unsigned short>(state >> 16),
                           static_cast<unsigned short>(state >> 32)};
    const uint32_t value = static_cast<uint32_t>(jrand48(x));
    state = uint64_t(x[0]) | (uint64_t(x[1]) << 16) | (uint64_t(x[2]) << 32);
    return value;
}

struct Host {
    RAlgoSettings settings;
    std::vector<float> streams[2];
    std::vector<int32_t> lengths;
    double decay = 0.0;
    uint64_t seed = 12345;  // channel c starts from seed + c
    int32_t counts[3] = {};
    std::unique_ptr<RAlgoNode> root;

    Host(const char* text, double sampleRate = 1000.0, int32_t unitCount = 2)
    {
        settings.sampleRate = sampleRate;
        settings.unitCount = unitCount;
        root = RAlgorithmParser::CreateTree(RString(text), unitCount, settings);
    }

    uint64_t SeedOf(int32_t channel) const { return seed + static_cast<uint64_t>(channel); }

    // Sets up for `channels` and prepares them, or only the first `prepared` of them.
    void Prepare(int32_t channels, int32_t prepared = -1)
    {
        settings.channelCount = channels;
        counts[0] = counts[1] = counts[2] = 0;
        root->Setup(settings, counts);
        for (int32_t c = 0; c < (prepared < 0 ? channels : prepared); ++c)
            PrepareChannel(c);
    }

    // Channel c alone, as a design change of that channel prepares it.
    void PrepareChannel(int32_t c)
    {
        RAlgoContext context;
        context.settings = settings;
        for (int s = 0; s < 2; ++s) {
            context.randomValues[s] = streams[s].data();
            context.randomValueCounts[s] = static_cast<int32_t>(streams[s].size());
        }
        context.delayLengths = lengths.data();
        context.delayLengthCount = static_cast<int32_t>(lengths.size());
        context.decayPerSample = decay;
        context.randomState = SeedOf(c);
        root->Prepare(c, context);
    }

    // One block as the reverb runs it: Process when the root is joint, else ProcessChannel per
    // channel. Allocates nothing itself.
    void Block(const float* const* in, float* const* out, int32_t count, int32_t channels)
    {
        if (root->IsJoint())
            root->Process(in, out, count, channels);
        else
            for (int32_t c = 0; c < channels; ++c)
                root->ProcessChannel(c, in[c], out[c], count);
    }

    // Processes the channels in blocks of `block` samples, in place when asked.
    std::vector<Signal> Run(std::vector<Signal> signals, int32_t block, bool inPlace = false)
    {
        const int32_t channels = static_cast<int32_t>(signals.size());
        const int32_t length = static_cast<int32_t>(signals[0].size());
        std::vector<Signal> out(signals.size(), Signal(signals[0].size()));
        std::vector<Signal>& target = inPlace ? signals : out;
        for (int32_t done = 0; done < length; done += block) {
            const int32_t n = std::min(block, length - done);
            std::vector<const float*> in;
            std::vector<float*> o;
            for (int32_t c = 0; c < channels; ++c) {
                in.push_back(signals[c].data() + done);
                o.push_back(target[c].data() + done);
            }
            Block(in.data(), o.data(), n, channels);
        }
        return target;
    }
};

// "[v0,v1,...,]" with full precision: numbers handed to a numpy script.
template <typename T>
std::string NumpyList(const std::vector<T>& values)
{
    std::ostringstream s;
    s.precision(17);
    s << "[";
    for (T v : values)
        s << v << ",";
    s << "]";
    return s.str();
}

// A deterministic test signal: noise with a fixed seed and an impulse at the start.
inline Signal Noise(int32_t length, uint32_t seed)
{
    Signal s(length);
    uint32_t x = seed;
    for (float& v : s) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(x >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
    }
    s[0] = 1.0f;
    return s;
}

}  // namespace RAlgoTest
