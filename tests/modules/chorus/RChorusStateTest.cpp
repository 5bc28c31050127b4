// The chorus's voice state: the sizes Prepare gives the per-channel buffers, and the voice set-up
// against a numpy model of the voice distribution, stereo matrix and Haas lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "RChorusTestTools.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using namespace RChorusTest;

namespace {

// One configuration per 13 inputs: fs, channels, voices, spread mode, range, delay, depth and
// rate variability, rate (Hz), range, delay (s), spread, feedback delay (s). Per configuration
// it emits the voice count, the channel phase step, then ten entries each of phase steps,
// ranges, delays, phase offsets, voice gains, panLL, panRL, panLR, panRR, and twenty Haas lengths.
const char* const kVoiceModel = R"(
T = [0, 0.102803738317757, 0.18446601941747573, 0.2911392405063291, 0.3872832369942196,
     0.48314606741573035, 0.6058394160583942, 0.6949152542372882, 0.8072289156626506, 0.9726027397260274]
f32 = lambda v: float(np.float32(v))
out = []
for row in data.reshape(-1, 13):
    fs, nc, V, mode, RV, DV, DP, RR, rate, rng, dly, spread, fbd = row
    nc, V, mode = int(nc), int(V), int(mode)
    m = V - 1
    R, D = int(0.1 * fs), int(0.5 * fs)
    def dist(v, limit, h):
        if h >= 0:
            v = min(v, max(limit - h * m, 0)); s = min((limit - v) / m, h) if m else 0.0
        else:
            v = max(v, min(limit, -m * h)); s = max(-v / m, h) if m else 0.0
        return v, s
    r, sr = dist(rng * fs, R, 0.5 * R * RV ** 3)
    d, sd = dist(dly * fs, D, 0.5 * fs * DV ** 3)
    P = F = 0.0; H = 0; cps = 0.0
    if nc == 2:
        if mode == 0: P, F = spread, spread
        elif mode == 1: cps = spread / 2
        else: P, F, H = spread, spread / 2, int([0.002, 0.004, 0.008, 0.016, 0.032][mode - 2] * fs)
    else:
        cps = spread / nc
    steps = [0.0] * 10; ranges = [0.0] * 10; delays = [0.0] * 10; offs = [0.0] * 10; gains = [0.0] * 10
    mat = [[0.0] * 10 for _ in range(4)]; haas = [0] * 20
    J = DP ** 3 / V
    def place(v):
        haas[2 * v] = max(int(max(P * H, 0)), 1); haas[2 * v + 1] = max(int(max(-P * H, 0)), 1)
        if F >= 0: vals = (1 - F, 0.0, F, 1.0)
        else: vals = (1.0, -F, 0.0, 1 + F)
        for k in range(4): mat[k][v] = f32(vals[k])
    steps[0] = rate / fs
    ranges[0] = max(min(R, r), 0.1); delays[0] = -max(min(D, d), 0)
    offs[0] = 1 - np.fmod(-delays[0] * steps[0], 1)
    gains[0] = 1 - m * J if J > 0 else 1.0
    if nc == 2:
        place(0); P, F = -P, -F
    for v in range(1, V):
        steps[v] = steps[0] * np.exp(T[10 * v // V] * RR * 2.772588722239781)
        r += sr; ranges[v] = max(min(R, r), 0.1)
        d += sd; delays[v] = -max(min(D, d), 0)
        offs[v] = 1 - np.fmod(-delays[v] * steps[v], 1)
        if nc == 2:
            place(v)
            k = -0.9 if v % 2 else -1.0
            P, F = k * P, k * F
        gains[v] = gains[v - 1] + J
    if nc != 2: offs = [0.0] * 10
    out += [V, cps] + steps + ranges + delays + offs + gains + mat[0] + mat[1] + mat[2] + mat[3] + haas
emit(np.array(out)))";

// One row of the model's input. The fields stand in the order in which the script unpacks a row,
// and the cases are brace-initialised by position, so moving a field means changing the cases, the
// flattening and the script together.
struct VoiceCase
{
    double fs;
    int32_t channels, voices, mode;
    // Signed amounts that the model cubes, except the rate's. For range and delay a positive
    // amount raises the value from voice to voice and a negative one lowers it; the start value
    // moves first when the last voice would otherwise pass the limit or fall below 0.
    double rangeVariability, delayVariability, depthVariability, rateVariability;
    double rate, range, delay, spread, feedbackDelay;
};

}  // namespace

TEST(RChorusStateTest, PrepareSizesTheBuffersForTheRateAndQualityAndSetUpClearsTheLimiter)
{
    // Range and delay are 0.1 and 0.5 of the rate, and each length is 1.2 x fs + 64: 44100 gives
    // 52920 + 64 = 52984. The ring is the next power of two, 65536, and the base offset lies 3
    // samples below it for the cubic read and 20 for sinc.
    const struct
    {
        double fs;
        bool sinc;
        int32_t range, delay, length, size;
        double baseOffset;
    } rows[] = {{44100.0, false, 4410, 22050, 52984, 65536, 65533.0},
                {48000.0, false, 4800, 24000, 57664, 65536, 65533.0},
                {48000.0, true, 4800, 24000, 57664, 65536, 65516.0},
                {96000.0, false, 9600, 48000, 115264, 131072, 131069.0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.fs);
        // The quality has to be chosen in the callback because MakeChorus also sets the module up,
        // and the buffer margins and dry lines checked below are sized at that point.
        auto module = MakeChorus(2, row.fs, 512, [&](RChorusPlugin& m) { m.sharedState->sinc = row.sinc; });
        EXPECT_EQ(module->maxRangeSamples, row.range);
        EXPECT_EQ(module->maxDelaySamples, row.delay);
        EXPECT_EQ(module->delayBufferLength, row.length);
        EXPECT_EQ(module->limiterInputWeight, 1.0);
        EXPECT_EQ(module->limiterPowerWeight, 0.0);
        EXPECT_EQ(module->limiterAttack, 0.0);
        // The exponent -100 / fs is one sample over 10 ms: at 48 kHz it is -1/480, a factor of
        // about 0.9979 per sample.
        EXPECT_EQ(module->limiterRelease, std::exp(-100.0 / row.fs));
        EXPECT_EQ(module->limiterPowerDecay, 0.0);
        const RChorusState& state = module->chorusState;
        ASSERT_EQ(state.GetChannelCount(), 2);
        // The second channel is inspected, so a set-up that handled just the first one would fail
        // here.
        const RDelayBuffer& line = *state.delayLines[1];
        EXPECT_EQ(line.size, row.size);
        EXPECT_EQ(line.maximumDelay, row.size - (row.sinc ? 39 : 5));
        EXPECT_EQ(line.baseReadOffset, row.baseOffset);
        EXPECT_EQ(line.flag, row.sinc);
        // A dry line has at least one sample even when there is no latency to make up for, so the
        // cubic read pairs a size of 1 with a latency of 0.
        EXPECT_EQ(state.dryDelays[1]->size, row.sinc ? 18 : 1);
        EXPECT_EQ(module->GetLatency(), row.sinc ? 18 : 0);
        // The tail adds the whole ring, not the longest usable delay: 65536 + 1 + 2048 = 67585
        // samples for the cubic read at 48 kHz.
        EXPECT_EQ(module->GetTailSize(), row.size + (row.sinc ? 18 : 1) + 2048);
        // Every voice has a declick record and a block-long buffer per channel.
        EXPECT_EQ(state.renderStates[9].GetCount(), 2);
        // Index 9 is the last of the ten voices, which has its buffers whatever number of voices
        // is selected. A declick record's length equals the sample rate, so it covers one second.
        EXPECT_EQ(state.renderStates[9][1].Length, static_cast<int32_t>(row.fs));
        EXPECT_EQ(state.modulationBuffers[9][1].GetCount(), 512);
    }
    // The quality flag changes the latency at once; no channels, no tail.
    auto module = MakeChorus(2);
    module->sharedState->sinc = true;
    EXPECT_EQ(module->GetLatency(), 18);
    RChorusPlugin unprepared;
    EXPECT_EQ(unprepared.GetTailSize(), 0);
}

TEST(RChorusStateTest, SetupVoicesMatchesTheNumpyModelForEverySpreadModeAndChannelCount)
{
    R_REQUIRE_PYTHON("numpy");
    std::vector<VoiceCase> cases;
    // Every spread mode with one, two and three channels, voice counts 1 .. 10 and variabilities
    // of both signs.
    for (int32_t mode = 0; mode < 7; ++mode)
        for (int32_t channels = 1; channels <= 3; ++channels)
        {
            // k takes each value from 1 to 21 once, so no two combinations of mode and channel
            // count share their settings.
            const int32_t k = 3 * mode + channels;
            // As 7 and 10 have no common factor, 1 + 7k mod 10 reaches all ten voice counts. The
            // variabilities change sign near k = 7, delay rising while the other three fall: range
            // goes from 0.12 at k = 6 to -0.01 at k = 7.
            cases.push_back({k % 2 ? 44100.0 : 48000.0, channels, 1 + (k * 7) % 10, mode, 0.9 - 0.13 * k,
                             -0.8 + 0.11 * k, 0.7 - 0.09 * k, 0.5 - 0.07 * k, 0.1 + 0.2 * k, 0.0001 + 0.004 * k,
                             0.02 * k, 1.0 - 0.04 * k, 0.01 * k});
        }
    cases.push_back({44100.0, 2, 2, 0, 1.0, 0.0, 0.0, 0.5, 0.1, 0.01, 0.005, 1.0, 0.01});
    cases.push_back({48000.0, 2, 4, 4, 0.0, 0.0, 1.0, 0.0, 0.1, 0.01, 0.005, 1.0, 0.01});
    // A negative depth variability starts at gain 1 and falls: the step is -1 / 4, which gives 1,
    // 0.75, 0.5, 0.25. The case above runs the same four voices upwards.
    cases.push_back({48000.0, 1, 4, 0, 0.0, 0.0, -1.0, 0.0, 0.1, 0.01, 0.005, 1.0, 0.01});
    // Range and delay both start at their limits. The ten delays need room to rise, so the first
    // is pulled down to 0 and the step becomes 24000 / 9 = 2666.7 samples; the ranges fall from
    // 4800 in steps of 533.3 and the last stops at the floor of 0.1.
    cases.push_back({48000.0, 2, 10, 2, -1.0, 1.0, 0.3, 1.0, 20.0, 0.1, 0.5, 0.5, 1.0});

    std::vector<double> input;
    for (const VoiceCase& c : cases)
        input.insert(input.end(), {c.fs, double(c.channels), double(c.voices), double(c.mode), c.rangeVariability,
                                   c.delayVariability, c.depthVariability, c.rateVariability, c.rate, c.range,
                                   c.delay, c.spread, c.feedbackDelay});
    // All cases go through one script run, which returns their results end to end in the same
    // order.
    const std::vector<double> model = RTest::RunNumpy(kVoiceModel, input);
    // Two scalars, nine tables of ten voices and two Haas lengths for each of ten voices make 112
    // values. The size check below has to hold before the pointer arithmetic in the loop may be
    // used.
    constexpr size_t kPerCase = 2 + 9 * 10 + 20;
    ASSERT_EQ(model.size(), cases.size() * kPerCase);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const VoiceCase& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        // A new module for each case keeps phases, line lengths and pan entries of the previous
        // case out of the comparison.
        auto module = MakeChorus(c.channels, c.fs);
        RChorusPlugin& m = *module;
        // Voice count, mode and variabilities reach SetupVoices through the parameters, while
        // rate, range, delay, spread and feedback delay are its arguments. Both halves must come
        // from the same case.
        m.voicesParam.GetValue().SetValue(c.voices);
        m.spreadModeParam.GetValue().SetIndexRaw(c.mode);
        RModuleTest::SetReal(m.rangeVariabilityParam, c.rangeVariability);
        RModuleTest::SetReal(m.delayVariabilityParam, c.delayVariability);
        RModuleTest::SetReal(m.depthVariabilityParam, c.depthVariability);
        RModuleTest::SetReal(m.rateVariabilityParam, c.rateVariability);
        RChorusState& state = m.chorusState;
        state.SetupVoices(m, c.rate, c.range, c.delay, c.spread, c.feedbackDelay);

        const double* expected = model.data() + i * kPerCase;
        EXPECT_EQ(state.voiceCount, static_cast<int32_t>(expected[0]));
        EXPECT_NEAR(state.channelPhaseStep, expected[1], 1e-15);
        // The order must equal the order in which the script appends its lists, because table t is
        // read from offset 2 + 10 t. The names below follow the same order.
        const std::array<double, 10>* tables[] = {&state.phaseSteps, &state.ranges, &state.delays,
                                                  &state.phaseOffsets, &state.voiceGains, &state.panLL,
                                                  &state.panRL, &state.panLR, &state.panRR};
        const char* names[] = {"phaseSteps", "ranges", "delays", "phaseOffsets", "voiceGains",
                               "panLL", "panRL", "panLR", "panRR"};
        for (int32_t t = 0; t < 9; ++t)
        {
            // The matrix exists only in the two-channel path.
            if (t >= 5 && c.channels != 2)
                continue;
            // The script fills ten entries whatever the voice count; those past the last voice are
            // padding and are not compared. The tolerance is absolute near 0 and grows with the
            // value, to about 2.6e-9 for a range of 2646 samples.
            for (int32_t v = 0; v < c.voices; ++v)
                EXPECT_NEAR((*tables[t])[v], expected[2 + 10 * t + v], 1e-12 * (1.0 + std::fabs(expected[2 + 10 * t + v])))
                    << names[t] << "[" << v << "]";
        }
        // The Haas lengths start after the two scalars and 90 table entries, at 92, with voice v
        // at 2v and 2v + 1. They are truncated to whole samples, so they are compared exactly.
        if (c.channels == 2) {
            for (int32_t e = 0; e < 2 * c.voices; ++e)
                EXPECT_EQ(state.haasLines[e].GetLength(), static_cast<int32_t>(expected[92 + e])) << "haas " << e;
        }
        // Feedback lengths are rounded to the nearest sample, unlike the truncated Haas lengths,
        // and stay at 1 or more. Each channel has its own line of the same length.
        for (int32_t ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ(state.feedbackLines[ch]->GetLength(),
                      std::max(static_cast<int32_t>(std::rint(c.feedbackDelay * c.fs)), 1));
    }
}

// One module is carried through the first three parts, so settings add up: the range variability
// of 1 still applies when the gains and phases are checked.
TEST(RChorusStateTest, TheVoiceDistributionsEdgeCases)
{
    // "Range variability" 1 at 44.1 kHz with two voices and Range 10 ms: 441 and 2646 samples.
    auto module = MakeChorus(2, 44100.0);
    RChorusPlugin& m = *module;
    RChorusState& state = m.chorusState;
    RModuleTest::SetReal(m.rangeVariabilityParam, 1.0);
    // The spacing is 0.5 x 4410 x 1 cubed = 2205 samples. Starting at 441 leaves room for it below
    // the limit of 4410, so the start stays put and the second voice gets 441 + 2205 = 2646.
    state.SetupVoices(m, 0.1, 0.01, 0.005, 1.0, 0.01);
    EXPECT_DOUBLE_EQ(state.ranges[0], 441.0);
    EXPECT_DOUBLE_EQ(state.ranges[1], 2646.0);

    // "Voices" 1 keeps gain 1 whatever the depth variability; 4 voices at 1 give 0.25 .. 1.0.
    RModuleTest::SetReal(m.depthVariabilityParam, 1.0);
    m.voicesParam.GetValue().SetValue(1);
    state.SetupVoices(m, 0.1, 0.01, 0.005, 1.0, 0.01);
    EXPECT_EQ(state.voiceGains[0], 1.0);
    m.voicesParam.GetValue().SetValue(4);
    // The gain step is 1 / 4 and the first voice starts three steps below 1, at 0.25, so the last
    // voice ends at exactly 1.
    state.SetupVoices(m, 0.1, 0.01, 0.005, 1.0, 0.01);
    EXPECT_EQ(std::vector<double>(state.voiceGains.begin(), state.voiceGains.begin() + 4),
              (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

    // "Rate variability" 0: every voice runs at voice 0's step and phase.
    RModuleTest::SetReal(m.rateVariabilityParam, 0.0);
    // Four different phases make it visible that voice 0's 0.3 is copied over the others. With
    // unequal phases the voices would stay apart even at equal steps.
    state.phases = {0.3, 0.7, 0.1, 0.9};
    state.SetupVoices(m, 2.0, 0.01, 0.005, 1.0, 0.01);
    for (int32_t v = 1; v < 4; ++v)
    {
        EXPECT_EQ(state.phaseSteps[v], state.phaseSteps[0]);
        EXPECT_EQ(state.phases[v], 0.3);
    }

    // "Haas (8 ms)" at 48 kHz, Spread 1: 384 samples left and 1 right, then the reverse, then
    // trunc(0.9 x 384) = 345 on the left.
    auto haas = MakeChorus(2, 48000.0);
    haas->voicesParam.GetValue().SetValue(3);
    haas->spreadModeParam.GetValue().SetIndexRaw(4);
    // 0.008 x 48000 gives 384 samples. The spread changes sign after each voice and is scaled by
    // 0.9 after every odd one, so voice 2 is back on the left with 0.9; the side whose product is
    // negative keeps the minimum of 1.
    haas->chorusState.SetupVoices(*haas, 0.1, 0.01, 0.005, 1.0, 0.01);
    const auto& lines = haas->chorusState.haasLines;
    EXPECT_EQ(lines[0].GetLength(), 384);
    EXPECT_EQ(lines[1].GetLength(), 1);
    EXPECT_EQ(lines[2].GetLength(), 1);
    EXPECT_EQ(lines[3].GetLength(), 384);
    EXPECT_EQ(lines[4].GetLength(), 345);

    // Three channels: the channels are offset by Spread / 3, with no matrix and no Haas lines.
    auto surround = MakeChorus(3, 48000.0);
    // A Haas mode is selected on purpose: with three channels it has no effect, and 0.6 / 3 = 0.2
    // is the phase offset from one channel to the next.
    surround->spreadModeParam.GetValue().SetIndexRaw(4);
    surround->chorusState.SetupVoices(*surround, 0.1, 0.01, 0.005, 0.6, 0.01);
    EXPECT_DOUBLE_EQ(surround->chorusState.channelPhaseStep, 0.2);
    EXPECT_EQ(surround->chorusState.haasLines[0].GetLength(), 1);  // never empty, never used
    EXPECT_EQ(surround->chorusState.panLL[0], 0.0);
}

TEST(RChorusStateTest, TheResetSetsTheVoicesUpWithoutAllocatingAndASmallerChannelCountShrinksTheState)
{
    auto module = MakeChorus(2, 48000.0);
    RChorusPlugin& m = *module;
    m.spreadModeParam.GetValue().SetIndexRaw(6);  // the longest Haas lines
    m.voicesParam.GetValue().SetValue(10);
    m.ProcessReset();
    // Counting begins after a reset with ten voices and the longest Haas lines; the two resets
    // that follow lengthen and then shorten the feedback line.
    RTest::RAllocationCounter counter;
    RModuleTest::SetReal(m.feedbackDelayParam, 1.0);  // the longest feedback line
    m.ProcessReset();
    RModuleTest::SetReal(m.feedbackDelayParam, 0.001);
    m.spreadModeParam.GetValue().SetIndexRaw(2);
    m.ProcessReset();
    EXPECT_EQ(counter.Allocations(), 0);
    // 0.001 s at 48 kHz is 48 samples, which proves that the counted resets did apply the new
    // lengths.
    EXPECT_EQ(m.chorusState.feedbackLines[0]->GetLength(), 48);

    // The channel count takes effect in Setup, which also has to shrink the per-voice arrays that
    // hold one entry per channel.
    m.channelCount = 1;
    m.Setup();
    EXPECT_EQ(m.chorusState.GetChannelCount(), 1);
    EXPECT_EQ(m.chorusState.renderStates[0].GetCount(), 1);
    EXPECT_EQ(m.chorusState.modulationBuffers[0].size(), 1u);
}

// Preparing again after audio: switching the read between cubic and sinc moves the dry lines
// between 1 and 18 samples and the margin between 5 and 39; a channel dropped and added again
// comes back silent.
TEST(RChorusStateTest, PreparingAgainFollowsTheQualityAndStartsReturningChannelsSilent)
{
    auto module = MakeChorus(2, 48000.0, 256);
    RChorusPlugin& m = *module;
    // Feedback makes the played signal reach the feedback lines too, so that the silence check at
    // the end has something to find if they are not cleared.
    RModuleTest::SetReal(m.feedbackParam, 0.8);
    std::vector<float> noise(256);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<float>(std::sin(0.37 * i));
    std::vector<float> out0(256), out1(256);
    float* in[2] = {noise.data(), noise.data()};
    float* out[2] = {out0.data(), out1.data()};
    auto play = [&] {
        for (int32_t block = 0; block < 4; ++block)
            m.ProcessBasicPlugin(in, out, 256);
    };
    // Sinc appears twice so that the switch is made in both directions with audio in the lines. At
    // 48 kHz the ring stays at 65536 samples, and the offsets are 20 and 3 below it.
    const struct
    {
        bool sinc;
        int32_t dry, margin;
        double offset;
    } rows[] = {{true, 18, 39, 65516.0}, {false, 1, 5, 65533.0}, {true, 18, 39, 65516.0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.sinc);
        play();
        m.sharedState->sinc = row.sinc;
        m.Setup();
        for (int32_t c = 0; c < 2; ++c)
        {
            EXPECT_EQ(m.chorusState.dryDelays[c]->size, row.dry);
            EXPECT_EQ(m.chorusState.delayLines[c]->interpolationMargin, row.margin);
            EXPECT_EQ(m.chorusState.delayLines[c]->baseReadOffset, row.offset);
        }
    }

    // Both channels are filled once more before channel 1 is dropped; otherwise its zeros after
    // the return would prove nothing.
    play();
    m.channelCount = 1;
    m.Setup();
    ASSERT_EQ(m.chorusState.GetChannelCount(), 1);
    m.channelCount = 2;
    m.Setup();
    const RChorusState& state = m.chorusState;
    ASSERT_EQ(state.GetChannelCount(), 2);
    const RDelayBuffer& line = *state.delayLines[1];
    // The whole ring is searched, as old audio anywhere in it could come out later at a longer
    // delay.
    EXPECT_TRUE(std::all_of(line.storage, line.storage + line.size, [](float v) { return v == 0.0f; }));
    const RDelayBuffer& dry = *state.dryDelays[1];
    EXPECT_TRUE(std::all_of(dry.storage, dry.storage + dry.size, [](float v) { return v == 0.0f; }));
    RDelayLine& feedback = *state.feedbackLines[1];
    EXPECT_TRUE(std::all_of(feedback.GetBuffer(), feedback.GetBuffer() + feedback.GetLength(),
                            [](float v) { return v == 0.0f; }));
    // Limiter and filter memories count as audio history too: a value left in them would colour
    // the first samples of the returning channel.
    EXPECT_EQ(state.limiterStates[1], (std::array<double, 2>{0.0, 0.0}));
    EXPECT_EQ(state.lowCutStates[1].y1, 0.0);
    EXPECT_EQ(state.highCutStates[1].x1, 0.0);
}
