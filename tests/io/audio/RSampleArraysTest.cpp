/*
 * Checks gain ramps, scaling, resampling, rate changes and breakpoint mapping against hand-worked
 * numbers, a local cubic formula and a numpy script. Each test builds its own vectors or buffers,
 * calls the routine and compares the results, with a small tolerance where rounding may differ and
 * exact equality elsewhere. Two tests of the breakpoint mapping look at more than the output: one
 * logs the render calls that reach the segments, the other counts allocations. No changeable state
 * is shared between tests, so their order does not matter.
 */
#include "io/audio/RSampleArrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/envelope/RCurveSegment.h"
#include "io/audio/RSampleBuffer.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

// The table holds 128 points per sample of distance, so distance 0.5 is entry 64 and distance 19
// is entry 2432. The distances listed are multiples of 1/128, which makes the index exact.
TEST(RSampleArraysTest, KernelTableHasItsTellingEntries)
{
    struct Entry {
        double distance;
        double value;
    };
    const Entry kEntries[] = {{0, 0.8314723729548406},      {0.5, 0.6124609274882937},
                              {1, 0.1586992324220288},      {2, -0.13174368939679199},
                              {4, -0.05514659544968109},    {8, 0.014894145069194628},
                              {16, -0.0002483677962776488}, {19, -0.000005614079862114045}};
    const double* table = GetResampleKernel();
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.distance);
        EXPECT_NEAR(table[static_cast<int>(e.distance * 128)], e.value, 1e-13);
    }
}

// Arguments of one ApplyGainRamp call on eight samples. Start and end indexes may lie outside the
// array.
struct RampCase {
    const char* what;
    int32_t startIndex;
    float startGain;
    int32_t endIndex;
    float endGain;
    float depth;
    float expected[8];  // the gain each sample of an array of ones ends with
};

// Samples before the ramp take the start gain, samples from its end on take the end gain. From 2
// to 5, sample 3 gets (3 - 2) / (5 - 2) = 1/3. Depth blends the gain with 1: at depth 0.5 a gain
// of 0 becomes 0.5. A ramp from -8 to 15 has 23 steps, so sample 0 is already at 8/23. Where both
// indexes are 5 there is no ramp, and the samples keep 1 although both gains are 0.
const RampCase kRampCases[] = {
    {"ramp inside", 2, 0.0f, 5, 1.0f, 1.0f, {0, 0, 0, 1.0f / 3, 2.0f / 3, 1, 1, 1}},
    {"ramp wholly before", -10, 3.0f, -2, 0.5f, 1.0f, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {"ramp wholly after",
     20,
     0.25f,
     30,
     1.0f,
     1.0f,
     {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {"depth 0 does nothing", 0, 0.0f, 7, 0.0f, 0.0f, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"depth half",
     0,
     0.0f,
     7,
     1.0f,
     0.5f,
     {0.5f, 0.5f + 0.5f / 7, 0.5f + 1.0f / 7, 0.5f + 1.5f / 7, 0.5f + 2.0f / 7, 0.5f + 2.5f / 7,
      0.5f + 3.0f / 7, 1}},
    {"ramp through the whole array",
     -8,
     0.0f,
     15,
     1.0f,
     1.0f,
     {8.0f / 23, 9.0f / 23, 10.0f / 23, 11.0f / 23, 12.0f / 23, 13.0f / 23, 14.0f / 23, 15.0f / 23}},
    {"single sample of ramp at the end",
     7,
     0.5f,
     11,
     1.0f,
     1.0f,
     {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {"ramp ending at the first sample", -4, 0.0f, 0, 2.0f, 1.0f, {2, 2, 2, 2, 2, 2, 2, 2}},
    {"end before start does nothing", 5, 0.0f, 5, 0.0f, 1.0f, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"flat ramp", 1, 0.5f, 4, 0.5f, 1.0f, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
};

TEST(RSampleArraysTest, ApplyGainRampMultipliesBeforeInsideAndAfterTheRamp)
{
    for (const RampCase& c : kRampCases) {
        SCOPED_TRACE(c.what);
        // On an array of ones the result is the applied gain itself.
        std::vector<float> samples(8, 1.0f);
        ApplyGainRamp(samples.data(), 8, c.startIndex, c.startGain, c.endIndex, c.endGain, c.depth);
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_NEAR(samples[i], c.expected[i], 1e-6) << "sample " << i;
    }
    std::vector<float> untouched(4, 1.0f);
    // A count of 0 must leave the array alone even though the ramp covers its indexes.
    ApplyGainRamp(untouched.data(), 0, 0, 0.0f, 3, 0.0f, 1.0f);
    EXPECT_EQ(untouched[0], 1.0f);
}

// Uniform Catmull-Rom through x[j] and x[j + 1] at fraction t, in double.
double CatmullRom(const std::vector<float>& x, int64_t j, double t)
{
    // Points outside the source read as 0, so the curve is defined at both ends without special
    // cases.
    auto at = [&](int64_t i) { return i >= 0 && i < static_cast<int64_t>(x.size()) ? x[i] : 0.0; };
    const double a = at(j - 1), b = at(j), c = at(j + 1), d = at(j + 2);
    // At t = 0 this gives b and at t = 1 it gives c, so neighbouring pieces meet in the source
    // samples.
    return b + 0.5 * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
}

TEST(RSampleArraysTest, ResampleChannelsInterpolatesAndZeroFillsPastTheSource)
{
    RSampleBuffer source;
    source.SetSize(1, 100);
    std::vector<float> x(100);
    // The small sawtooth on top of the sine makes neighbouring samples uneven, so that a simpler
    // interpolation would miss the tolerance.
    for (int32_t i = 0; i < 100; ++i)
        x[i] = source.GetChannel(0)[i] =
            std::sin(0.1f * static_cast<float>(i)) + 0.01f * static_cast<float>(i % 7);
    RSampleBuffer destination;
    destination.Configure(2, 48000.0, 3000, true);
    const double step = 0.75;
    // Writes 2990 samples from index 10 on, reading the source from position 0 at gain 0.5. The
    // one source channel feeds both destination channels. The return value is the source position
    // reached, 132 x 0.75 = 99, not one that counts the silent samples.
    const double end = ResampleChannels(destination, 10, 2990, source, 0.0, step, 0.5f);
    // floor((100 - 1 - 0) / 0.75) = 132 samples come from the source; the rest is silence.
    EXPECT_DOUBLE_EQ(end, 132 * step);
    for (int32_t c = 0; c < 2; ++c) {
        const float* out = destination.GetChannel(c) + 10;
        for (int32_t i = 0; i < 2990; ++i) {
            // Position 96 is reached at sample 128, so samples 128 to 131 are deliberately left
            // unchecked.
            const double position = i * step;
            // Well inside the source the cubic reader interpolates; from 132 samples on there
            // is only silence. (Where the reader stops near the end is its own business.)
            if (position < 96.0) {
                ASSERT_NEAR(
                    out[i],
                    0.5 * CatmullRom(x, static_cast<int64_t>(position), position - std::floor(position)),
                    2e-6)
                    << "channel " << c << " sample " << i;
            } else if (i >= 132) {
                ASSERT_EQ(out[i], 0.0f) << "channel " << c << " sample " << i;
            }
        }
    }
}

TEST(RSampleArraysTest, ScaleIntoStoresOrMixes)
{
    std::vector<float> source = {1, 2, 3}, destination = {10, 10, 10};
    // The last argument chooses between adding and overwriting: here 10 + 1 x 2 = 12, while the
    // next call replaces the contents.
    ScaleInto(destination.data(), source.data(), 3, 2.0f, true);
    EXPECT_EQ(destination, (std::vector<float>{12, 14, 16}));
    ScaleInto(destination.data(), source.data(), 3, -1.0f, false);
    EXPECT_EQ(destination, (std::vector<float>{-1, -2, -3}));
    // Source and destination may be the same array.
    ScaleInto(destination.data(), destination.data(), 3, 2.0f, false);
    EXPECT_EQ(destination, (std::vector<float>{-2, -4, -6}));
}

// The high-quality resampler against its formula evaluated by numpy (Kaiser-windowed sinc with
// numpy's own Bessel function, linear interpolation between table points, 18 taps each side).
TEST(RSampleArraysTest, HighQualityResampleMatchesTheKernelFormula)
{
    R_REQUIRE_PYTHON("numpy");
    const int32_t inLength = 1000;
    // One shorter and one longer length: the source step is 2 for 500 and about 0.578 for 1731.
    for (const int32_t outLength : {500, 1731}) {
        SCOPED_TRACE(outLength);
        RSampleBuffer buffer;
        buffer.SetSize(2, inLength);
        std::ostringstream input;
        // Nine significant digits are enough to carry a float through text without loss, so numpy
        // starts from the same samples.
        input.precision(9);
        for (int32_t i = 0; i < inLength; ++i) {
            buffer.GetChannel(0)[i] =
                std::sin(0.02f * static_cast<float>(i) * (1.0f + 0.002f * static_cast<float>(i)));
            // A square wave with a period of 37 samples, whose jumps bring out the ringing of the
            // kernel; the left channel is a sine of rising frequency.
            buffer.GetChannel(1)[i] = (i % 37) < 18 ? 0.5f : -0.5f;
            input << buffer.GetChannel(0)[i] << ' ' << buffer.GetChannel(1)[i] << '\n';
        }
        buffer.name = RString("named");
        buffer.sampleRate = 44100.0;
        // Resampling changes the length but not the stated rate, and it clears the name, which is
        // why both are set beforehand.
        buffer.Resample(outLength, true, true);
        ASSERT_EQ(buffer.GetLength(), outLength);
        EXPECT_EQ(buffer.sampleRate, 44100.0);
        EXPECT_EQ(buffer.name.GetLength(), 0);
        // Each output sample sums the centre tap and 18 taps on either side, with zeros outside
        // the source, and is then multiplied by the ratio of the lengths. The largest distance
        // stays below 19, so entry i + 1 of the 2433-point table always exists. The position is
        // summed step by step, as rounding there decides which points are read.
        const std::string script = R"(
import sys, numpy as np
x = np.loadtxt(sys.stdin).T
L = x.shape[1]; N = int(sys.argv[1])
d = np.arange(2433) / 128.0
table = 0.8314723729548406 * np.sinc(0.8314706885204304 * d) * np.i0(10.08 * np.sqrt(1 - (d / 19.234375) ** 2)) / np.i0(10.08)
def h(v):
    s = v * 128.0; i = np.floor(s).astype(int)
    return table[i] + (s - i) * (table[i + 1] - table[i])
ratio = L / N
out = np.zeros((2, N)); p = 0.0
for n in range(N):
    if p >= L: break
    c = int(np.floor(p)); f = p - c
    k = np.arange(1, 19)
    def at(idx):
        v = np.zeros((2, len(idx))); ok = (idx >= 0) & (idx < L); v[:, ok] = x[:, idx[ok]]; return v
    out[:, n] = h(np.array([f]))[0] * at(np.array([c]))[:, 0] + (at(c - k) * h(k + f)).sum(1) + (at(c + k) * h(k - f)).sum(1)
    p += ratio
out *= np.float32(ratio)
np.savetxt(sys.stdout, out.T, fmt='%.9e')
)";
        const RTest::RToolResult result = RTest::RunPython(script, {std::to_string(outLength)}, input.str());
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        std::istringstream lines(result.output);
        for (int32_t n = 0; n < outLength; ++n) {
            double left = 0, right = 0;
            lines >> left >> right;
            ASSERT_NEAR(buffer.GetChannel(0)[n], left, 2e-6) << "sample " << n;
            ASSERT_NEAR(buffer.GetChannel(1)[n], right, 2e-6) << "sample " << n;
        }
    }
}

TEST(RSampleArraysTest, StandardResampleKeepsLevelThroughTheCubicReader)
{
    RSampleBuffer buffer;
    buffer.SetSize(1, 1000);
    std::vector<float> x(1000);
    for (int32_t i = 0; i < 1000; ++i)
        x[i] = buffer.GetChannel(0)[i] = std::cos(0.01f * static_cast<float>(i));
    buffer.Resample(500, false, true);
    ASSERT_EQ(buffer.GetLength(), 500);
    // The step is 2, so each position falls on a source sample and the cubic returns it unchanged.
    // The factor 2.0 is the ratio 1000 / 500 that scales the output.
    for (int32_t n = 0; n < 499; ++n)
        ASSERT_NEAR(buffer.GetChannel(0)[n], 2.0 * x[2 * n], 2e-6) << n;
    EXPECT_EQ(buffer.GetChannel(0)[499], 0.0f);  // position 998 lies past the cubic reader's limit
}

TEST(RSampleArraysTest, ResampleToTheSameLengthChangesNothing)
{
    RSampleBuffer buffer;
    buffer.SetSize(1, 10);
    buffer.GetChannel(0)[3] = 0.5f;
    buffer.name = RString("kept");
    // Comparing the pointer shows that the samples were not moved to new storage, which comparing
    // values could not. The name also survives here, whereas a real resample clears it.
    const float* before = buffer.GetChannel(0);
    buffer.Resample(10, true, true);
    EXPECT_EQ(buffer.GetChannel(0), before);
    EXPECT_EQ(buffer.name.ToUTF8String(), "kept");
}

TEST(RSampleArraysTest, ChangeSampleRateComparesRoundedRates)
{
    RSampleBuffer buffer;
    buffer.Configure(2, 44100.0, 44100, true);
    // 44100.4 rounds to the present rate, so the length stays and the fraction is not stored
    // either.
    buffer.ChangeSampleRate(44100.4, true, false);
    EXPECT_EQ(buffer.GetLength(), 44100);
    EXPECT_EQ(buffer.sampleRate, 44100.0);
    // A real change scales the length with the rate: 44100 x 48000 / 44100 = 48000 samples.
    buffer.ChangeSampleRate(48000.0, false, false);
    EXPECT_EQ(buffer.GetLength(), 48000);
    EXPECT_EQ(buffer.GetChannelCount(), 2);
    EXPECT_EQ(buffer.sampleRate, 48000.0);

    RSampleBuffer empty;
    empty.ChangeSampleRate(96000.0, true, false);
    // With no samples to convert, the buffer does not take on the requested 96000.
    EXPECT_EQ(empty.sampleRate, 48000.0);
}

// A segment that records its render calls and answers with its own number.
class RCountingSegment final : public RCurveSegment {
public:
    RCountingSegment(double endX, int32_t number, std::vector<std::pair<int32_t, int32_t>>* calls)
        : RCurveSegment(endX), number(number), calls(calls)
    {
    }
    double Value(double) const override { return number; }
    // The mapping under test is expected to go through RenderAt, so the other render methods do
    // nothing.
    void RenderRamp(float*, double, double, int32_t) const override {}
    void RenderRampDouble(double*, double, double, int32_t) const override {}
    void RenderAt(float* out, const float*, int32_t count) const override
    {
        // One entry per call, with the segment's number and the run length, lets the test see how
        // the positions were grouped.
        calls->push_back({number, count});
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(number);
    }
    void RenderAtDouble(double*, const double*, int32_t) const override {}
    double SlopeLeft(double) const override { return 0; }
    double SlopeRight(double) const override { return 0; }

private:
    int32_t number;
    // Not owned: the vector must outlive the segments. Being a pointer, it can be written through
    // from the const RenderAt.
    std::vector<std::pair<int32_t, int32_t>>* calls;
};

TEST(RSampleArraysTest, MapThroughBreakpointsRendersOneRunPerSegment)
{
    std::vector<std::pair<int32_t, int32_t>> calls;
    RCurveSegments segments;
    // A segment ends just before its end position: 1.0 belongs to segment 1 and 2.0 to segment 2.
    // The last end is near the limit of a double, so even 1e30 finds a segment.
    segments.Add<RCountingSegment>(1.0, 0, &calls);
    segments.Add<RCountingSegment>(2.0, 1, &calls);
    segments.Add<RCountingSegment>(1.7e308, 2, &calls);

    std::vector<float> x = {-5.0f, 0.5f, 0.999f, 1.0f, 1.5f, 2.0f, 7.0f, 1e30f};
    std::vector<float> out(x.size());
    MapThroughBreakpoints(segments, out.data(), x.data(), static_cast<int32_t>(x.size()));
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 1, 1, 2, 2, 2}));
    // Neighbouring positions in the same segment are rendered in one call: -5, 0.5 and 0.999 make
    // the run of three for segment 0.
    EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {1, 2}, {2, 3}}));

    // Falling positions walk back; the arrays may be the same; NaN falls into the last segment.
    calls.clear();
    std::vector<float> y = {3.0f, 1.5f, 0.0f, 1.0f, std::nanf("")};
    MapThroughBreakpoints(segments, y.data(), y.data(), static_cast<int32_t>(y.size()));
    EXPECT_EQ(y[0], 2.0f);
    EXPECT_EQ(y[1], 1.0f);
    EXPECT_EQ(y[2], 0.0f);
    EXPECT_EQ(y[3], 1.0f);
    EXPECT_EQ(y[4], 2.0f);
    // The positions fall into segments 2, 1, 0, 1, 2. No two neighbours share one, so each needs
    // its own call.
    EXPECT_EQ(calls.size(), 5u);
}

TEST(RSampleArraysTest, AudioThreadRoutinesAllocateNothing)
{
    RCurveSegments segments;
    segments.Add<RCurveSegmentConstant>(0.0, -1.0);
    segments.Add<RCurveSegmentLinear>(1.0, 0.5, 2.0);
    segments.Add<RCurveSegmentConstant>(1.7e308, 3.0);
    std::vector<float> x(512), out(512);
    // Positions run from -0.5 to about 1.496, so both constants and the linear segment are
    // rendered.
    for (int32_t i = 0; i < 512; ++i)
        x[i] = static_cast<float>(i) / 256.0f - 0.5f;
    // Warm-up: the first calls choose the primitives' bodies.
    MapThroughBreakpoints(segments, out.data(), x.data(), 512);
    ApplyGainRamp(out.data(), 512, 10, 0.0f, 300, 1.0f, 1.0f);
    // Has to be created after the vectors, the segments and the warm-up calls, whose allocations
    // would otherwise be counted.
    RTest::RAllocationCounter counter;
    MapThroughBreakpoints(segments, out.data(), x.data(), 512);
    ApplyGainRamp(out.data(), 512, -100, 0.5f, 300, 2.0f, 0.75f);
    ScaleInto(out.data(), x.data(), 512, 0.5f, true);
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RSampleArraysTest, MapThroughBreakpointsDrivesTheLinearSegments)
{
    RCurveSegments segments;
    segments.Add<RCurveSegmentConstant>(0.0, -1.0);
    segments.Add<RCurveSegmentLinear>(1.0, 0.5, 2.0);  // 2x + 0.5
    segments.Add<RCurveSegmentConstant>(1.7e308, 3.0);
    // The borders count: 0 already belongs to the line and gives 0.5, while 1 belongs to the last
    // constant and gives 3, not the 2.5 the line would reach.
    std::vector<float> x = {-1.0f, 0.0f, 0.25f, 0.75f, 1.0f};
    std::vector<float> out(x.size());
    MapThroughBreakpoints(segments, out.data(), x.data(), 5);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.5f, 1.0f, 2.0f, 3.0f}));
    // The copy must answer like the original: its linear segment gives 2 x 0.5 + 0.5 = 1.5.
    RCurveSegments copy(segments);
    EXPECT_DOUBLE_EQ(copy[1].Value(0.5), 1.5);
}

}  // namespace
