/*
 * Tests a splitter that cuts audio into overlapping windowed frames, weighs each frequency bin by
 * its level or by how transient it is, and rebuilds one output for each band. Configure comes
 * first, then each block is passed to ProcessBand once for every band before the next block
 * begins. Output lags the input by the frame size. Helpers build settings and noise and stream
 * signals through all bands. The tests compare the result with a delayed input, a numpy model, or
 * a second splitter, and check that state survives or clears as it should and that prepared
 * splitters do not allocate.
 */
#include "dsp/multiband/RSpectralSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/RAllocationCounter.h"
#include "support/RScratchPoolDrain.h"
#include "support/RTestTools.h"

namespace {

using Signal = std::vector<float>;

// A fixed seed gives the same noise on every run with the same library, so two splitters can be
// fed identical input and a failure can be repeated.
Signal Noise(int32_t length, uint32_t seed, float amplitude = 0.5f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    Signal s(length);
    for (float& v : s)
        v = uniform(random);
    return s;
}

RSpectralSplitterSettings Settings(int32_t mode, int32_t bands, int32_t n, const std::vector<double>& splits,
                                   double slope = 1.0)
{
    RSpectralSplitterSettings s;
    s.mode = mode;
    s.channels = 1;
    s.channelStride = 1;
    s.frameSize = n;
    s.bandCount = bands;
    s.sampleRate = 48000;
    s.overlap = 0.75;
    // The pointer refers to the caller's vector, which must outlive each Configure that uses these
    // settings. An empty list is passed as null with a count of 0.
    s.splitLevels = splits.empty() ? nullptr : splits.data();
    s.splitCount = static_cast<int32_t>(splits.size());
    s.slope = slope;
    return s;
}
// The settings borrow the split levels: a temporary list would be gone before Configure.
RSpectralSplitterSettings Settings(int32_t mode, int32_t bands, int32_t n, std::vector<double>&& splits,
                                   double slope = 1.0) = delete;
// A named constant is needed for the case without splits: a temporary empty vector would pick the
// deleted overload above and fail to compile.
const std::vector<double> kNoSplits;

// Runs a mono signal through every band in blocks whose lengths cycle through `blocks`.
std::vector<Signal> Split(RSpectralSplitter& splitter, const Signal& input, const std::vector<int32_t>& blocks)
{
    const int32_t bands = splitter.GetSettings().bandCount;
    std::vector<Signal> out(bands, Signal(input.size()));
    size_t position = 0;
    for (size_t b = 0; position < input.size(); ++b)
    {
        const int32_t count = std::min<int32_t>(blocks[b % blocks.size()], static_cast<int32_t>(input.size() - position));
        const float* in[1] = {input.data() + position};
        // Every band receives the same stretch of input before the position moves on. Skipping a
        // band or advancing early would feed the bands different blocks.
        for (int32_t band = 0; band < bands; ++band)
        {
            float* o[1] = {out[band].data() + position};
            splitter.ProcessBand(band, in, o, count);
        }
        position += count;
    }
    return out;
}

double Energy(const Signal& s, size_t from, size_t to)
{
    double e = 0;
    // The range is half open, and an end beyond the signal is cut to its size.
    for (size_t i = from; i < to && i < s.size(); ++i)
        e += static_cast<double>(s[i]) * s[i];
    return e;
}

TEST(RLevelSplitTest, EdgesFromSplitsAndSlope)
{
    const double splits[] = {-30, -12};
    RLevelSplit split;
    // The size of the slope is 2, so the edges lie 6 / 2 = 3 dB from each split: -30 gives -33 and
    // -27, -12 gives -15 and -9. The last band has no split of its own and its edge stays at 0.
    split.Set(3, splits, -2.0);  // a negative slope counts by its size
    EXPECT_EQ(split.slope, 2.0);
    ASSERT_EQ(split.upperEdges.GetCount(), 3);
    EXPECT_DOUBLE_EQ(split.upperEdges[0], -27);
    EXPECT_DOUBLE_EQ(split.lowerEdges[0], -33);
    EXPECT_DOUBLE_EQ(split.upperEdges[1], -9);
    EXPECT_DOUBLE_EQ(split.lowerEdges[1], -15);
    EXPECT_EQ(split.upperEdges[2], 0.0);

    // One band needs no split, so the levels passed in are not used and both edges are 0.
    split.Set(1, splits, 1.0);
    ASSERT_EQ(split.upperEdges.GetCount(), 1);
    EXPECT_EQ(split.upperEdges[0], 0.0);
    EXPECT_EQ(split.lowerEdges[0], 0.0);

    // No slope: no edge may go to infinity.
    split.Set(2, splits, 0.0);
    EXPECT_EQ(split.upperEdges[0], -30.0);
    EXPECT_EQ(split.lowerEdges[0], -30.0);
}

TEST(RSpectralSplitterTest, OneBandIsTheInputDelayedByTheFrameSize)
{
    for (int32_t n : {64, 256})
    {
        SCOPED_TRACE(testing::Message() << "N " << n);
        RSpectralSplitter splitter;
        splitter.Configure(Settings(0, 1, n, kNoSplits));
        splitter.ResetState();
        EXPECT_EQ(splitter.GetLatency(), n);
        const Signal input = Noise(4000, 7);
        // The lengths range from a single sample to 300, which is longer than either frame size,
        // so frames complete both across several calls and several times within one call.
        const Signal out = Split(splitter, input, {1, 17, 300, 64, 5})[0];
        for (int32_t t = 0; t < static_cast<int32_t>(input.size()); ++t)
        {
            // With a single band all gains are 1, so the overlapping frames must add up to the
            // plain input, N samples late and with silence before it.
            const float expected = t >= n ? input[t - n] : 0.0f;
            ASSERT_NEAR(out[t], expected, 2e-5f) << "t " << t;
        }
    }
}

TEST(RSpectralSplitterTest, BlockLengthOneMatchesLongBlocks)
{
    for (int32_t mode : {0, 1})
    {
        RSpectralSplitter a, b;
        const std::vector<double> splits = {-30};
        a.Configure(Settings(mode, 2, 128, splits));
        b.Configure(Settings(mode, 2, 128, splits));
        const Signal input = Noise(3000, 11);
        // Frames must fall at the same samples however the input is cut, so the comparison is
        // exact. Blocks of 512 hold several frames of work at N = 128, blocks of 1 never hold a
        // whole hop.
        const std::vector<Signal> one = Split(a, input, {1});
        const std::vector<Signal> whole = Split(b, input, {512});
        for (int32_t band = 0; band < 2; ++band)
            for (size_t t = 0; t < input.size(); ++t)
                ASSERT_EQ(one[band][t], whole[band][t]) << "mode " << mode << " band " << band << " t " << t;
    }
}

// A bin at a given level, fed straight to the spectral stage: how much reaches each band.
TEST(RSpectralSplitterTest, TwoBandsSplitByLevel)
{
    constexpr int32_t n = 64;
    RSpectralSplitter splitter;
    const std::vector<double> splits = {-30};
    splitter.Configure(Settings(0, 2, n, splits, 1.0));
    // Slope 1 puts the edges at -36 and -24 dB. At -27 dB the lower band loses -27 + 36 = 9 dB and
    // the upper one -24 + 27 = 3 dB; at -60 dB only the upper band loses, 60 - 24 = 36 dB.
    const struct { double db, lower, upper; } cases[] = {
        {-30, -6, -6}, {-24, -12, 0}, {-36, 0, -12}, {-60, 0, -36}, {0, -36, 0}, {-27, -9, -3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.db << " dB");
        // The outputs are filled with 9 beforehand, so a value the splitter fails to write cannot
        // pass for a result.
        std::vector<float> in(n), low(n, 9), high(n, 9);
        // Levels are measured as the bin magnitude divided by sqrt(N), so the factor undoes that
        // scaling: with N = 64, a magnitude of 8 counts as 0 dB.
        const float magnitude = static_cast<float>(std::pow(10.0, c.db / 20) * std::sqrt(double(n)));
        // Bins are stored as pairs of real and imaginary parts, n / 2 pairs in n floats. For i = 0
        // the sine is 0, so the first pair has the same magnitude as the others.
        for (int32_t i = 0; i < n / 2; ++i)
        {
            // Same magnitude in every bin, phases turning, so the gains must keep them.
            in[2 * i] = magnitude * static_cast<float>(std::cos(0.7 * i));
            in[2 * i + 1] = magnitude * static_cast<float>(std::sin(0.7 * i));
        }
        float* inputs[1] = {in.data()};
        float* outputs[2] = {low.data(), high.data()};
        splitter.ProcessSpectrum(inputs, outputs, n);
        const float lowGain = static_cast<float>(std::pow(10.0, c.lower / 20));
        const float highGain = static_cast<float>(std::pow(10.0, c.upper / 20));
        for (int32_t i = 0; i < n; ++i)
        {
            ASSERT_NEAR(low[i], in[i] * lowGain, 1e-4f * magnitude) << i;
            ASSERT_NEAR(high[i], in[i] * highGain, 1e-4f * magnitude) << i;
        }
    }
}

TEST(RSpectralSplitterTest, NoBandsOrNoChannelsProduceNothing)
{
    const Signal input = Noise(256, 3);
    // 42 marks samples that were never written. The calls must leave the buffer alone, not fill it
    // with silence.
    Signal out(256, 42.0f);
    const float* in[1] = {input.data()};
    float* o[1] = {out.data()};

    RSpectralSplitter none;
    none.Configure(Settings(0, 0, 64, kNoSplits));
    none.ProcessBand(0, in, o, 256);
    EXPECT_EQ(out[0], 42.0f);

    const std::vector<double> splits = {-20};
    RSpectralSplitterSettings s = Settings(1, 2, 64, splits);
    s.channels = 0;
    RSpectralSplitter silent;
    silent.Configure(s);
    silent.ProcessBand(0, in, o, 256);
    EXPECT_EQ(out[255], 42.0f);

    // A band the splitter does not have is left alone too.
    RSpectralSplitter two;
    two.Configure(Settings(0, 2, 64, splits));
    two.ProcessBand(0, in, o, 256);
    Signal untouched(256, 42.0f);
    float* u[1] = {untouched.data()};
    // With two bands the valid indices are 0 and 1, so 2 and -1 test the first index past each
    // end.
    two.ProcessBand(2, in, u, 256);
    two.ProcessBand(-1, in, u, 256);
    EXPECT_EQ(untouched[0], 42.0f);
}

// The band count changing alone keeps frames and followers running; a new frame size starts
// over with the new latency.
TEST(RSpectralSplitterTest, BandCountChangeKeepsStateFrameSizeChangeClearsIt)
{
    constexpr int32_t n = 128;
    const Signal input = Noise(4096, 5);
    const std::vector<double> one = {-20};
    // A split far above every level leaves the gains of the bands below it as they were.
    const std::vector<double> two = {-20, 300};
    for (int32_t mode : {0, 1})
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        RSpectralSplitter steady, changed;
        steady.Configure(Settings(mode, 2, n, one));
        changed.Configure(Settings(mode, 2, n, one));
        const std::vector<Signal> reference = Split(steady, input, {100});

        // 2000 samples are 62.5 hops of 32, so the switch falls in the middle of a hop. A splitter
        // that dropped its partly filled frame there would differ from the steady one at once.
        const Signal first(input.begin(), input.begin() + 2000);
        const Signal second(input.begin() + 2000, input.end());
        const std::vector<Signal> a = Split(changed, first, {100});
        changed.Configure(Settings(mode, 3, n, two));
        const std::vector<Signal> b = Split(changed, second, {100});
        for (int32_t band = 0; band < 2; ++band)
        {
            for (size_t t = 0; t < first.size(); ++t)
                ASSERT_EQ(a[band][t], reference[band][t]) << band << " " << t;
            // The second part is compared from sample 2000 of the uninterrupted run. The added
            // split at 300 dB only changes what the third band receives, which is not compared.
            for (size_t t = 0; t < second.size(); ++t)
                ASSERT_NEAR(b[band][t], reference[band][t + 2000], 1e-6f) << band << " " << t;
        }
    }

    // Another N: silence for the new latency, then the input again, delayed by the new N.
    RSpectralSplitter splitter;
    // Samples from before the change must not leak out afterwards: the first 2 * n outputs are
    // silent although the old splitter had already been fed 1000 samples.
    splitter.Configure(Settings(0, 1, n, kNoSplits));
    Split(splitter, Signal(input.begin(), input.begin() + 1000), {64});
    splitter.Configure(Settings(0, 1, 2 * n, kNoSplits));
    EXPECT_EQ(splitter.GetLatency(), 2 * n);
    const Signal rest(input.begin() + 1000, input.end());
    const Signal out = Split(splitter, rest, {64})[0];
    for (int32_t t = 0; t < static_cast<int32_t>(rest.size()); ++t)
        ASSERT_NEAR(out[t], t >= 2 * n ? rest[t - 2 * n] : 0.0f, 2e-5f) << t;
}

TEST(RSpectralSplitterTest, TransientsGoUpSteadyTonesGoDown)
{
    constexpr int32_t n = 1024;
    constexpr int32_t rate = 48000;
    RSpectralSplitter splitter;
    const std::vector<double> splits = {-20};
    RSpectralSplitterSettings s = Settings(1, 2, n, splits);
    s.sampleRate = rate;
    // The overlap of 0.75 gives hops of 256 samples, so the followers update about 188 times a
    // second.
    splitter.Configure(s);
    splitter.ResetState();

    // Half a second of silence, then a steady 1 kHz tone for a second.
    const int32_t onset = rate / 2;
    // The leading silence gives the followers a quiet past, so that the start of the tone stands
    // out as a sharp rise.
    Signal input(onset + rate, 0.0f);
    for (int32_t t = onset; t < static_cast<int32_t>(input.size()); ++t)
        input[t] = 0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * 1000.0 * (t - onset) / rate));
    const std::vector<Signal> out = Split(splitter, input, {512});

    // Around the onset (output lags by N) the upper band carries most of the energy...
    const size_t start = onset + n;
    const double onsetLow = Energy(out[0], start, start + n);
    const double onsetHigh = Energy(out[1], start, start + n);
    EXPECT_GT(onsetHigh, 4 * onsetLow);
    // ...and once the tone has settled, all of it goes to the lowest band.
    const size_t late = input.size() - rate / 4;
    const double lateLow = Energy(out[0], late, input.size());
    const double lateHigh = Energy(out[1], late, input.size());
    // The input range is moved back by n to match the output's delay; otherwise the ratio would
    // compare different stretches of signal.
    const double lateInput = Energy(input, late - n, input.size() - n);
    EXPECT_NEAR(lateLow / lateInput, 1.0, 1e-3);
    // A steady level gives no rise, so the transient measure sinks towards its floor, far below
    // the split at -20 dB. The upper band is then all but muted while the lower one passes
    // unchanged.
    EXPECT_LT(lateHigh, 1e-6 * lateInput);
}

// The splitter against an independent numpy model of the same analysis, resynthesis and gains.
const char* const kReferenceScript = R"(
import sys, json
import numpy as np
p = json.loads(sys.stdin.readline())
x = np.array([float(v) for v in sys.stdin.readline().split()])
N = p['N']; ov = p['overlap']; sr = p['rate']; bands = p['bands']; mode = p['mode']
d = min(N - 1, max(0, int(ov * N))); H = N - d; B = N // 2
i = np.arange(N)
w = (0.5 - 0.5 * np.cos(2 * np.pi * i / (N - 1))).astype(np.float32)
w[:B] = np.float32(1) - w[B:2 * B]
w = w.astype(np.float64)
scale = (1 - ov) / w.sum()
splits = np.array(p['splits'], dtype=float); slope = abs(p['slope'])
upper = splits + 6 / slope; lower = splits - 6 / slope
F = sr / H; k = F / 44100; r = p['resolution']; rel = p['release']
W = max(1, int(r * F))
P = np.polyval([6571.60321045, -4340.17949486, 1110.73858786, -139.423931897, 9.19609538838, -0.354776623542, 0.01040297688], r)
c = 0.0 if abs(F * rel) < 1e-10 else np.exp(-1 / (F * rel))
ring = np.zeros((B, W)); pos = 0; sums = np.zeros(B); env = np.zeros(B)
xp = np.concatenate([np.zeros(d), x])
y = np.zeros((bands, len(x)))
kf = 0
while kf * H + N <= len(xp):
    frame = xp[kf * H: kf * H + N] * w
    S = np.fft.rfft(frame)
    mag = np.abs(S[:B]); mag[0] = np.hypot(S[0].real, S[B].real)
    level = mag * np.sqrt(1.0 / N)
    if abs(p['tone']) >= 1e-10:
        f = np.arange(B) * sr / (40.0 * B)
        level = level * np.maximum(f, 1.0) ** (p['tone'] / 6.0206)
    sw = p['smoothing']
    if sw > 0:
        padded = np.concatenate([np.zeros(sw), level, np.zeros(sw)])
        cs = np.concatenate([[0], np.cumsum(padded)])
        lo = np.arange(B) - sw // 2 + sw; hi = np.arange(B) + (sw + 1) // 2 + sw
        level = np.maximum((cs[hi] - cs[lo]) / sw, 0)
    if mode == 1:
        old = sums.copy(); new = old - ring[:, pos] + level; ring[:, pos] = level
        pos = (pos + 1) % W; sums = new
        ratio = np.maximum(new / W, 1e-8) / np.maximum(old / W, 1e-8)
        v = np.where(ratio > 1, np.minimum((ratio - 1) * k, P) / P, 0.0)
        env = np.maximum(env * c, v); level = np.minimum(env, 1.0)
    L = 20 * np.log10(np.maximum(level, 1e-15))
    for b in range(bands):
        s = np.zeros(B)
        if bands > 1:
            for j in range(bands - 1):
                s += np.minimum(0, slope * (L - upper[j])) if j < b else np.minimum(0, slope * (lower[j] - L))
        g = 10 ** (s / 20)
        Sb = S.copy(); Sb[:B] *= g; Sb[B] *= g[0]
        out = np.fft.irfft(Sb, N) * N * scale
        t0 = kf * H - d + N
        for t in range(N):
            if 0 <= t0 + t < len(x):
                y[b, t0 + t] += out[t]
    kf += 1
for b in range(bands):
    print(' '.join('%.9g' % v for v in y[b]))
)";

// One run of the numpy comparison. Mode 0 splits by level and mode 1 by transients. In the model
// tone tilts the measured level by that many dB per octave above 20 Hz, and smoothing is the width
// in bins of a moving average, with 0 turning it off.
struct ReferenceCase
{
    int32_t mode;
    int32_t bands;
    std::vector<double> splits;
    double slope;
    double tone;
    int32_t smoothing;
};

// Both sides receive the same samples and settings, and the script returns one line of output for
// each band. The model computes in double precision with its own FFT, so agreement does not depend
// on the splitter's code.
TEST(RSpectralSplitterTest, MatchesNumpyModel)
{
    R_REQUIRE_PYTHON("numpy");
    constexpr int32_t n = 256;
    const ReferenceCase cases[] = {
        {0, 2, {-40}, 1.0, 0, 0},
        {0, 3, {-35, -15}, 0.5, 3.0, 0},
        {0, 2, {-45}, 2.0, -1.5, 5},
        {1, 2, {-12}, 1.0, 0, 0},
        {1, 3, {-30, -6}, 0.75, 0, 4},
    };
    // Noise with bursts, so that levels and transients both move.
    Signal input = Noise(6000, 21, 0.05f);
    const Signal bursts = Noise(6000, 22, 0.8f);
    // Bursts cover samples 700 to 1399, 2800 to 3499 and 4900 to 5599. The quiet stretches between
    // them let the envelopes fall before the next rise.
    for (size_t t = 0; t < input.size(); ++t)
        if ((t / 700) % 3 == 1)
            input[t] += bursts[t];
    std::ostringstream samples;
    // Nine significant digits are enough to restore a float exactly, so both sides work on the
    // same input.
    samples.precision(9);
    for (float v : input)
        samples << v << ' ';

    for (const ReferenceCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " bands " << c.bands << " tone " << c.tone
                                        << " smoothing " << c.smoothing);
        RSpectralSplitterSettings s = Settings(c.mode, c.bands, n, c.splits, c.slope);
        s.tone = c.tone;
        s.smoothingWidth = c.smoothing;
        // These two values and the overlap are written again as text in the header below, and must
        // be changed in both places. With hops of 64 the frame rate is 750 Hz, so the window is
        // 0.02 * 750 = 15 frames.
        s.transientResolution = 0.02;
        s.transientRelease = 0.01;
        RSpectralSplitter splitter;
        splitter.Configure(s);
        splitter.ResetState();
        const std::vector<Signal> out = Split(splitter, input, {480, 32, 1000});

        std::ostringstream header;
        header.precision(17);
        // The script reads exactly two lines: the parameters as JSON, then all samples separated
        // by spaces.
        header << "{\"N\": " << n << ", \"overlap\": 0.75, \"rate\": 48000, \"bands\": " << c.bands
               << ", \"mode\": " << c.mode << ", \"slope\": " << c.slope << ", \"tone\": " << c.tone
               << ", \"smoothing\": " << c.smoothing << ", \"resolution\": 0.02, \"release\": 0.01, \"splits\": [";
        for (size_t j = 0; j < c.splits.size(); ++j)
            header << (j ? ", " : "") << c.splits[j];
        header << "]}\n";
        const RTest::RToolResult result = RTest::RunPython(kReferenceScript, {}, header.str() + samples.str() + "\n");
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        std::istringstream lines(result.output);
        for (int32_t band = 0; band < c.bands; ++band)
        {
            double worst = 0;
            size_t worstAt = 0;
            double energy = 0;
            for (size_t t = 0; t < input.size(); ++t)
            {
                // Values arrive band after band, in the order of time. A failed read means the
                // script printed too little, and the test stops rather than compare with 0.
                double expected = 0;
                ASSERT_TRUE(lines >> expected) << "band " << band << " t " << t;
                energy += expected * expected;
                const double error = std::fabs(out[band][t] - expected);
                if (error > worst)
                    worst = error, worstAt = t;
            }
            EXPECT_LT(worst, 2e-4) << "band " << band << " at " << worstAt;
            // Two silent outputs would agree perfectly, so each band must carry some energy for
            // the match to count.
            EXPECT_GT(energy, 1e-3) << "band " << band << " carries nothing: a weak comparison";
        }
    }
}

// Settings read back from a damaged or crafted state: the output stays finite and the latency
// stays the frame size actually used.
TEST(RSpectralSplitterTest, CraftedSettingsKeepTheOutputFinite)
{
    const double nan = std::nan("");
    const double inf = INFINITY;
    // The NaN split is part of every case below, on top of the one field the case damages.
    const std::vector<double> splits = {nan, -20};
    // The fields follow the order of the values in the table. The last one is the smoothing width
    // in bins, which one case sets far beyond the number of bins in a frame.
    struct Case { const char* what; int32_t n; double overlap, rate, tone, slope, resolution, release; int32_t smoothing; };
    const Case cases[] = {
        {"frame size 100", 100, 0.75, 48000, 0, 1, 0.05, 0.01, 0},
        {"overlap nan", 64, nan, 48000, 0, 1, 0.05, 0.01, 0},
        {"overlap 1.5", 64, 1.5, 48000, 0, 1, 0.05, 0.01, 0},
        {"overlap -1", 64, -1, 48000, 0, 1, 0.05, 0.01, 0},
        {"rate nan", 64, 0.75, nan, 0, 1, 0.05, 0.01, 0},
        {"rate -48000", 64, 0.75, -48000, 0, 1, 0.05, 0.01, 0},
        {"tone inf", 64, 0.75, 48000, inf, 1, 0.05, 0.01, 0},
        {"slope nan", 64, 0.75, 48000, 0, nan, 0.05, 0.01, 0},
        {"slope 0", 64, 0.75, 48000, 0, 0, 0.05, 0.01, 0},
        {"resolution -1", 64, 0.75, 48000, 0, 1, -1, 0.01, 0},
        {"release -0.5", 64, 0.75, 48000, 0, 1, 0.05, -0.5, 0},
        {"release nan", 64, 0.75, 48000, 0, 1, nan, nan, 0},
        {"smoothing 100000", 64, 0.75, 48000, 0, 1, 0.05, 0.01, 100000},
    };
    const Signal input = Noise(2000, 9);
    for (const Case& c : cases)
        for (int32_t mode : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
            RSpectralSplitterSettings s = Settings(mode, 3, c.n, splits, c.slope);
            s.overlap = c.overlap;
            s.sampleRate = c.rate;
            s.tone = c.tone;
            s.transientResolution = c.resolution;
            s.transientRelease = c.release;
            s.smoothingWidth = c.smoothing;
            RSpectralSplitter splitter;
            splitter.Configure(s);
            splitter.ResetState();
            const int32_t latency = splitter.GetLatency();
            // A power of two shares no bit with the number below it: 64 & 63 is 0, while 100 & 99
            // is 96. The requested 100 must therefore not be reported as the latency.
            EXPECT_TRUE(latency > 0 && (latency & (latency - 1)) == 0) << latency;
            for (const Signal& band : Split(splitter, input, {256}))
                for (size_t t = 0; t < band.size(); ++t)
                    ASSERT_TRUE(std::isfinite(band[t])) << t;
        }
}

TEST(RSpectralSplitterTest, StereoBandsAllocateNothingAfterConfiguration)
{
    RSpectralSplitterSettings s = Settings(1, 4, 2048, kNoSplits);
    const std::vector<double> splits = {-40, -25, -10};
    s.splitLevels = splits.data();
    s.channels = 2;
    s.channelStride = 2;
    s.tone = 3;
    s.smoothingWidth = 3;
    RSpectralSplitter splitter;
    splitter.Configure(s);
    splitter.ResetState();
    const Signal left = Noise(512, 1), right = Noise(512, 2);
    Signal outs[2] = {Signal(512), Signal(512)};
    // With two channels each call takes one input and one output pointer per channel. The bands
    // share the output buffers here, since only allocations are checked.
    const float* in[2] = {left.data(), right.data()};
    float* o[2] = {outs[0].data(), outs[1].data()};
    auto block = [&] {
        for (int32_t band = 0; band < 4; ++band)
            splitter.ProcessBand(band, in, o, 512);
    };
    block();  // warm-up: the scratch pool makes its block once
    RTest::RAllocationCounter counter;
    // At an overlap of 0.75 a frame of 2048 moves on by 512 samples, so each counted block
    // completes a hop and runs the whole analysis and resynthesis.
    for (int i = 0; i < 8; ++i)
        block();
    EXPECT_EQ(counter.Allocations(), 0);
}

// The multiband engine's settings for one spectral resolution (0 .. 1), in stereo.
RSpectralSplitterSettings ResolutionSettings(double resolution, int32_t mode, int32_t bands, double rate,
                                             const std::vector<double>& splits, double transientResolution,
                                             double smoothing)
{
    RSpectralSplitterSettings s;
    s.mode = mode;
    s.channels = 2;
    s.channelStride = 2;
    s.frameSize = RSpectralSplitter::FrameSizeForResolution(resolution, rate);
    s.bandCount = bands;
    s.sampleRate = rate;
    s.overlap = RSpectralSplitter::OverlapForResolution(resolution);
    s.splitLevels = splits.data();
    // Uses only the first bands - 1 levels, so one list of five serves up to six bands. The list
    // must outlive the settings, which keep a pointer to it.
    s.splitCount = bands - 1;
    s.slope = 1.0;
    s.tone = 3;
    // The width grows with the square of the smoothing and in step with the frame: 0.5 at a frame
    // size of 1024 gives 0.25 * 0.25 * 1024 = 64 bins.
    s.smoothingWidth = static_cast<int32_t>(std::nearbyint(smoothing * smoothing * 0.25 * s.frameSize));
    s.transientResolution = transientResolution;
    s.transientRelease = 0.05;
    return s;
}

// Runs one stereo block through every band of the splitter's current settings.
void StereoBlock(RSpectralSplitter& splitter, const Signal& left, const Signal& right, int32_t count,
                 std::vector<Signal>& outs)
{
    const int32_t bands = splitter.GetSettings().bandCount;
    // Buffers only grow and are never shrunk. A caller that sizes them for its largest band count
    // and block can therefore use this inside an allocation count.
    if (outs.size() < static_cast<size_t>(2 * bands))
        outs.resize(static_cast<size_t>(2 * bands));
    const float* in[2] = {left.data(), right.data()};
    for (int32_t band = 0; band < bands; ++band)
    {
        Signal& l = outs[2 * band];
        Signal& r = outs[2 * band + 1];
        if (static_cast<int32_t>(l.size()) < count)
        {
            l.resize(count);
            r.resize(count);
        }
        float* o[2] = {l.data(), r.data()};
        splitter.ProcessBand(band, in, o, count);
    }
}

// Lives at namespace scope because settings keep a pointer to it, also while another thread
// configures a splitter.
const std::vector<double> kFiveSplits = {-50, -40, -30, -20, -10};

// Every resolution (each frame size, overlaps across each size's range), band count, mode and
// transient resolution in turn, block after block, on another thread as the audio thread runs
// it: once set up with the engine's limits, the changes neither allocate nor free.
TEST(RSpectralSplitterTest, ReservedResolutionChangesAllocateNothing)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        RSpectralSplitter splitter;
        // The loop below must stay within these limits: two channels, up to six bands and a
        // transient resolution of up to 0.2.
        splitter.Reserve(RSpectralSplitter::LimitsForResolutions(rate, 2, 2, 6, 0.2));
        splitter.Configure(ResolutionSettings(0.5, 1, 2, rate, kFiveSplits, 0.05, 0));
        splitter.ResetState();
        const Signal left = Noise(RSpectralSplitter::kPreparedBlockLength, 1);
        const Signal right = Noise(RSpectralSplitter::kPreparedBlockLength, 2);
        // Twelve buffers of the longest block, two for each of six bands, so StereoBlock has
        // nothing to resize while allocations are counted.
        std::vector<Signal> outs(12, Signal(RSpectralSplitter::kPreparedBlockLength));
        StereoBlock(splitter, left, right, 512, outs);  // warm-up

        const double resolutions[] = {0, 0.1, 0.125, 0.2, 0.3, 0.374, 0.375, 0.5, 0.62, 0.625,
                                      0.75, 0.86, 0.875, 0.99, 1, 0.6, 0, 1, 0.3};
        // Starting at -1 makes the test fail if the thread never stores its counts.
        int64_t allocations = -1, frees = -1;
        int32_t configurations = 0;
        // Other splitters on other threads hold every shared scratch block meanwhile.
        RTest::RScratchPoolDrain drain;
        std::thread audio([&] {
            // Created inside the thread, so the cost of starting the thread is not counted.
            RTest::RAllocationCounter counter;
            int32_t step = 0;
            for (const double resolution : resolutions)
                for (const int32_t mode : {0, 1})
                    for (const double transient : {0.0, 0.2, 0.07})
                    {
                        // Band counts run through 2 to 6. Five counts against six steps per
                        // resolution shift the pairing each time, so a resolution does not always
                        // meet the same band counts.
                        const int32_t bands = 2 + step % 5;
                        splitter.Configure(ResolutionSettings(resolution, mode, bands, rate, kFiveSplits, transient,
                                                              step % 2 == 0 ? 0.0 : 0.7));
                        // A reset on every fourth step covers changes both with and without one.
                        if (step % 4 == 0)
                            splitter.ResetState();
                        for (const int32_t count : {512, 77, RSpectralSplitter::kPreparedBlockLength})
                            StereoBlock(splitter, left, right, count, outs);
                        ++step;
                        ++configurations;
                    }
            // Read before the lambda ends, and used by the outer thread only after join, so the
            // plain variables need no lock.
            allocations = counter.Allocations();
            frees = counter.Frees();
        });
        audio.join();
        // 19 resolutions, 2 modes and 3 transient resolutions make 114 set-ups. The check guards
        // against a loop that ends early and counts nothing.
        EXPECT_EQ(configurations, 19 * 2 * 3);
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(frees, 0);
    }
}

// A change of frame size starts over: from the change on, a reserved splitter switching between
// its prepared sizes renders exactly what a new splitter set up for the new settings renders.
// A size outside the prepared ones is built as before and leaves the prepared ones in place.
TEST(RSpectralSplitterTest, PreparedFrameSizesStartOverLikeANewSplitter)
{
    constexpr double rate = 48000;
    RSpectralSplitter reserved;
    reserved.Reserve(RSpectralSplitter::LimitsForResolutions(rate, 2, 2, 6, 0.2));
    // A steady tone with a click shortly before each change: the followers' envelopes hold the
    // click for a second, so history left from before a change would show after it.
    constexpr int32_t kPerChange = 4 * 1000 + 8 * 333;
    // Ten changes use 10 * 6664 samples, so the signal has one stretch to spare. kPerChange must
    // match the block lengths in the loop below: four of 1000 and eight of 333.
    Signal left(11 * kPerChange);
    for (size_t t = 0; t < left.size(); ++t)
        left[t] = static_cast<float>(0.3 * std::sin(0.13 * static_cast<double>(t)));
    for (size_t t = kPerChange - 200; t < left.size(); t += kPerChange)
        left[t] = 1.0f;
    const Signal right = Noise(static_cast<int32_t>(left.size()), 4, 0.2f);
    struct Change
    {
        double resolution;
        int32_t mode;
        int32_t bands;
        int32_t frameSize;  // 0: the resolution's
    };
    // The entry with frame size 256 overrides the size its resolution would give. The entries
    // after it show that the prepared sizes still work once that one has been built.
    const Change changes[] = {{0.5, 1, 3, 0}, {0, 1, 2, 0}, {1, 0, 6, 0}, {0.25, 1, 4, 0}, {0.75, 1, 5, 0},
                              {0.5, 1, 2, 256}, {0.8, 1, 3, 0}, {0.1, 1, 3, 0}, {0.9, 1, 6, 0},
                              {0.5, 1, 2, 0}};
    int32_t position = 0;
    for (const Change& change : changes)
    {
        SCOPED_TRACE(testing::Message() << "resolution " << change.resolution << ", frame " << change.frameSize);
        RSpectralSplitterSettings s =
            ResolutionSettings(change.resolution, change.mode, change.bands, rate, kFiveSplits, 0.05, 0.5);
        s.transientRelease = 1.0;
        if (change.frameSize > 0)
            s.frameSize = change.frameSize;
        RSpectralSplitter fresh;
        // Set up before the counter exists, so that only the reserved splitter's work is counted.
        fresh.Configure(s);
        // The first set-up and the size outside the prepared ones are free to allocate, so only
        // the other changes are counted.
        if (change.frameSize == 0 && position > 0)
        {
            RTest::RAllocationCounter counter;
            reserved.Configure(s);
            EXPECT_EQ(counter.Allocations(), 0);
            EXPECT_EQ(counter.Frees(), 0);
        }
        else
        {
            reserved.Configure(s);
        }
        ASSERT_EQ(reserved.GetLatency(), fresh.GetLatency());
        std::vector<Signal> a, b;
        // Both splitters get the same stretch of signal in the same blocks. The position carries
        // on over the changes, which places each click 200 samples before a change.
        for (int32_t block = 0; block < 12; ++block)
        {
            const int32_t count = block % 3 == 0 ? 1000 : 333;
            const Signal l(left.begin() + position, left.begin() + position + count);
            const Signal r(right.begin() + position, right.begin() + position + count);
            StereoBlock(reserved, l, r, count, a);
            StereoBlock(fresh, l, r, count, b);
            // The comparison is exact and starts with the first sample after the change, where
            // leftover frames or envelopes would show first.
            for (size_t k = 0; k < a.size(); ++k)
                for (int32_t t = 0; t < count; ++t)
                    ASSERT_EQ(a[k][t], b[k][t]) << "output " << k << ", block " << block << ", sample " << t;
            position += count;
        }
    }
}

}  // namespace
