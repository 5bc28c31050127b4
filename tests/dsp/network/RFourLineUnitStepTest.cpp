// The four-line unit's step at every processor level this machine supports: each level gives the
// generic level's samples bit for bit (no level fuses a product into a sum), whatever the count's
// remainder past the vector width, with and without taps, in place or not. What the step computes
// is checked against the numpy model of the units (RAlgoFeedbackNetworksTest).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/RCPUFeatureLevel.h"
#include "dsp/primitives/RPrimitives.h"

using RPrimitives::RPrimitiveBodies;

namespace {

using Lines = std::vector<std::vector<float>>;

struct Result {
    std::vector<float> out;
    Lines next;
};

std::vector<float> Wave(int32_t count, float phase, float scale)
{
    std::vector<float> v(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        v[static_cast<size_t>(i)] = scale * std::sin(phase + 0.37f * i) + 0.001f * std::cos(7.1f * i);
    return v;
}

// mode 0: no taps, 1: taps set, 2: taps added; inPlace: out is the input and each next line
// the line it reads.
Result RunStep(const RPrimitiveBodies& bodies, int32_t count, bool householder, int32_t mode, bool inPlace)
{
    const float gains[12] = {0.31f,
                             -0.62f,
                             0.45f,
                             0.57f,
                             0.9f,
                             -0.41f,
                             0.77f,
                             0.13f,
                             0.70710677f * 0.97f,
                             0.70710677f * 0.93f,
                             0.70710677f * 0.991f,
                             0.70710677f * 0.89f};
    Lines y;
    for (int32_t k = 0; k < 4; ++k)
        y.push_back(Wave(count, 0.4f * k, 1.0f + k));
    std::vector<float> in = Wave(count, 2.0f, 0.8f);
    Result r{mode == 2 ? Wave(count, 3.0f, 0.5f) : std::vector<float>(static_cast<size_t>(count), 0.0f),
             Lines(4, std::vector<float>(static_cast<size_t>(count), 0.0f))};
    if (inPlace) {
        r.out = in;
        r.next = y;
    }
    const float* delayed[4] = {y[0].data(), y[1].data(), y[2].data(), y[3].data()};
    float* next[4] = {r.next[0].data(), r.next[1].data(), r.next[2].data(), r.next[3].data()};
    if (inPlace)
        for (int32_t k = 0; k < 4; ++k)
            delayed[k] = next[k];
    bodies.FourLineUnitStep(delayed, inPlace ? r.out.data() : in.data(), mode == 0 ? nullptr : r.out.data(),
                            next, gains, count, householder, mode == 2);
    return r;
}

}  // namespace

TEST(RFourLineUnitStepTest, EveryLevelRoundsAsTheGenericOne)
{
    const RPrimitiveBodies& generic = RPrimitives::GetPrimitiveBodiesForLevel(0);
    for (int32_t level : {0, 8, 9}) {
        if (GetCPUFeatureLevel() < level)
            continue;
        const RPrimitiveBodies& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
        for (int32_t count : {1, 3, 16, 37, 512})
            for (bool householder : {false, true})
                for (int32_t mode : {0, 1, 2}) {
                    SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(count) +
                                 " samples, " + (householder ? "reflection" : "rotation") + ", taps mode " +
                                 std::to_string(mode));
                    const Result expected = RunStep(generic, count, householder, mode, false);
                    // The taps of an in-place run go over the input, so only the lines compare there
                    // (with taps set, the input is still read first).
                    for (bool inPlace : {false, true}) {
                        const Result got = RunStep(bodies, count, householder, mode, inPlace);
                        for (int32_t k = 0; k < 4; ++k)
                            ASSERT_EQ(0, std::memcmp(got.next[k].data(), expected.next[k].data(),
                                                     sizeof(float) * static_cast<size_t>(count)))
                                << "line " << k << (inPlace ? " in place" : "");
                        if (mode == 1 || (mode == 2 && !inPlace)) {
                            ASSERT_EQ(0, std::memcmp(got.out.data(), expected.out.data(),
                                                     sizeof(float) * static_cast<size_t>(count)))
                                << (inPlace ? "taps in place" : "taps");
                        } else if (mode == 0 && inPlace) {
                            ASSERT_EQ(got.out, Wave(count, 2.0f, 0.8f)) << "no taps: the input is left alone";
                        }
                    }
                }
    }
}
