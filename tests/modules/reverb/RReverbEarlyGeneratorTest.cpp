/*
 * Tests the early reflection generator, first alone and then inside the whole module. EarlyFixture
 * sets up generator 0 with known taps and runs a signal through its Process in blocks, and a NumPy
 * model computes the same modes sample by sample for comparison. Further tests call the tap
 * computation directly and check the parameters, the saved tap tables and the tap view. The rest
 * run the module's own block processing: it must not allocate, a longer delay has to wait for its
 * ring in real time, and splitting a block must not change the sound. Generators keep their delay
 * lines between calls, so comparisons use a fresh module for each run.
 */
#include "modules/reverb/RReverbEarlyGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RRandom48.h"
#include "gui/plugin/RPresetManagerPluginGroupBase.h"
#include "io/RXmlElement.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "support/RWorkerWait.h"
#include "../RModuleTestTools.h"

using RModuleTest::MakeBasicModule;
using RModuleTest::SetReal;

namespace {

constexpr double kRate = 48000.0;
// The fixture's module is made for blocks up to this size and Run's scratch buffers have the same
// length, so the block passed to Run must not exceed it.
constexpr int32_t kMaxBlock = 4096;

// A module whose generator 0 has `taps` explicit taps per set (set 1 a shuffled copy of set 0).
struct EarlyFixture
{
    // Offline: the taps set after the set-up grow their lines in the block, as the model has
    // them (in real time a worker makes the rings, see InRealTimeALongerTapWaitsForItsRing).
    EarlyFixture() { module->processingFlags |= RAudioPlugin::kOffline; }

    // The module is declared ahead of the reference to its generator because members are
    // initialised in that order. Swapped, the reference would be taken from a module that does not
    // exist yet.
    std::unique_ptr<RBriskReverbPlugin> module = MakeBasicModule<RBriskReverbPlugin>(2, kRate, kMaxBlock);
    RReverbEarlyGenerator& e = module->EarlyGenerators[0];
    // The drawn tap values are kept in double for the NumPy model. A test that changes a tap
    // parameter directly leaves these copies as they were.
    std::vector<double> times[2], levels[2];

    // Sets all 64 taps of both sets, whatever the complexity, so a test that wants particular taps
    // has to write them after this call.
    void SetTaps(int32_t mode, double complexity, double length, double decay, double deform)
    {
        e.ModeE.GetValue().SetIndex(mode);
        SetReal(e.ComplexityE, complexity);
        SetReal(e.LengthE, length);
        SetReal(e.DecayE, decay);
        SetReal(e.DeformE, deform);
        // The seed is fixed, so two fixtures given the same arguments get the same taps. The
        // comparison of whole and split runs depends on that. Set 1 carries on in the same
        // sequence after set 0.
        std::mt19937 random(17);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int32_t s = 0; s < 2; ++s)
        {
            times[s].clear();
            levels[s].clear();
            for (int32_t k = 0; k < RReverbEarlyGenerator::kTapCount; ++k)
            {
                const double t = unit(random);
                // Maps a draw from 0 .. 1 to -1 .. 1, so that taps of both signs occur: 0.75
                // becomes 0.5 and 0.25 becomes -0.5.
                const double l = 2.0 * unit(random) - 1.0;
                SetReal(e.TapTimes[s][k], t);
                SetReal(e.TapLevels[s][k], l);
                times[s].push_back(t);
                levels[s].push_back(l);
            }
        }
    }

    // Runs `x` (both channels: x and -0.5 x) through Process in blocks; returns the outputs.
    std::vector<std::vector<float>> Run(const std::vector<float>& x, int32_t block, double* factor = nullptr)
    {
        const int32_t count = static_cast<int32_t>(x.size());
        std::vector<std::vector<float>> in(2, x), out(2, std::vector<float>(x.size()));
        for (float& v : in[1])
            v *= -0.5f;
        // The work buffers are made once, outside the loop, and handed to each block from their
        // start, while the input and output pointers move along with the signal.
        std::vector<std::vector<float>> scratch(2, std::vector<float>(kMaxBlock));
        std::vector<double> phases(kMaxBlock);
        for (int32_t start = 0; start < count; start += block)
        {
            // The last block takes what is left: 3000 samples in blocks of 700 are four full
            // blocks and one of 200.
            const int32_t n = std::min(block, count - start);
            float* i[2] = {in[0].data() + start, in[1].data() + start};
            float* o[2] = {out[0].data() + start, out[1].data() + start};
            float* s[2] = {scratch[0].data(), scratch[1].data()};
            // The factor is returned for each block and the caller receives that of the last one.
            // The delay lines live in the generator, so a second Run continues from where the
            // first ended.
            const double c = e.Process(*module, i, o, s, phases.data(), n);
            if (factor)
                *factor = c;
        }
        return out;
    }
};

// A unit impulse at sample 0, a second one of -0.5 at a third of the length, and noise from sample
// 1200 up to 1600. Short signals get less or no noise: 256 samples hold just the impulses at 0 and
// 85. The count must be at least 3, as below that the second impulse would overwrite the first.
std::vector<float> ImpulseAndNoise(int32_t count)
{
    std::vector<float> x(static_cast<size_t>(count), 0.0f);
    x[0] = 1.0f;
    x[static_cast<size_t>(count / 3)] = -0.5f;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (int32_t i = 1200; i < std::min(1600, count); ++i)
        x[static_cast<size_t>(i)] = uniform(random);
    return x;
}

// The generator's kernels written from their definition, in float64 and sample loops.
const char* const kKernelModel = R"(
import numpy as np
mode, X, L, D, F = int(args[0]), float(args[1]), float(args[2]), float(args[3]), float(args[4])
n = int(data[0]); t = data[1:1+64]; lv = data[65:129]; x = data[129:129+n]
N = min(64, int(np.ceil(X))); p = np.exp(-F * 1.3862943611198906)
d = []; w = []
for k in range(N):
    tk = min(max(t[k], 0.0), 1.0)
    if abs(F) >= 1e-10: tk = tk ** p
    d.append(max(1, int(np.rint(tk * L))))
    g = min(1.0, max(0.0, X - k)) * lv[k]
    if D < -1e-10: g *= np.exp(tk * D * 0.11512925464970228)
    elif D > 1e-10: g *= np.exp((1 - tk) * D * -0.11512925464970228)
    w.append(np.float32(g))
rings = [np.zeros(dk) for dk in d]; pos = [0] * N
def z(k): return rings[k][pos[k]]
def feed(k, v):
    rings[k][pos[k]] = v; pos[k] = (pos[k] + 1) % d[k]
y = np.zeros(n)
if mode == 0:
    for k in range(N):
        y[d[k]:] += w[k] * x[:n - d[k]] if d[k] < n else 0
elif mode == 1:
    y = x.copy()
    for k in range(N):
        a = 0.5 * w[k]
        for i in range(n):
            v = y[i] - a * z(k); y[i] = a * v + z(k); feed(k, v)
elif mode == 2:
    for k in range(N):
        a = 0.5 * w[k]
        for i in range(n):
            v = x[i] - a * z(k); y[i] += a * v + z(k); feed(k, v)
elif mode == 3:
    for k in range(N):
        g = 0.9 * w[k]
        for i in range(n):
            r = g * z(k); y[i] += r; feed(k, x[i] + r)
elif mode == 4:
    g = [0.9 * wk for wk in w]
    for i in range(n):
        r = [g[k] * z(k) for k in range(N)]
        y[i] = sum(r)
        for k in range(N): feed(k, x[i] + r[k - 1])
elif mode == 5:
    e = [0.5 if wk >= 0 else -0.5 for wk in w]
    for i in range(n):
        u = x[i]; s = []
        for k in range(N):
            u = u - e[k] * z(k); s.append(u); u = e[k] * u + z(k)
        y[i] = u
        order = [s[0]] + ([s[1]] if N == 2 else ([s[k + 1] for k in range(1, N - 1)] + [s[1]] if N >= 3 else []))
        for k in range(N): feed(k, order[k])
elif mode == 6:
    a = 0.5 * w[0]; q = max(np.sqrt(1 / (1 - a * a) - 1), 1e-10)
    for i in range(n):
        r = a * z(0); feed(0, x[i] + r); y[i] = r / q
    for k in range(1, N):
        a = 0.5 * w[k]
        for i in range(n):
            v = a * z(k) + y[i]; feed(k, v); y[i] = v * np.sqrt(1 - a * a)
emit(y)
)";

}  // namespace

TEST(RReverbEarlyGeneratorTest, EveryModeMatchesTheModelOnAnImpulseAndANoiseBurst)
{
    struct Case
    {
        int32_t mode;
        double complexity, length, decay, deform;
    };
    // Each mode from 0 to 6 occurs, with decay below, at and above zero because the model has a
    // branch for each sign. Fractional complexities fade the last tap: 6.2 gives seven taps, the
    // last at weight 0.2. Mode 5 appears with 3 and 7 taps because its lines are fed in a shifted
    // order: with three, the stages go in as 0, 2, 1.
    const Case cases[] = {{0, 30.0, 0.04, -10.0, 0.3},  {1, 4.5, 0.01, -6.0, 0.0},  {2, 8.0, 0.02, 6.0, -0.5},
                          {3, 6.2, 0.02, -3.0, 1.0},     {4, 5.0, 0.015, 0.0, -1.0}, {5, 3.0, 0.01, -10.0, 0.0},
                          {5, 7.0, 0.02, 0.0, 0.2},      {6, 4.0, 0.01, 3.0, 0.0}};
    const std::vector<float> x = ImpulseAndNoise(3000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // Two modules, since a second run on the same one would start with the first run's echoes
        // in its lines.
        EarlyFixture whole, split;
        whole.SetTaps(c.mode, c.complexity, c.length, c.decay, c.deform);
        split.SetTaps(c.mode, c.complexity, c.length, c.decay, c.deform);
        // One call of 3000 samples ("Direct" in chunks of 1024) against blocks of 700.
        const auto a = whole.Run(x, 3000);
        const auto b = split.Run(x, 700);
        for (int32_t ch = 0; ch < 2; ++ch)
        {
            // The order is the one the model unpacks: count, 64 times, 64 levels, samples. Each
            // channel has its own tap set, so the model runs once per channel.
            std::vector<double> input{3000.0};
            input.insert(input.end(), whole.times[ch].begin(), whole.times[ch].end());
            input.insert(input.end(), whole.levels[ch].begin(), whole.levels[ch].end());
            // Channel 1 is scaled by -0.5 here just as Run scales it, and the two have to stay the
            // same.
            for (float v : x)
                input.push_back(ch == 0 ? v : -0.5f * v);
            // The model wants the length in samples, so seconds are multiplied by the rate: 0.04 s
            // at 48000 Hz is 1920.
            const std::vector<double> model =
                RTest::RunNumpy(kKernelModel, input,
                                {std::to_string(c.mode), std::to_string(c.complexity),
                                 std::to_string(c.length * kRate), std::to_string(c.decay), std::to_string(c.deform)});
            ASSERT_EQ(model.size(), 3000u);
            for (size_t i = 0; i < model.size(); ++i)
            {
                // The bound is about 2e-4 near silence and grows with the signal, as the
                // generator's output is float32 and the model works in float64.
                ASSERT_NEAR(a[ch][i], model[i], 2e-4 * (1.0 + std::fabs(model[i]))) << ch << " " << i;
                // Splitting into blocks has to give exactly the same samples, so this compares
                // without a tolerance. State lost or repeated at a block edge would show here even
                // if it stayed within the model's bound.
                ASSERT_EQ(a[ch][i], b[ch][i]) << ch << " " << i;
            }
        }
    }
}

TEST(RReverbEarlyGeneratorTest, TapShapeFollowsComplexityDeformAndDecay)
{
    EarlyFixture f;
    // Complexity 2.5 uses three taps, ceil(2.5), and the third gets the remaining half: 0.5 x 0.8
    // = 0.4. The fourth time below, 0.3, belongs to a tap that must not count.
    f.SetTaps(0, 2.5, 0.01, 0.0, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tapTimes[4] = {1.0, 0.5, 0.0, 0.3};
    for (int32_t k = 0; k < 4; ++k)
    {
        SetReal(f.e.TapTimes[0][k], tapTimes[k]);
        SetReal(f.e.TapLevels[0][k], 0.8);
    }
    // Room for all 64 taps of a set, the most that ComputeTaps can be asked for.
    int32_t d[64];
    float w[64];
    ASSERT_EQ(f.e.ComputeTaps(0, 480.0, d, w), 3);
    EXPECT_FLOAT_EQ(w[0], 0.8f);
    EXPECT_FLOAT_EQ(w[1], 0.8f);
    EXPECT_FLOAT_EQ(w[2], 0.4f);
    EXPECT_EQ(d[0], 480);
    EXPECT_EQ(d[2], 1);  // rint(0) is held at one sample

    SetReal(f.e.DeformE, 1.0);  // t^0.25
    f.e.ComputeTaps(0, 480.0, d, w);
    // 0.5^0.25 is about 0.841, which gives 403.6 samples, rounded to 404. A positive deform moves
    // taps towards the end.
    EXPECT_EQ(d[1], static_cast<int32_t>(std::rint(std::pow(0.5, 0.25) * 480.0)));
    SetReal(f.e.DeformE, -1.0);  // t^4
    f.e.ComputeTaps(0, 480.0, d, w);
    // 0.5^4 = 0.0625, and 0.0625 x 480 = 30 samples: a negative deform crowds the taps towards the
    // start.
    EXPECT_EQ(d[1], 30);
    SetReal(f.e.DeformE, 0.0);

    SetReal(f.e.DecayE, -6.0);  // the tap at t = 1 is 6 dB lower, the one at t = 0 unchanged
    f.e.ComputeTaps(0, 480.0, d, w);
    EXPECT_NEAR(w[0], 0.8 * std::pow(10.0, -6.0 / 20.0), 1e-6);
    EXPECT_FLOAT_EQ(w[2], 0.4f);
    SetReal(f.e.DecayE, 6.0);
    f.e.ComputeTaps(0, 480.0, d, w);
    // A positive decay turns the slope round: the tap at t = 1 keeps its level and the one at t =
    // 0 is lowered by the 6 dB. Neither sign raises a tap above its own level.
    EXPECT_FLOAT_EQ(w[0], 0.8f);
    EXPECT_NEAR(w[2], 0.4 * std::pow(10.0, -6.0 / 20.0), 1e-6);

    // Stored values out of range or not a number are held in range when used.
    SetReal(f.e.DecayE, 0.0);
    // These go in as applied values, past the range a parameter normally keeps. The time 7.0 is
    // used as 1.0, so 480 samples, and the level -5.0 as -1.0.
    f.e.TapTimes[0][0].SetAppliedValue(7.0);
    f.e.TapLevels[0][0].SetAppliedValue(-5.0);
    f.e.TapTimes[0][1].SetAppliedValue(nan);
    f.e.TapLevels[0][1].SetAppliedValue(nan);
    f.e.ComputeTaps(0, 480.0, d, w);
    // A time that is not a number counts as 0 and so gives the minimum delay of one sample, and
    // such a level counts as 0. Converting an unchecked NaN to an integer delay would be undefined
    // in C++.
    EXPECT_EQ(d[0], 480);
    EXPECT_FLOAT_EQ(w[0], -1.0f);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(w[1], 0.0f);
}

TEST(RReverbEarlyGeneratorTest, FactorsModeChangeAndUnstableStoredLevels)
{
    EarlyFixture f;
    const std::vector<float> x = ImpulseAndNoise(2000);
    double c = 0.0;
    // "Room" with 16 taps: 1 / sqrt(16).
    f.SetTaps(2, 16.0, 0.01, 0.0, 0.0);
    f.Run(x, 512, &c);
    EXPECT_DOUBLE_EQ(c, 0.25);
    // A mode change restarts the lines from silence: silence in gives silence out.
    f.e.ModeE.GetValue().SetIndex(3);
    // Run continues on the same generator, so any echo of the noise burst still in the lines would
    // come out here. The comparison is exact because a cleared line holds plain zeros.
    for (const auto& channel : f.Run(std::vector<float>(2000, 0.0f), 512))
        for (float v : channel)
            ASSERT_EQ(v, 0.0f);
    // "Direct" with all levels 0: the factor 1 / sqrt(1e-10).
    f.e.ModeE.GetValue().SetIndex(0);
    for (int32_t k = 0; k < 64; ++k)
        SetReal(f.e.TapLevels[0][k], 0.0), SetReal(f.e.TapLevels[1][k], 0.0);
    f.Run(x, 512, &c);
    // The sum under the root has a floor of 1e-10, so silent taps give a large but finite factor,
    // 1 / 0.00001 = 100000, instead of a division by zero.
    EXPECT_NEAR(c, 100000.0, 1e-6);

    // Levels stored far out of range keep every comb mode stable and finite.
    for (int32_t mode = 1; mode < RReverbEarlyGenerator::kModeCount; ++mode)
    {
        SCOPED_TRACE(mode);
        f.SetTaps(mode, 10.0, 0.005, 0.0, 0.0);
        // Odd taps get 40 and even ones NaN, in set 0 alone, which is why channel 0 is the one
        // examined below. SetTaps has to run first, as it would overwrite these values.
        for (int32_t k = 0; k < 64; ++k)
            f.e.TapLevels[0][k].SetAppliedValue(k % 2 ? 40.0 : std::numeric_limits<double>::quiet_NaN());
        // At most 240 samples of delay in a run of 20000 means more than 80 trips round a loop,
        // enough for an unstable one to explode. Held to level 1, a mode 3 tap has gain 0.9 and
        // settles at 0.25 x 0.9 / 0.1 = 2.25, and the five live taps together at 11.25, far below
        // the bound.
        const auto y = f.Run(std::vector<float>(20000, 0.25f), 1000, &c);
        EXPECT_TRUE(std::isfinite(c));
        for (float v : y[0])
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1e4f);
    }
}

TEST(RReverbEarlyGeneratorTest, PanelsRegisterTheirRowsAndTapParameters)
{
    // The shared generator is seeded alike before a and b, but not before the third module, which
    // therefore finds it in whatever state b left. Equal taps in all three show that the defaults
    // do not draw from it.
    RRandom48::SetSeed(99);
    auto a = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    RRandom48::SetSeed(99);
    auto b = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    auto other = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    RBriskReverbPlugin& m = *a;
    // Store names count the generators from 1, so index 1 is "ModeE2", while the tap names count
    // from 0: "Early1Channel0Tap12Level" belongs to that same generator. Saved states are matched
    // by such names, so changing either scheme would break loading.
    EXPECT_EQ(m.EarlyGenerators[1].ModeE.GetStoreName().ToUTF8String(), "ModeE2");
    EXPECT_EQ(m.EarlyGenerators[1].Switch.GetStoreName().ToUTF8String(), "Early2");
    EXPECT_EQ(m.EarlyGenerators[1].LPEQ.GetStoreName().ToUTF8String(), "LPEQ2");
    EXPECT_EQ(m.EarlyGenerators[0].Section.GetStoreName().ToUTF8String(), "Tab");
    EXPECT_EQ(m.EarlyGenerators[3].Taps.GetStoreName().ToUTF8String(), "Taps");
    EXPECT_EQ(m.EarlyGenerators[0].TapTimes[0][0].GetStoreName().ToUTF8String(), "Early0Channel0Tap0Time");
    EXPECT_EQ(m.EarlyGenerators[1].TapLevels[0][12].GetStoreName().ToUTF8String(), "Early1Channel0Tap12Level");
    EXPECT_TRUE(m.EarlyGenerators[0].Switch.GetState());
    EXPECT_FALSE(m.EarlyGenerators[1].Switch.GetState());
    bool hasInput1 = false;
    for (int32_t i = 0; i < m.GetParameterCount(); ++i)
        hasInput1 |= m.GetParameter(i)->GetStoreName().ToUTF8String() == "InputE1";
    EXPECT_FALSE(hasInput1);
    // Tells whether a parameter has the flag for resetting its owner. The checks fix which ones
    // carry it: the tap times and the filters' Q parameters do, the length and the mode do not.
    const auto resets = [](const RParameter& p) { return (p.ParameterFlagsA & RParameterFlags::kResetsOwner) != 0; };
    const RReverbEarlyGenerator& e = m.EarlyGenerators[2];
    EXPECT_TRUE(resets(e.HPEQ));
    EXPECT_TRUE(resets(e.LPEQ));
    EXPECT_FALSE(resets(e.HPEF));
    EXPECT_FALSE(resets(e.LengthE));
    EXPECT_FALSE(resets(e.ModeE));
    EXPECT_TRUE(e.LengthE.IsImmediate());
    EXPECT_FALSE(e.DecayE.IsImmediate());
    EXPECT_TRUE(resets(e.TapTimes[1][5]));
    // Tap parameters are not stored one by one. Their values travel in the tap tables, which the
    // round trip test below covers.
    EXPECT_FALSE(e.TapTimes[1][5].ParameterFlagsB & RParameterFlags::kStored);
    EXPECT_EQ(e.DecayE.GetValue().minimum, -60.0);
    EXPECT_EQ(m.EarlyGenerators[1].Section.ParameterFlagsB & RParameterFlags::kStored, 0);
    EXPECT_EQ(m.EarlyGenerators[0].Section.tabKind, 0);
    EXPECT_EQ(m.EarlyGenerators[1].Section.tabKind, 4);
    EXPECT_EQ(m.LateGenerators[0].Section.tabKind, 4);

    // Tap defaults are random draws from a fixed seed: every instance starts with the same taps
    // (the product does not store them and rebuilds its chain on a load), whatever the shared
    // generator's state; in range, and not all alike.
    bool differs = false;
    for (int32_t g = 0; g < 4; ++g)
        for (int32_t k = 0; k < 64; ++k)
        {
            const double t = a->EarlyGenerators[g].TapTimes[1][k].GetParameterValue();
            const double l = a->EarlyGenerators[g].TapLevels[1][k].GetParameterValue();
            ASSERT_EQ(t, b->EarlyGenerators[g].TapTimes[1][k].GetParameterValue());
            ASSERT_EQ(l, b->EarlyGenerators[g].TapLevels[1][k].GetParameterValue());
            ASSERT_TRUE(t >= 0.0 && t < 1.0 && l >= -1.0 && l < 1.0);
            ASSERT_EQ(t, other->EarlyGenerators[g].TapTimes[1][k].GetParameterValue());
            // Compares each time with that of tap 0 in the same set, so one difference is enough
            // to rule out a constant default.
            differs |= t != a->EarlyGenerators[g].TapTimes[1][0].GetParameterValue();
        }
    EXPECT_TRUE(differs);

    // The tap view: ceil(Complexity) points per set, set 1 hidden in monophonic mode.
    RReverbEarlyGenerator& view = m.EarlyGenerators[0];
    // ceil(30.2) is 31, so points 0 to 30 are shown and 31 is the first hidden one. The points of
    // set 1 follow those of set 0, at index 64 + k.
    SetReal(view.ComplexityE, 30.2);
    m.ProcessUpdate();
    EXPECT_TRUE(view.TapLayer.Points[30].Visible);
    EXPECT_FALSE(view.TapLayer.Points[31].Visible);
    EXPECT_TRUE(view.TapLayer.Points[64 + 30].Visible);
    view.MonophonicE.SetState(true);
    // The view is refreshed directly here, whereas the complexity change above went through the
    // module's regular update. Both ways have to bring the points up to date.
    m.UpdateEarlyTapView();
    EXPECT_TRUE(view.TapLayer.Points[30].Visible);
    EXPECT_FALSE(view.TapLayer.Points[64].Visible);
    EXPECT_EQ(view.TapLayer.Points[64 + 3].Colour, 0xff008000u);
}

TEST(RReverbEarlyGeneratorTest, TapTablesRoundTripAndFailOnAMissingChild)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    RReverbEarlyGenerator& e = module->EarlyGenerators[2];
    // Values that a range check or a text conversion would alter: beyond the range, not a number,
    // huge, and negative zero. The tables have to carry them bit for bit.
    const double odd[] = {-3.5, 7.0, std::numeric_limits<double>::quiet_NaN(), 1e300, -0.0};
    for (int32_t i = 0; i < 5; ++i)
        e.TapLevels[1][i].GetValue().SetValue(odd[i]);

    RXmlElement root("State");
    // The first member of RStorer gives the direction: 1 writes the state into the element, 0
    // reads it back.
    module->StoreLock(RStorer{1, &root});
    RXmlElement* table = root.GetOrAddSubItem(RString("ERTaps2"));
    // Two channels with a time and a level table each.
    ASSERT_EQ(table->GetSubItemCount(), 4);
    // Larger than the expected table so that too long a one would show in the count. 64 doubles of
    // 8 bytes are 512.
    uint8_t bytes[600];
    EXPECT_EQ(table->GetOrAddSubItem(RString("c1Level"))->ReadValueData(bytes, 600, false, RXmlElement::kReadKeepRest),
              512);

    auto loaded = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    loaded->StoreLock(RStorer{0, &root});
    for (int32_t g = 0; g < 4; ++g)
        for (int32_t s = 0; s < 2; ++s)
            for (int32_t k = 0; k < 64; ++k)
            {
                // Compares bit patterns because == would fail for NaN, even against itself, and
                // would take -0.0 for 0.0.
                const auto bits = [](double v) { uint64_t u; std::memcpy(&u, &v, 8); return u; };
                ASSERT_EQ(bits(loaded->EarlyGenerators[g].TapTimes[s][k].GetParameterValue()),
                          bits(module->EarlyGenerators[g].TapTimes[s][k].GetParameterValue()));
                ASSERT_EQ(bits(loaded->EarlyGenerators[g].TapLevels[s][k].GetParameterValue()),
                          bits(module->EarlyGenerators[g].TapLevels[s][k].GetParameterValue()));
            }
    EXPECT_EQ(RModuleTest::SavedBytes(*loaded), RModuleTest::SavedBytes(*module));

    // A state from before the tap tables loads, and its generators keep their own taps.
    auto older = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    // Noted before the load, as the load must leave this value alone when it finds no table.
    const double kept = older->EarlyGenerators[2].TapLevels[1][0].GetParameterValue();
    RXmlElement withoutTables("State");
    module->StoreLock(RStorer{1, &withoutTables});
    for (int32_t g = 0; g < 4; ++g)
        withoutTables.RemoveSubItems(RString(("ERTaps" + std::to_string(g)).c_str()));
    older->StoreLock(RStorer{0, &withoutTables});
    EXPECT_EQ(older->EarlyGenerators[2].TapLevels[1][0].GetParameterValue(), kept);
    // Looks the table up without creating it. A load that used GetOrAddSubItem on the caller's
    // tree would leave an empty table behind.
    EXPECT_EQ(withoutTables.FindSubItem(RString("ERTaps0")), nullptr) << "the load added to the caller's tree";

    // Without the channel 1 level child: channel 0 and the time of channel 1's tap 0 load, then
    // the read error.
    RXmlElement partial("Taps");
    module->StoreEarlyTaps(e, RStorer{1, &partial});
    partial.RemoveSubItems(RString("c1Level"));
    RReverbEarlyGenerator& target = loaded->EarlyGenerators[0];
    // A marker value: tap 1 of channel 1 comes after the point where reading fails, so it must
    // still be there afterwards.
    SetReal(target.TapTimes[1][1], 0.125);
    try
    {
        loaded->StoreEarlyTaps(target, RStorer{0, &partial});
        FAIL() << "no error";
    }
    catch (const RException& error)
    {
        EXPECT_EQ(error.GetMessageUTF8(), "Could not read the required data from stream.");
    }
    // Shows how far the read got. Channel 0 is complete to its last tap, and channel 1 stopped
    // after the time of tap 0, so time and level are read in turn for each tap. A failed load
    // keeps what it had read and rolls nothing back.
    EXPECT_EQ(target.TapLevels[0][63].GetParameterValue(), e.TapLevels[0][63].GetParameterValue());
    EXPECT_EQ(target.TapTimes[1][0].GetParameterValue(), e.TapTimes[1][0].GetParameterValue());
    EXPECT_EQ(target.TapTimes[1][1].GetParameterValue(), 0.125);

    // The group store of an "Early" group carries its tap table and runs on through the
    // generator's sub-groups (modulation, filters); any other group has no tap table.
    RReverbEarlyGenerator& third = module->EarlyGenerators[2];
    SetReal(third.ModulationDepthE, 0.25);
    SetReal(third.HPEF, 2.5);
    SetReal(third.LPEQ, 3.0);
    RXmlElement group("Group");
    // The group is named by its header parameter, the generator's switch, and the tap tables go
    // directly into the group's element without an "ERTaps" level.
    EXPECT_TRUE(module->StoreParameterGroup(&third.Switch, RStorer{1, &group}));
    EXPECT_NE(group.FindSubItem(RString("c0Time")), nullptr);
    EXPECT_NE(group.FindSubItem(RString("c1Level")), nullptr);
    auto preset = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    EXPECT_TRUE(preset->StoreParameterGroup(&preset->EarlyGenerators[2].Switch, RStorer{0, &group}));
    // The three values lie in different sub-groups, so a store that stopped at the first sub-group
    // header would miss some of them.
    EXPECT_DOUBLE_EQ(preset->EarlyGenerators[2].ModulationDepthE.GetParameterValue(), 0.25);
    EXPECT_DOUBLE_EQ(preset->EarlyGenerators[2].HPEF.GetParameterValue(), 2.5);
    EXPECT_DOUBLE_EQ(preset->EarlyGenerators[2].LPEQ.GetParameterValue(), 3.0);
    // The four groups share the preset kind; the tabs and the "Taps" headers stay out of the
    // host list.
    for (RReverbEarlyGenerator& e : module->EarlyGenerators)
    {
        // An ASSERT, since the next statement casts and uses this pointer.
        ASSERT_NE(e.Switch.GetPresetManager(), nullptr);
        EXPECT_EQ(static_cast<RPresetManagerPluginGroupBase*>(e.Switch.GetPresetManager())
                      ->GetGroupName()
                      .ToUTF8String(),
                  "RBriskReverbEarly");
        EXPECT_EQ(e.Section.ParameterFlagsA & RParameterFlags::kHostListed, 0);
        EXPECT_EQ(e.Taps.ParameterFlagsA & RParameterFlags::kHostListed, 0);
    }
    RXmlElement globals("Group");
    module->StoreParameterGroup(&module->Globals, RStorer{1, &globals});
    EXPECT_EQ(globals.FindSubItem(RString("c0Time")), nullptr);
}

TEST(RReverbEarlyGeneratorTest, InRealTimeALongerTapWaitsForItsRing)
{
    // A tap that a block moves past its line's storage keeps its delay, allocating nothing,
    // until the module's ring job has made the larger ring; the next block takes it over.
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate, 512);
    RReverbEarlyGenerator& e = module->EarlyGenerators[0];
    e.ModeE.GetValue().SetIndex(RReverbEarlyGenerator::kDiffuser);
    // One tap is enough and keeps the test to a single line and a single spare ring. The offline
    // flag is left alone here, unlike in the fixture, because offline processing may grow the ring
    // inside the block.
    SetReal(e.ComplexityE, 1.0);
    SetReal(e.LengthE, 0.005);  // 240 samples
    SetReal(e.TapTimes[0][0], 1.0);
    SetReal(e.TapLevels[0][0], 1.0);
    // Prepares the lines for the length just set, so the first block already runs with the delay
    // of 240 samples.
    module->Setup();
    std::vector<float> x = ImpulseAndNoise(256), right = x, o0(256), o1(256), silence(256, 0.0f);
    float* in[4] = {x.data(), right.data(), silence.data(), silence.data()};
    float* out[2] = {o0.data(), o1.data()};
    module->ProcessBasicPlugin(in, out, 256);
    // A reference to the generator's own line, so the checks further down see its ring change.
    RDelayLine& line = e.TapLines[0][0];
    ASSERT_EQ(line.GetLength(), 240);

    SetReal(e.LengthE, 0.04);  // 1920 samples: past the ring the set-up made
    {
        // The counter covers just this block, so that allocations by the test itself stay out of
        // the figure.
        RTest::RAllocationCounter counter;
        module->ProcessBasicPlugin(in, out, 256);
        EXPECT_EQ(counter.Allocations(), 0);
        EXPECT_EQ(counter.Frees(), 0);
    }
    EXPECT_EQ(line.GetLength(), 240);
    // The ring is made on another thread at a time the test cannot know, so it waits for the
    // spare's pointer to appear before running the next block. Without the wait the length check
    // below would depend on timing.
    ASSERT_TRUE(RTest::WaitUntil([&] { return e.TapSpares[0][0].ready.load() != nullptr; }))
        << "the job never made the longer ring";
    {
        RTest::RAllocationCounter counter;
        module->ProcessBasicPlugin(in, out, 256);
        EXPECT_EQ(counter.Allocations(), 0);
        EXPECT_EQ(counter.Frees(), 0);  // the old ring goes back to the job
    }
    EXPECT_EQ(line.GetLength(), 1920);
    // The new ring has at least twice the needed length, 3840 samples for a delay of 1920.
    EXPECT_GE(line.GetCapacity(), 2 * 1920);
}

TEST(RReverbEarlyGeneratorTest, TheModuleRunsEveryModeWithoutAllocatingAfterWarmUp)
{
    for (int32_t mode = 0; mode < RReverbEarlyGenerator::kModeCount; ++mode)
    {
        SCOPED_TRACE(mode);
        auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate, 512);
        module->EarlyGenerators[0].ModeE.GetValue().SetIndex(mode);
        // Modulation, high-pass and predelay are switched on as well, so that their buffers take
        // part in the allocation check.
        module->EarlyGenerators[0].ModulationE.SetState(true);
        module->EarlyGenerators[0].HPE.SetState(true);
        SetReal(module->EarlyGenerators[0].PredelayE, 0.01);
        SetReal(module->EarlyGenerators[0].LengthE, 0.01);
        SetReal(module->DryWet, 1.0);
        // The ramp starts at fully wet too, so the blocks measured carry the generator's sound
        // from the start instead of fading in.
        module->DryWet.MoveRampStart(1.0);
        std::vector<float> x = ImpulseAndNoise(512), right = x, o0(512), o1(512), silence(512, 0.0f);
        float* in[4] = {x.data(), right.data(), silence.data(), silence.data()};
        float* out[2] = {o0.data(), o1.data()};
        // The warm-up block. Whatever is set up on first use happens here, before the counter
        // exists.
        module->ProcessBasicPlugin(in, out, 512);
        RTest::RAllocationCounter counter;
        double energy = 0.0;
        for (int32_t block = 0; block < 4; ++block)
        {
            module->ProcessBasicPlugin(in, out, 512);
            for (float v : o0)
                energy += v * v;
        }
        EXPECT_EQ(counter.Allocations(), 0);
        EXPECT_TRUE(std::isfinite(energy));
        // Guards against a silent pass, since a generator that did nothing would not allocate
        // either.
        EXPECT_GT(energy, 0.0);
    }
}

TEST(RReverbEarlyGeneratorTest, FourGeneratorsInTheModuleMix)
{
    // All four generators on, in different modes, serial and parallel: one block equals the
    // same block split, and the state survives save, load and save.
    const auto make = [](bool parallel, double earlyLate) {
        // Every module made here starts from the same random state, so two of them can be compared
        // sample by sample.
        RRandom48::SetSeed(4242);
        auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate, 2048);
        // Offline: the generators switched on after the set-up grow their lines in the block.
        module->processingFlags |= RAudioPlugin::kOffline;
        const int32_t modes[4] = {0, 2, 3, 5};
        for (int32_t g = 0; g < 4; ++g)
        {
            RReverbEarlyGenerator& e = module->EarlyGenerators[g];
            e.Switch.SetState(true);
            e.ModeE.GetValue().SetIndex(modes[g]);
            SetReal(e.ComplexityE, 6.0);
            // Lengths of 480, 960, 1440 and 1920 samples, so each generator has delays of its own.
            SetReal(e.LengthE, 0.01 * (g + 1));
        }
        // With the late generator off, the early ones alone make the output, which the weight
        // check at the end relies on.
        module->LateGenerators[0].Late.SetState(false);
        module->ProcessReset();
        module->Topology.SetState(parallel);
        SetReal(module->DryWet, 1.0);
        module->DryWet.MoveRampStart(1.0);
        SetReal(module->Reverbation, earlyLate);
        return module;
    };
    const auto run = [](RBriskReverbPlugin& module, const std::vector<float>& x, int32_t block) {
        std::vector<float> left = x, right = x, o0(x.size()), o1(x.size()), silence(x.size(), 0.0f);
        for (size_t start = 0; start < x.size(); start += static_cast<size_t>(block))
        {
            // 2048 samples in blocks of 300 are six full blocks and one of 248.
            const int32_t n = std::min(block, static_cast<int32_t>(x.size() - start));
            float* in[4] = {left.data() + start, right.data() + start, silence.data() + start, silence.data() + start};
            float* out[2] = {o0.data() + start, o1.data() + start};
            module.ProcessBasicPlugin(in, out, n);
        }
        return o0;
    };
    const std::vector<float> x = ImpulseAndNoise(2048);
    for (bool parallel : {false, true})
    {
        SCOPED_TRACE(parallel);
        auto whole = make(parallel, 0.0);
        auto split = make(parallel, 0.0);
        const std::vector<float> a = run(*whole, x, 2048);
        const std::vector<float> b = run(*split, x, 300);
        double energy = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            // A small tolerance, where the generator alone was held to exact equality: this
            // compares the whole module's mix.
            ASSERT_NEAR(a[i], b[i], 1e-5) << i;
            energy += a[i] * a[i];
        }
        EXPECT_GT(energy, 0.0);
        EXPECT_TRUE(std::isfinite(energy));
        RXmlElement root("State");
        whole->StoreLock(RStorer{1, &root});
        auto loaded = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
        loaded->StoreLock(RStorer{0, &root});
        // The two saved states are compared as bytes, so a value that changed in loading, or was
        // not stored again, shows up without being named here.
        EXPECT_EQ(RModuleTest::SavedBytes(*loaded), RModuleTest::SavedBytes(*whole));

        // Only early generators: the running output takes the early weight cos(e pi/2) once.
        auto half = make(parallel, 0.5);
        const std::vector<float> h = run(*half, x, 2048);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(h[i], a[i] * std::cos(0.5f * 1.5707964f), 1e-5) << i;
    }
}

TEST(RReverbEarlyGeneratorTest, ThePredelayDelaysTheReflectionsByWholeSamples)
{
    EarlyFixture f;
    // Complexity 1 leaves one tap at full weight, and with no decay or deform its level and time
    // are used as they are. The tap's own values are set afterwards because SetTaps fills them
    // with random ones.
    f.SetTaps(0, 1.0, 0.01, 0.0, 0.0);
    SetReal(f.e.TapTimes[0][0], 0.5);  // 240 samples
    SetReal(f.e.TapLevels[0][0], 1.0);
    SetReal(f.e.PredelayE, 0.001);  // 48 samples
    std::vector<float> x(1024, 0.0f);
    x[0] = 1.0f;
    const auto y = f.Run(x, 256);
    // 240 + 48 = 288, and that sample lies in the second block of 256, so both the tap's line and
    // the predelay have to carry the impulse across the block edge. The comparison is exact, as a
    // delay by whole samples at level 1 needs no rounding.
    for (size_t i = 0; i < y[0].size(); ++i)
        ASSERT_EQ(y[0][i], i == 288 ? 1.0f : 0.0f) << i;
}
