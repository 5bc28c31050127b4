// The delay module's two drivers: the block path (ramps by the last-block rule, modes, freeze,
// silence, filters in the loop or at the input, offsets, serial routing) and the state path
// (modulation steps, keys, routing, buffers), observed through their kernel calls and their audio.

#include "modules/delay/RDelayPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plugin/modulators/RModulationSource.h"
#include "../RModuleTestTools.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

// At this rate 10 ms is 480 samples and 1 ms is 48, which is where most sample positions in the
// tests come from.
constexpr double kRate = 48000.0;
// The longest block the modules are set up for unless a test passes another limit; longer blocks
// take the dry path tested at the end.
constexpr int32_t kBlock = 512;

using Channels = std::vector<std::vector<float>>;

std::unique_ptr<RDelayPlugin> MakeDelay(int32_t channels, double rate = kRate, int32_t maxBlock = kBlock)
{
    return RModuleTest::MakeBasicModule<RDelayPlugin>(channels, rate, maxBlock);
}

// Runs the reset only when an edit has asked for one, so plain value changes keep their lines and
// their ramp starts.
void Reset(RDelayPlugin& module)
{
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

// Leaves the ramp start alone, so the next block glides from the old value to the new one.
// SetSteady is the variant for tests that need a constant value from the first sample.
void SetReal(RDelayPlugin& module, RRealParameter& parameter, double value)
{
    RModuleTest::SetReal(parameter, value);
    Reset(module);
}

// Sets a value that the next block takes without a ramp.
void SetSteady(RDelayPlugin& module, RRealParameter& parameter, double value)
{
    SetReal(module, parameter, value);
    // With the ramp start on the target the next block has no distance to cover. This comes after
    // the edit and its possible reset, so it has the last word on where the ramp begins.
    parameter.MoveRampStart(value);
}

// Resets without asking whether one is pending, so the switch is in force before the next block.
void SetTapEnabled(RDelayPlugin& module, int32_t tap, bool on)
{
    module.Taps[tap].Enabled.SetState(on);
    module.ProcessReset();
}

// Every kernel call of the module.
struct Recorder
{
    // The module keeps a plain pointer to the recorder, which does not detach itself. The recorder
    // must therefore stay at its address and outlive every block processed while it is attached.
    explicit Recorder(RDelayPlugin& module) { module.SetTapCallObserver(&Recorder::Observe, this); }
    // Static, because the observer is a plain function pointer; the recorder travels as the
    // context. Each call is copied, so it can be examined after the block has ended.
    static void Observe(void* context, const RDelayPlugin::TapCall& call)
    {
        static_cast<Recorder*>(context)->calls.push_back(call);
    }
    std::vector<RDelayPlugin::TapCall> calls;
};

// A module whose delay is `delay` samples on tap 0 (tap 1 off), "Dry" 0, in the given mode.
std::unique_ptr<RDelayPlugin> MakeTap(int32_t channels, int32_t delay, int32_t mode, double feedback,
                                      int32_t maxBlock = kBlock)
{
    auto module = MakeDelay(channels, kRate, maxBlock);
    // With the dry signal off, whatever appears in the output has come through a delay line.
    SetSteady(*module, module->Dry, 0.0);
    SetSteady(*module, module->Taps[0].Delay, delay / kRate);
    SetSteady(*module, module->Taps[0].Feedback, feedback);
    // Raw mode indices are 0 for "Default", 1 for "Classic" and 2 for "PingPong". The feedback
    // value above is a parameter value; the loop gain is its square, so 0.8 gives 0.64.
    module->Taps[0].Mode.GetValue().SetIndexRaw(mode);
    return module;
}

// Runs the block path over the whole signal in blocks of `block`.
Channels RunBlocks(RDelayPlugin& module, const Channels& input, int32_t block = kBlock)
{
    // The input is copied because the module takes writable pointers, and the outputs are separate
    // buffers. All channels must be as long as the first.
    Channels in = input, out(input.size(), std::vector<float>(input[0].size()));
    const int32_t count = static_cast<int32_t>(input[0].size());
    for (int32_t start = 0; start < count; start += block)
    {
        // The last block may be shorter: 2000 samples in blocks of 480 end with one of 80.
        const int32_t n = std::min(block, count - start);
        std::vector<float*> i, o;
        for (size_t c = 0; c < in.size(); ++c)
        {
            i.push_back(in[c].data() + start);
            o.push_back(out[c].data() + start);
        }
        module.ProcessBasicPlugin(i.data(), o.data(), n);
    }
    return out;
}

Channels Impulse(int32_t channels, int32_t count, int32_t channel = 0, int32_t at = 0)
{
    Channels x(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(count), 0.0f));
    x[static_cast<size_t>(channel)][static_cast<size_t>(at)] = 1.0f;
    return x;
}

// Positions of the samples that are not 0.
std::vector<int32_t> NonZero(const std::vector<float>& x)
{
    // Compares with exact zero, so it suits paths without filters, whose silent stretches hold no
    // small residue.
    std::vector<int32_t> at;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            at.push_back(static_cast<int32_t>(i));
    return at;
}

// 17 significant digits bring a double back unchanged, where std::to_string would keep six
// decimals and shift the model's coefficients.
std::string Exact(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}  // namespace

TEST(RDelayPluginProcessingTest, BlockRampsStartWhereTheLastBlockLeftThem)
{
    auto module = MakeDelay(1);
    // With the tap off the output is the dry gain itself, so its ramp can be read sample by
    // sample.
    SetTapEnabled(*module, 0, false);
    SetSteady(*module, module->Dry, 0.5);
    SetReal(*module, module->Dry, 1.0);
    const Channels dry = RunBlocks(*module, Channels{std::vector<float>(4, 1.0f)}, 4);
    // Gains are squares of their parameters: 0.5 to 1.0 means 0.25 to 1.0, in four steps of
    // 0.1875. The ramp starts at the old value and reaches the target with the first sample of the
    // following block.
    const float expected[] = {0.25f, 0.4375f, 0.625f, 0.8125f};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(dry[0][static_cast<size_t>(i)], expected[i]) << i;

    SetTapEnabled(*module, 0, true);
    Recorder recorder(*module);
    const Channels silence{std::vector<float>(100, 0.0f)};
    SetSteady(*module, module->Taps[0].Feedback, 0.5);
    SetReal(*module, module->Taps[0].Feedback, 1.0);
    // The squared feedback goes from 0.25 to 1 over 100 samples, a step of 0.0075. The second
    // block has nothing left to cover, so it runs at 1 and drops the ramped flag.
    RunBlocks(*module, silence, 100);
    RunBlocks(*module, silence, 100);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_DOUBLE_EQ(recorder.calls[0].values.Feedback, 0.25);
    EXPECT_NEAR(recorder.calls[0].values.FeedbackStep, 0.0075, 1e-15);
    EXPECT_TRUE(recorder.calls[0].features.ramped);
    EXPECT_EQ(recorder.calls[1].values.Feedback, 1.0);
    EXPECT_EQ(recorder.calls[1].values.FeedbackStep, 0.0);
    EXPECT_FALSE(recorder.calls[1].features.ramped);

    // Movements below 1e-10 add up until they reach it.
    recorder.calls.clear();
    // The ramp start stays put while the distance is too small: 4e-11, then 8e-11, then 1.2e-10,
    // which ramps from 0. The fourth block is again just 4e-11 away from its start. Moving the
    // start on every block would lose such slow changes altogether.
    for (int32_t block = 1; block <= 4; ++block)
    {
        SetReal(*module, module->Taps[0].Panorama, block * 4e-11);
        RunBlocks(*module, silence, 100);
    }
    ASSERT_EQ(recorder.calls.size(), 4u);
    EXPECT_FALSE(recorder.calls[0].features.ramped);
    EXPECT_FALSE(recorder.calls[1].features.ramped);
    EXPECT_TRUE(recorder.calls[2].features.ramped);
    EXPECT_DOUBLE_EQ(recorder.calls[2].values.Panorama, 0.0);
    EXPECT_FALSE(recorder.calls[3].features.ramped);

    // "Saturation" stepping down to 0 saturates for that block, not the next.
    recorder.calls.clear();
    SetSteady(*module, module->Saturation, 0.3);
    RunBlocks(*module, silence, 100);
    // The saturation flag has to look at both ends of the ramp. The target is already 0 here, but
    // the block still starts at 0.3 and falls by 0.3 / 100 per sample; unlike the gains, the value
    // is not squared.
    SetReal(*module, module->Saturation, 0.0);
    RunBlocks(*module, silence, 100);
    RunBlocks(*module, silence, 100);
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_TRUE(recorder.calls[0].features.saturate);
    EXPECT_TRUE(recorder.calls[1].features.saturate);
    EXPECT_NEAR(recorder.calls[1].values.SaturationStep, -0.003, 1e-15);
    EXPECT_FALSE(recorder.calls[2].features.saturate);
}

TEST(RDelayPluginProcessingTest, ModesPlaceTheEchoes)
{
    // "Classic" at feedback 0: one echo, one delay after the input, at gain factor 1 (stereo).
    auto classic = MakeTap(2, 100, 1, 0.0);
    // The default gain factor of 0.5 is doubled in stereo, so the echo has the height of the
    // impulse. The empty right channel shows that nothing crosses over at panorama 0.
    const Channels one = RunBlocks(*classic, Impulse(2, 1000));
    EXPECT_EQ(NonZero(one[0]), std::vector<int32_t>{100});
    EXPECT_FLOAT_EQ(one[0][100], 1.0f);
    EXPECT_TRUE(NonZero(one[1]).empty());

    // "PingPong" at panorama 0: a left impulse comes back left, right, left, ...
    auto pingPong = MakeTap(2, 100, 2, 0.8);
    // The echoes change sides on every pass, odd multiples of the delay on the left and even ones
    // on the right. The first is at full height and the second has been through the feedback once:
    // 0.8 squared is 0.64.
    const Channels bounce = RunBlocks(*pingPong, Impulse(2, 1000));
    EXPECT_EQ(NonZero(bounce[0]), (std::vector<int32_t>{100, 300, 500, 700, 900}));
    EXPECT_EQ(NonZero(bounce[1]), (std::vector<int32_t>{200, 400, 600, 800}));
    EXPECT_FLOAT_EQ(bounce[1][200], 0.64f);

    // Outside stereo "PingPong" is "Classic".
    for (int32_t channels : {1, 3})
    {
        SCOPED_TRACE(channels);
        auto a = MakeTap(channels, 100, 2, 0.8);
        auto b = MakeTap(channels, 100, 1, 0.8);
        std::mt19937 random(66);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        Channels x(static_cast<size_t>(channels), std::vector<float>(1500));
        for (auto& channel : x)
            for (float& s : channel)
                s = noise(random);
        // Both modules get the same noise and must agree to the last bit. The 1500 samples span 15
        // delays, so a difference in the feedback routing has time to show.
        EXPECT_EQ(RunBlocks(*a, x), RunBlocks(*b, x));
    }
}

// The default tap ("Gain" 0.707: gain factor 0.5, shown as -6.02 dB) with the same impulse on
// both inputs: the stereo path doubles the gain factor and takes each side on its own, so every
// output's first echo equals its dry impulse; the sides are summed only where the panorama sends
// both to one output. A mono layout takes the gain factor itself.
TEST(RDelayPluginProcessingTest, TheDefaultTapsFirstEchoFollowsThePanFactors)
{
    struct Case {
        int32_t channels;
        double panorama;
        float left, right;  // the first echo on each output, for 0.5 on every input
    };
    // Panorama p leaves 1 - p of the left echo on its side and adds p of it to the right: at 0.5
    // the left gets 0.25 and the right 0.5 + 0.25 = 0.75. Negative values mirror that. The mono
    // row's right value is a filler that is not checked.
    const Case cases[] = {{2, 0.0, 0.5f, 0.5f},
                          {2, 1.0, 0.0f, 1.0f},
                          {2, -1.0, 1.0f, 0.0f},
                          {2, 0.5, 0.25f, 0.75f},
                          {1, 0.0, 0.25f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, panorama " + std::to_string(c.panorama));
        // MakeDelay rather than MakeTap, because the default gain, delay and dry level are what is
        // being tested.
        auto module = MakeDelay(c.channels);
        SetSteady(*module, module->Taps[0].Panorama, c.panorama);
        // Long enough for the first echo at 4810 and too short for the second at 9610.
        Channels x(static_cast<size_t>(c.channels), std::vector<float>(6000, 0.0f));
        for (auto& channel : x)
            channel[10] = 0.5f;
        const Channels y = RunBlocks(*module, x);
        const int32_t echo = 10 + 4800;   // the default 100 ms
        EXPECT_FLOAT_EQ(y[0][10], 0.5f);  // "Dry" 0 dB
        EXPECT_NEAR(y[0][echo], c.left, 1e-6f);
        if (c.channels == 2) {
            EXPECT_NEAR(y[1][echo], c.right, 1e-6f);
        }
    }
}

TEST(RDelayPluginProcessingTest, FreezeEngagesOverTenMillisecondsThenHoldsTheLines)
{
    auto module = MakeTap(2, 480, 1, 0.5);
    std::mt19937 random(6602);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // The generator is captured by reference, so each call continues the sequence and the frozen
    // line is offered new material every time.
    auto noiseBlock = [&](int32_t n) {
        Channels x(2, std::vector<float>(static_cast<size_t>(n)));
        for (auto& channel : x)
            for (float& s : channel)
                s = noise(random);
        return x;
    };
    RunBlocks(*module, noiseBlock(2000), 480);
    module->Taps[0].Freeze.SetState(true);
    RDelayState& state = module->GetState();
    RunBlocks(*module, noiseBlock(1), 1);  // the first sample runs unfrozen, then the level steps
    // The level moves by 100 / 48000 = 1 / 480 per sample, so the one-sample block and the 479
    // after it complete the fade exactly at 10 ms.
    EXPECT_FLOAT_EQ(state.FreezeFadeLevel[0], static_cast<float>(100.0 / kRate));
    RunBlocks(*module, noiseBlock(479), 479);
    EXPECT_EQ(state.FreezeFadeLevel[0], 1.0f);

    // Fully frozen: the 480 samples before the write position stay what they were.
    auto window = [&](int32_t channel) {
        const RVariableDelayLine& line = state.mainLines[0][channel];
        std::vector<float> w;
        for (int32_t i = 480; i > 0; --i)
            w.push_back(line.samples[(line.writePos - i) & (line.ringSize - 1)]);
        return w;
    };
    const std::vector<float> left = window(0), right = window(1);
    // 960 samples are two full turns of the 480-sample loop, so the window lies over the same part
    // of the loop again. Any other length would show the held content rotated, even though the
    // freeze works.
    RunBlocks(*module, noiseBlock(960), 480);
    EXPECT_EQ(window(0), left);
    EXPECT_EQ(window(1), right);

    // Off, and on again while the release runs: the level turns back up.
    module->Taps[0].Freeze.SetState(false);
    RunBlocks(*module, noiseBlock(100), 100);
    const float released = state.FreezeFadeLevel[0];
    EXPECT_LT(released, 1.0f);
    module->Taps[0].Freeze.SetState(true);
    RunBlocks(*module, noiseBlock(100), 100);
    EXPECT_GT(state.FreezeFadeLevel[0], released);
    EXPECT_EQ(state.FreezeFadeActive[0], 1);
}

TEST(RDelayPluginProcessingTest, SilenceFadesTheNextTenMillisecondsAndClearsTheRest)
{
    for (int32_t block : {256, 1024})
    {
        SCOPED_TRACE(block);
        // A steady input of 1 at full feedback makes the echoes constant between samples 4000 and
        // 5999. The fade starts at 4096, inside that stretch, so its shape is seen without any
        // signal on top.
        auto module = MakeTap(1, 2000, 1, 1.0, block);  // gain factor 0.5 on one channel
        RunBlocks(*module, Channels{std::vector<float>(4096, 1.0f)}, block);
        module->Taps[0].Silence.SetState(true);
        const Channels out = RunBlocks(*module, Channels{std::vector<float>(4096, 1.0f)}, block);
        // The fade has to finish within the block that starts it: 256 samples for the short block,
        // the full 480 for the long one.
        const int32_t fade = std::min(block, 480);
        const float level = out[0][0];
        EXPECT_GT(level, 0.0f);
        // The first sample still has the full level and the fall is linear, so half-way through,
        // at sample 240 of 480, half of it is left.
        for (int32_t i = 0; i < fade; ++i)
            ASSERT_NEAR(out[0][static_cast<size_t>(i)], level * (1.0 - static_cast<double>(i) / fade), 1e-5) << i;
        // The input stays at 1 for longer than the 2000-sample delay, so any of it stored after
        // the fade would turn up here as an echo.
        for (int32_t i = fade; i < 4096; ++i)
            ASSERT_EQ(out[0][static_cast<size_t>(i)], 0.0f) << i;
    }
}

TEST(RDelayPluginProcessingTest, LoopAndInputFiltersMatchTheCookbookFiltersThroughLfilter)
{
    R_REQUIRE_PYTHON("scipy");
    // Mono "Default" at 48 kHz, band-pass 100 .. 5000 Hz at "Resonance" 0.5 (q 0.5): in the loop
    // the n-th echo has passed both sections n times; at the input once, and the dry signal never.
    const char* const kModel = R"(
from scipy.signal import lfilter
D, fb, g, dry, loop = int(args[0]), float(args[1]), float(args[2]), float(args[3]), int(args[4])
def section(kind, f):
    w = 2 * np.pi * f / 48000.0; alpha = np.sin(w) / (2 * 0.5); c = np.cos(w)
    b = [(1 - c) / 2, 1 - c, (1 - c) / 2] if kind == 'lp' else [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    return np.array(b), np.array([1 + alpha, -2 * c, 1 - alpha])
bh, ah = section('hp', 100.0); bl, al = section('lp', 5000.0)
B = np.convolve(bh, bl); A = np.convolve(ah, al)
delayed = np.concatenate([np.zeros(D), fb * B])
if loop:
    # y = z^-D fb F (x + y): the loop's echoes through lfilter.
    den = np.concatenate([A, np.zeros(D + len(B) - len(A))]); den[:len(delayed)] -= delayed[:len(den)]
    y = lfilter(delayed, den, x)
else:
    comb = np.zeros(D + 1); comb[0] = 1; comb[D] = -fb
    y = lfilter(np.concatenate([np.zeros(D), [fb]]), comb, lfilter(B, A, x))
emit(dry * x + g * y)
)";
    for (int32_t loop : {1, 0})
    {
        SCOPED_TRACE(loop ? "feedback filter" : "input filter");
        // The parameters are square roots because the module squares them: the loop gain becomes
        // 0.7 and the dry gain 0.3, the factors handed to the script below.
        auto module = MakeTap(1, 200, 0, std::sqrt(0.7));
        SetSteady(*module, module->Dry, std::sqrt(0.3));
        module->FilterMode.GetValue().SetIndexRaw(loop);
        SetSteady(*module, module->MinFrequency, 100.0);
        SetSteady(*module, module->MaxFrequency, 5000.0);
        // The filter mode is set by raw index, so the reset is run explicitly; the assertion after
        // it makes sure that the state has taken the mode over before any audio is compared.
        module->ProcessReset();
        ASSERT_EQ(module->GetState().feedbackFilterMode, loop);
        std::mt19937 random(6603);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<float> x(4000);
        for (float& s : x)
            s = noise(random);
        const Channels out = RunBlocks(*module, Channels{x});
        // The recorder is attached after the audio to be compared has been rendered. One silent
        // sample is enough to read the flags, and they must be off when the filters sit at the
        // input.
        Recorder recorder(*module);
        RunBlocks(*module, Channels{std::vector<float>(1, 0.0f)});
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].features.loopHighPass, loop == 1);
        EXPECT_EQ(recorder.calls[0].features.loopLowPass, loop == 1);
        // The arguments are delay, loop gain, tap gain, dry gain and filter place, in the order
        // the script reads them. The tap gain is the plain 0.5 because the layout is mono.
        const std::vector<double> expected =
            RTest::RunNumpy(kModel, std::vector<double>(x.begin(), x.end()),
                            {"200", Exact(0.7), Exact(0.5), Exact(0.3), std::to_string(loop)});
        ASSERT_EQ(expected.size(), x.size());
        // The tolerance leaves room for the module's float samples against the script's double
        // arithmetic, accumulated over up to 20 passes of the loop.
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(out[0][i], expected[i], 2e-5) << i;
    }
}

TEST(RDelayPluginProcessingTest, AFilterStepStopsAtTen)
{
    auto module = MakeTap(1, 50, 1, 1.0);
    module->FilterMode.GetValue().SetIndexRaw(1);
    SetSteady(*module, module->Resonance, 1.0);
    SetSteady(*module, module->MaxFrequency, 1000.0);
    module->ProcessReset();
    // A low-pass lets a constant through, and at full feedback every pass adds another 30, so
    // without a limit the loop would keep growing over these 60 passes.
    RunBlocks(*module, Channels{std::vector<float>(3000, 30.0f)});
    const BiquadState& history = module->GetState().mainLowPassStates[0][0];
    // The filter's own history holds the limited value, exactly 10. Limiting the output alone
    // would leave the larger value in the recursion.
    EXPECT_EQ(history.y1, 10.0);
}

TEST(RDelayPluginProcessingTest, OffsetsDelayEachStereoInput)
{
    auto module = MakeTap(2, 480, 1, 0.0);
    SetReal(*module, module->Taps[0].LeftOffset, 0.005);
    SetReal(*module, module->Taps[0].RightOffset, 0.003);
    Channels x = Impulse(2, 2000);
    x[1][0] = 1.0f;
    // The offsets come on top of the tap's delay: 0.005 s is 240 samples and 0.003 s is 144. Each
    // input has its own, so the two echoes part although the impulses coincide.
    const Channels out = RunBlocks(*module, x);
    EXPECT_EQ(NonZero(out[0]), std::vector<int32_t>{480 + 240});
    EXPECT_EQ(NonZero(out[1]), std::vector<int32_t>{480 + 144});
}

// An offset changed after the set-up but before any block (a VST 3 host's first block's changes)
// is the offset the set-up started from: the right input's impulse comes out once, at the new
// predelay. Once a block has played the same change glides the line, and the impulse, sent as
// the glide starts, is smeared over it.
TEST(RDelayPluginProcessingTest, AnOffsetChangedBeforeTheFirstBlockStartsAtItsLength)
{
    for (const bool played : {false, true})
    {
        SCOPED_TRACE(played ? "after a block" : "before the first block");
        auto module = MakeTap(2, 480, 1, 0.0);
        SetReal(*module, module->Taps[0].RightOffset, 0.003);
        // One silent block is enough to count as played. It leaves the lines empty, so the
        // difference between the two passes comes from the glide alone.
        if (played)
            RunBlocks(*module, Channels(2, std::vector<float>(kBlock, 0.0f)));
        SetReal(*module, module->Taps[0].RightOffset, 0.005);
        // Only the right input gets the impulse, as that is the side whose offset has moved from
        // 144 to 240 samples.
        const Channels out = RunBlocks(*module, Impulse(2, 2000, 1));
        if (played)
            EXPECT_GT(NonZero(out[1]).size(), 1u);
        else
            EXPECT_EQ(NonZero(out[1]), std::vector<int32_t>{480 + 240});
    }
}

TEST(RDelayPluginProcessingTest, SerialFeedsTheSecondTapTheFirstTapsEchoes)
{
    // Builds two single-echo taps, 100 and 300 samples long, routed in parallel for 0 and in
    // series for 1. Zero feedback keeps later repeats out of the position lists.
    auto make = [](int32_t delayMode) {
        auto module = MakeTap(1, 100, 1, 0.0);
        SetSteady(*module, module->Dry, 1.0);
        SetTapEnabled(*module, 1, true);
        SetSteady(*module, module->Taps[1].Delay, 300 / kRate);
        SetSteady(*module, module->Taps[1].Feedback, 0.0);
        module->Taps[1].Mode.GetValue().SetIndexRaw(1);
        module->DelayMode.GetValue().SetIndexRaw(delayMode);
        return module;
    };
    EXPECT_EQ(NonZero(RunBlocks(*make(0), Impulse(1, 1000))[0]), (std::vector<int32_t>{0, 100, 300}));
    // In series the second tap reads what the output holds so far, the dry impulse as well as the
    // first echo, so it answers at 300 and at 100 + 300 = 400.
    EXPECT_EQ(NonZero(RunBlocks(*make(1), Impulse(1, 1000))[0]), (std::vector<int32_t>{0, 100, 300, 400}));

    // A lone second tap reads the input, even in series.
    auto lone = make(1);
    // With the dry level at 0, a second tap that read the output would find silence there; the
    // echo at 300 can come only from the input.
    SetSteady(*lone, lone->Dry, 0.0);
    SetTapEnabled(*lone, 0, false);
    EXPECT_EQ(NonZero(RunBlocks(*lone, Impulse(1, 1000))[0]), std::vector<int32_t>{300});

    // A tap the block skips keeps its lines, its fade and where its ramps start.
    auto paused = make(0);
    RunBlocks(*paused, Channels{std::vector<float>(600, 0.5f)});
    RDelayState& state = paused->GetState();
    // The flag is cleared in the state itself, so the block skips the tap without a switch-off
    // through the parameter and its reset.
    state.tapEnabled[1] = 0;
    paused->Taps[1].Freeze.SetState(true);
    SetReal(*paused, paused->Taps[1].Feedback, 0.9);
    const RVariableDelayLine& line = state.mainLines[1][0];
    // The whole ring and the write position are kept for comparison, since a skipped tap that
    // still wrote or moved on would resume at the wrong place.
    const std::vector<float> ring(line.samples, line.samples + line.ringSize);
    const int32_t writePos = line.writePos;
    RunBlocks(*paused, Channels{std::vector<float>(600, 0.5f)});
    EXPECT_EQ(std::vector<float>(line.samples, line.samples + line.ringSize), ring);
    EXPECT_EQ(line.writePos, writePos);
    EXPECT_EQ(state.FreezeFadeActive[1], 0);
    // The ramp start is still the 0 of the last block the tap played, although the parameter now
    // says 0.9. When the tap resumes it glides from what was last heard.
    EXPECT_EQ(paused->Taps[1].Feedback.GetRampStart(), 0.0);
}

TEST(RDelayPluginProcessingTest, TempoSyncedLengthsFallBackAndStayBounded)
{
    auto module = MakeDelay(2);
    module->TempoSync[0].group.SetState(true);
    module->TempoSync[0].UpdateNoteLength();  // "1 / 8"
    SetSteady(*module, module->Taps[0].Delay, 0.5);
    const struct
    {
        // At 120 beats a minute an eighth note lasts 0.25 s, or 12000 samples. A tempo of 0 or
        // below falls back to the unsynced 0.5 s, and a tiny one would give an enormous length,
        // which is held at 10 s.
        double tempo;
        int32_t samples;
    } kCases[] = {{120.0, 12000}, {0.0, 24000}, {-1.0, 24000}, {1e-9, static_cast<int32_t>(10 * kRate)}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.tempo);
        module->transport.tempo = c.tempo;
        EXPECT_EQ(module->GetTapDelaySamples(0), c.samples);
    }
    module->TempoSync[0].group.SetState(false);
    // Without sync the length follows the parameter but never drops below one sample: 0.00003 s is
    // 1.44 samples and gives 1, as 0 does.
    for (const auto& [seconds, samples] : {std::pair{0.5, 24000}, std::pair{0.0, 1}, std::pair{0.00003, 1}})
    {
        SetSteady(*module, module->Taps[0].Delay, seconds);
        EXPECT_EQ(module->GetTapDelaySamples(0), samples) << seconds;
    }
}

// ---- The state path.

namespace {

// A per-sample source: 0.5 + 0.4 sin(2 pi i / count).
class RSineSource final : public RModulationSource
{
public:
    // Marks the source as changing within a block, so that its Render curve is used and not the
    // single value of GetValue.
    RSineSource() { blockConstant = false; }
    double GetValue(RModulationVoice&, void*, RRealParameter*, int32_t, bool) override { return 0.5; }
    // One full sine period is stretched over whatever count is asked for, between 0.1 and 0.9. The
    // curve depends on the count alone, so a second rendering of the same length gives the same
    // values.
    void Render(RModulationVoice&, void*, RRealParameter*, float* out, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(0.5 + 0.4 * std::sin(2.0 * M_PI * i / count));
    }
};

// A module with one external state, its inputs and outputs, and optionally tap 0's "Feedback"
// modulated per sample.
struct StatePath
{
    explicit StatePath(int32_t channels, bool modulated) : module(MakeDelay(channels))
    {
        // The first call, with no memory, reports the size the state needs; the extra 64 bytes
        // leave room to align it. The second call builds the state in place, and the update
        // follows once it exists.
        memory.resize(static_cast<size_t>(module->CreateProcessState(nullptr)) + 64);
        state = reinterpret_cast<RDelayState*>(Aligned());
        module->CreateProcessState(state);
        module->UpdateProcessState(nullptr, state);
        voice.Setup(1, kBlock);
        sources.Add(&sine);
        if (modulated)
        {
            RModuleTest::ModulateBy(module->Taps[0].Feedback, sources, 0.5);
        }
    }
    // The state was built inside raw bytes, so its destructor has to be called by hand. The byte
    // vector is a member and is released after this body has run.
    ~StatePath() { state->~RDelayState(); }
    // Rounds the address up to a multiple of 64, which moves it by at most 63 bytes. The result is
    // valid as long as the vector is not resized again.
    void* Aligned() { return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory.data()) + 63) & ~uintptr_t{63}); }

    Channels Process(const Channels& input, bool inPlace = false)
    {
        Channels in = input, out(input.size(), std::vector<float>(input[0].size()));
        std::vector<float*> i, o;
        for (size_t c = 0; c < in.size(); ++c)
        {
            i.push_back(in[c].data());
            // In place, the output pointers are the input's and the result is found in the input
            // copy, which is why that one is returned.
            o.push_back(inPlace ? in[c].data() : out[c].data());
        }
        // The voice starts its block first, then the module prepares, then the state is processed.
        // The allocation test further down repeats the same three steps in the same order.
        voice.StartBlock();
        module->PrepareProcessState();
        module->ProcessBasicPluginState(&voice, state, i.data(), o.data(), static_cast<int32_t>(input[0].size()),
                                        false);
        return inPlace ? in : out;
    }

    std::unique_ptr<RDelayPlugin> module;
    std::vector<uint8_t> memory;
    RDelayState* state = nullptr;
    RSineSource sine;
    RModulationSourceList sources;
    RModulationVoice voice;
};

}  // namespace

TEST(RDelayPluginProcessingTest, StatePathStepsThroughPerSampleModulation)
{
    for (bool modulated : {false, true})
    {
        SCOPED_TRACE(modulated);
        StatePath path(2, modulated);
        SetTapEnabled(*path.module, 1, true);
        path.module->Taps[1].Algorithm.GetValue().SetIndexRaw(2);
        Recorder recorder(*path.module);
        path.Process(Channels(2, std::vector<float>(40, 0.25f)));
        // Modulation cuts the block into steps of 16 samples, with the remaining 8 in the last
        // one. Without it the whole block is one step.
        const std::vector<std::pair<int32_t, int32_t>> steps =
            modulated ? std::vector<std::pair<int32_t, int32_t>>{{0, 16}, {16, 16}, {32, 8}}
                      : std::vector<std::pair<int32_t, int32_t>>{{0, 40}};
        // Both taps are called for each step before the next step begins, so even entries belong
        // to tap 0 and odd ones to tap 1. Tap 1 is cut up too, although its own parameters do not
        // move.
        ASSERT_EQ(recorder.calls.size(), 2 * steps.size());
        std::vector<float> feedback(40);
        // Renders the curve again for the same voice and length, to know which value each step had
        // to pick up.
        path.module->Taps[0].Feedback.RenderBlock(&path.voice, 40, feedback.data());
        for (size_t k = 0; k < recorder.calls.size(); ++k)
        {
            const RDelayPlugin::TapCall& call = recorder.calls[k];
            EXPECT_EQ(call.tap, static_cast<int32_t>(k % 2));
            EXPECT_EQ(call.offset, steps[k / 2].first);
            EXPECT_EQ(call.length, steps[k / 2].second);
            // Within a step the values stand still: movement comes from the next step's new
            // values, not from ramps inside the kernel as on the block path.
            for (double step : {call.values.PanoramaStep, call.values.GainStep, call.values.SaturationStep,
                                call.values.FeedbackStep})
                EXPECT_EQ(step, 0.0);
            // "Algorithm" 2 crossfades as "Modern" does; the default "Classic" mode in both.
            DelayTapKey key;
            // The ramped part of the key holds for the whole block, so tap 1 has it as well when
            // tap 0 is the one modulated.
            key.ramped = modulated;
            key.mode = DelayMode::Classic;
            key.algorithm = call.tap == 1 ? DelayAlgorithm::Modern : DelayAlgorithm::Tape;
            EXPECT_EQ(call.keyIndex, DelayTapKeyIndex(key));
            // The default gain 0.707106781186 squared in float.
            EXPECT_EQ(call.values.Gain, static_cast<double>(0.707106781186f * 0.707106781186f));
            if (modulated && call.tap == 0)
            {
                // Each step takes the sample at its own start, squared in float before it is
                // widened. Squaring in double would differ in the last digits and fail the exact
                // comparison.
                const float value = feedback[static_cast<size_t>(call.offset)];
                EXPECT_EQ(call.values.Feedback, static_cast<double>(value * value));
            }
        }
        if (modulated) {
            // Entries 0 and 2 are tap 0 in the first two steps. Equal values would mean that the
            // source was read once for the block.
            EXPECT_NE(recorder.calls[0].values.Feedback, recorder.calls[2].values.Feedback);
        }
    }
    // The key's place in the table: ramped "PingPong" with both predelays, the low-pass in the loop,
    // saturated, frozen, "Modern".
    const DelayTapKey key{true, DelayMode::PingPong, true, true, DelayLoopFilters::LowPass, true,
                          DelayLineState::Freeze, DelayAlgorithm::Modern};
    // The key is a number in mixed radix with the ramped flag as its highest digit; each later
    // field multiplies by its number of choices and adds its own index. Here that gives 1127 of
    // 1152 places, so reordering or extending a field renumbers the table.
    EXPECT_EQ(DelayTapKeyIndex(key), ((((((1 * 3 + 2) * 2 + 1) * 2 + 1) * 4 + 1) * 2 + 1) * 3 + 2) * 2 + 1);
}

TEST(RDelayPluginProcessingTest, StateKeysFollowTheDecision)
{
    // One set of inputs is built up step by step, so each check also carries the settings made
    // before it.
    DelayTapInputs in;
    // Modes run from 0 to 2. A value on either side yields no key at all, and the optional may be
    // dereferenced only after a valid mode has been set.
    in.mode = 3;
    EXPECT_FALSE(DecideDelayTapKey(in).has_value());
    in.mode = -1;
    EXPECT_FALSE(DecideDelayTapKey(in).has_value());
    in.mode = 0;
    in.highPassActive = in.lowPassActive = true;
    EXPECT_EQ(DecideDelayTapKey(in)->loopFilters, DelayLoopFilters::None);  // filters at the input
    in.filtersInFeedback = true;
    EXPECT_EQ(DecideDelayTapKey(in)->loopFilters, DelayLoopFilters::Both);
    in.highPassActive = false;
    EXPECT_EQ(DecideDelayTapKey(in)->loopFilters, DelayLoopFilters::LowPass);
    // A predelay counts from one sample up; a negative length is treated as none.
    in.leftPredelayLength = -5;
    in.rightPredelayLength = 1;
    EXPECT_FALSE(DecideDelayTapKey(in)->leftPredelay);
    EXPECT_TRUE(DecideDelayTapKey(in)->rightPredelay);
    in.freezeFadeActive = true;
    EXPECT_EQ(DecideDelayTapKey(in)->lineState, DelayLineState::Freeze);
    // The freeze fade is still active here, so the check shows that silence takes precedence over
    // it.
    in.silence = true;
    EXPECT_EQ(DecideDelayTapKey(in)->lineState, DelayLineState::Silence);
    in.algorithm = -1;
    EXPECT_EQ(DecideDelayTapKey(in)->algorithm, DelayAlgorithm::Modern);
    // Modulation may change nothing but the ramped flag: once that is cleared, the two keys have
    // to be equal in all other fields.
    DelayTapInputs ramped = in;
    ramped.perSampleModulation = true;
    DelayTapKey a = *DecideDelayTapKey(in), b = *DecideDelayTapKey(ramped);
    EXPECT_FALSE(a.ramped);
    b.ramped = false;
    EXPECT_EQ(a, b);
}

TEST(RDelayPluginProcessingTest, StatePathRoutingBuffersAndEmptyBlocks)
{
    // A tap without a valid mode calls nothing but still makes the next tap read the outputs:
    // with "Dry" 0 those are silent.
    StatePath path(1, false);
    RDelayPlugin& module = *path.module;
    SetSteady(module, module.Dry, 0.0);
    SetTapEnabled(module, 1, true);
    SetSteady(module, module.Taps[1].Delay, 100 / kRate);
    module.DelayMode.GetValue().SetIndexRaw(1);
    module.Taps[0].Mode.GetValue().SetIndexRaw(3);
    Recorder recorder(module);
    // The impulse would reach tap 1 if the skipped tap left it reading the input. In series it
    // reads the output, which is silent, so the single recorded call produces nothing.
    EXPECT_TRUE(NonZero(path.Process(Impulse(1, 400))[0]).empty());
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].tap, 1);
    // Detached before the rest of the test, which works with other modules.
    module.SetTapCallObserver(nullptr, nullptr);

    // Shared input and output buffers give what separate ones give.
    StatePath shared(2, true), separate(2, true);
    std::mt19937 random(6604);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Twelve blocks are 6144 samples, more than the default delay of 4800, so echoes are being
    // read back from the lines before the comparison ends. Each path keeps its own state from
    // block to block.
    for (int32_t block = 0; block < 12; ++block)
    {
        Channels x(2, std::vector<float>(kBlock));
        for (auto& channel : x)
            for (float& s : channel)
                s = noise(random);
        ASSERT_EQ(shared.Process(x, true), separate.Process(x, false)) << block;
    }

    // A block of 0 samples leaves the state alone; the next blocks allocate nothing.
    RDelayState& state = *shared.state;
    // Freeze is switched on so that the empty block has a fade it could start. The null channel
    // pointers show that nothing is read or written for a count of 0.
    shared.module->Taps[0].Freeze.SetState(true);
    const RVariableDelayLine& line = state.mainLines[0][0];
    const std::vector<float> ring(line.samples, line.samples + line.ringSize);
    float* none[2] = {nullptr, nullptr};
    shared.module->ProcessBasicPluginState(&shared.voice, &state, none, none, 0, false);
    EXPECT_EQ(std::vector<float>(line.samples, line.samples + line.ringSize), ring);
    EXPECT_EQ(state.FreezeFadeActive[0], 0);

    std::vector<float> l(kBlock, 0.1f), r(kBlock, -0.1f);
    float* io[2] = {l.data(), r.data()};
    auto block = [&] {
        shared.voice.StartBlock();
        shared.module->PrepareProcessState();
        shared.module->ProcessBasicPluginState(&shared.voice, &state, io, io, kBlock, false);
    };
    // The first block starts the freeze fade outside the count; the four counted ones continue it.
    block();
    RTest::RAllocationCounter counter;
    for (int32_t k = 0; k < 4; ++k)
        block();
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RDelayPluginProcessingTest, StatePathFreezeTurnsBackUpWhileReleasing)
{
    StatePath path(2, false);
    RDelayState& state = *path.state;
    RDelayPlugin& module = *path.module;
    const Channels x(2, std::vector<float>(128, 0.2f));
    module.Taps[0].Freeze.SetState(true);
    // Five blocks of 128 are 640 samples, enough for the 480 of the fade to finish.
    for (int32_t block = 0; block < 5; ++block)
        path.Process(x);
    EXPECT_EQ(state.FreezeFadeLevel[0], 1.0f);
    module.Taps[0].Freeze.SetState(false);
    path.Process(x);
    const float released = state.FreezeFadeLevel[0];
    EXPECT_LT(released, 1.0f);
    module.Taps[0].Freeze.SetState(true);
    path.Process(x);
    EXPECT_GT(state.FreezeFadeLevel[0], released);
    // The step is positive again at 1 / 480 per sample, so the return upwards has the same speed
    // as a fade from 0.
    EXPECT_EQ(state.FreezeFadeStep[0], static_cast<float>(100.0 / kRate));
}

TEST(RDelayPluginProcessingTest, BlockPathAllocatesNothingWithEveryStageOn)
{
    auto module = MakeDelay(2);
    SetTapEnabled(*module, 1, true);
    module->FilterMode.GetValue().SetIndexRaw(1);
    SetSteady(*module, module->MinFrequency, 100.0);
    SetSteady(*module, module->MaxFrequency, 5000.0);
    SetReal(*module, module->Taps[0].LeftOffset, 0.004);
    // Offset, shuffle, filters in the loop and a freeze on the second tap are combined so that the
    // counted blocks pass through as many stages as possible.
    SetReal(*module, module->Taps[1].Shuffle, 0.5);
    module->ProcessReset();
    module->Taps[1].Freeze.SetState(true);
    std::vector<float> l(kBlock, 0.1f), r(kBlock, -0.1f);
    float* io[2] = {l.data(), r.data()};
    module->ProcessBasicPlugin(io, io, kBlock);
    RTest::RAllocationCounter counter;
    for (int32_t block = 0; block < 4; ++block)
    {
        // The shared helper is used directly, so no reset comes between the blocks, and saturation
        // and gain get new targets for the ramps to follow.
        RModuleTest::SetReal(module->Saturation, 0.1 * block);
        RModuleTest::SetReal(module->Taps[0].Gain, 0.5 + 0.1 * block);
        module->ProcessBasicPlugin(io, io, kBlock);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    // The buffers are processed in place and not refilled, so each block's output is the next
    // one's input. A stage that ran away would show up here as infinity or NaN.
    for (float s : l)
        ASSERT_TRUE(std::isfinite(s));
}

TEST(RDelayPluginProcessingTest, ABlockLongerThanTheSetUpPassesDry)
{
    StatePath path(2, true);
    RDelayPlugin& module = *path.module;
    // A dry gain of 0.25 would be plain to see in the output, so the equality below means that the
    // input is passed on untouched and not merely mixed without echoes.
    SetSteady(module, module.Dry, 0.5);
    std::mt19937 random(6605);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Channels x(2, std::vector<float>(4 * kBlock));
    for (auto& channel : x)
        for (float& s : channel)
            s = noise(random);
    // 2048 samples are four times the length set up. Both the block path and the state path have
    // to hand such a block through unchanged, as their working buffers hold 512.
    EXPECT_EQ(RunBlocks(module, x, 4 * kBlock), x);
    EXPECT_EQ(path.Process(x), x);
}
