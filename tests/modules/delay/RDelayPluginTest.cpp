/*
 * These tests check a stereo delay module at several levels: its parameters and their texts, its
 * saved state, the sample counts it gives its delay lines, and the audio it returns. Most of them
 * build a module through a helper, edit parameters, run the reset that an edit may request, and
 * then read the module's state object or process blocks. A delay that outgrows its ring is handed
 * to a worker, so several tests process a block, wait for the growth, and process again before
 * looking at the new length. The last tests reach the module through the plugin catalogue and a
 * module list, alone and in its six-band variant, and compare whole blocks with split ones.
 */
#include "modules/delay/RDelayPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "../RModuleTestTools.h"
#include "support/RAllocationCounter.h"
#include "support/RPoolLockHolder.h"
#include "support/RTestTools.h"

namespace {

// The sample counts expected below follow from this rate: the default delay of 0.1 s is 4800
// samples, and 2 s is 96000.
constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

// The module comes back set up for blocks of kBlock samples, so a test that uses it should not
// pass a longer block. The caller owns it.
std::unique_ptr<RDelayPlugin> MakeDelay(int32_t channels, double rate = kRate)
{
    return RModuleTest::MakeBasicModule<RDelayPlugin>(channels, rate, kBlock);
}

// Sets a parameter as an edit does and runs the reset it may request.
void Edit(RDelayPlugin& module, RRealParameter& parameter, double value)
{
    // The write comes first because it is what can leave a reset pending. ConsumeResetPending is
    // asked once per edit, so each edit is followed by at most one reset and the state is current
    // when the next check reads it.
    RModuleTest::SetReal(parameter, value);
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

std::string Text(const RString& text)
{
    return text.ToUTF8String();
}

// Seventeen significant digits are enough to bring a double back unchanged from its text, so the
// Python script computes with the same q as the module.
std::string Exact(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}  // namespace

// The order of registration is compared as a list of names that starts at Dry; parameters
// registered before it are skipped, so a change among those does not disturb this test.
TEST(RDelayPluginTest, ParametersRegisterInOrderWithGroupedHostNames)
{
    auto module = MakeDelay(2);
    std::vector<std::string> names;
    int32_t first = -1;
    for (int32_t i = 0; i < module->GetParameterCount(); ++i)
    {
        RParameter* parameter = module->GetParameter(i);
        if (parameter == &module->Dry)
            first = i;
        // The index is set just above, so Dry itself is the first name collected.
        if (first >= 0)
            names.push_back(Text(static_cast<RParameter*>(parameter)->GetName()));
    }
    ASSERT_GE(first, 0);
    std::vector<std::string> expected = {"Dry", "Delay mode", "Filter mode", "Min frequency", "Max frequency",
                                         "Resonance", "Saturation"};
    for (const char* tap : {"Tap 1", "Tap 2"})
    {
        expected.push_back(tap);
        for (const char* name : {"Feedback", "Gain", "Panorama", "Delay", "Left offset", "Right offset", "Algorithm",
                                 "Mode", "Freeze", "Silence", "Shuffle", "Set delay by sync"})
            expected.push_back(name);
    }
    for (const char* sync : {"Synchronization 1", "Synchronization 2"})
        for (const char* name : {sync, "Length", "Type", "Count", "Modify"})
            expected.push_back(name);
    // The sync set's own order of Count and Modify is the tempo-sync object's.
    ASSERT_EQ(names.size(), expected.size());
    // The 7 general names and 2 x 13 tap names are compared one by one. The ten sync names count
    // towards the size check, but only the head of each group of five is compared, at 33 and 33 +
    // 5 = 38.
    for (size_t i = 0; i < 7 + 26; ++i)
        EXPECT_EQ(names[i], expected[i]) << i;
    EXPECT_EQ(names[33], "Synchronization 1");
    EXPECT_EQ(names[38], "Synchronization 2");

    // The host list is built explicitly before it is searched. Both taps have a parameter named
    // Feedback, so the entry is found by the parameter's address, and the group prefix in the host
    // name tells the taps apart.
    module->BuildHostParameterList();
    bool found = false;
    for (int32_t i = 0; i < module->GetHostParameterCount(); ++i)
        if (module->GetHostParameter(i)->parameter == &module->Taps[1].Feedback)
        {
            EXPECT_EQ(Text(module->GetHostParameterName(i, true)), "Tap 2 - Feedback");
            found = true;
        }
    EXPECT_TRUE(found);

    // Defaults, as a new instance shows them.
    EXPECT_EQ(module->Dry.GetParameterValue(), 1.0);
    EXPECT_TRUE(module->Taps[0].Enabled.GetState());
    EXPECT_FALSE(module->Taps[1].Enabled.GetState());
    EXPECT_EQ(module->Taps[0].Mode.GetIndex(), 1);  // "Classic"
    EXPECT_EQ(Text(module->MinFrequency.GetValueText()), "Off");
    EXPECT_EQ(Text(module->MaxFrequency.GetValueText()), "Off");
    EXPECT_EQ(module->TempoSync[0].length.GetIndex(), 10);  // "1 / 8"
    EXPECT_EQ(module->Dry.versionStamp, 110000);  // a catalogue module
    EXPECT_EQ(module->Taps[1].Silence.versionStamp, 120000);
}

// Values are checked in both directions: a real value is normalised and turned into text, and
// typed text is parsed to a normalised value and denormalised again.
TEST(RDelayPluginTest, ValueTextsAndTypedValuesFollowEachKind)
{
    auto module = MakeDelay(2);
    RDelayTapParameters& tap = module->Taps[0];
    // Negative positions read as left, and the sign gives way to the word: -0.35 becomes "35%
    // left". Shuffle keeps its sign and one decimal instead.
    EXPECT_EQ(Text(tap.Panorama.GetValueTextOf(tap.Panorama.GetValue().GetNormalizedOf(-0.35))), "35% left");
    EXPECT_EQ(Text(tap.Shuffle.GetValueTextOf(tap.Shuffle.GetValue().GetNormalizedOf(-1.5))), "-150.0%");
    // The text is in decibels, but the stored value is the square root of the amplitude: 0.70795
    // is 10^(-6/40), and its square, about 0.5012, is the amplitude at -6 dB.
    EXPECT_NEAR(tap.Gain.GetValue().Denormalize(tap.Gain.ParseNormalizedValue(RString("-6"))), 0.70795, 1e-5);
    // Both points lie on the curve 10 * x^4 seconds: 0.5 gives 0.625 and 0.1 gives 0.001. Short
    // delays therefore get much of the control's travel.
    EXPECT_NEAR(tap.Delay.GetValue().Denormalize(0.5), 0.625, 1e-12);
    EXPECT_NEAR(tap.Delay.GetValue().Denormalize(0.1), 0.001, 1e-12);
    // Typed delays are in milliseconds while the parameter holds seconds, so "250" has to come
    // back as 0.25. The offsets below follow the same rule.
    EXPECT_NEAR(tap.Delay.GetValue().Denormalize(tap.Delay.ParseNormalizedValue(RString("250"))), 0.25, 1e-12);
    // The offsets are linear: the middle of the control is 0 ms.
    EXPECT_NEAR(tap.LeftOffset.GetValue().Denormalize(0.75), 0.05, 1e-12);
    EXPECT_NEAR(tap.LeftOffset.GetValue().Denormalize(tap.LeftOffset.ParseNormalizedValue(RString("-5"))), -0.005,
                1e-12);
}

// One module is saved and loaded into a second, then hand-built states with older keys are loaded
// into fresh modules. RStorer takes 1 to save and 0 to load.
TEST(RDelayPluginTest, StateRoundTripsAndLegacyModeKeysAreTranslatedAndClamped)
{
    auto module = MakeDelay(2);
    Edit(*module, module->Taps[1].Feedback, 0.6);
    Edit(*module, module->Taps[0].Delay, 0.37);
    module->Taps[1].SetDelayBySync.SetState(true);
    RXmlElement root("State");
    module->StoreLock(RStorer{1, &root});
    // Current states key parameters with "#" (older ones with "parameter", which loads still read).
    EXPECT_NE(root.FindAttribute(RAttributeKey(RString(u"#feedback1"))), nullptr);
    EXPECT_NE(root.FindAttribute(RAttributeKey(RString(u"#delay"))), nullptr);
    EXPECT_EQ(root.FindAttribute(RAttributeKey(RString(u"#X"))), nullptr);
    const std::vector<uint8_t> saved = RModuleTest::SavedBytes(*module);
    auto loaded = MakeDelay(2);
    loaded->StoreLock(RStorer{0, &root});
    EXPECT_DOUBLE_EQ(loaded->Taps[1].Feedback.GetParameterValue(), 0.6);
    // Comparing the complete saved bytes also covers the parameters that are not checked by name,
    // among them the sync switch set above.
    EXPECT_EQ(RModuleTest::SavedBytes(*loaded), saved);

    struct LegacyCase
    {
        const char* classic;   // null: absent
        const char* classic1;  // null: absent
        const char* serial;    // null: absent
        int32_t mode0, mode1, delayMode;
    };
    // Out-of-range numbers are clamped: "7" becomes mode 2, "-3" becomes 0 and the serial value
    // "5" becomes 1. "2x" counts as 2, so trailing text is ignored. When the first key is present
    // and the second is absent, the second tap gets mode 0; when the first is absent, both modes
    // stay at 1.
    const LegacyCase cases[] = {
        {"1", nullptr, nullptr, 1, 0, 0},
        {"7", "-3", nullptr, 2, 0, 0},
        {"0", "2x", "1", 0, 2, 1},
        {nullptr, "2", "5", 1, 1, 1},  // without "parameterclassicmode" the second key is not read
    };
    for (const LegacyCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.classic ? c.classic : "-") << " " << (c.classic1 ? c.classic1 : "-")
                                        << " " << (c.serial ? c.serial : "-"));
        auto fresh = MakeDelay(2);
        RXmlElement old("State");
        // A null text leaves the attribute out altogether, which the loader treats differently
        // from a present one. The value is stored as a string, so the load has to parse the
        // number.
        auto put = [&old](const char16_t* key, const char* text) {
            if (!text)
                return;
            RVariant value;
            value.SetString(RString(text));
            old.SetAttribute(RAttributeKey(RString(key)), value);
        };
        put(u"parameterclassicmode", c.classic);
        put(u"parameterclassicmode1", c.classic1);
        put(u"parameterserialmode", c.serial);
        fresh->StoreLock(RStorer{0, &old});
        EXPECT_EQ(fresh->Taps[0].Mode.GetIndex(), c.mode0);
        EXPECT_EQ(fresh->Taps[1].Mode.GetIndex(), c.mode1);
        EXPECT_EQ(fresh->DelayMode.GetIndex(), c.delayMode);
    }
}

// The reset decides which sides of the feedback band-pass run and computes their coefficients. The
// edits walk through no side, high-pass only, and both sides, and the resulting coefficients are
// then checked against an independent calculation.
TEST(RDelayPluginTest, DeferredResetSwitchesAndDesignsTheBandPass)
{
    auto module = MakeDelay(2, 32000.0);
    RDelayState& state = module->GetState();
    EXPECT_EQ(state.lowPassActive, 0);
    EXPECT_EQ(state.highPassActive, 0);
    // The index is written raw, so the edit of Resonance that follows is what runs the reset. The
    // chosen filter mode reaches the state only once a side is active: it stays 0 here and becomes
    // 1 after the minimum frequency is raised.
    module->FilterMode.GetValue().SetIndexRaw(1);
    Edit(*module, module->Resonance, 0.0);
    EXPECT_EQ(state.feedbackFilterMode, 0) << "no side active";
    // The limit is 0.499 x 32000 = 15968 Hz, so 16000 Hz leaves the low-pass switched off.
    Edit(*module, module->MaxFrequency, 16000.0);  // above 0.499 x 32 kHz
    EXPECT_EQ(state.lowPassActive, 0);
    Edit(*module, module->MinFrequency, 21.0);
    EXPECT_EQ(state.highPassActive, 1);
    EXPECT_EQ(state.feedbackFilterMode, 1);
    // q is 0.8 times the resonance plus 0.1, rounded to float before it is widened again:
    // resonance 0 gives 0.1f and 0.7 gives about 0.66. The casts repeat that rounding so that the
    // comparison can be exact.
    EXPECT_EQ(state.highPass.q, static_cast<double>(0.1f));
    Edit(*module, module->MaxFrequency, 5000.0);
    Edit(*module, module->MinFrequency, 300.0);
    Edit(*module, module->Resonance, 0.7);
    EXPECT_EQ(state.lowPassActive, 1);
    EXPECT_EQ(state.lowPass.q, static_cast<double>(static_cast<float>(0.7 * 0.8 + 0.1)));

    R_REQUIRE_PYTHON("numpy", "scipy");
    // The published cookbook forms, compared through their responses.
    const char* const script = R"(
from scipy import signal
fs, q = 32000.0, float(args[0])
def cookbook(f, high):
    w = 2 * np.pi * f / fs; a = np.sin(w) / (2 * q); c = np.cos(w)
    b = np.array([(1 + c) / 2, -(1 + c), (1 + c) / 2]) if high else np.array([(1 - c) / 2, 1 - c, (1 - c) / 2])
    return b, np.array([1 + a, -2 * c, 1 - a])
out = []
for k, (f, high) in enumerate([(5000.0, False), (300.0, True)]):
    b, a = cookbook(f, high)
    c = data[5 * k:5 * k + 5]
    _, h1 = signal.freqz(b, a, worN=64, fs=fs)
    _, h2 = signal.freqz([c[0], c[2], c[4]], [1.0, -c[1], -c[3]], worN=64, fs=fs)
    out.append(np.max(np.abs(h1 - h2)))
emit(np.array(out)))";
    std::vector<double> coefficients;
    // The order must match the script, which reads five numbers per section: b0, negated a1, b1,
    // negated a2, b2. The script takes entries 0, 2 and 4 as the numerator and flips the sign of 1
    // and 3 for the denominator. The low-pass comes first, as in the script's list.
    for (const RBiquad* section : {&state.lowPass, &state.highPass})
        for (double v : {section->b0, section->negA1, section->b1, section->negA2, section->b2})
            coefficients.push_back(v);
    const std::vector<double> errors = RTest::RunNumpy(script, coefficients, {Exact(state.lowPass.q)});
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_LT(errors[0], 1e-9);
    EXPECT_LT(errors[1], 1e-9);
}

// Line lengths are checked in samples, first straight after set-up, then after resets and direct
// calls to PrepareTapLines, and last through the tail length and the sync switch that depend on
// them.
TEST(RDelayPluginTest, AllocateAndTheResetSetLinesFadesAndPredelays)
{
    for (double rate : {44100.0, 48000.0})
    {
        auto module = MakeDelay(2, rate);
        RDelayState& state = module->GetState();
        for (int32_t t = 0; t < 2; ++t)
            for (int32_t c = 0; c < 2; ++c)
            {
                EXPECT_EQ(state.mainLines[t][c].GetLength(), 0);
                // The crossfade lasts 50 ms at either rate: 0.05 x 44100 = 2205 and 0.05 x 48000 =
                // 2400 samples. The lines themselves still have length 0, since no block has been
                // processed.
                EXPECT_EQ(state.mainLines[t][c].fadeLength, rate == 44100.0 ? 2205 : 2400);
                EXPECT_EQ(state.shuffleLines[t][c].fadeLength, rate == 44100.0 ? 2205 : 2400);
            }
    }
    auto module = MakeDelay(2);
    RDelayState& state = module->GetState();
    EXPECT_EQ(state.offsetLines[0].GetLength(), 0);
    EXPECT_EQ(state.offsetLines[1].GetLength(), 0);
    Edit(*module, module->Taps[0].LeftOffset, 0.010);
    Edit(*module, module->Taps[0].RightOffset, -0.005);
    // A line cannot run ahead of time, so the earlier channel gets no predelay and the later one
    // gets the difference: 10 ms - (-5 ms) = 15 ms, which is 720 samples at 48 kHz.
    EXPECT_EQ(state.offsetLines[0].GetLength(), 720);
    EXPECT_EQ(state.offsetLines[1].GetLength(), 0);

    // Lengths beyond the rings reserved at set-up wait for the growth job: prepare, let the job
    // run, prepare again (the hand-over).
    auto prepare = [&state](int32_t algorithm, int32_t tap, int32_t n, double shuffle) {
        // The first result is not checked, because the call may only have ordered a larger ring.
        // After the wait the same arguments have to succeed.
        state.PrepareTapLines(algorithm, tap, n, shuffle);
        state.WaitForRingGrowth();
        EXPECT_TRUE(state.PrepareTapLines(algorithm, tap, n, shuffle));
    };
    // Shuffle 1 at 22050 samples splits the loop of 44100 into 29456 and 14644; n = 1 gives 1 + 1.
    prepare(0, 0, 22050, 1.0);
    EXPECT_EQ(state.shuffleActive[0], 1);
    // Main and shuffle line together keep the loop at twice the delay: 29456 + 14644 = 2 x 22050.
    // At n = 1 neither part may shrink to zero, so the loop of 2 splits evenly.
    EXPECT_EQ(state.mainLines[0][0].GetLength(), 29456);
    EXPECT_EQ(state.shuffleLines[0][0].GetLength(), 14644);
    prepare(1, 1, 1, 1.0);
    EXPECT_EQ(state.mainLines[1][0].GetLength(), 1);
    EXPECT_EQ(state.shuffleLines[1][0].GetLength(), 1);

    // Silence tail and "Set delay by sync" read channel 0's lines.
    prepare(0, 0, 24000, 0.0);
    prepare(0, 1, 24000, 0.0);
    // Emptying the shuffle lines leaves the main lines as the only source of the tail. The
    // expected 96008 is 4 x 24000 plus the 8 samples that a module without channels also reports.
    state.shuffleLines[0][0].SetLength(0);
    state.shuffleLines[1][0].SetLength(0);
    EXPECT_EQ(module->GetSilenceTailLength(), 96008);
    prepare(1, 0, 12000, 0.0);
    state.mainLines[0][0].transition = 0;  // as if its crossfade had ended
    // Setting the value and notifying are separate steps; the notification runs the handler that
    // writes the line's length back into Delay. Here 12000 samples at 48 kHz become 0.25 s, both
    // as the set and as the applied value.
    module->Taps[0].SetDelayBySync.SetNormalizedValue(1.0);
    module->Taps[0].SetDelayBySync.NotifyValueChanged();
    EXPECT_DOUBLE_EQ(module->Taps[0].Delay.GetParameterValue(), 0.25);
    EXPECT_DOUBLE_EQ(module->Taps[0].Delay.GetAppliedValue(), 0.25);
    module->Taps[0].SetDelayBySync.SetNormalizedValue(0.0);
    Edit(*module, module->Taps[0].Delay, 0.4);
    module->Taps[0].SetDelayBySync.NotifyValueChanged();
    EXPECT_DOUBLE_EQ(module->Taps[0].Delay.GetParameterValue(), 0.4) << "switching off does nothing";
}

// The hand-over takes two blocks: the first after the edit finds the ring too small and keeps the
// old length, and the first after the growth takes the new ring. Neither may allocate.
TEST(RDelayPluginTest, ALongerDelayGetsItsRingOffTheAudioThread)
{
    auto module = MakeDelay(2);
    std::vector<float> left(kBlock, 0.25f), right(kBlock, -0.25f), outL(kBlock), outR(kBlock);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    module->ProcessBasicPlugin(in, out, kBlock);
    RVariableDelayLine& line = module->GetState().mainLines[0][0];
    EXPECT_EQ(line.GetLength(), 4800);
    Edit(*module, module->Taps[0].Delay, 2.0);
    {
        // The counter lives in its own scope, so it covers the processing call and not the wait
        // for the growth job that follows.
        RTest::RAllocationCounter counter;
        module->ProcessBasicPlugin(in, out, kBlock);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_EQ(line.GetLength(), 4800) << "the line keeps its length until its ring arrives";
    module->GetState().WaitForRingGrowth();
    const float* before = line.samples;
    {
        RTest::RAllocationCounter counter;
        module->ProcessBasicPlugin(in, out, kBlock);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_EQ(line.GetLength(), 96000);
    // The line has to point at a new buffer rather than the old one. 131072 is 2^17, the smallest
    // power of two that holds 96000 samples.
    EXPECT_NE(line.samples, before);
    EXPECT_GE(line.capacity, 131072);
    for (int32_t i = 0; i < kBlock; ++i)
        ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i]));
}

// The audio thread never waits for the pool's lock to order a ring: while another thread holds
// it, the blocks run at the old length without allocating; once it is free, a following block
// orders the ring and the one after it takes it.
TEST(RDelayPluginTest, ABusyPoolDelaysTheRingButNeverTheAudioThread)
{
    auto module = MakeDelay(2);
    std::vector<float> left(kBlock, 0.25f), right(kBlock, -0.25f), outL(kBlock), outR(kBlock);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    module->ProcessBasicPlugin(in, out, kBlock);
    RVariableDelayLine& line = module->GetState().mainLines[0][0];
    Edit(*module, module->Taps[0].Delay, 2.0);
    // Starting at -1 makes the later check for zero fail if the lambda never stores a count. The
    // counter itself ends with the lambda, so its result is copied out.
    int64_t allocations = -1;
    ASSERT_TRUE(RTest::RunWhilePoolIsBusy(GetThreadPool(), [&] {
        RTest::RAllocationCounter counter;
        for (int32_t b = 0; b < 8; ++b)
            module->ProcessBasicPlugin(in, out, kBlock);
        allocations = counter.Allocations();
    }));
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(line.GetLength(), 4800);
    // A worker may still hold the lock for a moment after the release: then the next block asks.
    for (int32_t b = 0; b < 100 && line.GetLength() != 96000; ++b)
    {
        module->ProcessBasicPlugin(in, out, kBlock);
        module->GetState().WaitForRingGrowth();
    }
    EXPECT_EQ(line.GetLength(), 96000);
}

// Offline the echo of a delay written past its reserved ring lands where the delay puts it, in
// every run, whether the workers are free or all busy: the render does not wait for a worker's
// allocation (which put it at 8191 or 23009 samples, depending on when the ring arrived).
TEST(RDelayPluginTest, OfflineALongerDelayEchoesAtItsLengthWhateverTheWorkers)
{
    for (const bool workersBusy : {false, true})
    {
        for (int32_t run = 0; run < 20; ++run)
        {
            SCOPED_TRACE(std::string(workersBusy ? "busy workers, run " : "free workers, run ") +
                         std::to_string(run));
            // The offline flag is passed in through the helper's callback, so it belongs to the
            // module's set-up rather than being switched on between blocks.
            auto module = RModuleTest::MakeBasicModule<RDelayPlugin>(
                2, kRate, kBlock, [](RDelayPlugin& m) { m.processingFlags |= RAudioPlugin::kOffline; });
            // Declared after the module, the holder is destroyed first, so the workers are free
            // again before the module goes away.
            std::unique_ptr<RTest::RPoolWorkersHolder> busy;
            if (workersBusy)
                busy = std::make_unique<RTest::RPoolWorkersHolder>(GetThreadPool());
            Edit(*module, module->Taps[0].Delay, 0.5);
            std::vector<float> left(48000, 0.0f), right(48000, 0.0f);
            left[0] = right[0] = 1.0f;
            for (int32_t offset = 0; offset < 48000; offset += kBlock)
            {
                // 48000 is not a multiple of 512: after 93 full blocks the last one has 384
                // samples. Input and output are the same buffers, so the module also has to work
                // in place.
                const int32_t n = std::min(kBlock, 48000 - offset);
                float* channels[2] = {left.data() + offset, right.data() + offset};
                module->ProcessBasicPlugin(channels, channels, n);
            }
            int32_t echo = -1;
            // The search starts at 1 to step over the dry impulse at sample 0. The first later
            // sample above the threshold is the echo, due at 0.5 x 48000 = 24000.
            for (int32_t i = 1; i < 48000 && echo < 0; ++i)
                if (std::fabs(left[i]) > 1e-6f)
                    echo = i;
            EXPECT_EQ(echo, 24000);
        }
    }
}

// The module is initialised but never given a rate or channels, so it has no line to measure. The
// tail falls back to 8 samples, and switching the sync on must leave the delay of 0.3 s as it was
// set.
TEST(RDelayPluginTest, AStateWithoutChannelsGivesTheMinimalTailAndKeepsDelay)
{
    RDelayPlugin module;
    module.InitializePlugin();
    EXPECT_EQ(module.GetSilenceTailLength(), 8);
    RModuleTest::SetReal(module.Taps[0].Delay, 0.3);
    module.Taps[0].SetDelayBySync.SetNormalizedValue(1.0);
    module.Taps[0].SetDelayBySync.NotifyValueChanged();
    EXPECT_DOUBLE_EQ(module.Taps[0].Delay.GetParameterValue(), 0.3);
}

TEST(RDelayPluginTest, TheCatalogueBuildsTheDelayAndItsSixBandVariant)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    const RModuleCatalogueEntry* single = list.FindModule("Delay");
    ASSERT_NE(single, nullptr);
    // The factory returns a raw pointer that the caller owns, hence the unique_ptr around each
    // created plugin.
    std::unique_ptr<RAudioPlugin> plugin(single->Factory(RPluginCreationContext()));
    ASSERT_NE(dynamic_cast<RDelayPlugin*>(plugin.get()), nullptr);
    EXPECT_TRUE(plugin->basicModule);
    EXPECT_EQ(plugin->GetName().ToUTF8String(), "RDelay");

    const RModuleCatalogueEntry* multi = list.FindModule("DelayMB");
    ASSERT_NE(multi, nullptr);
    std::unique_ptr<RAudioPlugin> created(multi->Factory(RPluginCreationContext()));
    auto* wrapper = dynamic_cast<RMultiBandPlugin*>(created.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName().ToUTF8String(), "RUdevaVE");
    EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandDelay");
    EXPECT_EQ(wrapper->modulatorCount, 4);
    EXPECT_EQ(wrapper->hostListOptions & RAudioPlugin::kOversamplingInHostList, 0);
    EXPECT_EQ(wrapper->OutputGainTag, 1);
    ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
    // The count of six bands is already known before this call; the band modules and their
    // parameters are inspected only after it.
    wrapper->InitializePlugin();
    for (int32_t b = 0; b < 6; ++b)
    {
        auto* band = dynamic_cast<RDelayPlugin*>(wrapper->GetBand(b));
        ASSERT_NE(band, nullptr) << b;
        // A delay created alone starts with Dry at 1.0. Inside the wrapper the bands start at 0.0,
        // and the wrapper has its own mix parameter, named "Wet".
        EXPECT_EQ(band->Dry.GetParameterValue(), 0.0) << "a band adds no dry signal of its own";
    }
    EXPECT_EQ(wrapper->DryWetParameter.GetName().ToUTF8String(), "Wet");
    for (int32_t i = 0; i < wrapper->GetParameterCount(); ++i)
        EXPECT_EQ(wrapper->GetParameter(i)->GetName().ToUTF8String().find("versampling"), std::string::npos);
}

// "Delay" and "DelayMB" in a module list: finite, plausible echoes, the same in one block or in
// pieces, and no allocation once warmed up.
TEST(RDelayPluginTest, InAModuleListTheDelayEchoesWithoutAllocating)
{
    for (const char* name : {"Delay", "DelayMB"})
    {
        SCOPED_TRACE(name);
        RAudioPluginListBase list;
        list.InitializePlugin();
        list.AddModule(list.FindModule(name));
        list.Order.Reset(1);
        // Rate, channel count and block size are filled in before Setup, and the module is added
        // and ordered before it too.
        list.hostSampleRate = kRate;
        list.channelCount = 2;
        list.maxBlockSize = kBlock;
        list.Setup();
        const int32_t count = 16 * kBlock;
        std::vector<float> left(count, 0.0f), right(count, 0.0f);
        left[10] = 1.0f;
        right[10] = 0.5f;
        std::vector<float> outL(count), outR(count);
        for (int32_t start = 0; start < count; start += kBlock)
        {
            // Four input slots are passed, but only the first two carry signal.
            float* in[4] = {left.data() + start, right.data() + start, nullptr, nullptr};
            float* out[2] = {outL.data() + start, outR.data() + start};
            list.ProcessBasicPlugin(in, out, kBlock);
        }
        for (int32_t i = 0; i < count; ++i)
            ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << i;
        // 100 ms at 48 kHz: the first echo 4800 samples after the impulse, in the default "Classic"
        // mode at full level (stereo gain factor 1); the bands of the multiband variant share it.
        float peak = 0.0f;
        // The impulse sits at sample 10, so its echo falls at 4810, inside this window. The lower
        // bound also rules out an echo of the right channel's 0.5 alone, and the upper one leaves
        // a little room for rounding above full level.
        for (int32_t i = 4800; i < 4830; ++i)
            peak = std::max(peak, std::fabs(outL[i]));
        EXPECT_GT(peak, 0.5f);
        EXPECT_LT(peak, 1.01f);

        std::vector<float> l(kBlock, 0.1f), r(kBlock, -0.1f);
        float* in[4] = {l.data(), r.data(), nullptr, nullptr};
        RTest::RAllocationCounter counter;
        // The sixteen blocks above were the warm-up. This one runs in place, with the input array
        // also serving as output.
        list.ProcessBasicPlugin(in, in, kBlock);
        EXPECT_EQ(counter.Allocations(), 0);
    }
}

TEST(RDelayPluginTest, OneBlockEqualsSplitBlocksAcrossRates)
{
    for (double rate : {44100.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        auto whole = MakeDelay(2, rate);
        auto split = MakeDelay(2, rate);
        for (RDelayPlugin* m : {whole.get(), split.get()})
        {
            // 2 ms is about 88 samples at 44.1 kHz and 384 at 192 kHz, so the delay is shorter
            // than a 128-sample piece at one rate and spans several at another. Carrying state
            // across the piece borders matters in both cases.
            Edit(*m, m->Taps[0].Delay, 0.002);
            Edit(*m, m->Taps[0].Shuffle, 0.5);
            m->Taps[1].Enabled.SetState(true);
            m->Taps[1].Algorithm.GetValue().SetIndexRaw(1);
            Edit(*m, m->Taps[1].Delay, 0.003);
            Edit(*m, m->Saturation, 0.4);
            m->Saturation.MoveRampStart(0.4);  // steady: both runs take the same saturation
            // This reset is unconditional, unlike the one in Edit, and it comes after the last
            // change to the parameters, so both modules start from the same settings.
            m->ProcessReset();
        }
        // The fixed seed gives the same noise in every run and at every rate, so a failure can be
        // repeated.
        std::mt19937 random(6505);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        const int32_t n = kBlock;
        std::vector<float> left(n), right(n);
        for (int32_t i = 0; i < n; ++i)
        {
            left[i] = noise(random);
            right[i] = noise(random);
        }
        std::vector<float> aL(n), aR(n), bL(n), bR(n);
        float* in[2] = {left.data(), right.data()};
        float* a[2] = {aL.data(), aR.data()};
        whole->ProcessBasicPlugin(in, a, n);
        for (int32_t start = 0; start < n; start += 128)
        {
            float* pin[2] = {left.data() + start, right.data() + start};
            float* pout[2] = {bL.data() + start, bR.data() + start};
            split->ProcessBasicPlugin(pin, pout, 128);
        }
        double heard = 0.0;
        for (int32_t i = 0; i < n; ++i)
        {
            // The samples must be exactly equal, with no tolerance: where a block is cut may not
            // affect the arithmetic at all.
            ASSERT_EQ(aL[i], bL[i]) << i;
            ASSERT_EQ(aR[i], bR[i]) << i;
            // Dry is at full level by default, so subtracting the input leaves what the taps
            // added. Without this sum, two runs that merely copied the input would pass.
            heard += std::fabs(aL[i] - left[i]);
        }
        EXPECT_GT(heard, 0.1);

        // Silence in gives silence out once the taps are quiet, never a denormal or NaN.
        auto quiet = MakeDelay(2, rate);
        std::vector<float> zeros(n, 0.0f), oL(n), oR(n);
        float* zin[2] = {zeros.data(), zeros.data()};
        float* zout[2] = {oL.data(), oR.data()};
        quiet->ProcessBasicPlugin(zin, zout, n);
        for (int32_t i = 0; i < n; ++i)
            ASSERT_TRUE(oL[i] == 0.0f && oR[i] == 0.0f) << i;
    }
}
