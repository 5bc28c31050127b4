// "TremoloMB" through a module list: the multiband wrapper splits the input with its crossover,
// every band's tremolo works on its own band, and the bands add up again. Oracles: scipy's
// Linkwitz-Riley sections for the bands, and the numpy form of the tremolo gain.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "RTremoloTestTools.h"

using namespace RTremoloTest;

namespace {

// A list holding one "TremoloMB" with three bands on the "Analog" crossover (default splits
// 200 Hz and 2 kHz, 24 dB/oct), each band's depth set before the set-up so that no depth ramp
// runs, set up for stereo at 48 kHz.
struct RTremoloMBList
{
    explicit RTremoloMBList(const std::vector<double>& depths)
    {
        list.InitializePlugin();
        list.AddModule(list.FindModule("TremoloMB"));
        list.Order.Reset(1);
        wrapper = dynamic_cast<RMultiBandPlugin*>(list.SubPlugins[0]->Plugin.get());
        EXPECT_NE(wrapper, nullptr);
        wrapper->SetBandDefaults(3);
        wrapper->CrossoverType = RAudioPluginMB::kCrossoverTypeAnalog;
        wrapper->CrossoverAnalogMode = 3;
        for (int32_t b = 0; b < wrapper->GetBandInstanceCount(); ++b)
            RModuleTest::SetReal(Band(b).Depth, depths[static_cast<size_t>(b)]);
        list.hostSampleRate = kRate;
        list.channelCount = 2;
        list.maxBlockSize = kBlock;
        list.Setup();
    }
    RTremoloPlugin& Band(int32_t b) { return *static_cast<RTremoloPlugin*>(wrapper->GetBand(b)); }

    // Noise through the list's block path in blocks of kBlock; returns both output channels.
    std::vector<std::vector<float>> Run(const std::vector<float>& left, const std::vector<float>& right)
    {
        std::vector<std::vector<float>> out(2, std::vector<float>(left.size(), 0.0f));
        for (size_t start = 0; start < left.size(); start += kBlock)
        {
            float* in[4] = {const_cast<float*>(left.data()) + start, const_cast<float*>(right.data()) + start,
                            nullptr, nullptr};  // no side chain
            float* outputs[2] = {out[0].data() + start, out[1].data() + start};
            list.ProcessBasicPlugin(in, outputs, kBlock);
        }
        return out;
    }

    RAudioPluginListBase list;
    RMultiBandPlugin* wrapper = nullptr;
};

std::vector<float> Noise(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(length);
    for (float& v : noise)
        v = uniform(random);
    return noise;
}

// The three-band analog split of the input as the bands see it: the 200 Hz Linkwitz-Riley pair,
// then the 2 kHz pair on the upper part and its all-pass on the lower part. Rows 0..2 are the
// bands; with gains g (one per sample) on the middle band the output is their sum.
const char* const kSplitModel = R"(
from scipy import signal
n = int(args[0]); x = data[:n]; table = data[n:n + 8193]
phase0, step = float(args[1]), float(args[2])
def lr(f, kind, s):
    sos = signal.butter(2, f, kind, fs=48000, output='sos')
    return signal.sosfilt(sos, signal.sosfilt(sos, s))
low, high = lr(200, 'lowpass', x), lr(200, 'highpass', x)
bands = [lr(2000, 'lowpass', low) + lr(2000, 'highpass', low), lr(2000, 'lowpass', high), lr(2000, 'highpass', high)]
p = phase0 + np.arange(n) * step
pos = (p - np.floor(p)) * 8192.0
i = np.floor(pos).astype(int); f = pos - i
m = (table[i] + f * (table[i + 1] - table[i]) + 1.0) * 0.5
emit(np.concatenate([bands[0] + bands[1] + bands[2], bands[0] + m * bands[1] + bands[2]])))";

}  // namespace

TEST(RTremoloMBTest, InAListDepthZeroGivesTheAllPassBandSumAndDepthOneModulatesItsBandOnly)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    const size_t count = 16 * kBlock;
    const std::vector<float> left = Noise(count, 11), right = Noise(count, 12);

    RTremoloMBList still({0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
    const auto unmodulated = still.Run(left, right);

    RTremoloMBList middle({0.0, 1.0, 0.0, 0.0, 0.0, 0.0});
    RTremoloPlugin& band = middle.Band(1);
    const double phase0 = band.GetModulationSource()->Phase;
    const double step = band.Rate.GetAppliedValue() / kRate;
    const auto modulated = middle.Run(left, right);
    // The band's oscillator ran on through every block.
    EXPECT_NEAR(band.GetModulationSource()->Phase, std::fmod(phase0 + count * step, 1.0), 1e-9);

    const float* table = band.Generator.GetTable();
    for (int32_t c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(c == 0 ? "left" : "right");
        const std::vector<float>& x = c == 0 ? left : right;
        std::vector<double> input(x.begin(), x.end());
        input.insert(input.end(), table, table + 8193);
        // Both channels read the same phase: "phasediff" is 0 by default.
        const std::vector<double> model =
            RTest::RunNumpy(kSplitModel, input, {std::to_string(count), ExactText(phase0), ExactText(step)});
        ASSERT_EQ(model.size(), 2 * count);
        double allPass = 0.0, oneBand = 0.0, moved = 0.0;
        for (size_t i = 0; i < count; ++i)
        {
            allPass = std::max(allPass, std::fabs(unmodulated[c][i] - model[i]));
            oneBand = std::max(oneBand, std::fabs(modulated[c][i] - model[count + i]));
            moved = std::max(moved, std::fabs(model[count + i] - model[i]));
        }
        EXPECT_LT(allPass, 2e-5);
        EXPECT_LT(oneBand, 2e-5);
        EXPECT_GT(moved, 0.05) << "the middle band's tremolo is heard";
    }

    // Warmed up, a block through the chain allocates nothing, in place too.
    std::vector<float> l(left.begin(), left.begin() + kBlock), r(right.begin(), right.begin() + kBlock);
    float* in[4] = {l.data(), r.data(), nullptr, nullptr};
    RTest::RAllocationCounter counter;
    middle.list.ProcessBasicPlugin(in, in, kBlock);
    EXPECT_EQ(counter.Allocations(), 0);
}
