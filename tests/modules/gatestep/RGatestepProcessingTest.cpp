/*
 * Runs audio through the module and compares it with reference models in NumPy, then checks the
 * clock against the host, the growth of the recording, block splitting, skipped blocks and
 * allocations. A signal test sets parameters, applies them through a reset, confirms which kernel
 * instance is in use, plays noise with RunBlocks and hands the same input to the model. The reset
 * has to come before the instance is read, since that choice follows the activity the reset works
 * out. The allocation tests play blocks first and start counting after that warm-up.
 */
#include "modules/gatestep/RGatestepPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/RLock.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "RGatestepTestTools.h"

using namespace RGatestepTest;

namespace {

// The same seed gives the same samples, so two modules can be fed identical noise. Samples before
// silentStart stay 0, which lets a test start its signal a little after the module does.
std::vector<float> Noise(size_t count, uint32_t seed, size_t silentStart = 0)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    std::vector<float> out(count, 0.0f);
    for (size_t i = silentStart; i < count; ++i)
        out[i] = value(generator);
    return out;
}

// The models calculate in float64; widening a float is exact, so both sides start from the same
// input.
std::vector<double> Widen(const std::vector<float>& v)
{
    return std::vector<double>(v.begin(), v.end());
}

// The size check comes first, as the loop indexes both vectors. A failing ASSERT leaves this
// helper and not the calling test, which then carries on with its remaining lines.
void ExpectNear(const std::vector<float>& actual, const std::vector<double>& model, double tolerance)
{
    ASSERT_EQ(actual.size(), model.size());
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], model[i], tolerance) << "sample " << i;
}

// The same block of noise on both channels through the block path, again and again, the reset
// first as the block loop runs it: nothing is allocated per block.
class RNoiseBlock {
public:
    // Allocates the input here and the outputs through the member initializers, so that Play
    // itself needs no memory and can run while allocations are being counted.
    RNoiseBlock(RGatestepPlugin& module, uint32_t seed) : module(module), input(Noise(kBlock, seed)) {}
    void Play()
    {
        // Both channels read the one input buffer but have separate outputs.
        float* in[2] = {input.data(), input.data()};
        float* out[2] = {left.data(), right.data()};
        RunPendingReset(module);
        module.ProcessBasicPlugin(in, out, kBlock);
    }

private:
    // Held by reference: the module has to outlive this object.
    RGatestepPlugin& module;
    std::vector<float> input, left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
};

// Shapes sequence 0 of the kind, the one a new module has selected, as a line over the whole
// length. The envelope is written directly, so the reset is requested and run here; afterwards the
// activity flags and the kernel choice are current.
void SetSequence(RGatestepPlugin& module, int32_t kind, double start, double end)
{
    module.GetSequence(kind, 0).ResetToLine(start, end);
    module.SetResetPending();
    RunPendingReset(module);
}

// Needed when a setting that Setup reads, such as the interpolation choice, is changed after
// MakeGatestep has already set the module up.
void SetUpAgain(RGatestepPlugin& module)
{
    module.Setup();
    RunPendingReset(module);
}

// The recording's cubic read as the module does it, in float64: at sample i (before s[i] is
// written) the offset o reads around s[i + trunc(o + N - 3) - N].
const char* const kCubicRead = R"(
def cubic(s, i, off, N):
    x = off + N - 3.0
    whole = np.trunc(x); t = x - whole
    j = i + whole.astype(np.int64) - N
    def at(k):
        ok = (k >= 0) & (k < i)
        return np.where(ok, s[np.clip(k, 0, len(s) - 1)], 0.0)
    p0, p1, p2, p3 = at(j - 1), at(j), at(j + 1), at(j + 2)
    return p1 + t * ((p2 - p0) * 0.5 + t * (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3 + t * (1.5 * (p1 - p2) + 0.5 * (p3 - p0))))
)";

}  // namespace

TEST(RGatestepProcessingTest, ANeutralSequenceLeavesTheDryPathAlignedWithTheRead)
{
    // Offset 0 reads 3 samples back (cubic) or 20 (sinc), the dry delay's length: the dry/wet
    // ratio then changes nothing, and that delay is the latency the module reports.
    for (const bool sinc : {false, true})
    {
        for (const double wet : {1.0, 0.3})
        {
            auto module = MakeGatestep(2);
            module->sharedState->sinc = sinc;
            SetUpAgain(*module);
            FreeRunning(*module);
            // At 1.0 the output is the read from the recording, at 0.3 mostly the dry delay. Both
            // give the same samples only if the two paths are delayed equally; one sample of
            // difference would comb-filter the mix.
            Edit(*module, module->DryWet, wet);
            // The windowed sinc band-limits: it reads a low tone, not noise, sample for sample.
            auto input = Noise(4096, 7, 1);
            if (sinc)
                for (size_t i = 0; i < input.size(); ++i)
                    input[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 500.0 * i / kRate));
            const auto out = RunBlocks(*module, input, 2);
            const size_t delay = sinc ? 20 : 3;
            EXPECT_EQ(module->GetLatency(), int32_t(delay)) << "sinc " << sinc;
            // The tone starts abruptly, and the sinc kernel spreads that start over its
            // neighbourhood, so the first 64 samples are left out. The cubic read at offset 0
            // lands on stored samples exactly, which allows comparison from sample 0 with a much
            // smaller tolerance.
            for (size_t i = sinc ? 64 : 0; i < input.size(); ++i)
                ASSERT_NEAR(out[1][i], i >= delay ? input[i - delay] : 0.0f, sinc ? 1e-3 : 1e-7)
                    << "sinc " << sinc << " wet " << wet << " sample " << i;
        }
    }
}

// A time line from 0 to -2 over 4 beats puts the read 0.5 beat back for each beat played. At 120
// BPM a beat is 24000 samples, so at the end of these 12000 samples the read is 6000 samples
// behind, plus the 3 of the cubic.
TEST(RGatestepProcessingTest, AFallingTimeLineReadsTheRecordingAtTheDelayInBeats)
{
    auto module = MakeGatestep(1);
    FreeRunning(*module);
    // The model has no click protection, and the default is 100%, so it must be off for the two to
    // match.
    Edit(*module, module->ClickProtection, 0.0);
    SetSequence(*module, kSequenceTime, 0.0, -2.0);  // half speed
    // Instance 8 is the one for the time feature alone, without volume, filter or shuffle.
    ASSERT_EQ(module->SelectKernelInstance(), 8);
    const auto input = Noise(12000, 11);
    const auto out = RunBlocks(*module, input, 1);
    // The model needs the real size: adding it keeps the read position positive, where truncating
    // equals rounding down. Otherwise it cancels out, for at offset 0 the index is i + (N - 3) - N
    // = i - 3.
    const int32_t size = module->GetRecordBuffer(0).size;
    const auto model = RTest::RunNumpy(std::string(kCubicRead) + R"(
s = data; n = len(s); N = int(args[0])
bps = 120.0 / (60.0 * 48000.0); spb = 1.0 / bps
i = np.arange(n); pos = i * bps
d = 0.5 * pos                              # the line (0, 0) .. (4, -2) read at pos
off = np.maximum(np.minimum(-d * spb, 0.0), -8.0 * spb)
emit(cubic(s, i, off, N)))",
                                       Widen(input), {std::to_string(size)});
    ExpectNear(out[0], model, 1e-5);
}

// The gate value is squared, smoothed with separate coefficients for rising and falling, and then
// mixed in by the depth. One beat into the line the value is 0.75, squared 0.5625, and with a
// depth of 0.8 the gain nears 0.2 + 0.45 = 0.65, apart from the smoother's lag.
TEST(RGatestepProcessingTest, TheVolumeGateFollowsTheOnePoleSmootherOfTheSquaredValue)
{
    auto module = MakeGatestep(1);
    FreeRunning(*module);
    Edit(*module, module->VolumeAttack, 0.002);
    Edit(*module, module->VolumeRelease, 0.005);
    // The depth does not jump to an edited value but ramps to it over the first block of 512
    // samples, which the model repeats from the default of 1.0.
    Edit(*module, module->VolumeDepth, 0.8);
    SetSequence(*module, kSequenceVolume, 1.0, 0.0);
    ASSERT_EQ(module->SelectKernelInstance(), 4);
    const auto input = Noise(24000, 3, 8);
    const auto out = RunBlocks(*module, input, 1);
    const auto model = RTest::RunNumpy(R"(
s = data; n = len(s); fs = 48000.0
up = np.exp(-1.0 / (0.002 * fs)); down = np.exp(-1.0 / (0.005 * fs))
bps = 120.0 / (60.0 * fs)
sm = 1.0; out = np.zeros(n)
for i in range(n):
    depth = 1.0 + (0.8 - 1.0) * i / 512.0 if i < 512 else 0.8   # the first block ramps from the default
    v = 1.0 - i * bps / 4.0; a = v * v
    c = up if a > sm else down
    sm = (sm - a) * c + a
    r = s[i - 3] if i >= 3 else 0.0
    out[i] = r * (1.0 - depth + sm * depth)
emit(out))",
                                       Widen(input));
    ExpectNear(out[0], model, 1e-6);
}

// As the sequence falls from 1 to 0 the high-pass rises from 20 Hz to FilterMin and the low-pass
// falls from 20 kHz to FilterMax, both evenly in log frequency. One beat in, a quarter of the way,
// they stand near 39 Hz and 12.4 kHz.
TEST(RGatestepProcessingTest, TheFilterSectionsCloseGeometricallyAndAreReadEveryFifthSample)
{
    auto module = MakeGatestep(1);
    FreeRunning(*module);
    // Without attack and release the sequence value reaches the filters unsmoothed, so the model
    // can compute it from the position alone.
    Edit(*module, module->FilterAttack, 0.0);
    Edit(*module, module->FilterRelease, 0.0);
    Edit(*module, module->FilterMin, 300.0);
    Edit(*module, module->FilterMax, 3000.0);
    // Set before SetSequence, whose reset then takes the enabled filter into account.
    module->FilterEnable.SetState(true);
    SetSequence(*module, kSequenceFilter, 1.0, 0.0);
    ASSERT_EQ(module->SelectKernelInstance(), 2);
    const auto input = Noise(24000, 5, 8);
    const auto out = RunBlocks(*module, input, 1);
    // RBJ cookbook sections at Q 0.7, direct form I, outputs clamped to +-100000.
    const auto model = RTest::RunNumpy(R"(
s = data; n = len(s); fs = 48000.0; Q = 0.7
lnMin = np.log(300.0); lnMax = np.log(3000.0); ln20 = np.log(20.0); ln20k = np.log(20000.0)
def design(kind, f):
    w = 2 * np.pi * f / fs; cw = np.cos(w); al = np.sin(w) / (2 * Q)
    if kind == 'hp': b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
    else: b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
    a0 = 1 + al
    return [x / a0 for x in b] + [2 * cw / a0, -(1 - al) / a0]
def run(c, st, x):
    y = c[0] * x + c[1] * st[1] + c[2] * st[3] + c[3] * st[0] + c[4] * st[2]
    y = min(max(y, -1e5), 1e5)
    st[2], st[3], st[0], st[1] = st[0], st[1], y, x
    return y
bps = 120.0 / (60.0 * fs)
S = 1.0; last = -1.0; hp = lp = None; sh = [0.0] * 4; sl = [0.0] * 4; out = np.zeros(n)
for i in range(n):
    if i % 5 == 0:
        S = i * bps / 4.0        # 1 - the sequence (1 .. 0 over 4 beats), no smoothing
        if abs(last - S) > 1e-5:
            hp = design('hp', np.exp(S * (lnMin - ln20) + ln20))
            lp = design('lp', np.exp(ln20k - S * (ln20k - lnMax)))
            last = S
    r = s[i - 3] if i >= 3 else 0.0
    out[i] = run(lp, sl, run(hp, sh, r))
emit(out))",
                                       Widen(input));
    ExpectNear(out[0], model, 2e-5);
}

// The instance number is a sum of features: 8 for time, 4 for volume, 2 for the filter, 1 for
// shuffle. With no feature in use it is 1 as well, which is why shuffle on its own makes no
// difference, yet shuffle with volume gives 5 where volume alone gives 4.
TEST(RGatestepProcessingTest, KernelInstancesFollowTheFeatures)
{
    auto module = MakeGatestep(1);
    FreeRunning(*module);
    EXPECT_EQ(module->SelectKernelInstance(), 1);
    Edit(*module, module->Shuffle, 0.5);
    EXPECT_EQ(module->SelectKernelInstance(), 1);  // shuffle alone changes nothing
    SetSequence(*module, kSequenceVolume, 1.0, 0.5);
    EXPECT_EQ(module->SelectKernelInstance(), 5);
    module->FilterEnable.SetState(true);
    SetSequence(*module, kSequenceTime, 0.0, -1.0);
    // All four features: 8 + 4 + 2 + 1. The filter counts because it is enabled, although its
    // sequence is still flat.
    EXPECT_EQ(module->SelectKernelInstance(), 15);
    // Scratch selects the time instance until its smoothed value has decayed.
    SetSequence(*module, kSequenceTime, 0.0, 0.0);
    EXPECT_EQ(module->SelectKernelInstance(), 7);
    Edit(*module, module->Scratch, -1.0);
    EXPECT_EQ(module->SelectKernelInstance(), 15);
    // Lets the smoothed scratch value move away from 0 first; without this there would be nothing
    // left to decay when the control returns.
    RunBlocks(*module, std::vector<float>(4800, 0.0f), 1);
    Edit(*module, module->Scratch, 0.0);
    EXPECT_EQ(module->SelectKernelInstance(), 15);
    // Ten seconds of silence, long enough for the smoothed value to die out, after which the time
    // part is dropped: 15 - 8 = 7.
    RunBlocks(*module, std::vector<float>(480000, 0.0f), 1, 4096);
    EXPECT_EQ(module->SelectKernelInstance(), 7);
}

// The clock is compared after each block with the host position folded into the effective length,
// plus the beats of the block itself. The steps share one module and each starts from the clock
// the previous one left.
TEST(RGatestepProcessingTest, HostSyncTakesTempoAndWholeBarsOrRunsFree)
{
    auto module = MakeGatestep(2);
    module->SequenceLength.GetValue().SetValue(6);
    module->UpdateSequenceLayout();
    module->transport.tempo = 100.0;
    // Position 5.5 folded into the effective length of 4 beats is 1.5; the 480 samples at 100 BPM
    // then add 1/60 beat.
    module->transport.songPosition = 5.5;
    module->transport.numerator = 4;
    module->transport.flags = RHostTransport::kPlaying;
    RunBlocks(*module, std::vector<float>(480, 0.0f), 2);
    EXPECT_EQ(module->EffectiveLength.load(), 4);  // 6 beats rounded down to one 4/4 bar
    EXPECT_NEAR(module->Position.load(), 1.5 + 480 * 100.0 / (60.0 * kRate), 1e-9);
    // The marker is scaled by the set length of 6 beats and not by the effective 4, since the
    // editor's axis shows the whole sequence.
    EXPECT_NEAR(module->PositionMarkers.GetPosition(0), module->Position.load() / 6.0, 1e-12);

    // Lazy sync: a host position within 0.1 beat of the clock leaves the clock alone.
    const double clock = module->Position.load();
    module->transport.songPosition = 4.0 + clock + 0.05;
    RunBlocks(*module, std::vector<float>(480, 0.0f), 2);
    EXPECT_NEAR(module->Position.load(), clock + 480 * 100.0 / (60.0 * kRate), 1e-9);
    // Host position 4.5 folds to 0.5, about one beat from the clock, far outside the 0.1 beat that
    // lazy sync tolerates, so the clock jumps.
    module->transport.songPosition = 4.0 + 0.5;
    RunBlocks(*module, std::vector<float>(480, 0.0f), 2);
    EXPECT_NEAR(module->Position.load(), 0.5 + 480 * 100.0 / (60.0 * kRate), 1e-9);
    // A tempo change resynchronises however close the clock is.
    const double before = module->Position.load();
    module->transport.tempo = 101.0;
    // Only 0.02 beat away, which lazy sync would normally ignore; the changed tempo alone has to
    // cause the jump.
    module->transport.songPosition = before + 0.02;
    RunBlocks(*module, std::vector<float>(480, 0.0f), 2);
    EXPECT_NEAR(module->Position.load(), before + 0.02 + 480 * 101.0 / (60.0 * kRate), 1e-9);
    // Lazy sync off follows every position.
    module->LazySync.SetState(false);
    module->transport.songPosition = module->Position.load() + 0.05;
    const double host = module->transport.songPosition;
    RunBlocks(*module, std::vector<float>(480, 0.0f), 2);
    EXPECT_NEAR(module->Position.load(), host + 480 * 101.0 / (60.0 * kRate), 1e-9);

    // 3 beats in 4/4 stay 3 beats; "Tempo sync" takes the tempo but runs free.
    auto free = MakeGatestep(2);
    free->SequenceLength.GetValue().SetValue(3);
    free->UpdateSequenceLayout();
    // 320 is the top end of the tempo range, which stands for "Tempo sync".
    Edit(*free, free->Tempo, 320.0);
    free->transport = module->transport;
    free->transport.tempo = 90.0;
    // A position that must have no influence: the clock starts from 0 and reaches 960 samples at
    // 90 BPM, which is 0.03 beat.
    free->transport.songPosition = 2.75;
    RunBlocks(*free, std::vector<float>(960, 0.0f), 2);
    EXPECT_EQ(free->EffectiveLength.load(), 3);
    EXPECT_NEAR(free->Position.load(), 960 * 90.0 / (60.0 * kRate), 1e-9);
}

// Zero, a negative value and NaN would each spoil the clock or the length of the recording, which
// both divide by the tempo. The module falls back to 120 BPM, or to the last valid tempo once it
// has seen one.
TEST(RGatestepProcessingTest, AHostTempoThatIsNotPositiveIsIgnored)
{
    for (const double bad : {0.0, -5.0, std::nan("")})
    {
        auto module = MakeGatestep(2);
        module->transport.tempo = bad;
        module->transport.flags = 0;
        const auto out = RunBlocks(*module, Noise(960, 1), 2);
        EXPECT_TRUE(std::isfinite(module->Position.load()));
        EXPECT_NEAR(module->Position.load(), 960 * 120.0 / (60.0 * kRate), 1e-9) << bad;
        // Still the size made at set-up: the rejected tempo must not be used to work out a longer
        // recording.
        EXPECT_EQ(module->GetRecordBuffer(0).size, 1048576);
        for (float v : out[0])
            ASSERT_TRUE(std::isfinite(v));
        // A valid tempo first, so that the next step can tell the two fallbacks apart: 480 samples
        // advance the clock by 0.015 beat at 90 BPM but by 0.02 at 120.
        module->transport.tempo = 90.0;
        RunBlocks(*module, std::vector<float>(480, 0.0f), 2);
        module->transport.tempo = bad;  // keeps the last valid tempo
        const double p = module->Position.load();
        RunBlocks(*module, std::vector<float>(480, 0.0f), 2);
        EXPECT_NEAR(module->Position.load(), p + 480 * 90.0 / (60.0 * kRate), 1e-9);
    }
}

// A single click is recorded, the buffer is made to grow, and the click must be found at the same
// distance behind the write position as before.
TEST(RGatestepProcessingTest, ASlowHostGrowsTheRecordingKeepingEverySampleAtItsDelay)
{
    auto module = MakeGatestep(1, 44100.0);
    Edit(*module, module->Tempo, 320.0);
    module->transport.tempo = 40.0;  // 8 beats = 529200 samples: the set-up length suffices
    std::vector<float> click(1000, 0.0f);
    click[100] = 1.0f;
    RunBlocks(*module, click, 1);
    EXPECT_EQ(module->GetRecordBuffer(0).size, 1048576);
    const RDelayBuffer& before = module->GetRecordBuffer(0);
    // Has to be taken before the tempo changes, because before refers to the module's own buffer
    // and would show the grown one afterwards.
    const int32_t delay = before.writePosition - 100;  // samples since the click was written

    // Eight beats at 20 BPM last 24 seconds, 1058400 samples at 44.1 kHz. That is just over
    // 1048576, so the size doubles to the next power of two.
    module->transport.tempo = 20.0;
    std::vector<float> silence(64, 0.0f);
    RunBlocks(*module, silence, 1);
    const RDelayBuffer& after = module->GetRecordBuffer(0);
    EXPECT_EQ(after.size, 2097152);
    EXPECT_EQ(after.maximumDelay, 2097152 - 5);
    EXPECT_EQ(after.baseReadOffset, 2097152 - 5 + 2);
    // The 64 samples of silence have moved the write position on, hence the extra 64. The size is
    // a power of two, so the mask wraps the index, also when the difference is negative.
    EXPECT_EQ(after.storage[(after.writePosition - delay - 64) & (after.size - 1)], 1.0f);
    // A sum of exactly 1 shows that the click was moved and not duplicated, and that the added
    // room is filled with zeros.
    double sum = 0.0;
    for (int32_t i = 0; i < after.size; ++i)
        sum += after.storage[i];
    EXPECT_EQ(sum, 1.0);
}

TEST(RGatestepProcessingTest, OffsetsBeyondTheRecordingAreClampedInsteadOfWrapping)
{
    // A quarter speed at 60 BPM: eight beats are 1.5 million samples, more than the recording.
    auto module = MakeGatestep(1);
    Edit(*module, module->Tempo, 60.0);
    // Index 0 is the quarter speed. Eight beats at 60 BPM are 384000 samples, and four times that
    // is 1536000, while the recording holds 1048576.
    module->SpeedUp.GetValue().SetIndex(0);
    Edit(*module, module->ClickProtection, 0.0);
    SetSequence(*module, kSequenceTime, -8.0, -8.0);
    const auto out = RunBlocks(*module, std::vector<float>(48000, 1.0f), 1, 4096);
    // The oldest sample of the recording is from before the input started: silence, never the
    // recent input that a wrapped offset would reach.
    for (float v : out[0])
        ASSERT_EQ(v, 0.0f);
    EXPECT_GE(module->LastReadOffset, -static_cast<double>(module->GetRecordBuffer(0).maximumDelay));
}

TEST(RGatestepProcessingTest, RatesSilenceAndSplitBlocks)
{
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
    {
        auto module = MakeGatestep(2, rate);
        FreeRunning(*module);
        SetSequence(*module, kSequenceTime, 0.0, -3.0);
        SetSequence(*module, kSequenceVolume, 0.2, 1.0);
        module->FilterEnable.SetState(true);
        // Silence must give exact zeros even with time, volume and filter at work; a tiny filter
        // residue would keep the module from ever being reported silent.
        const auto out = RunBlocks(*module, std::vector<float>(8192, 0.0f), 2);
        for (const auto& channel : out)
            for (float v : channel)
                ASSERT_EQ(v, 0.0f) << rate;
        EXPECT_TRUE(module->IsStateSilent());
        // 480 / 45 is the length in seconds of eight beats at 45 BPM, and the recording must hold
        // twice that. At 48 kHz this asks for 1024000 samples, which 1048576 covers.
        EXPECT_GE(module->GetRecordBuffer(0).size, 2 * rate * 480.0 / 45.0);
    }
    // One block equals the same samples in pieces, with every feature on.
    std::vector<std::vector<float>> results[2];
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        auto module = MakeGatestep(2);
        FreeRunning(*module, 137.0);
        Edit(*module, module->Shuffle, 0.7);
        SetSequence(*module, kSequenceTime, 0.0, -3.0);
        SetSequence(*module, kSequenceVolume, 0.2, 1.0);
        module->FilterEnable.SetState(true);
        SetSequence(*module, kSequenceFilter, 1.0, 0.3);
        ASSERT_EQ(module->SelectKernelInstance(), 15);
        // 173 divides neither the 4096 samples nor the filter's step of 5, so the five-sample
        // count, the smoothers and the clock all have to carry on across block borders for the
        // outputs to be equal bit by bit.
        results[pass] = RunBlocks(*module, Noise(4096, 9), 2, pass == 0 ? 4096 : 173);
    }
    for (int32_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < results[0][c].size(); ++i)
            ASSERT_EQ(results[0][c][i], results[1][c][i]) << c << " " << i;
}

// A block that sleep on silence skips moves the clock, the sequence restarts and every smoother
// as a processed block of silence does: with every feature on, a module that skipped the blocks
// then plays the noise as one that processed them.
TEST(RGatestepProcessingTest, ASkippedBlockRunsTheClockAsABlockOfSilence)
{
    std::vector<std::vector<float>> results[2];
    double positions[2] = {};
    for (int32_t pass = 0; pass < 2; ++pass) {
        auto module = MakeGatestep(2);
        FreeRunning(*module, 137.0);
        Edit(*module, module->Shuffle, 0.7);
        // Index 2 is "Next bar", so the pending volume index stored below has to wait for the
        // clock to wrap, in skipped blocks too.
        module->Triggering.GetValue().SetIndex(2);
        SetSequence(*module, kSequenceTime, 0.0, -3.0);
        SetSequence(*module, kSequenceVolume, 0.2, 1.0);
        module->FilterEnable.SetState(true);
        SetSequence(*module, kSequenceFilter, 1.0, 0.3);
        module->PendingIndex[kSequenceVolume].store(5);
        // 400 blocks of 512 at 137 BPM: past two restarts of the four beats.
        for (int32_t b = 0; b < 400; ++b)
            if (pass == 0)
                RunBlocks(*module, std::vector<float>(kBlock, 0.0f), 2);
            else
                module->ProcessSkippedBlock(kBlock);
        // 204800 samples at 137 BPM are about 9.74 beats, so the clock has wrapped at 4 and at 8.
        // The position is compared without tolerance: skipping must add up the time with the same
        // arithmetic as processing.
        positions[pass] = module->Position.load();
        EXPECT_EQ(module->SequenceVolume.GetValue().GetValue(), 5) << pass;
        results[pass] = RunBlocks(*module, Noise(4096, 9), 2);
    }
    EXPECT_EQ(positions[1], positions[0]);
    for (int32_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < results[0][c].size(); ++i)
            ASSERT_EQ(results[1][c][i], results[0][c][i]) << c << " " << i;
}

TEST(RGatestepProcessingTest, AChainHoldingTheModuleProcessesWithoutAllocating)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    const RModuleCatalogueEntry* entry = list.FindModule(RString("Gatestep"));
    ASSERT_NE(entry, nullptr);
    // Both names lead to the same catalogue entry, so a lookup under either one finds this module.
    EXPECT_EQ(entry, list.FindModule(RString("Rhythm")));
    list.AddModule(entry);
    list.Order.Reset(1);
    // Rate, channel count and block size are given to the list before Setup, which prepares the
    // module it holds for them.
    list.hostSampleRate = kRate;
    list.channelCount = 2;
    list.maxBlockSize = kBlock;
    list.Setup();
    RHostTransport transport;
    transport.tempo = 120.0;
    transport.songPosition = 0.0;
    transport.flags = RHostTransport::kPlaying;
    const auto tone = Noise(kBlock, 21);
    std::vector<float> left(kBlock), right(kBlock);
    // The list host reads a side-chain pair after the main inputs: none here.
    float* in[4] = {const_cast<float*>(tone.data()), const_cast<float*>(tone.data()), nullptr, nullptr};
    float* out[2] = {left.data(), right.data()};
    // One block runs before the counter exists, so that whatever the first block prepares is not
    // counted.
    list.ProcessBlock(in, out, kBlock, &transport);
    RTest::RAllocationCounter counter;
    double energy = 0.0;
    for (int32_t b = 0; b < 16; ++b)
    {
        // 120 BPM are 2 beats per second, so a block moves the host on by 512 * 2 / 48000 beats. A
        // position that stood still would make every block look like a jump.
        transport.songPosition += kBlock * 2.0 / kRate;
        list.ProcessBlock(in, out, kBlock, &transport);
        for (int32_t i = 0; i < kBlock; ++i)
        {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
            energy += left[i] * left[i];
        }
    }
    EXPECT_EQ(counter.Allocations(), 0);
    // Guards against a pass for the wrong reason: a chain that plays nothing would not allocate
    // either.
    EXPECT_GT(energy, 1.0);
}

TEST(RGatestepProcessingTest, NotesAndRestartsAllocateNothingAfterWarmUp)
{
    auto module = MakeGatestep(2);
    FreeRunning(*module);
    // Index 3 is "Single shot", where each wrap of the clock also changes selections, so the
    // restarts take part in the test.
    module->Triggering.GetValue().SetIndex(3);
    SetSequence(*module, kSequenceTime, 0.0, -2.0);
    SetSequence(*module, kSequenceVolume, 0.5, 1.0);
    module->FilterEnable.SetState(true);
    RNoiseBlock noise(*module, 2);
    auto block = [&] { noise.Play(); };
    // 200 blocks of 512 are 102400 samples, more than the 96000 of four beats.
    for (int32_t i = 0; i < 200; ++i)  // past a restart
        block();
    RMIDINoteEvent note;
    note.kind = RMIDINoteEvent::kNoteOn;
    note.velocity = 1.0;
    note.note = 1;
    // One note belongs to the warm-up, so that anything its first use prepares is done before the
    // counting starts.
    module->ProcessNote(note);
    block();
    RTest::RAllocationCounter counter;
    for (int32_t i = 0; i < 200; ++i)
    {
        // Notes 1 and 0 both belong to the time kind, so its selection keeps switching between the
        // sloping sequence 0 and the flat sequence 1, and the set of active features changes with
        // it.
        note.note = static_cast<int8_t>(i % 3 == 0 ? 1 : 0);
        module->ProcessNote(note);
        block();
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

// Gate patterns of 2 to 64 steps over the bar in the 36 volume sequences, as a state brings them
// (a point at each change of level, each starting a one-stair "Stairs" segment). With the
// selection and every control the product's gate macros move given new values in every block,
// each block plays the pattern selected and nothing is allocated or freed after the first.
TEST(RGatestepProcessingTest, EveryGatePatternWithItsControlsChangedInEveryBlockAllocatesNothing)
{
    auto source = MakeGatestep(2);
    for (int32_t i = 0; i < RGatestepPlugin::kSequencesPerKind; ++i) {
        REnvelope& pattern = source->GetSequence(kSequenceVolume, i);
        // Spreads 2..64 steps over the 36 sequences in whole numbers: index 0 gives 2, index 1
        // gives 2 + 62 / 35 = 3 and index 35 gives 2 + 62 = 64.
        const int32_t steps = 2 + i * 62 / (RGatestepPlugin::kSequencesPerKind - 1);
        pattern.DeletePoints();
        // The end is included, so a pattern of n steps has n + 1 points; the longest has the 65
        // checked after loading.
        for (int32_t s = 0; s <= steps; ++s) {
            auto* point = new REnvelopePoint(4.0 * s / steps, s % 2 == 0 ? 1.0 : 0.0, 0.0);
            point->Type = kCurveStairs;
            pattern.AddPoint(point);
        }
        pattern.Update();
    }
    RXmlElement state("State");
    source->StoreLock(RStorer{1, &state});
    auto module = MakeGatestep(2);
    // The patterns reach the tested module by a state load, so the room for the largest one has to
    // be made there and not in the audio blocks.
    module->StoreLock(RStorer{0, &state});
    ASSERT_EQ(module->GetSequence(kSequenceVolume, 35).GetPointCount(), 65);
    FreeRunning(*module);

    RParameter* const moved[] = {&module->SequenceVolume, &module->VolumeDepth, &module->VolumeAttack,
                                 &module->VolumeRelease,  &module->Shuffle,     &module->DryWet,
                                 &module->FilterEnable,   &module->FilterMax};
    std::vector<int32_t> entries;
    for (RParameter* parameter : moved) {
        entries.push_back(module->FindHostParameterIndex(parameter));
        // The controls are moved by host index below, so each must be one the host can reach.
        ASSERT_GE(entries.back(), 0);
    }
    // A fixed seed makes a failure repeatable, and the trace prints it with the failing check.
    const uint32_t seed = 20260190u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RNoiseBlock noise(*module, 3);
    auto block = [&] { noise.Play(); };
    block();
    RTest::RAllocationCounter counter;
    for (int32_t n = 0; n < 2000; ++n) {
        for (const int32_t entry : entries)
            module->SetParameterFromHost(0, entry, unit(generator));
        block();
        const int32_t selected = module->SequenceVolume.GetValue().GetValue();
        // The cache must have been built from the sequence selected in this very block. A module
        // that skipped the rebuild would allocate nothing either and pass without playing the
        // right pattern.
        ASSERT_EQ(module->SegmentCaches[kSequenceVolume].BuiltEnvelope,
                  &module->GetSequence(kSequenceVolume, selected))
            << "block " << n;
        // Checked in every block, so that the message names the first one at fault and the pattern
        // it played.
        if (counter.Allocations() > 0 || counter.Frees() > 0)
            FAIL() << "block " << n << " (pattern " << selected + 1 << ") allocated or freed";
    }

    // An editor that adds points to the pattern in play, in its frame (under the lock, then the
    // change report): the room is made on its thread, and the next block plays the new pattern.
    const int32_t selected = module->SequenceVolume.GetValue().GetValue();
    REnvelope& pattern = module->GetSequence(kSequenceVolume, selected);
    {
        // The guard's scope ends before OnChange runs below, so the change report is made with the
        // lock released.
        RLockGuard guard(module->GetParameterLock());
        // The points run from 0.01 to 0.01 + 0.035 * 99 = 3.475 beats, all inside the 4 beats of
        // the sequence.
        for (int32_t s = 0; s < 100; ++s)
            pattern.AddPoint(new REnvelopePoint(0.01 + 0.035 * s, s % 2 == 0 ? 0.5 : 0.0, 0.0));
        pattern.Update();
    }
    pattern.OnChange.ExecuteImmediately(REnvelopeChange());
    // The editing above allocates, as it may on the editor's thread; the count starts over so that
    // just the next block is measured.
    counter.Reset();
    block();
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(counter.Frees(), 0);
    // Equal change counts show that the block rebuilt its cache from the edited points and did not
    // go on with the old ones.
    EXPECT_EQ(module->SegmentCaches[kSequenceVolume].BuiltChangeCount, pattern.GetChangeCount());
}
