// The grain player: resampling against a numpy model of its Catmull-Rom and linear reads, the
// pitch of a played sine by its FFT peak, grain gain and panorama against the pan law, the length
// of cross-fades, lazy rendering of long grains and the pitch sequencer.

#include "modules/granular/RGrainPlayer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "modules/granular/RGranularPlugin.h"
#include "modules/granular/RVoicePitchSequencer.h"
#include "support/RTestTools.h"
#include "RGranularTestTools.h"

using namespace RGranularTest;

namespace {

// A completed grain of one channel holding `samples` (the sample after the last repeats it, as
// the capture leaves it).
std::unique_ptr<RGrain> MakeGrain(const std::vector<float>& samples, int32_t crossFade, int32_t offset = 0)
{
    auto grain = std::make_unique<RGrain>();
    const int32_t size = static_cast<int32_t>(samples.size());
    grain->Reserve(1, size);
    std::copy(samples.begin(), samples.end(), grain->Channels[0].begin());
    grain->Channels[0][static_cast<size_t>(size)] = samples.back();
    grain->Size = size;
    grain->CrossFade = crossFade;
    grain->Offset = offset;
    grain->RefCount = 1;
    return grain;
}

std::vector<float> Noise(size_t count, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(count);
    for (float& v : x)
        v = uniform(generator);
    return x;
}

// The slot's reads of a source of L samples into N = trunc(L 2^(-pitch / 12)): the Catmull-Rom
// curve with clamped neighbours and copied end points for grains rendered at once, linear reads at
// j (L - 2) / (N - 1) for deferred ones.
const char* const kResampleModel = R"(
L, pitch, deferred = int(args[0]), float(args[1]), args[2] == '1'
s = data[:L]
N = int(np.floor(L * 2.0 ** (-pitch / 12.0)))
if deferred:
    p = np.arange(N) * (L - 2) / (N - 1)
    q = np.floor(p).astype(int)
    emit(s[q] + (p - q) * (s[q + 1] - s[q]))
else:
    d = np.empty(N)
    d[0], d[-1] = s[0], s[L - 1]
    p = np.arange(1, N - 1) * (L - 1) / (N - 1)
    i0 = np.floor(p).astype(int)
    t = p - i0
    x0, x1 = s[i0], s[i0 + 1]
    xm, x2 = s[np.maximum(i0 - 1, 0)], s[np.minimum(i0 + 2, L - 1)]
    d[1:-1] = x0 + t * (0.5 * (x1 - xm) + t * (2 * x1 + xm - 2.5 * x0 - 0.5 * x2 + t * 0.5 * (x2 - xm + 3 * (x0 - x1))))
    emit(d)
)";

// A slot's whole grain as the player reads it, `step` samples at a time: a deferred slot renders
// each step ahead into its window (which holds far less than a long grain) just before it is read.
std::vector<float> ReadSlot(RGrainSlot& slot, int32_t step)
{
    std::vector<float> out(static_cast<size_t>(slot.Size));
    for (int32_t at = 0; at < slot.Size; at += step) {
        const int32_t n = std::min(step, slot.Size - at);
        slot.RenderAhead(1, at, n);
        std::copy(slot.At(0, at), slot.At(0, at) + n, out.begin() + at);
    }
    return out;
}

}  // namespace

TEST(RGrainPlayerTest, ResamplingFollowsTheCatmullRomAndLinearModels)
{
    struct Case
    {
        int32_t length;
        double pitch;
        bool deferred;
    };
    const Case cases[] = {
        {1000, 7.0, false},    // pitch up: the dispatched cubic resampler
        {1000, -5.0, false},   // pitch down: the direct formula
        {2400, 12.0, false},   // an octave up halves the grain
        {1500, -12.0, false},  // an octave down doubles it
        {9000, 3.0, true},     // 5000 samples or more: rendered in pieces, linear reads
        {40000, -24.0, true},  // 160,000 samples through a window of a few thousand
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.length) + " at " + std::to_string(c.pitch));
        const std::vector<float> samples = Noise(static_cast<size_t>(c.length), 17u + static_cast<uint32_t>(c.length));
        auto source = MakeGrain(samples, 0);
        RGrainPlayer player;
        player.PitchMin = player.PitchMax = c.pitch;
        player.Prepare(1, kBlock);
        player.Reset(1);
        player.StartNextGrain(*source, 1);
        RGrainSlot& slot = player.GetNext();
        EXPECT_EQ(slot.Deferred, c.deferred);
        if (slot.Deferred)
        {
            slot.RenderAhead(1, 0, 100);
            EXPECT_EQ(slot.RenderedTo, RGrainPlayer::kPieceSize);  // at least a piece
        }
        const std::vector<float> read = ReadSlot(slot, kBlock);
        const std::vector<double> model = RTest::RunNumpy(
            kResampleModel, std::vector<double>(samples.begin(), samples.end()),
            {std::to_string(c.length), std::to_string(c.pitch), c.deferred ? "1" : "0"});
        ASSERT_EQ(static_cast<int32_t>(model.size()), slot.Size);
        double error = 0.0;
        for (int32_t i = 0; i < slot.Size; ++i)
            error = std::max(error, std::fabs(read[static_cast<size_t>(i)] - model[static_cast<size_t>(i)]));
        EXPECT_LT(error, 2e-6);
        if (slot.Deferred)
            source->Release();  // the slot's reference
    }
}

TEST(RGrainPlayerTest, TransformationReadsFollowTheCurveWhetherRenderedAtOnceOrInPieces)
{
    // Output sample j reads the source at curve(j / N) x (L - 2), in single precision; pieces of a
    // long grain continue the positions of the whole grain.
    REnvelope curves[16];
    SetDefaultTransformations(curves);
    struct Case
    {
        int32_t length;
        double pitch;
        int32_t curve;  // 0: (0, 1) to (1, 0); 1: (0, 0), (0.5, 0.5), (1, 0.5)
    };
    const Case cases[] = {{3000, 0.0, 0}, {3000, 0.0, 1}, {7000, 0.0, 0}, {7000, 0.0, 1}, {6000, -3.0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.length) + " curve " + std::to_string(c.curve));
        const std::vector<float> samples = Sine(static_cast<size_t>(c.length), 37.0);
        auto source = MakeGrain(samples, 0);
        RGrainPlayer player;
        player.Transformations = curves;
        player.TransformMode = c.curve + 2;
        player.PitchMin = player.PitchMax = c.pitch;
        player.Prepare(1, kBlock);
        player.Reset(1);
        player.StartNextGrain(*source, 1);
        RGrainSlot& slot = player.GetNext();
        EXPECT_EQ(slot.Deferred, slot.Size >= 5000);
        const std::vector<float> read = ReadSlot(slot, 700);
        const std::vector<double> model = RTest::RunNumpy(R"(
L, N, curve = int(args[0]), int(args[1]), int(args[2])
s = data[:L].astype(np.float32)
x = np.arange(N) / N
y = 1 - x if curve == 0 else np.interp(x, [0, 0.5, 1], [0, 0.5, 0.5])
pos = np.clip(y.astype(np.float32), 0, 1) * np.float32(L - 2)
q = pos.astype(int)
emit(s[q] + (pos - q.astype(np.float32)) * (s[q + 1] - s[q]))
)",
                                                          std::vector<double>(samples.begin(), samples.end()),
                                                          {std::to_string(c.length), std::to_string(slot.Size),
                                                           std::to_string(c.curve)});
        ASSERT_EQ(static_cast<int32_t>(model.size()), slot.Size);
        double error = 0.0;
        for (int32_t i = 0; i < slot.Size; ++i)
            error = std::max(error, std::fabs(read[static_cast<size_t>(i)] - model[static_cast<size_t>(i)]));
        EXPECT_LT(error, 1e-4);
        player.Restart(1);
    }
}

TEST(RGrainPlayerTest, AGrainBelowFiveThousandSamplesRendersAtOnceAndTheNextInPieces)
{
    for (int32_t length : {4999, 5000})
    {
        auto source = MakeGrain(std::vector<float>(static_cast<size_t>(length), 0.25f), 0);
        RGrainPlayer player;
        player.Prepare(1, kBlock);
        player.Reset(1);
        player.StartNextGrain(*source, 1);
        EXPECT_EQ(player.GetNext().Deferred, length >= 5000) << length;
        EXPECT_EQ(source->RefCount.load(), length >= 5000 ? 2 : 1) << length;
    }
}

TEST(RGrainPlayerTest, CrossFadesLastAsLongAsTheOldGrainHasLeft)
{
    // Grain A (level 1, 1000 samples, cross-fade 200) plays from sample 64 of the first block;
    // grain B (level 2, cross-fade D) takes over when A has 200 samples left.
    struct Case
    {
        int32_t fade;      // B's cross-fade
        int32_t expected;  // min(D, what is left of A)
    };
    for (const Case& c : {Case{100, 100}, Case{300, 200}, Case{0, 0}})
    {
        SCOPED_TRACE(c.fade);
        auto a = MakeGrain(std::vector<float>(1000, 1.0f), 200);
        auto b = MakeGrain(std::vector<float>(1000, 2.0f), c.fade);
        RGrainPlayer player;
        player.Prepare(1, kBlock);
        player.Reset(1);
        std::vector<float> out(2000, -1.0f);
        float* outputs[1] = {out.data()};
        RGrainList first = {a.get()};
        player.Process(first, outputs, 500, 1);
        EXPECT_TRUE(first.empty());
        // Silence, then A from the start without a fade-in (its predecessor has nothing left).
        for (int32_t i = 0; i < 64; ++i)
            ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i;
        for (int32_t i = 64; i < 500; ++i)
            ASSERT_EQ(out[static_cast<size_t>(i)], 1.0f) << i;
        outputs[0] = out.data() + 500;
        RGrainList second = {b.get()};
        player.Process(second, outputs, 1000, 1);
        // A ends its steady part at 800 of its samples, that is 364 samples into the second block.
        const size_t start = 500 + 364;
        for (int32_t i = 0; i < 300; ++i)
        {
            const int32_t x = c.expected;
            double expected = 2.0;
            if (i < x)
                expected = x == 1 ? 2.0 : (1.0 - static_cast<double>(i) / (x - 1)) + 2.0 * i / (x - 1);
            ASSERT_NEAR(out[start + static_cast<size_t>(i)], expected, 1e-6) << i;
        }
        player.Restart(1);
        EXPECT_EQ(b->RefCount.load(), 1);  // the pool's reference went back
    }
}

TEST(RGrainPlayerTest, ThePoolKeepsTheNewestGrainsUpToItsCapacity)
{
    std::vector<std::unique_ptr<RGrain>> grains;
    RGrainList incoming;
    for (int32_t i = 0; i < 5; ++i)
    {
        grains.push_back(MakeGrain(std::vector<float>(100, 0.0f), 0, 10 * i));
        incoming.push_back(grains.back().get());
    }
    RGrainPlayer player;
    player.PoolCapacity = 3;
    player.Prepare(1, kBlock);
    player.Reset(1);
    player.TakeGrains(incoming, 25);  // three complete by then
    ASSERT_EQ(player.GetPool().size(), 3u);
    EXPECT_EQ(player.GetPool()[0], grains[0].get());
    ASSERT_EQ(incoming.size(), 2u);
    player.TakeGrains(incoming, INT_MAX);
    ASSERT_EQ(player.GetPool().size(), 3u);
    EXPECT_TRUE(incoming.empty());
    EXPECT_EQ(player.GetPool()[0], grains[2].get());
    EXPECT_EQ(player.GetPool()[2], grains[4].get());
    EXPECT_EQ(grains[0]->RefCount.load(), 1);
    EXPECT_EQ(grains[4]->RefCount.load(), 2);
    player.Restart(1);
}

TEST(RGrainPlayerTest, ThePitchSequencerChoosesAmongItsFlags)
{
    auto flags = [](std::initializer_list<int32_t> semitones) {
        int64_t bits = 0;
        for (int32_t s : semitones)
            bits |= int64_t{1} << (s + 24);
        return bits;
    };
    struct Case
    {
        const char* name;
        double pitchMin, pitchMax;
        int32_t mode;
        int64_t step;
        double expected;  // NAN: any of the flags
    };
    const Case cases[] = {
        {"no range: exactly the pitch", 5.0, 5.0, 2, flags({-12}), 5.0},
        {"lowest within the range", -3.0, 10.0, 2, flags({-12, 0, 7, 12}), 0.0},
        {"highest within the range", -3.0, 10.0, 3, flags({-12, 0, 7, 12}), 7.0},
        {"nothing in range: all flags", 1.0, 4.0, 2, flags({-12, 7}), -12.0},
        {"unlimited ignores the range", -3.0, 10.0, 6, flags({-12, 0, 24}), 24.0},
        {"no flag at all: the middle", -3.0, 10.0, 1, 0, 3.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RVoicePitchSequencer sequencer;
        sequencer.RandomMode = c.mode;
        sequencer.SetStepBits(0, c.step);
        RGrainPlayer player;
        player.PitchSequencer = &sequencer;
        player.PitchMin = c.pitchMin;
        player.PitchMax = c.pitchMax;
        EXPECT_EQ(player.ChoosePitch(), c.expected);
    }

    // Lowering the grains per step below the grains already counted still moves the step on.
    RVoicePitchSequencer sequencer;
    sequencer.RandomMode = 2;
    sequencer.Count = 2;
    sequencer.GrainsPerInc = 4;
    sequencer.SetStepBits(0, flags({3}));
    sequencer.SetStepBits(1, flags({-5}));
    RGrainPlayer player;
    player.PitchSequencer = &sequencer;
    player.PitchMin = -24.0;
    player.PitchMax = 24.0;
    EXPECT_EQ(player.ChoosePitch(), 3.0);
    EXPECT_EQ(player.ChoosePitch(), 3.0);
    sequencer.GrainsPerInc = 1;
    EXPECT_EQ(player.ChoosePitch(), 3.0);  // the third grain on step 0 ends it
    EXPECT_EQ(player.ChoosePitch(), -5.0);
    EXPECT_EQ(player.ChoosePitch(), 3.0);
}

TEST(RGrainPlayerTest, AVoicePitchedSevenSemitonesUpPlaysAtTheRaisedFrequency)
{
    // The whole module with one voice; the FFT peak of its output against the input's.
    for (double pitch : {7.0, -12.0})
    {
        SCOPED_TRACE(pitch);
        auto module = MakeGranular();
        Edit(*module, module->GrainSize, 0.1);
        Edit(*module, module->Voices[0].Pitch, pitch);
        Update(*module);
        const size_t count = 3 * 48000;
        const RStereo out = RGranularTest::Run(*module, Sine(count, 440.0), kBlock);
        const std::vector<double> tail(out.left.begin() + 48000, out.left.end());
        const std::vector<double> peak = RTest::RunNumpy(R"(
fs = float(args[0])
w = data * np.hanning(len(data))
spectrum = np.abs(np.fft.rfft(w, 8 * len(w)))
emit([np.argmax(spectrum) * fs / (8 * len(w))])
)",
                                                         tail, {"48000"});
        ASSERT_EQ(peak.size(), 1u);
        EXPECT_NEAR(peak[0], 440.0 * std::exp2(pitch / 12.0), 1.0);
    }
}

TEST(RGrainPlayerTest, GrainGainScalesTheVoiceAndFullPanFollowsThePanLaw)
{
    // The same draws run in every case (RandomEveryTime off), so each differs from the plain run
    // only by its gain and panorama.
    auto run = [](double gainCenter, double pan) {
        auto module = MakeGranular();
        Edit(*module, module->Voices[0].GainMin, gainCenter);
        Edit(*module, module->Voices[0].Pan, pan);
        Edit(*module, module->Voices[0].PitchRandom, 5.0);
        Update(*module);
        const size_t count = 40 * kBlock;
        RStereo out{std::vector<float>(count), std::vector<float>(count)};
        const std::vector<float> left = Sine(count, 300.0), right = Sine(count, 1100.0);
        for (size_t start = 0; start < count; start += kBlock)
        {
            float* in[4] = {const_cast<float*>(left.data()) + start, const_cast<float*>(right.data()) + start,
                            nullptr, nullptr};
            float* o[2] = {out.left.data() + start, out.right.data() + start};
            module->ProcessBasicPlugin(in, o, kBlock);
        }
        return out;
    };
    const RStereo plain = run(0.0, 0.0);
    const RStereo louder = run(6.0, 0.0);
    const RStereo right = run(0.0, 1.0);
    const double factor = std::pow(10.0, 6.0 / 20.0);
    double energy = 0.0;
    for (size_t i = 0; i < plain.left.size(); ++i)
    {
        ASSERT_NEAR(louder.left[i], plain.left[i] * factor, 1e-5) << i;
        ASSERT_NEAR(louder.right[i], plain.right[i] * factor, 1e-5) << i;
        // Pan 1: L' = (1 - pan) L = 0, R' = R + pan L.
        ASSERT_NEAR(right.left[i], 0.0, 1e-6) << i;
        ASSERT_NEAR(right.right[i], plain.right[i] + plain.left[i], 1e-5) << i;
        energy += plain.left[i] * plain.left[i];
    }
    EXPECT_GT(energy, 10.0);
}
