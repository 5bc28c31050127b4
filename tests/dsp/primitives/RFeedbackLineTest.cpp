// The fed-back four-point line at every level this processor runs, against a numpy model of its
// recurrence: the tap sweeps from far behind the store to the sample just stored (where each read
// needs the store before it) and the ring wraps, with the gain ramped, inputs past the clamp and
// tiny sums that must be flushed.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/primitives/RPrimitiveTestTools.h"
#include "dsp/primitives/RPrimitives.h"

using RPrimitives::GetPrimitiveBodiesForLevel;

namespace {

constexpr int32_t kSize = 256;
constexpr int32_t kCount = 900;
constexpr int32_t kStart = 250;
constexpr double kGain = 0.9;
constexpr double kGainStep = -0.0007;

// The input of the model and the bodies: the reads (how far ahead of the store around the ring),
// the fed samples, and the line's first contents (the newest 40 stores silent).
struct RLineCase {
    std::vector<double> reads;
    std::vector<float> fed;
    std::vector<float> line;
};

RLineCase MakeCase()
{
    RLineCase c;
    const std::vector<float> noise = RTest::RandomValues<float>(110, kCount, -0.5, 0.5);
    c.line = RTest::RandomValues<float>(111, kSize, -1.0, 1.0);
    for (int32_t k = 0; k < 40; ++k)
        c.line[static_cast<size_t>((kStart - 1 - k + kSize) % kSize)] = 0.0f;
    for (int32_t i = 0; i < kCount; ++i) {
        // The tap's distance behind the store sweeps 0 .. 120 samples; every 97th is whole.
        double behind = 60.0 - 60.0 * std::cos(2.0 * M_PI * i / 350.0);
        if (i % 97 == 0)
            behind = std::floor(behind);
        c.reads.push_back(kSize - 3 - behind);
        float fed = noise[static_cast<size_t>(i)];
        if (i < 20)
            fed = 1e-33f;  // the tap reads silence: the sums are flushed to 0
        else if (i % 131 == 0)
            fed = 25.0f;  // past the clamp
        c.fed.push_back(fed);
    }
    return c;
}

constexpr const char* kModel = R"(
import numpy as np
size, count, start, gain, step = int(args[0]), int(args[1]), int(args[2]), float(args[3]), float(args[4])
reads = data[:count]; fed = data[count:2 * count]; line = data[2 * count:].copy()
mask = size - 1
taps = np.zeros(count)
for i in range(count):
    p = start + i
    x = reads[i]; whole = int(np.floor(x)); t = x - whole; u = 1 - t; k = p + whole
    q = [line[(k - 1 + j) & mask] for j in range(4)]
    w = [-0.5 * t * u * u, 1 + t * t * (1.5 * t - 2.5), t * (0.5 + t * (2 - 1.5 * t)), -0.5 * t * t * u]
    a = w[0] * q[0] + w[1] * q[1] + w[2] * q[2]
    taps[i] = a + w[3] * q[3]
    g = gain + i * step
    s = g * taps[i] + fed[i]
    s = min(max(s, -10.0), 10.0)
    line[p & mask] = 0.0 if abs(s) < 1e-30 else s
emit(np.concatenate([taps, line]))
)";

class RFeedbackLineTest : public testing::TestWithParam<int32_t> {};

}  // namespace

TEST_P(RFeedbackLineTest, FollowsTheModelWhereTheTapReachesTheLatestStore)
{
    const int32_t level = GetParam();
    R_REQUIRE_PRIMITIVE_LEVEL(level);
    R_REQUIRE_PYTHON("numpy");
    const RLineCase c = MakeCase();
    std::vector<double> input(c.reads);
    input.insert(input.end(), c.fed.begin(), c.fed.end());
    input.insert(input.end(), c.line.begin(), c.line.end());
    const std::vector<double> expected =
        RTest::RunNumpy(kModel, input,
                        {std::to_string(kSize), std::to_string(kCount), std::to_string(kStart),
                         std::to_string(kGain), std::to_string(kGainStep)});
    ASSERT_EQ(expected.size(), static_cast<size_t>(kCount + kSize));

    RTest::RGuardedBuffer<float> line(kSize);
    RTest::RGuardedBuffer<float> taps(kCount);
    for (int32_t k = 0; k < kSize; ++k)
        line[k] = c.line[static_cast<size_t>(k)];
    const int32_t end = GetPrimitiveBodiesForLevel(level).FeedbackLineCubic(
        line.data(), kSize - 1, kStart, c.reads.data(), c.fed.data(), taps.data(), kCount, kGain, kGainStep);
    EXPECT_EQ(end, (kStart + kCount) & (kSize - 1));
    // Float rounding carried round the loop (gain below 0.9) stays far below 1e-4.
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_NEAR(taps[i], expected[static_cast<size_t>(i)], 1e-4) << "level " << level << " sample " << i;
    for (int32_t k = 0; k < kSize; ++k) {
        const double want = expected[static_cast<size_t>(kCount + k)];
        ASSERT_NEAR(line[k], want, 1e-4) << "level " << level << " line " << k;
        EXPECT_LE(std::fabs(line[k]), 10.0f);
    }
    // The first stores, of silence plus a tiny input, were flushed to exact zeros.
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(taps[i], 0.0f) << "sample " << i;
    EXPECT_TRUE(line.Intact());
    EXPECT_TRUE(taps.Intact());
}

INSTANTIATE_TEST_SUITE_P(Levels, RFeedbackLineTest, testing::ValuesIn(RTest::kPrimitiveLevels));
