// The grain engine: the capture's grains, copies and their levels, copy delays against a numpy
// model of the delay generator, the voice gain ramp, freeze, side-chain grains, output routing,
// repeatability, the state path and silence at every rate.

#include "modules/granular/RGranularEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "RGranularTestTools.h"

using namespace RGranularTest;

namespace {

// The energy of the signal at two frequencies (numpy FFT, Hann window): [at a, at b].
std::vector<double> Energies(const std::vector<float>& signal, double a, double b)
{
    return RTest::RunNumpy(R"(
fs, a, b = float(args[0]), float(args[1]), float(args[2])
w = data * np.hanning(len(data))
s = np.abs(np.fft.rfft(w)) ** 2
f = np.fft.rfftfreq(len(w), 1.0 / fs)
emit([s[np.abs(f - a) < 20].sum(), s[np.abs(f - b) < 20].sum()])
)",
                           std::vector<double>(signal.begin(), signal.end()), {"48000", std::to_string(a), std::to_string(b)});
}

std::vector<float> Tail(const std::vector<float>& x, size_t from)
{
    return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(from), x.end());
}

}  // namespace

TEST(RGranularEngineTest, TheCaptureOverlapsGrainsByTheCrossFadeWithSizesFromItsOwnGenerator)
{
    RGrainSizer sizer;
    sizer.MinSize = 100;
    sizer.MaxSize = 180;
    sizer.CrossFadeLength = 30;
    RGrainCapture capture;
    capture.Reset(sizer, 1, false);
    // The input counts its samples, so a grain's content tells where it was cut.
    std::vector<float> input(4096);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(i + 1);
    std::vector<int32_t> sizes;
    std::vector<const RGrain*> grains;
    for (int32_t start = 0; start < 4096; start += 256)
    {
        const float* in[1] = {input.data() + start};
        capture.Capture(sizer, in, 256, 1, true);
        for (const RGrain* grain : capture.GetCompleted())
        {
            EXPECT_EQ(static_cast<float>(start + grain->Offset), grain->Channels[0][static_cast<size_t>(grain->Size) - 1]);
            EXPECT_EQ(grain->CrossFade, std::min(30, grain->Size / 2));
            sizes.push_back(grain->Size);
            grains.push_back(grain);
        }
        // The next block releases these: check the overlap now.
        for (size_t g = 1; g < capture.GetCompleted().size(); ++g)
        {
            const RGrain& a = *capture.GetCompleted()[g - 1];
            const RGrain& b = *capture.GetCompleted()[g];
            for (int32_t i = 0; i < 30; ++i)
                ASSERT_EQ(b.Channels[0][static_cast<size_t>(i)], a.Channels[0][static_cast<size_t>(a.Size - 30 + i)]);
            ASSERT_EQ(b.Channels[0][30], a.Channels[0][static_cast<size_t>(a.Size) - 1] + 1.0f);
        }
    }
    ASSERT_GT(sizes.size(), 20u);
    // The capture's generator restarts from 0 at a reset; the first grain takes the first draw.
    const std::vector<double> model = RTest::RunNumpy(R"(
seed, out = 0, []
for _ in range(int(args[0]) + 1):
    seed = (seed * 214013 + 2531011) % 2**32
    out.append(100 + ((seed >> 16) & 0x7FFF) % 81)
emit(out)
)",
                                                      {}, {std::to_string(sizes.size())});
    ASSERT_EQ(model.size(), sizes.size() + 1);
    for (size_t g = 0; g < sizes.size(); ++g)
        EXPECT_EQ(sizes[g], model[g]) << g;
    // Grains are reused once nothing holds them: the pool stays small.
    EXPECT_LT(capture.GetPoolSize(), 8);

    // A grain size that rounds to no sample still gives grains of one sample, so the capture
    // always advances.
    sizer.Set(1e-6, 0.0, 1.0, 44100.0);
    EXPECT_EQ(sizer.MinSize, 1);
    EXPECT_EQ(sizer.MaxSize, 1);
    EXPECT_EQ(sizer.CrossFadeLength, 0);
    capture.Reset(sizer, 1, false);
    const float* in[1] = {input.data()};
    capture.Capture(sizer, in, 64, 1, true);
    EXPECT_EQ(capture.GetCompleted().size(), 64u);
}

TEST(RGranularEngineTest, ABlockLongerThanTheSetUpsRunsAsPiecesOfTheSetUpsLength)
{
    // The scratch is sized at set-up for 256 samples: a host block of 1024 runs as four pieces.
    const std::vector<float> input = Sine(8 * 1024, 330.0);
    auto whole = MakeGranular(2, kRate, 256);
    auto pieces = MakeGranular(2, kRate, 256);
    for (auto* module : {whole.get(), pieces.get()})
        Edit(*module, module->Voices[0].Copies, 3.0);
    const RStereo a = RGranularTest::Run(*whole, input, 1024);
    const RStereo b = RGranularTest::Run(*pieces, input, 256);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(RGranularEngineTest, FractionalCopiesSetTheLastCopysLevelAndTheVoiceGainIsSquaredOverTheCount)
{
    // Default voices play identical copies (one grain to choose, no random ranges), so the output
    // is one copy's times sum(levels) x gain^2 / n.
    auto run = [](double copies, double gain) {
        auto module = MakeGranular();
        Edit(*module, module->Voices[0].Copies, copies);
        Edit(*module, module->Voices[0].Gain, gain);
        Update(*module);
        return RGranularTest::Run(*module, Sine(30 * kBlock, 500.0), kBlock).left;
    };
    const std::vector<float> one = run(1.0, 1.0);
    struct Case
    {
        double copies, gain, factor;
    };
    const Case cases[] = {{2.5, 1.0, 2.5 / 3.0}, {3.000001, 1.0, 1.0}, {2.0, 1.0, 1.0}, {20.0, 0.5, 0.25},
                          {1.5, 0.5, 0.25 * 1.5 / 2.0}};
    double energy = 0.0;
    for (float v : one)
        energy += v * v;
    EXPECT_GT(energy, 10.0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.copies);
        const std::vector<float> out = run(c.copies, c.gain);
        for (size_t i = 0; i < one.size(); ++i)
            ASSERT_NEAR(out[i], one[i] * c.factor, 2e-6) << i;
    }
}

TEST(RGranularEngineTest, AGainChangeRampsOverOneBlockOnTheSquaredValue)
{
    auto module = MakeGranular();
    auto reference = MakeGranular();
    const std::vector<float> input = Sine(12 * kBlock, 700.0);
    std::vector<float> a(input.size()), b(input.size()), a2(input.size()), b2(input.size());
    for (int32_t block = 0; block < 12; ++block)
    {
        if (block == 8)
            RModuleTest::SetReal(module->Voices[0].Gain, 0.5);  // the ramp start stays where it was
        const size_t start = static_cast<size_t>(block) * kBlock;
        float* m = const_cast<float*>(input.data()) + start;
        float* in[4] = {m, m, nullptr, nullptr};
        float* o[2] = {a.data() + start, a2.data() + start};
        float* r[2] = {b.data() + start, b2.data() + start};
        module->ProcessBasicPlugin(in, o, kBlock);
        reference->ProcessBasicPlugin(in, r, kBlock);
    }
    for (size_t i = 0; i < 8 * kBlock; ++i)
        ASSERT_EQ(a[i], b[i]) << i;
    for (int32_t i = 0; i < 4 * kBlock; ++i)
    {
        const double gain = i < kBlock ? 1.0 + i * (0.25 - 1.0) / kBlock : 0.25;
        const size_t at = 8 * kBlock + static_cast<size_t>(i);
        ASSERT_NEAR(a[at], b[at] * gain, 1e-6) << i;
    }
}

TEST(RGranularEngineTest, CopyDelaysFollowTheDelayGeneratorRestartedEveryBlock)
{
    // Copies of one voice are identical before their delays (see above); the output is the mean of
    // the copy delayed by each copy's delay, which the numpy model derives from the generator.
    const int32_t n = 3, spread = 300, base = 48;
    const std::vector<float> input = Sine(40 * kBlock, 400.0);
    auto single = MakeGranular();
    const std::vector<float> one = RGranularTest::Run(*single, input, kBlock).left;
    for (double rho : {0.0, 1.0, 0.4})
    {
        SCOPED_TRACE(rho);
        auto module = MakeGranular();
        Edit(*module, module->Voices[0].Copies, n);
        Edit(*module, module->Voices[0].Delay, base / kRate);
        Edit(*module, module->Voices[0].CopyMaxDelay, spread / kRate);
        Edit(*module, module->Voices[0].CopyDelayRand, rho);
        Update(*module);
        const std::vector<float> out = RGranularTest::Run(*module, input, kBlock).left;
        std::vector<double> data(one.begin(), one.end());
        const std::vector<double> model = RTest::RunNumpy(R"(
n, M, D, rho = int(args[0]), int(args[1]), int(args[2]), float(args[3])
seed, d, delays = 0, D, []
for k in range(n):
    delays.append(d)
    seed = (seed * 214013 + 2531011) % 2**32
    r = (seed >> 16) & 0x7FFF
    d = D + int((r % M) * rho + (k + 1) * (1 - rho) * M / n)
y = np.zeros(len(data))
for d in delays:
    y[d:] += data[:len(data) - d] / n
emit(y)
)",
                                                          data,
                                                          {std::to_string(n), std::to_string(spread),
                                                           std::to_string(base), std::to_string(rho)});
        ASSERT_EQ(model.size(), out.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], model[i], 2e-6) << i;
    }
}

TEST(RGranularEngineTest, FreezeKeepsTheSnapshotsGrainsAndFullSideChainTakesOnlySideChainGrains)
{
    const size_t count = 48000;
    // Freeze while a 440 Hz tone plays, then feed 1000 Hz: the voice keeps playing 440 Hz.
    {
        auto module = MakeGranular();
        RGranularTest::Run(*module, Sine(count, 440.0), kBlock);
        module->Voices[0].Freeze.SetState(true);
        const RStereo out = RGranularTest::Run(*module, Sine(count, 1000.0), kBlock);
        EXPECT_TRUE(module->Engine.IsVoiceFrozen(0));
        const std::vector<double> e = Energies(Tail(out.left, count / 4), 440.0, 1000.0);
        ASSERT_EQ(e.size(), 2u);
        EXPECT_GT(e[0], 1000.0 * e[1]);
        // Unfrozen, the new tone comes through.
        module->Voices[0].Freeze.SetState(false);
        const RStereo after = RGranularTest::Run(*module, Sine(count, 1000.0), kBlock);
        const std::vector<double> f = Energies(Tail(after.left, count / 4), 440.0, 1000.0);
        EXPECT_GT(f[1], 1000.0 * f[0]);
    }
    // Every context of a host takes its own snapshot, the second as the first.
    {
        auto module = MakeGranular();
        RStateMemory first(*module), second(*module);
        std::vector<float> out[2];
        auto run = [&](double frequency) {
            const std::vector<float> x = Sine(count, frequency);
            float right[kBlock];
            for (auto& o : out)
                o.assign(count, 0.0f);
            for (size_t at = 0; at < count; at += kBlock)
            {
                const int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, count - at));
                float* in[4] = {const_cast<float*>(x.data()) + at, const_cast<float*>(x.data()) + at, nullptr,
                                nullptr};
                module->PrepareProcessState();
                RGranularEngine* states[2] = {first.state, second.state};
                for (int32_t c = 0; c < 2; ++c)
                {
                    float* o[2] = {out[c].data() + at, right};
                    module->ProcessBasicPluginState(nullptr, states[c], in, o, n, false);
                }
            }
        };
        run(440.0);
        module->Voices[0].Freeze.SetState(true);
        run(1000.0);
        for (int32_t c = 0; c < 2; ++c)
        {
            SCOPED_TRACE(c);
            EXPECT_TRUE(c == 0 ? first.state->IsVoiceFrozen(0) : second.state->IsVoiceFrozen(0));
            const std::vector<double> e = Energies(Tail(out[c], count / 4), 440.0, 1000.0);
            ASSERT_EQ(e.size(), 2u);
            EXPECT_GT(e[0], 1000.0 * e[1]);
        }
    }
    // Side-chain 1: only the side-chain's grains; 0: only the input's.
    for (double ratio : {1.0, 0.0})
    {
        SCOPED_TRACE(ratio);
        auto module = MakeGranular();
        Edit(*module, module->Voices[0].SideChain, ratio);
        const RStereo out = RGranularTest::Run(*module, Sine(count, 440.0), kBlock, Sine(count, 1000.0));
        const std::vector<double> e = Energies(Tail(out.left, count / 4), 440.0, 1000.0);
        ASSERT_EQ(e.size(), 2u);
        if (ratio > 0.5)
            EXPECT_GT(e[1], 1000.0 * e[0]);
        else
            EXPECT_GT(e[0], 1000.0 * e[1]);
    }
}

TEST(RGranularEngineTest, AnOutputChannelBeyondTheBusesRoutesToTheLastBus)
{
    RGranularPlugin owner;
    owner.channelCount = 4;
    auto module = MakeGranular(2, kRate, kBlock, [&](RGranularPlugin& m) {
        m.SetHostingPlugin(&owner);
        m.voiceRoutingOffered = true;
    });
    module->SetHostingPlugin(nullptr);
    ASSERT_TRUE(module->MultiOutput);
    module->SetBusCounts(2, 2);
    module->channelStride = 2;
    Update(*module);
    const size_t count = 16 * kBlock;
    const std::vector<float> input = Sine(count, 300.0);
    for (int32_t channel : {1, 2, 4, 0})
    {
        SCOPED_TRACE(channel);
        EditInt(module->Voices[0].OutputChannel, channel);
        std::vector<std::vector<float>> out(4, std::vector<float>(count, 7.0f));
        for (size_t start = 0; start < count; start += kBlock)
        {
            float* m = const_cast<float*>(input.data()) + start;
            float* in[4] = {m, m, nullptr, nullptr};
            float* o[4] = {out[0].data() + start, out[1].data() + start, out[2].data() + start, out[3].data() + start};
            module->ProcessBasicPlugin(in, o, kBlock);
        }
        const int32_t bus = std::clamp(channel, 1, 2) - 1;  // a damaged 0 plays on the first bus
        for (int32_t b = 0; b < 2; ++b)
        {
            double energy = 0.0;
            for (size_t i = count / 2; i < count; ++i)
                energy += out[static_cast<size_t>(2 * b)][i] * out[static_cast<size_t>(2 * b)][i];
            if (b == bus)
                EXPECT_GT(energy, 10.0) << b;
            else
                EXPECT_EQ(energy, 0.0) << b;
        }
    }
}

TEST(RGranularEngineTest, RunsAfterAnUpdateRepeatUnlessRandomEveryTimeAndTheStatePathMatches)
{
    auto busy = [](RGranularPlugin& module) {
        Edit(module, module.GrainSizeRandom, 0.03);
        RGranularVoiceParameters& v = module.Voices[0];
        Edit(module, v.PitchRandom, 12.0);
        Edit(module, v.PanRandom, 0.5);
        Edit(module, v.GainRandom, -6.0);
        Edit(module, v.Copies, 3.0);
        Edit(module, v.CopyMaxDelay, 0.02);
        EditInt(v.GrainCount, 6);
        EditChoice(v.Transformation, 1);
        module.Voices[1].Enable.SetState(true);
        EditChoice(module.Voices[1].PitchMode, 1);
    };
    const std::vector<float> input = Sine(20 * kBlock, 523.0);
    for (bool randomEveryTime : {false, true})
    {
        SCOPED_TRACE(randomEveryTime);
        auto module = MakeGranular();
        busy(*module);
        module->RandomEveryTime.SetState(randomEveryTime);
        Update(*module);
        const RStereo first = RGranularTest::Run(*module, input, kBlock);
        Update(*module);
        const RStereo second = RGranularTest::Run(*module, input, kBlock);
        EXPECT_EQ(first.left == second.left && first.right == second.right, !randomEveryTime);
        if (randomEveryTime)
            continue;
        // A host's state made after the same update plays the same grains.
        Update(*module);
        RStateMemory memory(*module);
        const RStereo state = RGranularTest::Run(*module, input, kBlock, {}, memory.state);
        EXPECT_EQ(state.left, first.left);
        EXPECT_EQ(state.right, first.right);
    }
}

TEST(RGranularEngineTest, SizesAndPitchesSetBetweenAnUpdateAndTheFirstBlockPlayAsIfSetBeforeIt)
{
    // The update starts the first grain and the players' draws; what is set after it and
    // before the first block (a host's values before the first block) sizes and pitches them as
    // when it was set before the update.
    auto edits = [](RGranularPlugin& module) {
        Edit(module, module.GrainSize, 0.02);
        Edit(module, module.GrainSizeRandom, 0.01);
        Edit(module, module.Voices[0].PitchRandom, 7.0);
    };
    const std::vector<float> input = Sine(12 * kBlock, 523.0);
    auto before = MakeGranular();
    edits(*before);
    Update(*before);
    const RStereo expected = RGranularTest::Run(*before, input, kBlock);
    auto after = MakeGranular();
    edits(*after);
    const RStereo heard = RGranularTest::Run(*after, input, kBlock);
    EXPECT_EQ(heard.left, expected.left);
    EXPECT_EQ(heard.right, expected.right);
}

TEST(RGranularEngineTest, OnTheStatePathDryWetFollowsEachContextsModulation)
{
    // Dry/Wet 0.3 modulated at depth 0.5 by a source that sweeps in one context and holds 0.8 in
    // the other: out = x + (wet - x) clamp(0.3 + 0.5 s) per sample, wet from the same contexts of
    // a fully wet module with the same grains (same settings, same update, same order).
    auto configure = [](RGranularPlugin& module) {
        Edit(module, module.Voices[0].PitchRandom, 7.0);
        Edit(module, module.Voices[0].Copies, 2.0);
        EditInt(module.Voices[0].GrainCount, 4);
    };
    auto module = MakeGranular();
    auto wetOnly = MakeGranular();
    configure(*module);
    configure(*wetOnly);
    Edit(*module, module->DryWet, 0.3);
    RModulationVoice sweeping, steady;
    RModuleTest::RVoiceSource source(&sweeping);
    RModulationSourceList sources;
    sources.Add(&source);
    for (RModulationVoice* voice : {&sweeping, &steady})
        voice->Setup(1, kBlock);
    RModuleTest::ModulateBy(module->DryWet, sources, 0.5);
    Update(*module);
    Update(*wetOnly);
    RStateMemory first(*module), second(*module), firstWet(*wetOnly), secondWet(*wetOnly);

    constexpr int32_t kBlocks = 60;
    const std::vector<float> x = Sine(kBlocks * kBlock, 331.0);
    // Left channels only: [context][0 modulated, 1 wet].
    std::vector<float> out[2][2];
    for (auto& context : out)
        for (auto& channel : context)
            channel.assign(x.size(), 0.0f);
    float right[kBlock];
    RTest::RAllocationCounter counter;
    for (int32_t block = 0; block < kBlocks; ++block)
    {
        if (block == 40)
            counter.Reset();  // warmed up: the grain pools hold what the players keep
        const size_t at = static_cast<size_t>(block * kBlock);
        float* in[4] = {const_cast<float*>(x.data()) + at, const_cast<float*>(x.data()) + at, nullptr, nullptr};
        sweeping.StartBlock();
        steady.StartBlock();
        module->PrepareProcessState();
        wetOnly->PrepareProcessState();
        RGranularEngine* states[2][2] = {{first.state, firstWet.state}, {second.state, secondWet.state}};
        RModulationVoice* voices[2] = {&sweeping, &steady};
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t k = 0; k < 2; ++k)
            {
                float* o[2] = {out[c][k].data() + at, right};
                (k == 0 ? *module : *wetOnly).ProcessBasicPluginState(voices[c], states[c][k], in, o, kBlock, false);
            }
        for (int32_t n = 0; n < kBlock; ++n)
        {
            const size_t i = at + static_cast<size_t>(n);
            const double sweep = std::clamp(0.3 + 0.5 * RModuleTest::RVoiceSource::Sweep(n, kBlock), 0.0, 1.0);
            ASSERT_NEAR(out[0][0][i], x[i] + (out[0][1][i] - x[i]) * sweep, 1e-5) << i;
            ASSERT_NEAR(out[1][0][i], x[i] + (out[1][1][i] - x[i]) * 0.7, 1e-5) << i;
        }
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RGranularEngineTest, SilenceStaysSilentAndFiniteAtEveryRate)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        auto module = MakeGranular(2, rate);
        Edit(*module, module->Voices[0].Copies, 4.0);
        Edit(*module, module->Voices[0].PitchRandom, 24.0);
        const RStereo out = RGranularTest::Run(*module, std::vector<float>(20 * kBlock, 0.0f), kBlock);
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_EQ(out.left[i], 0.0f) << i;
            ASSERT_EQ(out.right[i], 0.0f) << i;
        }
        // And a tone comes out finite and bounded.
        const RStereo tone = RGranularTest::Run(*module, Sine(20 * kBlock, 1000.0, rate), kBlock);
        for (float v : tone.left)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f);
    }
}
