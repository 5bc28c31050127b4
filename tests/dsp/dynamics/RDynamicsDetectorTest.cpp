/*
 * Checks a level follower that overwrites blocks of power values with the envelope of their square
 * roots, so a steady 0.25 settles at 0.5. The parameterised test compares the attack, release and
 * release-time modes with a NumPy model that runs sample by sample. Many of the other tests set
 * both times to 0, so that the RMS, hold, limit and floor stages show in the output. The processor
 * is set up first, then the channel state is reset and initialised, then blocks are run; the state
 * carries the envelope between blocks.
 */
#include "dsp/dynamics/RDynamicsProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/RTestTools.h"

namespace {

// The follower of every mode, sample by sample, from the mode tables; args: rate, attack,
// release, release minimum, speed, threshold, attack mode, release mode, release-time mode.
// The custom curves are the lines m = 0.5 + 1.5 d (attack) and m = 2 - 1.5 d (release).
const char* const kFollowerModel = R"(
import numpy as np
r, at, rt, rmin, speed, T = [float(a) for a in args[:6]]
am, rm, tm = [int(a) for a in args[6:9]]
f32 = np.float32
def coef(n):
    return 0.0 if abs(n) < 1e-10 else np.exp(-1.0 / n)
ca = coef(at * r)
minr = max(at, 0.001, rmin); maxr = rt
if tm == 1 or tm == 2:
    maxr *= r; minr *= r; up = 16 * speed; down = -16 * speed
span = max(1 - T, 1e-10)
if tm == 3: down = 1 / span; up = max(0.0, maxr - minr)
if tm == 4: down = (maxr - minr) / span
if tm == 5: down = (minr - maxr) / span; minr = maxr
att_log = am in (0, 2, 5, 7); rel_log = rm in (3, 4, 5, 7)
v = np.sqrt(np.maximum(data.astype(f32), f32(0))).astype(f32)
lnx = np.log(v + f32(1e-15)).astype(f32)
e = 0.0; lne = np.log(e + 1e-15); crel = coef(rt * r) if tm == 0 else 0.0
t = 0.0; counter = 0
out = []
for i in range(len(v)):
    x = float(v[i]); lx = float(lnx[i])
    if e < x:
        c = ca; used = att_log; other = rel_log
        if am == 0: lne = lx + (lne - lx) * c; n = np.exp(lne)
        elif am == 1: s = np.sqrt(x) + (np.sqrt(e) - np.sqrt(x)) * c; n = s * s
        elif am == 2: lne += min((0.9 - e + x) * (1 - c), 1) * (lx - lne); n = np.exp(lne)
        elif am == 3: n = x + (e - x) * c
        elif am == 4: n = np.sqrt(x * x + (e * e - x * x) * c)
        elif am == 5: lne += min((1 - c) * ((x - e) * 4 + 0.9), 1) * (lx - lne); n = np.exp(lne)
        else:
            d = x - e; m = 0.5 + 1.5 * d; k = min((m * m + 1e-10) * (1 - c), 1)
            if am == 6: n = e + k * d
            else: lne += k * (lx - lne); n = np.exp(lne)
    else:
        c = crel; used = rel_log; other = att_log
        if rm == 0: n = np.sqrt(x * x + (e * e - x * x) * c)
        elif rm == 1: n = x + (e - x) * c
        elif rm == 2: s = np.sqrt(x) + (np.sqrt(e) - np.sqrt(x)) * c; n = s * s
        elif rm == 3: lne = lx + (lne - lx) * c; n = np.exp(lne)
        elif rm == 4: lne += min((1 - c) * (e + 0.9 - x), 1) * (lx - lne); n = np.exp(lne)
        elif rm == 5: w = max((e - x) * 2.1 + 0.7, 0.9); lne += min((1 - c) * w * w, 1) * (lx - lne); n = np.exp(lne)
        else:
            d = e - x; m = 2 - 1.5 * d; k = min((m * m + 1e-10) * (1 - c), 1)
            if rm == 6: n = e - k * d
            else: lne += k * (lx - lne); n = np.exp(lne)
    e = float(n)
    if (not used) and other: lne = np.log(e + 1e-15)
    if tm != 0:
        counter += 1
        if counter >= 16:
            counter = 0
            if tm == 1:
                t += up * (e - T); t = min(t, maxr) if e > T else max(t, minr)
            elif tm == 2:
                t = min(t + up, maxr) if e > T else max(t + down, minr)
            elif tm == 3:
                t = (minr + (np.sqrt((e - T) * down) * up if e > T else 0)) * r
            else:
                if abs(T) >= 1e-10: t = max(minr + (min(e - T, 1) * down if e > T else 0), 0.0001) * r
                else: t = (min(e, 1) * down + minr) * r
            crel = coef(t)
    out.append(float(f32(e)))
emit(np.array(out))
)";

// Power values of a step, a burst and a decay, each a few milliseconds long at the rate.
std::vector<float> TestSignal(double rate)
{
    // Ten units of 2 ms. The step has the level 0.8, the root of 0.64; the burst switches every 7
    // samples between 0.1 and 0.9, on both sides of the follower test's threshold 0.3, and the
    // decay ends far below it, so release times are driven both ways. At 44100 a unit is 88 values
    // and the signal 880.
    std::vector<float> power;
    const int unit = static_cast<int>(rate * 0.002);
    for (int i = 0; i < unit; ++i)
        power.push_back(0.0f);
    for (int i = 0; i < 3 * unit; ++i)
        power.push_back(0.64f);
    for (int i = 0; i < 2 * unit; ++i)
        power.push_back((i / 7) % 2 ? 0.81f : 0.01f);
    for (int i = 0; i < 4 * unit; ++i)
        power.push_back(static_cast<float>(0.9 * std::exp(-i / (0.5 * unit))));
    return power;
}

struct FollowerCase {
    double rate;
    int attackMode;
    int releaseMode;
    int releaseTimeMode;
    double attack = 0.002;  // seconds; 0 is the limiter's instant attack
};

class DynamicsFollowerTest : public testing::TestWithParam<FollowerCase> {};

TEST_P(DynamicsFollowerTest, FollowsTheModelOfItsModes)
{
    R_REQUIRE_PYTHON("numpy");
    const FollowerCase c = GetParam();
    RDynamicsSettings s;
    s.SampleRate = c.rate;
    s.AttackTime = c.attack;
    s.ReleaseTime = 0.02;
    s.ReleaseMinimum = 0.004;
    s.AutoReleaseSpeed = 0.3;
    s.DetectorThreshold = 0.3;
    s.AttackMode = c.attackMode;
    s.ReleaseMode = c.releaseMode;
    s.ReleaseTimeMode = c.releaseTimeMode;
    RDynamicsProcessor p;
    // The same lines as in the model, given by their values at a difference of 0 and of 1: 0.5 +
    // 1.5 * 1 = 2 for the attack, 2 - 1.5 * 1 = 0.5 for the release. Both sides have to change
    // together.
    p.AttackShape.ResetToLine(0.5, 2.0);
    p.ReleaseShape.ResetToLine(2.0, 0.5);
    p.SetupDetector(s);
    RDynamicsChannelState state;
    p.ResetChannelState(state);
    p.InitChannelState(state);
    std::vector<float> values = TestSignal(c.rate);
    const std::vector<double> input(values.begin(), values.end());
    // Uneven pieces: the follower's state carries across blocks.
    for (size_t pos = 0, k = 0; pos < values.size(); ++k) {
        // At 96000 the 1920 values go in as 1500, 37 and 383.
        const size_t n = std::min<size_t>(k % 2 ? 37 : 1500, values.size() - pos);
        p.DetectBlock(state, values.data() + pos, static_cast<int32_t>(n));
        pos += n;
    }
    // In the order the model unpacks them; the two 0.3 are the release speed and then the
    // threshold. The literals repeat the settings above and must change with them. to_string
    // writes six decimals, so an attack time with more digits would differ between the two sides.
    const std::vector<std::string> args = {std::to_string(c.rate),       std::to_string(c.attack),
                                           "0.02",                       "0.004",
                                           "0.3",                        "0.3",
                                           std::to_string(c.attackMode), std::to_string(c.releaseMode),
                                           std::to_string(c.releaseTimeMode)};
    const std::vector<double> expected = RTest::RunNumpy(kFollowerModel, input, args);
    ASSERT_EQ(expected.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_NEAR(values[i], expected[i], 2e-5 + 2e-5 * std::fabs(expected[i])) << "sample " << i;
}

// The first eight runs pair each attack mode with the release mode of the same number, and the
// next two mix them. Then come release-time modes 1 to 5, another mixed pair and three runs with
// an instant attack. In pairs such as 6 with 3 the attack works on the plain envelope and the
// release on its logarithm, which has to be brought up to date after attack samples.
const FollowerCase kFollowerCases[] = {
    {44100, 0, 0, 0}, {48000, 1, 1, 0}, {96000, 2, 2, 0}, {192000, 3, 3, 0}, {44100, 4, 4, 0},
    {48000, 5, 5, 0}, {96000, 6, 6, 0}, {44100, 7, 7, 0}, {192000, 0, 7, 0}, {44100, 6, 3, 0},
    {44100, 3, 3, 1}, {48000, 3, 3, 2}, {96000, 3, 3, 3}, {44100, 3, 3, 4}, {192000, 3, 3, 5},
    {48000, 1, 4, 5}, {44100, 3, 3, 0, 0.0}, {192000, 3, 3, 0, 0.0}, {48000, 3, 3, 1, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Modes, DynamicsFollowerTest, testing::ValuesIn(kFollowerCases));

// A processor with one channel state. Successive calls of Run continue from the same envelope; Run
// takes its values by copy, so the caller's input stays as it was.
struct Detector {
    RDynamicsProcessor processor;
    RDynamicsChannelState state;

    explicit Detector(const RDynamicsSettings& settings)
    {
        processor.SetupDetector(settings);
        processor.ResetChannelState(state);
        processor.InitChannelState(state);
    }
    std::vector<float> Run(std::vector<float> values)
    {
        processor.DetectBlock(state, values.data(), static_cast<int32_t>(values.size()));
        return values;
    }
};

// Attack and release 0: the follower jumps to its input, so the output shows the RMS and hold
// stages themselves.
RDynamicsSettings Immediate(double rate)
{
    RDynamicsSettings s;
    s.SampleRate = rate;
    // A time of 0 gives the coefficient 0, and in x + (e - x) * c the old envelope e then drops
    // out.
    s.AttackTime = 0.0;
    s.ReleaseTime = 0.0;
    return s;
}

TEST(DynamicsDetectorTest, DefaultsAt44100)
{
    RDynamicsSettings s;
    s.SampleRate = 44100;
    RDynamicsProcessor p;
    p.SetupDetector(s);
    // 1 ms of attack is 44.1 samples and 10 ms of release 441; after one time constant 1/e of the
    // distance remains.
    EXPECT_DOUBLE_EQ(p.AttackCoefficient, std::exp(-1.0 / 44.1));
    EXPECT_DOUBLE_EQ(p.ManualReleaseCoefficient, std::exp(-1.0 / 441.0));
    EXPECT_TRUE(p.RMSOff);
    EXPECT_EQ(p.HoldLength, 0);
    EXPECT_FALSE(p.AttackUsesLogarithm);
    EXPECT_TRUE(p.ReleaseUsesLogarithm);

    Detector d(s);
    const std::vector<float> out = d.Run(std::vector<float>(44100, 0.25f));
    EXPECT_NEAR(out.back(), 0.5f, 1e-6);
}

TEST(DynamicsDetectorTest, TrueHoldKeepsASpikeForTheHoldLength)
{
    RDynamicsSettings s = Immediate(48000);
    s.PeakHoldLength = 0.001;
    Detector d(s);
    EXPECT_EQ(d.processor.HoldLength, 48);
    EXPECT_TRUE(d.processor.TrueHoldActive);
    std::vector<float> in(120, 0.0f);
    in[10] = 1.0f;
    const std::vector<float> out = d.Run(in);
    // The spike at 10 and the 48 values held after it: 10 to 58, 49 outputs in all.
    for (int i = 0; i < 120; ++i)
        EXPECT_NEAR(out[i], i >= 10 && i <= 58 ? 1.0f : 0.0f, 1e-6) << i;
}

TEST(DynamicsDetectorTest, DecayingHoldFallsByTheHoldCoefficientBeforeTheRoot)
{
    RDynamicsSettings s = Immediate(48000);
    s.PeakHoldLength = 0.001;
    s.TrueHold = false;
    Detector d(s);
    EXPECT_FALSE(d.processor.TrueHoldActive);
    std::vector<float> in(120, 0.0f);
    in[10] = 1.0f;
    const std::vector<float> out = d.Run(in);
    // The held power falls by exp(-1/48) per sample, and the root comes after it. At k = 48 the
    // power is 1/e and the output about 0.607, where a decay after the root would give 0.368.
    for (int k = 0; k < 100; ++k)
        EXPECT_NEAR(out[10 + k], std::sqrt(std::exp(-k / 48.0)), 2e-6) << k;
}

TEST(DynamicsDetectorTest, HoldLengthRoundsToEven)
{
    // Both are halves: 1.5 goes up to 2 and 2.5 down to 2. Rounding halves away from zero would
    // give 3 for the second, truncation 1 for the first.
    for (const double samples : {1.5, 2.5}) {
        RDynamicsSettings s = Immediate(1000);
        s.PeakHoldLength = samples / 1000.0;
        RDynamicsProcessor p;
        p.SetupDetector(s);
        EXPECT_EQ(p.HoldLength, 2) << samples;
        EXPECT_TRUE(p.TrueHoldActive) << samples;
    }
}

TEST(DynamicsDetectorTest, RMSWindowsFollowTheirModels)
{
    R_REQUIRE_PYTHON("numpy");
    std::vector<float> in(600);
    for (int i = 0; i < 600; ++i)
        in[i] = static_cast<float>(0.5 + 0.5 * std::sin(i * 0.05)) * (i > 100 ? 1.0f : 0.0f);
    const std::vector<double> input(in.begin(), in.end());
    for (const bool trueRMS : {true, false}) {
        RDynamicsSettings s = Immediate(1000);
        s.RMSLength = 0.010;  // 10 values
        s.TrueRMS = trueRMS;
        Detector d(s);
        const std::vector<float> out = d.Run(in);
        // The true window is the mean of the last 10 powers, with zeros assumed before the first
        // value, so the sum is divided by 10 even at the start. The other is a one-pole average
        // with g = exp(-1/10) per value. The root follows in both.
        const std::vector<double> expected = RTest::RunNumpy(
            trueRMS ? "m = np.convolve(data, np.ones(10))[:len(data)] / 10; emit(np.sqrt(np.maximum(m, 0)))"
                    : "import scipy.signal as s\ng = np.exp(-0.1)\n"
                      "emit(np.sqrt(s.lfilter([1 - g], [1, -g], data)))",
            input);
        ASSERT_EQ(expected.size(), out.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], expected[i], 1e-4) << (trueRMS ? "moving " : "one-pole ") << i;
    }
}

TEST(DynamicsDetectorTest, LevelLimitAndEnvelopeFloor)
{
    RDynamicsSettings s = Immediate(1000);
    s.LimitLevel = true;
    Detector limited(s);
    // The root of 4 is 2, so without the limit these outputs would exceed 1.
    for (const float v : limited.Run(std::vector<float>(50, 4.0f)))
        EXPECT_LE(v, 1.0f);

    s.EnvelopeFloor = 0.3;
    Detector floored(s);
    std::vector<float> in(50, 4.0f);
    in.resize(100, 0.0f);
    const std::vector<float> out = floored.Run(in);
    EXPECT_FLOAT_EQ(out[10], 2.0f);  // the limit has no effect with a floor
    for (const float v : out)
        EXPECT_GE(v, 0.3f - 1e-7f);
    EXPECT_NEAR(out.back(), 0.3f, 1e-6);
}

// An infinite sample (a host's broken buffer) must not hold the limiter's envelope at infinity,
// which would silence every later block: it counts as about e^709.8 and releases from there.
TEST(DynamicsDetectorTest, InstantFollowerReleasesFromAnInfiniteSample)
{
    RDynamicsSettings s;
    s.SampleRate = 48000;
    s.AttackTime = 0.0;
    // A time constant of 48 samples. The default release works on the logarithm, which has to fall
    // from about 709.8 to ln 0.1 = -2.3; the 2047 samples after the first are 42.6 time constants,
    // enough for that. A release on the plain value would still be huge at the end.
    s.ReleaseTime = 0.001;
    Detector d(s);
    std::vector<float> in(2048, 0.01f);
    in[0] = std::numeric_limits<float>::infinity();
    const std::vector<float> out = d.Run(in);
    EXPECT_GT(out[0], 1e30f);
    EXPECT_NEAR(out.back(), 0.1f, 1e-6f);
    EXPECT_NEAR(d.state.Envelope, 0.1, 1e-6);
}

TEST(DynamicsDetectorTest, ZeroAttackJumpsAndEqualValuesRelease)
{
    RDynamicsSettings s;
    s.SampleRate = 44100;
    s.AttackTime = 0.0;
    for (const int mode : {3, 0}) {
        s.AttackMode = mode;
        Detector d(s);
        EXPECT_NEAR(d.Run({0.36f})[0], 0.6f, 1e-6) << mode;
    }
    // A value equal to the envelope takes the release path: the release-time counter moves.
    s.ReleaseTimeMode = 1;
    Detector d(s);
    d.Run({0.36f});
    // The model counts release samples only and returns to 0 at 16. The first value was an attack,
    // so one more step does not wrap here.
    const uint8_t before = d.state.UpdateCounter;
    d.Run({0.36f});
    EXPECT_EQ(d.state.UpdateCounter, before + 1);
}

TEST(DynamicsDetectorTest, CountZeroChangesNothing)
{
    RDynamicsSettings s;
    s.SampleRate = 48000;
    Detector d(s);
    d.Run(std::vector<float>(100, 0.5f));
    const double envelope = d.state.Envelope;
    const double maximum = d.state.BlockMaximum;
    float value = 7.0f;
    d.processor.DetectBlock(d.state, &value, 0);
    // A negative count is treated as an empty block: the envelope stays, and BlockMaximum keeps
    // the result of the last real block.
    d.processor.DetectBlock(d.state, &value, -3);
    EXPECT_EQ(value, 7.0f);
    EXPECT_EQ(d.state.Envelope, envelope);
    EXPECT_EQ(d.state.BlockMaximum, maximum);
}

TEST(DynamicsDetectorTest, ModesOutsideTheirTablesFallBackAndNegativeTimesCountAsZero)
{
    RDynamicsSettings s;
    s.SampleRate = 48000;
    // Just outside the tables: attack and release modes run from 0 to 7, release-time modes from 0
    // to 5.
    s.AttackMode = 8;
    s.ReleaseMode = -1;
    s.ReleaseTimeMode = 6;
    s.AttackTime = -1.0;
    s.RMSLength = -0.5;
    s.PeakHoldLength = -0.5;
    RDynamicsProcessor p;
    p.SetupDetector(s);
    EXPECT_EQ(p.AttackMode, 3);
    EXPECT_EQ(p.ReleaseMode, 3);
    EXPECT_EQ(p.ReleaseTimeMode, 0);
    EXPECT_EQ(p.AttackCoefficient, 0.0);
    EXPECT_TRUE(p.RMSOff);
    EXPECT_EQ(p.HoldLength, 0);
    // And the stored values are kept as read.
    EXPECT_EQ(s.AttackMode, 8);
    EXPECT_EQ(s.AttackTime, -1.0);
    Detector d(s);
    for (const float v : d.Run(std::vector<float>(64, 0.25f)))
        EXPECT_TRUE(std::isfinite(v));
}

TEST(DynamicsDetectorTest, LongBlocksKeepTheMaximumOfTheWholeCall)
{
    RDynamicsSettings s = Immediate(48000);
    Detector d(s);
    std::vector<float> in(5000, 0.01f);
    in[100] = 0.81f;  // in the first 1024-value slice
    d.Run(in);
    // The later slices reach only 0.1, the root of 0.01, so a maximum restarted with each slice
    // would end there instead of at 0.9, the root of 0.81.
    EXPECT_NEAR(d.state.BlockMaximum, 0.9, 1e-6);
}

}  // namespace
