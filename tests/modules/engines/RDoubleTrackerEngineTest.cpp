/*
 * Drives the double tracker, which reads each channel from a delay line whose delay sweeps over
 * time and, when the split is active, delays only the high band. An engine holds the parameters
 * and what Setup derives from them, while a state holds the lines, sweeps and filters. The order
 * is therefore Setup, then PrepareState, then Process block by block. The tests check the derived
 * numbers, the line sizes, the jump from the end of one sweep into the next and the freedom to
 * alias buffers. A numpy model repeats the sweep sample by sample.
 */
#include "modules/engines/RDoubleTrackerEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace
{
struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo(size_t n, float value = 0.0f) : left(n, value), right(n, value) {}
};

// The right tone starts at a phase of 1 radian and has another level and frequency, so swapped
// channels would show and the two channels cross zero at different times.
Stereo Tones(int32_t count, double rate, double f0, double f1)
{
    Stereo s(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        s.left[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * f0 * i / rate));
        s.right[static_cast<size_t>(i)] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * f1 * i / rate + 1.0));
    }
    return s;
}

// Short sweeps: Detune 1 and little depth make a sweep last a fraction of a second.
void FastSweeps(RDoubleTrackerEngine& e)
{
    e.depth = 0.1;
    e.detune = 1.0;
}

// Writes into buffers the caller made, so it can run under an allocation counter. The last block
// is shorter when the length is not a multiple: 6000 samples in blocks of 700 end with one of 400.
void TrackInto(RDoubleTrackerEngine& e, RDoubleTrackerState& st, const Stereo& in, Stereo& out, int32_t block)
{
    const auto n = static_cast<int32_t>(in.left.size());
    for (int32_t start = 0; start < n; start += block)
    {
        const float* inputs[2] = {in.left.data() + start, in.right.data() + start};
        float* outputs[2] = {out.left.data() + start, out.right.data() + start};
        e.Process(st, inputs, outputs, std::min(block, n - start));
    }
}

Stereo Track(RDoubleTrackerEngine& e, RDoubleTrackerState& st, const Stereo& in, int32_t block)
{
    // The output starts as NaN, so a sample that Process failed to write cannot pass as silence.
    Stereo out(in.left.size(), std::nanf(""));
    TrackInto(e, st, in, out, block);
    return out;
}
} // namespace

TEST(RDoubleTrackerEngineTest, SetupDerivesDelaysSpansAndSpeedsPerChannel)
{
    // The defaults at 48 kHz: G = 0.3 x 9600 = 2880, base 720, span 1584, speed 0.0021875 / span.
    RDoubleTrackerEngine e;
    e.Setup(48000.0, 2);
    EXPECT_EQ(e.maximumDelay, 9600);
    // A crossfade takes 480 steps at 48 kHz, which is 10 ms; the longest delay of 9600 samples is
    // 200 ms.
    EXPECT_FLOAT_EQ(e.crossfadeStep, 1.0f / 480.0f);
    for (int32_t c = 0; c < 2; ++c)
    {
        EXPECT_NEAR(e.baseDelay[static_cast<size_t>(c)], 720.0, 1e-9);
        EXPECT_NEAR(e.span[static_cast<size_t>(c)], 1584.0, 1e-9);
        EXPECT_NEAR(e.speed[static_cast<size_t>(c)], 0.0021875 / 1584.0, 1e-15);
    }
    EXPECT_FALSE(e.splitActive);

    struct Case
    {
        double rate;
        int32_t channels;
        double width; // the same width for depth, delay and detune
    };
    const Case cases[] = {{44100, 2, 0.3}, {96000, 4, -0.2}, {192000, 2, -0.5}, {96000, 4, 0.1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, width " << c.width);
        RDoubleTrackerEngine x;
        x.space = 0.7;
        x.depth = 0.4;
        x.delay = 0.2;
        x.detune = 0.3;
        x.depthWidth = x.delayWidth = x.detuneWidth = c.width;
        x.Setup(c.rate, c.channels);
        const int32_t m = static_cast<int32_t>(std::ceil(0.2 * c.rate));
        EXPECT_EQ(x.maximumDelay, m);
        EXPECT_FLOAT_EQ(x.crossfadeStep, static_cast<float>(100.0 / c.rate));
        const double g = (0.7 * 0.4 + 0.1) * m;
        // A negative width counts down from the first channel. The shift lifts the channels so
        // that the last one keeps the plain value: with four channels and -0.2 the shift is 0.6,
        // and the delay settings become 0.8, 0.6, 0.4 and 0.2.
        const double shift = c.width < 0 ? -c.width * (c.channels - 1) : 0.0;
        for (int32_t i = 0; i < c.channels; ++i)
        {
            const double base = std::clamp((0.2 + shift + i * c.width) * g, 0.001 * m, 0.999 * m);
            // The reach is measured from the base delay and limited to the line before the span is
            // taken. For 96 kHz, four channels and width -0.2, m is 19200 and g is 7296, so
            // channel 0 has base 5836.8, reach 13570.56 and span 7733.76.
            const double reach = std::clamp((0.4 * 0.9 + 0.1 + shift + i * c.width) * g + base, 0.001 * m, 0.999 * m);
            const double detune = 0.3 + shift + i * c.width;
            EXPECT_NEAR(x.baseDelay[static_cast<size_t>(i)], base, 1e-9) << i;
            EXPECT_NEAR(x.span[static_cast<size_t>(i)], reach - base, 1e-9) << i;
            // The speed is a fraction of the sweep per sample. Dividing by the span makes the
            // delay change at the same rate for a given detune, however long the sweep is.
            EXPECT_NEAR(x.speed[static_cast<size_t>(i)], (detune * detune * 0.019 + 0.001) / (reach - base), 1e-15)
                << i;
        }
        // A negative width gives the earlier channels the larger delays.
        if (c.width < 0)
            EXPECT_GT(x.baseDelay.front(), x.baseDelay.back());
        else
            EXPECT_LT(x.baseDelay.front(), x.baseDelay.back());
    }
}

TEST(RDoubleTrackerEngineTest, FocusAtTwentyHertzLeavesTheCrossoverAlone)
{
    RDoubleTrackerEngine e;
    e.focus = 1000.0;
    e.slope = 3;
    e.Setup(48000.0, 2);
    EXPECT_TRUE(e.splitActive);
    EXPECT_EQ(e.crossover.GetBandCount(), 2);
    EXPECT_DOUBLE_EQ(e.crossover.lowPass[0].sections[0].frequency, 1000.0);
    // Just above 20 Hz the split already counts as off. The crossover then keeps its old frequency
    // and order, so the new slope of 5 is not passed on either.
    e.focus = 20.00001;
    e.slope = 5;
    e.UpdateParameters();
    EXPECT_FALSE(e.splitActive);
    EXPECT_DOUBLE_EQ(e.crossover.lowPass[0].sections[0].frequency, 1000.0);
    EXPECT_EQ(e.crossover.GetOrder(), 3);
}

TEST(RDoubleTrackerEngineTest, PrepareSizesAndClearsTheLines)
{
    struct Case
    {
        double rate;
        bool quality;
        int32_t size;
    };
    // 20440 Hz: M = 4088 fits 4096 with the cubic margin of 5 but not with the sinc margin of 39.
    const Case cases[] = {{48000, false, 16384}, {48000, true, 16384}, {20440, false, 4096},
                          {20440, true, 8192},   {5, false, 8},         {5, true, 64}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, quality " << c.quality);
        RDoubleTrackerEngine e;
        e.SetHighQualityMode(c.quality);
        e.Setup(c.rate, 2);
        RDoubleTrackerState st;
        e.PrepareState(st);
        ASSERT_EQ(st.lines.size(), 2u);
        const int32_t margin = c.quality ? 39 : 5;
        for (const auto& l : st.lines)
        {
            EXPECT_EQ(l->line.size, c.size);
            EXPECT_EQ(l->usableLength, c.size - margin);
            // The division is an integer one, so a cubic line of 16384 has its offset at 2 + 16379
            // = 16381. The offset keeps read positions positive after the delay has been
            // subtracted.
            EXPECT_DOUBLE_EQ(l->line.baseReadOffset, margin / 2 + c.size - margin);
            EXPECT_EQ(l->quality, c.quality);
        }
    }
    // Preparing again after audio: silent lines, sweeps and crossfades back at the start.
    RDoubleTrackerEngine e;
    FastSweeps(e);
    e.focus = 500.0;
    e.Setup(48000.0, 2);
    RDoubleTrackerState st;
    e.PrepareState(st);
    // More than one whole sweep at this speed, with the split on, so the lines, the sweeps and the
    // filters have all been used before they are prepared again.
    Track(e, st, Tones(30000, 48000.0, 220.0, 330.0), 512);
    e.PrepareState(st);
    for (size_t c = 0; c < 2; ++c)
    {
        const RDoubleTrackerLine& l = *st.lines[c];
        EXPECT_TRUE(std::all_of(l.line.storage, l.line.storage + l.line.size, [](float v) { return v == 0.0f; }));
        EXPECT_EQ(l.phase, 0.0);
        // A crossfade of 1 means that none is running. The previous output starts at 1 and not at
        // 0 or below, so the first sample cannot be taken for an upward zero crossing.
        EXPECT_EQ(l.crossfade, 1.0f);
        EXPECT_EQ(l.previous, 1.0f);
        EXPECT_EQ(l.baseDelay, e.baseDelay[c]);
        // A cleared filter has no bands; at 500 Hz the split had been filtering before.
        EXPECT_EQ(l.filter.GetBandCount(), 0);
    }
}

// The quality flag switched between blocks (both ways): the next block starts from silence with
// the other interpolator, as a fresh state would, and the audio thread allocates nothing, also
// at 20440 Hz, where the two qualities need lines of different sizes (4096 and 8192).
TEST(RDoubleTrackerEngineTest, AQualityChangeBetweenBlocksStartsFromSilenceWithoutAllocating)
{
    for (const double rate : {48000.0, 20440.0}) {
        SCOPED_TRACE(rate);
        RDoubleTrackerEngine e;
        e.focus = 400.0;
        e.Setup(rate, 2);
        RDoubleTrackerState st;
        e.PrepareState(st);
        const Stereo tones = Tones(4096, rate, 220.0, 330.0);
        Track(e, st, tones, 512);
        // The sequence switches the quality in both directions on the same state, which is not
        // prepared again in between. Process has to notice the change by itself.
        for (const bool quality : {true, false, true}) {
            SCOPED_TRACE(quality);
            e.SetHighQualityMode(quality);
            // Made before the counter starts, so its allocation is not counted. TrackInto is used
            // for the same reason.
            Stereo after(tones.left.size(), std::nanf(""));
            RTest::RAllocationCounter counter;
            TrackInto(e, st, tones, after, 512);
            EXPECT_EQ(counter.Allocations(), 0);
            EXPECT_EQ(st.quality, quality);
            // The fresh state is prepared with the new quality and fed the same tones. Exact
            // equality shows that nothing of the earlier audio, sweep or filter state is left.
            RDoubleTrackerState fresh;
            e.PrepareState(fresh);
            const Stereo expected = Track(e, fresh, tones, 512);
            EXPECT_EQ(after.left, expected.left);
            EXPECT_EQ(after.right, expected.right);
            EXPECT_EQ(st.lines[0]->line.size, fresh.lines[0]->line.size);
        }
    }
}

TEST(RDoubleTrackerEngineTest, OutputsAreWholeInputsStayAndAliasingDoesNotMatter)
{
    for (bool quality : {false, true})
        for (double focus : {20.0, 800.0})
        {
            SCOPED_TRACE(testing::Message() << "quality " << quality << ", focus " << focus);
            RDoubleTrackerEngine e;
            FastSweeps(e);
            e.focus = focus;
            e.slope = 4;
            e.SetHighQualityMode(quality);
            e.Setup(48000.0, 2);
            const Stereo in = Tones(6000, 48000.0, 200.0, 310.0);
            const Stereo kept = in;
            RDoubleTrackerState separate;
            e.PrepareState(separate);
            const Stereo expected = Track(e, separate, in, 700);
            EXPECT_EQ(in.left, kept.left);
            EXPECT_EQ(in.right, kept.right);
            for (size_t i = 0; i < expected.left.size(); ++i)
                ASSERT_TRUE(std::isfinite(expected.left[i]) && std::isfinite(expected.right[i])) << i;

            // Same buffers, only channel 1 shared, and the channels crossed over.
            for (int aliasing = 0; aliasing < 3; ++aliasing)
            {
                SCOPED_TRACE(aliasing);
                RDoubleTrackerState st;
                e.PrepareState(st);
                Stereo buffers = in;
                Stereo other(in.left.size());
                for (size_t start = 0; start < in.left.size(); start += 700)
                {
                    const auto n = static_cast<int32_t>(std::min<size_t>(700, in.left.size() - start));
                    float* l = buffers.left.data() + start;
                    float* r = buffers.right.data() + start;
                    float* o = other.left.data() + start;
                    const float* inputs[2] = {l, r};
                    float* same[2] = {l, r};
                    float* oneShared[2] = {o, r};
                    // The hardest case: writing output 0 lands in the buffer of input 1. If the
                    // engine finished channel 0 before it had read channel 1, the second channel
                    // would be made from the first one's output.
                    float* crossed[2] = {r, l};
                    e.Process(st, inputs, aliasing == 0 ? same : (aliasing == 1 ? oneShared : crossed), n);
                }
                // With the channels crossed, channel 0 has been written to the right buffer and
                // channel 1 to the left.
                const std::vector<float>& out0 = aliasing == 0 ? buffers.left : (aliasing == 1 ? other.left : buffers.right);
                const std::vector<float>& out1 = aliasing == 2 ? buffers.left : buffers.right;
                EXPECT_EQ(out0, expected.left);
                EXPECT_EQ(out1, expected.right);
            }
        }
}

TEST(RDoubleTrackerEngineTest, SplitAddsTheDelayedHighBandToTheLowBand)
{
    RDoubleTrackerEngine split;
    split.focus = 600.0;
    split.slope = 3;
    split.Setup(48000.0, 2);
    RDoubleTrackerEngine plain; // the same sweep without the split, fed the high band
    plain.Setup(48000.0, 2);
    // One tone lies below the 600 Hz crossover and the other above it, so the low band and the
    // delayed high band both carry signal.
    const Stereo in = Tones(12000, 48000.0, 150.0, 2500.0);
    Stereo low(in.left.size()), high(in.left.size());
    RCrossover crossover;
    const double focus = 600.0;
    RCrossover::Setup(crossover, 2, &focus, 48000.0, 3);
    for (int32_t c = 0; c < 2; ++c)
    {
        RCrossoverState s;
        const std::vector<float>& x = c == 0 ? in.left : in.right;
        std::vector<float>& lo = c == 0 ? low.left : low.right;
        std::vector<float>& hi = c == 0 ? high.left : high.right;
        for (size_t start = 0; start < x.size(); start += 500)
        {
            const auto n = static_cast<int32_t>(std::min<size_t>(500, x.size() - start));
            // Both bands of a channel are taken from one crossover state, block by block, with
            // band 0 before band 1.
            RCrossover::ProcessBand(crossover, s, 0, x.data() + start, lo.data() + start, n);
            RCrossover::ProcessBand(crossover, s, 1, x.data() + start, hi.data() + start, n);
        }
    }
    RDoubleTrackerState a, b;
    split.PrepareState(a);
    plain.PrepareState(b);
    const Stereo out = Track(split, a, in, 500);
    const Stereo delayedHigh = Track(plain, b, high, 500);
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        // The two engines share the same sweep because focus and slope do not enter into the
        // delays. 12000 samples cover under two percent of a default sweep, so no jump takes place
        // in either.
        ASSERT_NEAR(out.left[i], low.left[i] + delayedHigh.left[i], 1e-6) << i;
        ASSERT_NEAR(out.right[i], low.right[i] + delayedHigh.right[i], 1e-6) << i;
    }
}

TEST(RDoubleTrackerEngineTest, SilenceNeverJumpsAndSweepsWrapByThemselves)
{
    RDoubleTrackerEngine e;
    FastSweeps(e);
    e.Setup(48000.0, 2);
    RDoubleTrackerState st;
    e.PrepareState(st);
    std::vector<float> silence(64, 0.0f), out0(64), out1(64);
    const float* inputs[2] = {silence.data(), silence.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    int wraps = 0;
    double lastPhase = 0.0;
    for (int32_t block = 0; block < 96000 / 64; ++block)
    {
        e.Process(st, inputs, outputs, 64);
        // A jump needs the output to rise from below zero, which silence never does, so no
        // crossfade may start.
        ASSERT_EQ(st.lines[0]->crossfade, 1.0f) << block;
        ASSERT_EQ(st.lines[1]->crossfade, 1.0f) << block;
        // A block moves the phase by only about 0.0023, so a phase lower than the last one means
        // that the sweep went past 1 and began again.
        wraps += st.lines[0]->phase < lastPhase ? 1 : 0;
        lastPhase = st.lines[0]->phase;
        ASSERT_TRUE(std::all_of(out0.begin(), out0.end(), [](float v) { return v == 0.0f; }));
    }
    EXPECT_GE(wraps, 3);
}

TEST(RDoubleTrackerEngineTest, JumpsHappenAtUpwardZeroCrossingsLateInTheSweep)
{
    RDoubleTrackerEngine e;
    FastSweeps(e);
    e.Setup(48000.0, 2);
    RDoubleTrackerState st;
    e.PrepareState(st);
    const Stereo in = Tones(96000, 48000.0, 220.0, 330.0);
    // Blocks of a single sample let the test see the state before and after each step; a longer
    // block could hide the sample on which a jump happened.
    int jumps[2] = {};
    float out[2];
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        double phaseBefore[2];
        float previousBefore[2], fadeBefore[2];
        for (size_t c = 0; c < 2; ++c)
        {
            phaseBefore[c] = st.lines[c]->phase;
            previousBefore[c] = st.lines[c]->previous;
            fadeBefore[c] = st.lines[c]->crossfade;
        }
        const float* inputs[2] = {&in.left[i], &in.right[i]};
        float* outputs[2] = {&out[0], &out[1]};
        e.Process(st, inputs, outputs, 1);
        for (size_t c = 0; c < 2; ++c)
        {
            const RDoubleTrackerLine& l = *st.lines[c];
            // The crossfade is 0 only on the sample that jumps, since the next sample already adds
            // a step. That makes it the mark of a jump.
            if (l.crossfade == 0.0f)
            {
                ++jumps[c];
                EXPECT_GT(phaseBefore[c], 0.9) << "channel " << c << " sample " << i;
                EXPECT_LT(previousBefore[c], 0.0f);
                EXPECT_GE(l.previous, 0.0f);
                // The phase from before the jump is kept, because the old read position is still
                // needed while the fade runs.
                EXPECT_EQ(l.oldPhase, phaseBefore[c]);
            }
            else if (fadeBefore[c] < 1.0f)
            {
                // The fade moves by one step per sample and stops at 1, even where the last step
                // would go past it.
                EXPECT_EQ(l.crossfade, std::min(fadeBefore[c] + e.crossfadeStep, 1.0f));
            }
        }
    }
    EXPECT_GE(jumps[0], 3);
    EXPECT_GE(jumps[1], 3);
}

// An independent model of the sweep with cubic reads, written from the formulas in numpy.
TEST(RDoubleTrackerEngineTest, MatchesAModelOfTheSweep)
{
    R_REQUIRE_PYTHON("numpy");
    constexpr int32_t kCount = 96000;
    RDoubleTrackerEngine e;
    // These give a span of 806.4 and a sweep of about 49200 samples, so 96000 samples reach the
    // late part where jumps happen. The delay width sets the channels apart, with base delays of
    // 720 and 1584.
    e.depth = 0.2;
    e.detune = 0.9;
    e.delayWidth = 0.3;
    e.Setup(48000.0, 2);
    RDoubleTrackerState st;
    e.PrepareState(st);
    const Stereo in = Tones(kCount, 48000.0, 220.0, 330.0);
    const Stereo out = Track(e, st, in, 480);
    std::vector<double> data(in.left.begin(), in.left.end());
    data.insert(data.end(), in.right.begin(), in.right.end());
    // Three values per channel follow the two blocks of samples, and the crossfade step comes
    // last, at index 2n + 6. The script reads them by these positions.
    for (size_t c = 0; c < 2; ++c)
        for (double v : {e.baseDelay[c], e.span[c], e.speed[c]})
            data.push_back(v);
    data.push_back(e.crossfadeStep);
    // The first channel's delay shrinks during a sweep and the second's grows. After an upward
    // crossing past 0.9, the model looks through up to 2048 stored samples from the sweep's start
    // for another upward crossing and begins there. A crossing 100 samples in gives a phase of
    // about 100 / 806.4 = 0.12, and one past 0.5 is refused in favour of 0. With the offset of
    // 16381, a delay of 100 reads near 103 samples back, so the four cubic points stay behind the
    // write position.
    const std::vector<double> model = RTest::RunNumpy(
        R"(import math
n, M = int(args[0]), int(args[1])
step = data[2 * n + 6]
S, margin = 16384, 5
mask = S - 1
offset = margin // 2 + S - margin
f = np.float32
half, two, twoHalf, oneHalf = f(0.5), f(2.0), f(2.5), f(1.5)
def cubic(st, wp, delay):
    x = delay + offset
    whole = int(x)
    i = wp + whole
    t = f(x - whole)
    p0, p1, p2, p3 = st[(i - 1) & mask], st[i & mask], st[(i + 1) & mask], st[(i + 2) & mask]
    inner = p0 - twoHalf * p1 + two * p2 - half * p3 + t * (oneHalf * (p1 - p2) + half * (p3 - p0))
    return p1 + t * ((p2 - p0) * half + t * inner)
for c in range(2):
    x = [f(v) for v in data[c * n:(c + 1) * n]]
    d, u, speed = data[2 * n + 3 * c: 2 * n + 3 * c + 3]
    direction = 1 if c == 0 else -1
    sweep = (lambda w: 1.0 - w) if c == 0 else (lambda w: w)
    st = [f(0)] * S
    wp, w, w0, E, P = 0, 0.0, 0.0, f(1), f(1)
    fstep = f(step)
    out = np.zeros(n)
    for j in range(n):
        p1 = max(min(sweep(w) * u + d, M - 1), 1)
        v = cubic(st, wp, -p1)
        if E < 1:
            p2 = max(min(sweep(w0) * u + d, M - 1), 1)
            old = cubic(st, wp, -p2)
            v = (v - old) * E + old
            E = min(E + fstep, f(1))
        if w > 0.9 and P < 0 and v >= 0:
            E, w0 = f(0), w
            s = max(min((u if c == 0 else 0.0) + d, M - 1), 1)
            base = wp + int(offset)
            k = base + int(-s)
            prev, w = st[k & mask], 0.0
            for _ in range(S // 8):
                k += direction
                cur = st[k & mask]
                if (prev < 0 and cur >= 0) if c == 0 else (cur < 0 and prev >= 0):
                    e = -((k - base) + d) / u
                    if c == 0:
                        e = 1.0 - e
                    w = e if e <= 0.5 else 0.0
                    break
                prev = cur
        else:
            w = w + speed - math.floor(w + speed)
        out[j] = v
        st[wp] = x[j]
        wp = (wp + 1) & mask
        P = v
    emit(out)
)",
        data, {std::to_string(kCount), std::to_string(e.maximumDelay)});
    ASSERT_EQ(model.size(), 2u * kCount);
    for (int32_t i = 0; i < kCount; ++i)
    {
        ASSERT_NEAR(out.left[static_cast<size_t>(i)], model[static_cast<size_t>(i)], 1e-5) << "left " << i;
        // The model emits the whole left channel first, so the right one starts at kCount.
        ASSERT_NEAR(out.right[static_cast<size_t>(i)], model[static_cast<size_t>(kCount + i)], 1e-5) << "right " << i;
    }
}

TEST(RDoubleTrackerEngineTest, ProcessAllocatesNothingAfterWarmUp)
{
    for (bool quality : {false, true})
    {
        RDoubleTrackerEngine e;
        e.focus = 400.0;
        // The high slope together with a focus of 400 brings the crossover filters into the
        // measurement, not just the delay lines.
        e.slope = 7;
        e.SetHighQualityMode(quality);
        e.Setup(48000.0, 2);
        RDoubleTrackerState st;
        e.PrepareState(st);
        const Stereo in = Tones(4096, 48000.0, 220.0, 330.0);
        Stereo out(4096);
        const float* inputs[2] = {in.left.data(), in.right.data()};
        float* outputs[2] = {out.left.data(), out.right.data()};
        // One ordinary block lets the state make whatever it needs on first use. The counted call
        // is eight times as long, so a work buffer sized by the block length would show up as an
        // allocation.
        e.Process(st, inputs, outputs, 512);
        RTest::RAllocationCounter counter;
        e.Process(st, inputs, outputs, 4096);
        EXPECT_EQ(counter.Allocations(), 0) << quality;
    }
}
