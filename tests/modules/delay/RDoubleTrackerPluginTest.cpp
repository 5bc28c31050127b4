/*
 * Checks the double tracker module against closed formulas, numpy models and second instances fed
 * with the same input. Two processing paths are covered: the block path, one ProcessBasicPlugin
 * call per block, and the state path, where one PrepareProcessState call comes before
 * ProcessBasicPluginState runs on one or more states. The helpers build either a lone module or a
 * list that holds it, and cut continuous test signals into blocks. A parameter that resets its
 * owner needs ConsumeResetPending and ProcessReset before the next block, while a fresh Setup
 * makes the current settings the starting point.
 */
#include "modules/delay/RDoubleTrackerPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/modulators/RModulationSource.h"
#include "plugin/modulators/RModulationState.h"
#include "../RModuleTestTools.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using RModuleTest::SavedBytes;
using RModuleTest::SetReal;

namespace {

// The expected sample counts below follow from this rate: the longest delay of 0.2 s is 9600
// samples, and the default read position lies 2304 samples back.
constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

// A module set up alone for `channels` channels at `rate`.
std::unique_ptr<RDoubleTrackerPlugin> MakeModule(int32_t channels, double rate = kRate)
{
    auto module = std::make_unique<RDoubleTrackerPlugin>();
    module->InitializePlugin();
    module->hostSampleRate = rate;
    module->channelCount = channels;
    module->channelMode = channels > 2 ? 11 : 0;  // beyond stereo: every channel processed
    module->maxBlockSize = kBlock;
    // Setup comes after the rate, channel count and block size are assigned, as a later change
    // needs another Setup. It also computes the engine's delays, so GetEngine() can be read
    // straight after this function returns.
    module->Setup();
    return module;
}

std::vector<float> Sine(double hertz, int32_t count, float amplitude = 0.5f, double phase = 0.0)
{
    std::vector<float> samples(static_cast<size_t>(count));
    // The phase follows from the absolute sample index, so consecutive blocks cut out of one
    // buffer join without a jump. The frequency is exact at kRate alone, whatever rate the module
    // was set up with.
    for (int32_t i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2.0 * M_PI * hertz * i / kRate + phase));
    return samples;
}

// Channels of audio and where a block of them goes.
struct RAudio
{
    RAudio(int32_t channels, int32_t count)
    {
        for (int32_t c = 0; c < channels; ++c)
        {
            // Channel 0 gets 440 Hz at phase 0 and channel 1 gets 880 Hz at phase 0.3, so swapped
            // or doubled channels show up in a comparison.
            in.push_back(Sine(440.0 * (c + 1), count, 0.4f, 0.3 * c));
            // The input stays within 0.4, so a sample the module leaves unwritten remains
            // recognisable as 7.
            out.emplace_back(static_cast<size_t>(count), 7.0f);
        }
    }
    // Pointers at sample `start` (inputs and outputs one buffer when `inPlace`).
    void Block(int32_t start, bool inPlace)
    {
        // clear() keeps the capacity, so after the first call the pointer lists are refilled
        // without touching the heap. The allocation tests rely on this.
        inputs.clear();
        outputs.clear();
        for (size_t c = 0; c < in.size(); ++c)
        {
            // Copies the whole channel, not just the block, which overwrites the output of earlier
            // blocks. An in-place run must therefore be compared block by block, before the next
            // call. The sizes match, so the assignment reuses the existing storage.
            if (inPlace)
                out[c].assign(in[c].begin(), in[c].end());
            inputs.push_back((inPlace ? out[c].data() : in[c].data()) + start);
            outputs.push_back(out[c].data() + start);
        }
        // The list reads a side-chain bus after the main channels: none here.
        inputs.resize(2 * in.size(), nullptr);
    }
    std::vector<std::vector<float>> in, out;
    // These point into the storage of `in` and `out` and hold for the start position of the last
    // Block call.
    std::vector<float*> inputs, outputs;
};

// Runs whole blocks of `audio` through the module's block path.
void RunBlocks(RDoubleTrackerPlugin& module, RAudio& audio, int32_t blocks)
{
    // Starts at sample 0 of `audio` on each call, whatever the module has played before. To
    // continue a signal, a test has to step through the later blocks itself.
    for (int32_t b = 0; b < blocks; ++b)
    {
        audio.Block(b * kBlock, false);
        // A changed parameter that resets its owner only leaves a pending flag. The new delays
        // reach the engine in ProcessReset, so it has to run ahead of the block.
        if (module.ConsumeResetPending())
            module.ProcessReset();
        module.ProcessBasicPlugin(audio.inputs.data(), audio.outputs.data(), kBlock);
    }
}

}  // namespace

TEST(RDoubleTrackerPluginTest, BothCatalogueNamesCreateTheStereoModule)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    for (const char* name : {"DoubleTrk", "DoubleTracker"})
    {
        const RModuleCatalogueEntry* entry = list.FindModule(name);
        ASSERT_NE(entry, nullptr) << name;
        // The factory's result is taken over here, so the instance is released at the end of the
        // pass even when an ASSERT leaves the test early.
        std::unique_ptr<RAudioPlugin> plugin(entry->Factory(RPluginCreationContext()));
        auto* module = dynamic_cast<RDoubleTrackerPlugin*>(plugin.get());
        ASSERT_NE(module, nullptr) << name;
        EXPECT_EQ(module->GetName().ToUTF8String(), "RDoubleTracker");
        EXPECT_EQ(module->GetCategory().ToUTF8String(), "Stereo");
        EXPECT_EQ(module->minimumChannelCount, 2);
        EXPECT_TRUE(module->basicModule);
    }
}

TEST(RDoubleTrackerPluginTest, ParametersFollowTheTableWithTheirStoredNamesDefaultsAndKinds)
{
    auto module = MakeModule(2);
    struct Row
    {
        RParameter* parameter;
        const char* name;
        const char* stored;
        double value;  // the default in the parameter's own units (index or state for the others)
        // Whether a change of the parameter asks for a reset. The tests that change Gain or
        // Saturation in mid-stream depend on these being false.
        bool resets;
    };
    RDoubleTrackerPlugin& m = *module;
    const Row rows[] = {
        {&m.DryWet, "Dry/Wet", "DryWet", 1.0, false},       {&m.Focus, "Focus", "Focus", 20.0, true},
        {&m.Space, "Space", "Space", 0.5, true},            {&m.Saturation, "Saturation", "Saturation", 0.0, false},
        {&m.Gain, "Gain", "Gain", 0.0, false},              {&m.Algorithm, "Algorithm", "Algorithm", 0.0, true},
        {&m.Depth, "Depth", "Depth", 0.5, true},            {&m.DepthWidth, "Depth width", "DepthWidth", 0.0, true},
        {&m.Delay, "Delay", "Delay", 0.25, true},           {&m.DelayWidth, "Delay width", "DelayWidth", 0.0, true},
        {&m.Detune, "Detune", "Detune", 0.25, true},        {&m.DetuneWidth, "Detune width", "DetuneWidth", 0.0, true},
        {&m.Slope, "Slope", "Slope", 0.0, true},            {&m.Mono, "Mono", "Mono", 0.0, true},
    };
    // The module's parameters follow the core's in the parameter list, in table order.
    const int32_t count = m.GetParameterCount();
    // Stops here if the list is too short, as `count - 14 + i` would otherwise become a negative
    // index.
    ASSERT_GE(count, 14);
    for (int32_t i = 0; i < 14; ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        // Compares addresses, so the list must hold the module's own members in this order and not
        // merely parameters with equal names.
        EXPECT_EQ(m.GetParameter(count - 14 + i), row.parameter);
        EXPECT_EQ(row.parameter->GetName().ToUTF8String(), row.name);
        EXPECT_EQ(row.parameter->GetStoreName().ToUTF8String(), row.stored);
        EXPECT_EQ((row.parameter->ParameterFlagsA & RParameterFlags::kResetsOwner) != 0, row.resets);
        // Parameters without a real value are compared by their normalised value. This agrees with
        // an index or a state at 0, which is what Slope and Mono default to; a default index in
        // the middle of a range would need a different check.
        if (auto* real = dynamic_cast<RRealParameter*>(row.parameter))
            EXPECT_DOUBLE_EQ(real->GetParameterValue(), row.value);
        else
            EXPECT_DOUBLE_EQ(row.parameter->GetNormalizedValue(), row.value);
    }
    // Focus shows "Off" at 20, the bottom of its range, and that is also its default.
    EXPECT_EQ(m.Focus.GetValueText().ToUTF8String(), "Off");
    EXPECT_EQ(m.Slope.GetValueText().ToUTF8String(), "6dB/oct A");
    EXPECT_EQ(m.Slope.GetStepCount(), 8);
    EXPECT_EQ(m.Focus.colorHint, 0xff007f1bu);
    EXPECT_EQ(m.Saturation.colorHint, 0xff7f0000u);
    // The range is logarithmic, so half of the travel gives the geometric mean of 20 and 20000,
    // about 632.46, and not the arithmetic middle of 10010.
    EXPECT_DOUBLE_EQ(m.Focus.GetValue().Denormalize(0.5), std::exp(0.5 * (std::log(20.0) + std::log(20000.0))));
    // The widths' control is finest around zero: a quarter of the travel from the middle is a
    // sixteenth of the range... in each direction, squared.
    EXPECT_NEAR(m.DepthWidth.GetValue().Denormalize(0.75), 0.25, 1e-12);
    // The travel is mapped to -1..1 and squared with its sign kept: 0.75 gives 0.5 and then 0.25,
    // while 0.25 gives -0.5 and then -0.25.
    EXPECT_NEAR(m.DepthWidth.GetValue().Denormalize(0.25), -0.25, 1e-12);
    // The texts with the missing blanks and the quoted words.
    EXPECT_NE(m.DryWet.GetHelpText().ToUTF8String().find("signals.In most cases"), std::string::npos);
    EXPECT_NE(m.Detune.GetHelpText().ToUTF8String().find("more \"honky tonky\" the results"), std::string::npos);
    EXPECT_NE(m.Detune.GetHelpText().ToUTF8String().find("<reference>Dry/Wet</reference>.The default"),
              std::string::npos);
}

TEST(RDoubleTrackerPluginTest, ASavedStateLoadsAndSavesToIdenticalBytes)
{
    auto module = MakeModule(2);
    SetReal(module->DryWet, 0.4);
    SetReal(module->Focus, 350.0);
    SetReal(module->Gain, -3.5);
    SetReal(module->DelayWidth, -0.6);
    // An index and a switch are changed besides the real values, so each of these kinds has to
    // survive the round trip with something other than its default.
    module->Slope.GetValue().SetIndex(4);
    module->Mono.SetState(true);
    const std::vector<uint8_t> saved = SavedBytes(*module);

    // The first member of RStorer selects the direction: 1 writes the state into the element, 0
    // reads it back from there.
    RXmlElement root("State");
    module->StoreLock(RStorer{1, &root});
    auto fresh = MakeModule(2);
    fresh->StoreLock(RStorer{0, &root});
    EXPECT_DOUBLE_EQ(fresh->Focus.GetParameterValue(), 350.0);
    EXPECT_DOUBLE_EQ(fresh->DelayWidth.GetParameterValue(), -0.6);
    EXPECT_EQ(fresh->Slope.GetIndex(), 4);
    EXPECT_TRUE(fresh->Mono.GetState());
    // Byte equality covers the parameters that are not checked one by one above, as well as the
    // order and format in which they are written.
    EXPECT_EQ(SavedBytes(*fresh), saved);
}

TEST(RDoubleTrackerPluginTest, EngineSettingsMatchAModelOfTheFormulas)
{
    R_REQUIRE_PYTHON("numpy");
    struct Case
    {
        int32_t channels;
        double depthWidth, delayWidth, detuneWidth;
    };
    // The widths are zero, positive, negative, and mixed in sign over four channels, because the
    // sign decides which end of the channel row keeps the unshifted value.
    for (const Case& c : {Case{2, 0.0, 0.0, 0.0}, Case{2, 0.3, 0.2, 0.5}, Case{2, -0.3, -0.2, -0.5},
                          Case{4, 0.1, -0.1, 0.4}})
    {
        auto module = MakeModule(c.channels);
        SetReal(module->DepthWidth, c.depthWidth);
        SetReal(module->DelayWidth, c.delayWidth);
        SetReal(module->DetuneWidth, c.detuneWidth);
        ASSERT_TRUE(module->ConsumeResetPending());
        // The widths were changed after Setup, so the engine still holds the old delays until this
        // call.
        module->ProcessReset();
        const RDoubleTrackerEngine& engine = module->GetEngine();
        ASSERT_EQ(engine.maximumDelay, 9600);
        // The model's offsets are never negative: a width of 0.3 adds 0 and 0.3 to two channels, a
        // width of -0.3 adds 0.3 and 0. With M = 9600 and U = 2880, a delay of 0.25 gives D = 720,
        // and a depth of 0.55 gives R = 1584. D and D + R are held between 9.6 and 9590.4, and the
        // floor of 1e-10 under R keeps the division for the speed defined.
        const std::vector<double> model = RTest::RunNumpy(
            R"(n = int(args[0]); dw, lw, tw = float(args[1]), float(args[2]), float(args[3])
M = np.ceil(0.2 * 48000.0); U = (0.5 * 0.4 + 0.1) * M
out = []
for i in range(n):
    def off(w): return i - (0 if w >= 0 else n - 1)
    depth = 0.5 * 0.9 + 0.1 + dw * off(dw); delay = 0.25 + lw * off(lw); detune = 0.25 + tw * off(tw)
    D = np.clip(delay * U, 0.001 * M, 0.999 * M)
    R = max(np.clip(depth * U + D, 0.001 * M, 0.999 * M) - D, 1e-10)
    out += [D, R, (detune ** 2 * 0.019 + 0.001) / R]
emit(np.array(out)))",
            {}, {std::to_string(c.channels), std::to_string(c.depthWidth), std::to_string(c.delayWidth),
                 std::to_string(c.detuneWidth)});
        ASSERT_EQ(model.size(), static_cast<size_t>(3 * c.channels));
        // The model emits three values per channel: base delay, span and speed. The speed is only
        // about 1.4e-6 at the defaults, hence its much tighter tolerance.
        for (int32_t i = 0; i < c.channels; ++i)
        {
            EXPECT_NEAR(engine.baseDelay[i], model[3 * i], 1e-9) << c.channels << " ch, channel " << i;
            EXPECT_NEAR(engine.span[i], model[3 * i + 1], 1e-9);
            EXPECT_NEAR(engine.speed[i], model[3 * i + 2], 1e-15);
        }
    }
    // Defaults: D = 720, R = 1584, r = 0.0021875 / 1584.
    auto module = MakeModule(2);
    // No ProcessReset is called here: for untouched parameters the Setup inside MakeModule has
    // already computed these values.
    EXPECT_DOUBLE_EQ(module->GetEngine().baseDelay[0], 720.0);
    EXPECT_DOUBLE_EQ(module->GetEngine().span[0], 1584.0);
    EXPECT_NEAR(module->GetEngine().speed[0], 0.0021875 / 1584.0, 1e-18);
}

namespace {

// A list holding one double tracker, set up for `channels` channels at 48 kHz.
struct RListFixture
{
    explicit RListFixture(int32_t channels = 2)
    {
        // The module has to be in the list, and the order has to cover it, before Setup passes the
        // rate, channel count and block size on.
        list.InitializePlugin();
        list.AddModule(list.FindModule("DoubleTrk"));
        list.Order.Reset(1);
        list.hostSampleRate = kRate;
        list.channelCount = channels;
        list.maxBlockSize = kBlock;
        list.Setup();
    }
    ~RListFixture()
    {
        // The states were constructed in raw words, so freeing `memory` would not destroy them.
        // This body runs before the members are released, so the list and the memory still exist
        // here.
        for (RHostProcessState* state : states)
            state->~RHostProcessState();
    }
    // The cast holds because the constructor adds exactly one module, which sits in slot 0.
    RDoubleTrackerPlugin& Module() { return *static_cast<RDoubleTrackerPlugin*>(list.SubPlugins[0]->Plugin.get()); }
    RHostProcessState* NewState()
    {
        // With a null pointer CreateProcessState only reports the size in bytes; the second call
        // constructs the state in the memory given. Dividing by 8 and adding 1 gives enough words
        // for any remainder: 100 bytes become 13 words, or 104 bytes. Using uint64_t aligns the
        // block to 8 bytes.
        memory.emplace_back(static_cast<size_t>(list.CreateProcessState(nullptr)) / 8 + 1);
        list.CreateProcessState(memory.back().data());
        auto* state = reinterpret_cast<RHostProcessState*>(memory.back().data());
        EXPECT_TRUE(list.UpdateProcessState(nullptr, state));
        // Growing `memory` moves the inner vectors but not their heap buffers, so the state
        // pointers stored here stay valid when more states are added.
        states.push_back(state);
        return state;
    }
    // One block of every state's audio through the state path, prepared once.
    void RunStates(std::vector<RAudio*> audio, int32_t start, bool inPlace)
    {
        // Runs once per block ahead of all states. It advances what they share, such as the
        // saturation ramp, so a call per state would move the ramp on too far.
        list.PrepareProcessState();
        for (size_t s = 0; s < audio.size(); ++s)
        {
            audio[s]->Block(start, inPlace);
            // A failed ASSERT returns from this helper only, and the calling test goes on.
            ASSERT_EQ(list.ProcessBasicPluginState(nullptr, states[s], audio[s]->inputs.data(),
                                                   audio[s]->outputs.data(), kBlock, false),
                      0);
        }
    }
    RAudioPluginListBase list;
    std::vector<std::vector<uint64_t>> memory;
    std::vector<RHostProcessState*> states;
};

}  // namespace

TEST(RDoubleTrackerPluginTest, ASineComesOutDetunedUpOnTheFirstChannelAndDownOnTheSecond)
{
    R_REQUIRE_PYTHON("numpy");
    RListFixture fixture;
    // 150 blocks are 76800 samples, enough for the one-second window that ends at sample 72000.
    const int32_t count = 150 * kBlock;
    std::vector<float> sine = Sine(1000.0, count);
    std::vector<float> left(count), right(count);
    for (int32_t start = 0; start < count; start += kBlock)
    {
        float* in[4] = {sine.data() + start, sine.data() + start, nullptr, nullptr};  // no side chain
        float* out[2] = {left.data() + start, right.data() + start};
        fixture.list.ProcessBasicPlugin(in, out, kBlock);
    }
    // Makes sure there is a signal after the first 0.1 s, as the peak search below would return a
    // frequency even for near silence.
    ASSERT_GT(*std::max_element(left.begin() + 4800, left.end()), 0.1f);
    ASSERT_GT(*std::max_element(right.begin() + 4800, right.end()), 0.1f);
    // One second once the first head's start-up has passed; the peak of a zero-padded
    // Hann-windowed spectrum.
    std::vector<double> both(left.begin() + 24000, left.begin() + 72000);
    both.insert(both.end(), right.begin() + 24000, right.begin() + 72000);
    // Padding to 16 times the length puts the bins 0.0625 Hz apart. A parabola through the
    // logarithms of the three bins around the maximum then places the peak between them, which the
    // 0.01 Hz tolerance needs.
    const std::vector<double> peaks = RTest::RunNumpy(
        R"(n = len(data) // 2
def peak(x):
    pad = 16 * n
    s = np.abs(np.fft.rfft(x * np.hanning(n), pad))
    k = int(np.argmax(s)); a, b, c = np.log(s[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * 48000.0 / pad
emit(np.array([peak(data[:n]), peak(data[n:])])))",
        both);
    ASSERT_EQ(peaks.size(), 2u);
    // The default detune of 0.25 gives 0.25² x 0.019 + 0.001 = 0.0021875, so the peaks are
    // expected at 1002.1875 Hz and 997.8125 Hz.
    EXPECT_NEAR(peaks[0], 1000.0 * 1.0021875, 0.01);
    EXPECT_NEAR(peaks[1], 1000.0 * (1.0 - 0.0021875), 0.01);
}

TEST(RDoubleTrackerPluginTest, BlockPathPassesDryOneChannelAndMonoAndAppliesGainBeforeTheMix)
{
    // Dry/wet 0: the input exactly, whatever gain and saturation.
    {
        auto module = MakeModule(2);
        SetReal(module->DryWet, 0.0);
        SetReal(module->Gain, 6.0);
        SetReal(module->Saturation, 0.5);
        // Without this second Setup, Dry/Wet would ramp from 1 to 0 across the first block, and
        // the exact comparison would fail there.
        module->Setup();
        RAudio audio(2, 3 * kBlock);
        RunBlocks(*module, audio, 3);
        EXPECT_EQ(audio.out, audio.in);
    }
    // One channel: passed through.
    {
        auto module = MakeModule(1);
        RAudio audio(1, 2 * kBlock);
        RunBlocks(*module, audio, 2);
        EXPECT_EQ(audio.out, audio.in);
    }
    // Gain +6.02 dB (x 2) at dry/wet 50 %: the dry half stays, the wet half doubles.
    auto run = [](double gain, double dryWet, bool mono) {
        auto module = MakeModule(2);
        SetReal(module->Gain, gain);
        SetReal(module->DryWet, dryWet);
        module->Mono.SetState(mono);
        // Starts the module at the new gain and mix, so the sums below hold from the first sample
        // on instead of after a ramp.
        module->Setup();
        RAudio audio(2, 4 * kBlock);
        RunBlocks(*module, audio, 4);
        return audio;
    };
    const double twice = 20.0 * std::log10(2.0);
    const RAudio wet = run(0.0, 1.0, false), unity = run(0.0, 0.5, false), doubled = run(twice, 0.5, false);
    const RAudio mono = run(0.0, 1.0, true);
    for (int32_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < wet.in[c].size(); ++i)
        {
            // With dry x and wet w, unity gives 0.5x + 0.5w and doubled gives 0.5x + w, so the
            // difference is 0.5w. A gain applied after the mix would leave 0.5x + 0.5w instead.
            ASSERT_NEAR(doubled.out[c][i] - unity.out[c][i], 0.5f * wet.out[c][i], 2e-6) << c << " " << i;
            ASSERT_FLOAT_EQ(mono.out[c][i], (wet.out[0][i] + wet.out[1][i]) * 0.5f) << c << " " << i;
        }
}

TEST(RDoubleTrackerPluginTest, SaturationRampsFromItsLastValueAcrossOneBlockLikeASoft3Model)
{
    R_REQUIRE_PYTHON("numpy");
    auto plain = MakeModule(2), saturated = MakeModule(2);
    // Six blocks fill the lines (the read position lies 2304 samples back).
    constexpr int32_t kWarm = 6;
    // Both modules get the same input, so the output of the plain one is exactly the signal that
    // enters the saturation of the other.
    RAudio a(2, (kWarm + 2) * kBlock), b(2, (kWarm + 2) * kBlock);
    RunBlocks(*plain, a, kWarm);
    RunBlocks(*saturated, b, kWarm);
    // Saturation does not reset its owner, so the loop below can process directly, without a
    // ProcessReset in between.
    SetReal(saturated->Saturation, 0.5);
    for (int32_t block = kWarm; block < kWarm + 2; ++block)
    {
        a.Block(block * kBlock, false);
        b.Block(block * kBlock, false);
        plain->ProcessBasicPlugin(a.inputs.data(), a.outputs.data(), kBlock);
        saturated->ProcessBasicPlugin(b.inputs.data(), b.outputs.data(), kBlock);
    }
    // The model: x + drive (e + 0.5 min(|e|, |s|)^2), s the normalised "Soft 3" curve of x,
    // e = s - x; the drive 0 + 0.5 i / n over the second block, then 0.5.
    std::vector<double> wet(a.out[0].begin() + kWarm * kBlock, a.out[0].end());
    wet.insert(wet.end(), a.out[1].begin() + kWarm * kBlock, a.out[1].end());
    // For x = 0.4 the curve gives s = 0.8 - 0.16 = 0.64 and e = 0.24. The added part is 0.24 + 0.5
    // x 0.24² = 0.2688, so a drive of 0.5 yields 0.5344. The ramp reaches 0.5 x 511 / 512 at the
    // end of its block and the full 0.5 on the next sample.
    const std::vector<double> model = RTest::RunNumpy(
        R"(n = int(args[0]); x = data.reshape(2, 2 * n).astype(np.float32)
drive = np.concatenate([0.5 * np.arange(n) / n, np.full(n, 0.5)])
a = np.abs(x); s = np.sign(x) * np.where(a >= 1, 1.0, 2 * a - a * a)
e = s - x
emit((x + drive * (e + 0.5 * np.minimum(np.abs(e), np.abs(s)) ** 2)).ravel()))",
        wet, {std::to_string(kBlock)});
    ASSERT_EQ(model.size(), wet.size());
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 2 * kBlock; ++i)
            ASSERT_NEAR(b.out[c][kWarm * kBlock + i], model[static_cast<size_t>(c * 2 * kBlock + i)], 2e-6)
                << "channel " << c << " sample " << i;
    // Taken at the first sample with full drive: the saturated output must really differ from the
    // plain one, or the comparison above would also pass on a signal too small to be shaped.
    EXPECT_GT(std::fabs(b.out[0][(kWarm + 1) * kBlock] - a.out[0][(kWarm + 1) * kBlock]), 1e-3);
}

TEST(RDoubleTrackerPluginTest, StatePathMixesThenAppliesGainAndGivesEveryStateOneSaturationRamp)
{
    RListFixture unity, doubled;
    SetReal(unity.Module().DryWet, 0.5);
    SetReal(doubled.Module().DryWet, 0.5);
    // 20 log10(2) is about 6.02 dB, a factor of 2. On this path the result is 2 (0.5x + 0.5w),
    // unlike the block path, where the dry half keeps its level.
    SetReal(doubled.Module().Gain, 20.0 * std::log10(2.0));
    unity.NewState();
    doubled.NewState();
    RAudio u(2, 3 * kBlock), d(2, 3 * kBlock);
    for (int32_t block = 0; block < 3; ++block)
    {
        unity.RunStates({&u}, block * kBlock, false);
        doubled.RunStates({&d}, block * kBlock, false);
    }
    // Gain after the mix: the whole output doubles, dry half included.
    for (int32_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < u.out[c].size(); ++i)
            ASSERT_NEAR(d.out[c][i], 2.0f * u.out[c][i], 2e-6) << c << " " << i;

    // Two states of one block, the second in place, see one saturation ramp and keep their dry
    // signal: both give the block path's output over the same history.
    RListFixture states;
    auto block = MakeModule(2);
    for (RDoubleTrackerPlugin* module : {&states.Module(), block.get()})
    {
        SetReal(module->DryWet, 0.7);
        // Starts both modules at a mix of 0.7, so that the saturation set later is the one value
        // that ramps.
        module->Setup();
    }
    states.list.Setup();
    states.NewState();
    states.NewState();
    RAudio first(2, 3 * kBlock), second(2, 3 * kBlock), reference(2, 3 * kBlock);
    for (int32_t b = 0; b < 3; ++b)
    {
        // Block 0 runs without saturation, block 1 carries the ramp and block 2 the settled value,
        // so all three phases are compared.
        if (b == 1)
            for (RDoubleTrackerPlugin* module : {&states.Module(), block.get()})
                SetReal(module->Saturation, 0.5);
        // One call serves both states. If processing the first state moved the ramp on, the second
        // would start from a different drive and miss the reference.
        states.list.PrepareProcessState();
        for (auto [audio, inPlace] : {std::pair{&first, false}, std::pair{&second, true}})
        {
            audio->Block(b * kBlock, inPlace);
            ASSERT_EQ(states.list.ProcessBasicPluginState(nullptr, states.states[inPlace ? 1 : 0],
                                                          audio->inputs.data(), audio->outputs.data(), kBlock,
                                                          false),
                      0);
        }
        reference.Block(b * kBlock, false);
        block->ProcessBasicPlugin(reference.inputs.data(), reference.outputs.data(), kBlock);
        // Compares the current block right away, because the next in-place Block call overwrites
        // `second.out` with its input.
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = b * kBlock; i < (b + 1) * kBlock; ++i)
            {
                ASSERT_FLOAT_EQ(first.out[c][i], reference.out[c][i]) << "block " << b << " channel " << c << " " << i;
                ASSERT_FLOAT_EQ(second.out[c][i], reference.out[c][i]) << "block " << b << " channel " << c << " " << i;
            }
    }
}

TEST(RDoubleTrackerPluginTest, ChannelsBeyondTheEnginesCarryTheirInputOnBothPaths)
{
    auto module = MakeModule(4);
    RAudio audio(4, 2 * kBlock);
    RunBlocks(*module, audio, 2);
    // Channels 2 and 3 have to match bit for bit, although the default mix is fully wet.
    for (int32_t c = 2; c < 4; ++c)
        EXPECT_EQ(audio.out[c], audio.in[c]) << "channel " << c;

    std::vector<uint64_t> memory(static_cast<size_t>(module->CreateProcessState(nullptr)) / 8 + 1);
    module->CreateProcessState(memory.data());
    // The state comes straight from the module and not from a list, so it has the module's own
    // state type.
    auto* state = reinterpret_cast<RDoubleTrackerProcessState*>(memory.data());
    module->UpdateProcessState(nullptr, state);
    RAudio band(4, kBlock);
    band.Block(0, false);
    module->PrepareProcessState();
    module->ProcessBasicPluginState(nullptr, state, band.inputs.data(), band.outputs.data(), kBlock, false);
    for (int32_t c = 2; c < 4; ++c)
        EXPECT_EQ(band.out[c], band.in[c]) << "channel " << c;
    // The vector frees the words without running a destructor. The checks since the state's
    // creation are EXPECTs, which do not leave the test, so this line is reached after a failed
    // one too.
    state->~RDoubleTrackerProcessState();
}

TEST(RDoubleTrackerPluginTest, AResetKeepsTheLinesASetupClearsThemAndTheTailIsTheLongestDelay)
{
    auto module = MakeModule(2);
    // The tail equals the longest delay the lines can hold, 0.2 x 48000 samples, and not the 2304
    // samples used at the defaults.
    EXPECT_EQ(module->GetTailSize(), 9600);
    RAudio audio(2, 7 * kBlock);
    RunBlocks(*module, audio, 6);
    SetReal(module->Depth, 0.9);
    ASSERT_TRUE(module->IsResetPending());
    audio.Block(6 * kBlock, false);
    if (module->ConsumeResetPending())
        module->ProcessReset();
    module->ProcessBasicPlugin(audio.inputs.data(), audio.outputs.data(), 64);
    // A cleared line would give silence here. Two samples are added up because a single one could
    // fall on a zero crossing of the sine.
    EXPECT_GT(std::fabs(audio.out[0][6 * kBlock]) + std::fabs(audio.out[0][6 * kBlock + 63]), 1e-3);

    module->hostSampleRate = 44100.0;
    // The new rate needs a full Setup, which resizes the tail to 0.2 x 44100 = 8820 samples and
    // empties the lines.
    module->Setup();
    EXPECT_EQ(module->GetTailSize(), 8820);
    audio.Block(0, false);
    module->ProcessBasicPlugin(audio.inputs.data(), audio.outputs.data(), 64);
    // The default mix is fully wet and the delays are longer than 64 samples, so cleared lines
    // give exact zeros whatever the input.
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(audio.out[0][i], 0.0f) << i;
}

TEST(RDoubleTrackerPluginTest, DelaysSetBetweenASetupAndTheFirstBlockSoundAsIfSetBeforeIt)
{
    // Space and Delay set before the set-up, and the same set after it (their reset run by the
    // block loop): lines that have not played start at the new delays instead of moving to them.
    RAudio before(2, 8 * kBlock), after(2, 8 * kBlock);
    auto setFirst = MakeModule(2);
    SetReal(setFirst->Space, 0.9);
    SetReal(setFirst->Delay, 0.2);
    // MakeModule has already set the module up with the defaults, so this second Setup is the one
    // that takes in the new delays.
    setFirst->Setup();
    RunBlocks(*setFirst, before, 8);
    auto setAfter = MakeModule(2);
    SetReal(setAfter->Space, 0.9);
    SetReal(setAfter->Delay, 0.2);
    // RunBlocks finds the reset pending and runs it before block 0, when the lines have not played
    // yet. A glide from the default delays would break the exact equality.
    RunBlocks(*setAfter, after, 8);
    EXPECT_EQ(after.out, before.out);
}

TEST(RDoubleTrackerPluginTest, BothPathsAllocateNothingAfterWarmUp)
{
    auto module = MakeModule(2);
    // Moves Focus away from 20, where it is off, so that its processing is part of the measured
    // work.
    SetReal(module->Focus, 300.0);
    module->Setup();
    std::vector<uint64_t> memory(static_cast<size_t>(module->CreateProcessState(nullptr)) / 8 + 1);
    module->CreateProcessState(memory.data());
    auto* state = reinterpret_cast<RDoubleTrackerProcessState*>(memory.data());
    module->UpdateProcessState(nullptr, state);
    RAudio audio(2, 4 * kBlock);
    // Block 0 is the warm-up of the block path and also lets the pointer lists of `audio` grow.
    // The state path gets no such block, so it must not allocate even on its first call.
    RunBlocks(*module, audio, 1);

    RTest::RAllocationCounter counter;
    for (int32_t b = 1; b < 4; ++b)
    {
        SetReal(module->Saturation, 0.2 * b);
        SetReal(module->Gain, -2.0 * b);
        // Clears a pending flag without running the reset. Saturation and Gain do not ask for one,
        // so nothing is lost.
        module->ConsumeResetPending();
        audio.Block(b * kBlock, b == 2);
        module->ProcessBasicPlugin(audio.inputs.data(), audio.outputs.data(), kBlock);
        module->PrepareProcessState();
        // Uses the same pointers as the block path before it. In the in-place pass its input is
        // therefore what that path has just written.
        module->ProcessBasicPluginState(nullptr, state, audio.inputs.data(), audio.outputs.data(), kBlock, false);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    state->~RDoubleTrackerProcessState();
}

using RModuleTest::RVoiceSource;

TEST(RDoubleTrackerPluginTest, StatePathDryWetAndGainFollowEachVoicesModulation)
{
    // One of the two parameters modulated at depth 0.5 by the source: a per-sample value in the
    // first voice, one value in the second (whose state runs in place). With wet from a fully
    // wet block-path module over the same input, out = (x + (wet - x) a) 10^(g / 20) per sample.
    // Dry/Wet moves from its default 1 to 0.3 in the first block: a = clamp(ramp + 0.5 s).
    // Gain holds 0 dB in -24..24: g = 48 (0.5 + 0.5 s) - 24.
    for (const bool gain : {false, true})
    {
        SCOPED_TRACE(gain ? "Gain" : "Dry/Wet");
        auto module = MakeModule(2);
        // Stays at the default mix of 1 and 0 dB, so its output is the bare wet signal that the
        // formula needs.
        auto wetOnly = MakeModule(2);
        RModulationVoice sweeping, steady;
        // The source is tied to `sweeping`, which gets a different value per sample; `steady`
        // reads the constant 0.8 that the check below uses.
        RVoiceSource source(&sweeping);
        RModulationSourceList sources;
        sources.Add(&source);
        for (RModulationVoice* voice : {&sweeping, &steady})
            voice->Setup(1, kBlock);
        RRealParameter& modulated = gain ? static_cast<RRealParameter&>(module->Gain) : module->DryWet;
        // No Setup follows, so the ramp from 1 to 0.3 in block 0 stays and is part of the expected
        // value.
        if (!gain)
            SetReal(module->DryWet, 0.3);
        RModuleTest::ModulateBy(modulated, sources, 0.5);
        // For s = 0.8 the gain is 48 x 0.9 - 24 = 19.2 dB, a factor of about 9.12. Dry/Wet in the
        // same voice is 1 + 0.4 at the start, clamped to 1, and settles at 0.3 + 0.4 = 0.7 from
        // block 1 on.
        auto expected = [&](double x, double w, int32_t block, int32_t n, double s) {
            if (gain)
                return w * std::pow(10.0, (48.0 * (0.5 + 0.5 * s) - 24.0) / 20.0);
            const double ramp = block == 0 ? 1.0 - 0.7 * n / kBlock : 0.3;
            return x + (w - x) * std::clamp(ramp + 0.5 * s, 0.0, 1.0);
        };

        using State = RModuleTest::RStateMemory<RDoubleTrackerPlugin, RDoubleTrackerProcessState>;
        State first(*module), second(*module);
        RAudio a(2, 3 * kBlock), b(2, 3 * kBlock), wet(2, 3 * kBlock);
        RunBlocks(*wetOnly, wet, 3);
        RTest::RAllocationCounter counter;
        for (int32_t block = 0; block < 3; ++block)
        {
            // Drops the allocations of block 0, where the pointer lists of `a` and `b` grow, so
            // the final count covers blocks 1 and 2.
            if (block == 1)
                counter.Reset();
            // Both voices start their block before the module prepares and processes it, so the
            // modulation values read there belong to the current block.
            sweeping.StartBlock();
            steady.StartBlock();
            module->PrepareProcessState();
            a.Block(block * kBlock, false);
            b.Block(block * kBlock, true);
            module->ProcessBasicPluginState(&sweeping, first.state, a.inputs.data(), a.outputs.data(), kBlock,
                                            false);
            module->ProcessBasicPluginState(&steady, second.state, b.inputs.data(), b.outputs.data(), kBlock,
                                            false);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t n = 0; n < kBlock; ++n)
                {
                    const int32_t i = block * kBlock + n;
                    // The dry signal is read from `a.in` for both voices, which have equal inputs;
                    // `b.out` held the input of `b` only until the in-place run replaced it.
                    const double x = a.in[c][i];
                    const double w = wet.out[c][i];
                    ASSERT_NEAR(a.out[c][i], expected(x, w, block, n, RVoiceSource::Sweep(n, kBlock)), 1e-5)
                        << c << " " << i;
                    ASSERT_NEAR(b.out[c][i], expected(x, w, block, n, 0.8), 1e-5) << c << " " << i;
                }
        }
        EXPECT_EQ(counter.Allocations(), 0);
    }
}
