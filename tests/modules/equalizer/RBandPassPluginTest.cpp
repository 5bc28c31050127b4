/*
 * Tests the band-pass module from its catalogue row to its block path: parameters, response
 * against scipy, dry/wet and gain, split blocks, silence, saved state and allocations. MakeModule
 * builds a stereo module ready to process, Noise supplies repeatable input, and RunModule or
 * RunCut feeds it through ProcessBasicPlugin. Before each block they take the host's part and call
 * ProcessReset when ConsumeResetPending asks for it. Filter memory carries over between blocks, so
 * runs that are compared use separate modules.
 */
#include "modules/equalizer/RBandPassPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "../RModuleTestTools.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using RModuleTest::SavedBytes;
using RModuleTest::SetReal;

namespace {

constexpr int32_t kBlock = 512;

// Rate, channel count, block size and switches are set before Setup, so that Setup works from the
// final values.
std::unique_ptr<RBandPassPlugin> MakeModule(double rate = 48000.0, bool bothOn = true)
{
    auto module = std::make_unique<RBandPassPlugin>();
    module->InitializePlugin();
    module->hostSampleRate = rate;
    module->channelCount = 2;
    module->maxBlockSize = kBlock;
    module->HighPassEnable.SetState(bothOn);
    module->LowPassEnable.SetState(bothOn);
    module->Setup();
    return module;
}

// A fixed seed gives the same samples on each call, so separate runs can be compared; a different
// seed per channel makes mixed-up channels show.
std::vector<float> Noise(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> samples(count);
    for (float& s : samples)
        s = uniform(random);
    return samples;
}

// Two channels of noise through the module in blocks; returns the outputs.
std::vector<std::vector<float>> RunModule(RBandPassPlugin& module, const std::vector<std::vector<float>>& in, bool inPlace)
{
    std::vector<std::vector<float>> out = in;
    if (!inPlace)
        for (auto& channel : out)
            channel.assign(channel.size(), 0.0f);
    // Each pass hands over a full kBlock, so the input length must be a multiple of 512; with a
    // remainder the last block would run past the end of the vectors.
    for (size_t start = 0; start < in[0].size(); start += kBlock)
    {
        float* inputs[2] = {};
        float* outputs[2] = {};
        for (int32_t c = 0; c < 2; ++c)
        {
            inputs[c] = (inPlace ? out[c].data() : const_cast<float*>(in[c].data())) + start;
            outputs[c] = out[c].data() + start;
        }
        if (module.ConsumeResetPending())
            module.ProcessReset();
        module.ProcessBasicPlugin(inputs, outputs, kBlock);
    }
    return out;
}

}  // namespace

TEST(RBandPassPluginTest, TheCatalogueRowCreatesTheModuleWithItsTenParameters)
{
    RAudioPluginListBase list;
    const RModuleCatalogueEntry* entry = list.FindModule("BandPass");
    ASSERT_NE(entry, nullptr);
    std::unique_ptr<RAudioPlugin> plugin(entry->Factory(RPluginCreationContext()));
    ASSERT_NE(dynamic_cast<RBandPassPlugin*>(plugin.get()), nullptr);
    EXPECT_EQ(plugin->GetName().ToUTF8String(), "RBandPass");
    EXPECT_TRUE(plugin->basicModule);
    EXPECT_EQ(plugin->multiParameterCount, 2);
    EXPECT_EQ(plugin->modulatorCount, 2);

    auto module = MakeModule();
    // No oversampling choice in the host list.
    module->BuildHostParameterList();
    // The search text leaves out the first letter so that it matches "Oversampling" and
    // "oversampling" alike.
    for (int32_t i = 0; i < module->GetHostParameterCount(); ++i)
        EXPECT_EQ(module->GetHostParameter(i)->parameter->GetName().ToUTF8String().find("versampl"),
                  std::string::npos)
            << module->GetHostParameter(i)->parameter->GetName().ToUTF8String();
    RBandPassPlugin& m = *module;
    struct Row
    {
        RParameter* parameter;
        const char* name;
        const char* id;
        double minimum, maximum, value;  // real parameters; the others' default in `value`
        bool resets;
    };
    // The frequency parameters hold log10 of Hz: 20 Hz is about 1.301, 20 kHz about 4.301. The Q
    // is 1/sqrt(2), the Butterworth value of a second-order section.
    const double log20 = std::log10(20.0), log20000 = std::log10(20000.0), q = 0.7071067811865476;
    // The row order is part of the check: row i must be the parameter at count - 10 + i, so these
    // ten come last. With 13 parameters in all, row 0 would sit at index 3.
    const Row rows[] = {
        {&m.DryWet, "Dry/Wet", "depth", 0, 1, 1, false},
        {&m.Gain, "Gain", "gain", -24, 24, 0, true},
        {&m.HighPassEnable, "High-pass filter", "HPEnable", 0, 0, 1, true},
        {&m.HighPassFrequency, "Frequency", "HPF", log20, log20000, log20, true},
        {&m.HighPassQ, "Q", "HPQ", 0.05, 100, q, true},
        {&m.HighPassSlope, "Slope", "HPSlope", 0, 0, 2, true},
        {&m.LowPassEnable, "Low-pass filter", "LPEnable", 0, 0, 1, true},
        {&m.LowPassFrequency, "Frequency", "LPF", log20, log20000, log20000, true},
        {&m.LowPassQ, "Q", "LPQ", 0.05, 100, q, true},
        {&m.LowPassSlope, "Slope", "LPSlope", 0, 0, 2, true},
    };
    const int32_t count = m.GetParameterCount();
    ASSERT_GE(count, 10);
    for (int32_t i = 0; i < 10; ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(m.GetParameter(count - 10 + i), row.parameter);
        EXPECT_EQ(row.parameter->GetName().ToUTF8String(), row.name);
        EXPECT_EQ(row.parameter->GetStoreName().ToUTF8String(), row.id);
        EXPECT_EQ((row.parameter->ParameterFlagsA & RParameterFlags::kResetsOwner) != 0, row.resets);
        if (auto* real = dynamic_cast<RRealParameter*>(row.parameter))
        {
            EXPECT_NEAR(real->GetValue().minimum, row.minimum, 1e-15);
            EXPECT_NEAR(real->GetValue().maximum, row.maximum, 1e-15);
            EXPECT_NEAR(real->GetParameterValue(), row.value, 1e-15);
        }
        else if (auto* choice = dynamic_cast<REnumParameter*>(row.parameter)) {
            EXPECT_EQ(choice->GetIndex(), static_cast<int32_t>(row.value));
        }
    }
    // Dry/wet and gain came with framework version 62; the gain's option bits differ from the default.
    EXPECT_EQ(m.DryWet.versionStamp, 62);
    EXPECT_EQ(m.Gain.versionStamp, 62);
    EXPECT_EQ(m.HighPassFrequency.versionStamp, 0);
    EXPECT_EQ(m.Gain.ParameterFlagsA & 0x80, 0);
    EXPECT_NE(m.Gain.ParameterFlagsB & 0x20, 0);
    EXPECT_EQ(m.HighPassSlope.GetStepCount(), 12);
    // With 12 steps the codes run from 0 to 11; these are both ends of the name tables and the
    // first entry after "Off".
    for (int32_t code : {0, 1, 11})
    {
        m.HighPassSlope.GetValue().SetIndex(code);
        m.LowPassSlope.GetValue().SetIndex(code);
        EXPECT_EQ(m.HighPassSlope.GetValueText().ToUTF8String(), RBandPassPlugin::kHighPassSlopeNames[code]);
        EXPECT_EQ(m.LowPassSlope.GetValueText().ToUTF8String(), RBandPassPlugin::kLowPassSlopeNames[code]);
    }
    // The loop above compares the parameters with the module's own tables, so wrong text in a
    // table would pass it. These literals pin the text itself.
    EXPECT_EQ(std::string(RBandPassPlugin::kHighPassSlopeNames[11]), "HP 120");
    EXPECT_EQ(std::string(RBandPassPlugin::kLowPassSlopeNames[1]), "LP 6");
    EXPECT_EQ(m.GetTailSize(), 16384);
}

TEST(RBandPassPluginTest, DefaultsWithBothFiltersOnMatchScipyButterworthSections)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    auto module = MakeModule();
    const size_t count = 16 * kBlock;
    const std::vector<std::vector<float>> in = {Noise(count, 1), Noise(count, 2)};
    const auto out = RunModule(*module, in, false);
    std::vector<double> data(in[0].begin(), in[0].end());
    // The default slopes of 12 dB per octave at Q 0.7071 correspond to one second-order
    // Butterworth section each, so the two in series model the whole module at 0 dB gain and fully
    // wet. sosfilt starts from zero state, so the module must also start with cleared filter
    // memory to match from the first sample.
    const std::vector<double> model = RTest::RunNumpy(
        R"(from scipy import signal
sos = np.vstack([signal.butter(2, 20.0, 'highpass', fs=48000.0, output='sos'),
                 signal.butter(2, 20000.0, 'lowpass', fs=48000.0, output='sos')])
emit(signal.sosfilt(sos, data)))",
        data);
    ASSERT_EQ(model.size(), count);
    for (size_t i = 0; i < count; ++i)
        ASSERT_NEAR(out[0][i], model[i], 2e-5) << i;
}

TEST(RBandPassPluginTest, SwitchesOffOnlyScaleSlopeOffPassesAndInPlaceKeepsTheDryMix)
{
    const size_t count = 4 * kBlock;
    const std::vector<std::vector<float>> in = {Noise(count, 3), Noise(count, 4)};
    // Both switches off: input x gain, whatever the dry/wet.
    {
        auto module = MakeModule(48000.0, false);
        // 20 * log10(2) is about 6.02 dB, a factor of 2. Were the dry/wet of 0.3 applied with an
        // unscaled dry part, the result would be 0.3 * 2 + 0.7 * 1 = 1.3 times the input.
        SetReal(module->Gain, 20.0 * std::log10(2.0));
        SetReal(module->DryWet, 0.3);
        module->Setup();
        const auto out = RunModule(*module, in, false);
        for (size_t i = 0; i < count; ++i)
            ASSERT_FLOAT_EQ(out[1][i], 2.0f * in[1][i]) << i;
    }
    // A switch on with slope "Off": unchanged.
    {
        auto module = MakeModule(48000.0, false);
        module->HighPassEnable.SetState(true);
        module->HighPassSlope.GetValue().SetIndex(0);
        module->Setup();
        EXPECT_EQ(RunModule(*module, in, false), in);
    }
    // Dry/wet 50 % with inputs that are the outputs gives what separate buffers give.
    auto separate = MakeModule(), shared = MakeModule();
    for (RBandPassPlugin* module : {separate.get(), shared.get()})
    {
        SetReal(module->DryWet, 0.5);
        // At 2 kHz the high-pass makes wet and dry clearly different. If the module overwrote a
        // shared buffer before taking its dry part, the mix would become 0.5 * wet + 0.5 * wet and
        // the comparison below would fail.
        SetReal(module->HighPassFrequency, std::log10(2000.0));
        module->Setup();
    }
    EXPECT_EQ(RunModule(*shared, in, true), RunModule(*separate, in, false));
}

namespace {

// Two channels of noise through a module (high-pass "HP 48", low-pass "LP 12") called once per
// stretch between `cuts`. At every cut the parameters are set to their place on one straight path
// over the whole signal (frequencies as log10 Hz, Qs, the output gain as a factor, dry/wet), so
// that every list of cuts describes the same movement.
std::vector<std::vector<float>> RunCut(const std::vector<std::vector<float>>& in, const std::vector<int32_t>& cuts,
                                       bool inPlace)
{
    auto module = MakeModule();
    module->HighPassSlope.GetValue().SetIndex(5);
    module->LowPassSlope.GetValue().SetIndex(2);
    module->Setup();
    const double length = static_cast<double>(in[0].size());
    std::vector<std::vector<float>> out = in;
    int32_t start = 0;
    // Each cut is the end of a piece, so the list must rise, finish at the signal length and leave
    // no piece longer than kBlock, the module's maxBlockSize. Cuts at 100, 512 and 513 give pieces
    // of 100, 412 and 1 samples.
    for (const int32_t cut : cuts)
    {
        // The values set before a piece belong to its end, so the module must glide to them across
        // the piece for different cuts to agree. A first cut at 512 of 2048 gives t = 0.25 and a
        // high-pass at log10(20) + 0.5, about 63 Hz. At t = 0 the path equals the defaults, which
        // is where the module starts.
        const double t = cut / length;
        // High-pass 20 Hz -> 2 kHz with its Q 0.71 -> 3; low-pass 20 kHz -> 500 Hz over the first
        // half, then steady, its Q 0.71 -> 1.7; gain x1 -> x1.5; dry/wet 100 % -> 60 %.
        SetReal(module->HighPassFrequency, std::log10(20.0) + 2.0 * t);
        SetReal(module->HighPassQ, 0.7071067811865476 + 2.3 * t);
        // The path bends at t = 0.5, sample 1024 of 2048. Every list of cuts needs that position,
        // because a glide across the bend would follow a different line. From there the value
        // stays at 4.301 - 1.6 = 2.701, about 500 Hz.
        SetReal(module->LowPassFrequency, std::log10(20000.0) - 1.6 * std::min(2.0 * t, 1.0));
        SetReal(module->LowPassQ, 0.7071067811865476 + t);
        SetReal(module->Gain, 20.0 * std::log10(1.0 + 0.5 * t));
        SetReal(module->DryWet, 1.0 - 0.4 * t);
        if (module->ConsumeResetPending())
            module->ProcessReset();
        float* inputs[2] = {};
        float* outputs[2] = {};
        for (int32_t c = 0; c < 2; ++c)
        {
            outputs[c] = out[c].data() + start;
            // `out` began as a copy of the input, so in place each piece still finds its
            // unprocessed samples there.
            inputs[c] = inPlace ? outputs[c] : const_cast<float*>(in[c].data()) + start;
        }
        module->ProcessBasicPlugin(inputs, outputs, cut - start);
        start = cut;
    }
    return out;
}

}  // namespace

TEST(RBandPassPluginTest, OneBlockEqualsTheSameBlockSplitAnywhereAlsoWhileFrequencyAndQMove)
{
    const std::vector<std::vector<float>> in = {Noise(4 * kBlock, 8), Noise(4 * kBlock, 9)};
    const auto whole = RunCut(in, {512, 1024, 1536, 2048}, false);
    // One-sample pieces fall at the start and next to block boundaries. The multiples of 512 stay
    // in each list to respect the maximum block size and to keep the low-pass bend on a cut.
    const std::vector<std::vector<int32_t>> splits = {{1, 512, 1024, 1536, 2048},
                                                      {100, 512, 513, 1024, 1500, 1536, 2000, 2048},
                                                      {511, 512, 1023, 1024, 1536, 1537, 2048}};
    for (const auto& cuts : splits)
        for (const bool inPlace : {false, true})
        {
            SCOPED_TRACE(testing::Message() << cuts.size() << " pieces" << (inPlace ? ", in place" : ""));
            const auto split = RunCut(in, cuts, inPlace);
            for (int32_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < in[0].size(); ++i)
                    ASSERT_NEAR(split[c][i], whole[c][i], 1e-5) << "channel " << c << " sample " << i;
        }
    // The movement was heard: the end differs from the start's settings run steady.
    double moved = 0.0;
    for (size_t i = 3 * kBlock; i < 4 * kBlock; ++i)
        moved = std::max(moved, static_cast<double>(std::fabs(whole[0][i] - in[0][i])));
    EXPECT_GT(moved, 0.1);
}

TEST(RBandPassPluginTest, SilenceStaysSilentAtEveryRateAndAStateSavesToIdenticalBytes)
{
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        auto module = MakeModule(rate);
        // The hardest settings for a quiet output: the last slope code, and below it the low-pass
        // Q at its maximum of 100, with the cutoff at 20 kHz close to the 22.05 kHz limit of the
        // lowest rate. The comparison is exact, so even a tiny added offset fails.
        module->HighPassSlope.GetValue().SetIndex(11);
        module->LowPassSlope.GetValue().SetIndex(11);
        SetReal(module->LowPassQ, 100.0);
        const std::vector<std::vector<float>> silence(2, std::vector<float>(4 * kBlock, 0.0f));
        EXPECT_EQ(RunModule(*module, silence, false), silence) << rate;
    }
    auto module = MakeModule();
    SetReal(module->HighPassFrequency, std::log10(120.0));
    SetReal(module->LowPassQ, 3.5);
    SetReal(module->DryWet, 0.25);
    module->LowPassSlope.GetValue().SetIndex(7);
    const std::vector<uint8_t> saved = SavedBytes(*module);
    RXmlElement root("State");
    module->StoreLock(RStorer{1, &root});
    // The receiving module starts with both filters off, so an enabled high-pass afterwards must
    // come from the loaded state.
    auto fresh = MakeModule(48000.0, false);
    fresh->StoreLock(RStorer{0, &root});
    EXPECT_TRUE(fresh->HighPassEnable.GetState());
    EXPECT_EQ(fresh->LowPassSlope.GetIndex(), 7);
    EXPECT_NEAR(fresh->HighPassFrequency.GetParameterValue(), std::log10(120.0), 1e-12);
    // Comparing all bytes also covers values without a check of their own here, such as the
    // low-pass Q of 3.5 and the dry/wet of 0.25.
    EXPECT_EQ(SavedBytes(*fresh), saved);
}

TEST(RBandPassPluginTest, TheBlockPathAllocatesNothingWhileFrequencyMoves)
{
    auto module = MakeModule();
    std::vector<std::vector<float>> buffers = {Noise(kBlock, 5), Noise(kBlock, 6)};
    float* channels[2] = {buffers[0].data(), buffers[1].data()};
    // One block runs before the counter exists, so memory taken on first use is not counted.
    module->ProcessBasicPlugin(channels, channels, kBlock);
    RTest::RAllocationCounter counter;
    for (int32_t b = 0; b < 4; ++b)
    {
        // The cutoff steps from 100 Hz to about 126, 158 and 200 Hz. Setting the values, a pending
        // reset and the block itself are all counted, so none of them may allocate.
        SetReal(module->HighPassFrequency, 2.0 + 0.1 * b);
        SetReal(module->DryWet, 0.2 * b);
        if (module->ConsumeResetPending())
            module->ProcessReset();
        module->ProcessBasicPlugin(channels, channels, kBlock);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}
