// Where a host's automation point is heard, through the VST 3 entry of the product: a step of a
// parameter at any sample of a block is heard the same time after it, whatever the block size,
// the point's offset, other parameters moving, real time or offline; the host's Bypass points
// fade where they lie; a bypass in effect from the first block after a set-up or a state load
// plays the latency-delayed input from the first sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "RVST3TestHost.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

constexpr double kRate = 48000.0;
constexpr ParamID kBypass = 32767;

// White noise at -12 dBFS, the same for every render.
std::vector<float> Noise(int32_t samples, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
    std::vector<float> noise(static_cast<size_t>(samples));
    for (float& v : noise)
        v = uniform(random);
    return noise;
}

// One instance of the product, set up as a host does, rendering stereo blocks.
class RProductInstance : public RInstanceReference
{
public:
    RProductInstance(int32_t block, bool offline, const std::vector<uint8_t>* state = nullptr)
        : RInstanceReference(CreateInstance(kProductName, "")), block(block)
    {
        EXPECT_EQ(Component()->initialize(&application), kResultOk);
        if (state)
        {
            RTestStream stream;
            stream.bytes = *state;
            EXPECT_EQ(Component()->setState(&stream), kResultOk);
        }
        ProcessSetup setup{offline ? kOffline : kRealtime, kSample32, block, kRate};
        EXPECT_EQ(Processor()->setupProcessing(setup), kResultOk);
        EXPECT_EQ(Component()->setActive(1), kResultOk);
        EXPECT_EQ(Processor()->setProcessing(1), kResultOk);
        mode = offline ? kOffline : kRealtime;
    }
    ~RProductInstance()
    {
        Processor()->setProcessing(0);
        Component()->setActive(0);
        Component()->terminate();
    }

    // Renders `in` (both channels alike) in blocks; points are (absolute sample, id, value),
    // each given to the block that holds it at its offset there. Returns the left output.
    struct RPoint
    {
        int32_t at;
        ParamID id;
        double value;
    };
    std::vector<float> Render(const std::vector<float>& in, const std::vector<RPoint>& points,
                              const std::vector<ParamID>& movingEveryBlock = {})
    {
        const auto total = static_cast<int32_t>(in.size());
        std::vector<float> result(in.size());
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        std::vector<float> outLeft(static_cast<size_t>(block)), outRight(static_cast<size_t>(block));
        for (int32_t start = 0, index = 0; start < total; start += block, ++index)
        {
            const int32_t n = std::min(block, total - start);
            std::copy_n(in.begin() + start, n, left.begin());
            std::copy_n(in.begin() + start, n, right.begin());
            RTestParameterChanges changes;
            for (const RPoint& point : before)
                if (index == 0)
                    changes.Add(point.id, {{0, point.value}});
            for (const ParamID id : movingEveryBlock)
                changes.Add(id, {{0, index % 2 ? 0.9 : 0.7}});
            for (const RPoint& point : points)
                if (point.at >= start && point.at < start + n)
                {
                    RTestQueue* queue = nullptr;
                    for (RTestQueue& q : changes.queues)
                        if (q.id == point.id)
                            queue = &q;
                    if (!queue)
                        queue = &changes.Add(point.id, {});
                    queue->points.emplace_back(point.at - start, point.value);
                }
            float* inPointers[2] = {left.data(), right.data()};
            float* outPointers[2] = {outLeft.data(), outRight.data()};
            AudioBusBuffers inBus{2, 0, {inPointers}};
            AudioBusBuffers outBus{2, 0, {outPointers}};
            RTestEventList noEvents, outEvents;
            ProcessData data{mode,  kSample32, n,        1, 1, &inBus, &outBus, &changes, nullptr, &noEvents,
                             &outEvents, nullptr};
            Processor()->process(data);
            std::copy_n(outLeft.begin(), n, result.begin() + start);
        }
        return result;
    }

    int32_t block;
    int32_t mode = kRealtime;
    // Points every render gives at the first block's start.
    std::vector<RPoint> before;
};

ParamID FindParameter(IEditController* controller, const std::string& title)
{
    for (int32_t i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        if (Narrow(info.title) == title)
            return info.id;
    }
    ADD_FAILURE() << "no parameter " << title;
    return 0;
}

// The first sample from `from` on where the two renders differ by more than `by` (-1 when none
// does). The output limiter looks ahead: a level step changes its gain a little before the step
// is heard, by far less than 1e-3 (-48 dB under the noise).
int32_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b, int32_t from, float by = 1e-3f)
{
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > by)
            return static_cast<int32_t>(i);
    return -1;
}

}  // namespace

// How the host drives the blocks a step is heard in: real time or offline, the block size, and
// whether another parameter moves at every block's start.
struct RTimingCase
{
    bool offline;
    int32_t block;
    bool moving;
};

class ProductAutomationTimingCases : public ::testing::TestWithParam<RTimingCase>
{
};

// A step of Out, Mix and HP at offsets 0, 1, 64, 256 and 511 of a stretch of 1,024 samples
// (the point lands in whichever block holds it), in blocks of 64, 512 and 1,024 samples, with
// and without another parameter moving at every block's start, real time and offline. The
// delay from the point to the first sample that differs from a render without it is the same
// for every offset (within 80 samples), and never a block late or early.
TEST_P(ProductAutomationTimingCases, AStepIsHeardTheSameTimeAfterItsPointAtEveryOffset)
{
    const auto [offline, block, moving] = GetParam();
    constexpr int32_t kWarmUp = 8192;  // a multiple of every block size
    const std::vector<float> in = Noise(kWarmUp + 4096, 7);
    struct RStep
    {
        const char* title;
        double value;
    };
    const RStep steps[] = {{"Out", 0.2}, {"Mix", 0.5}, {"HP", 0.5}};
    const int32_t offsets[] = {0, 1, 64, 256, 511};
    RProductInstance reference(block, offline);
    std::vector<ParamID> others;
    if (moving)
        others.push_back(FindParameter(reference.Controller(), "LP"));
    const std::vector<float> expected = reference.Render(in, {}, others);
    {
        RProductInstance again(block, offline);
        const std::vector<float> twice = again.Render(in, {}, others);
        const int32_t d = FirstDifference(twice, expected, 0, 0.0f);
        ASSERT_EQ(d, -1) << "two renders differ at " << d;
    }
    for (const RStep& step : steps)
    {
        int32_t least = INT32_MAX, most = INT32_MIN;
        for (const int32_t offset : offsets)
        {
            SCOPED_TRACE(std::string(step.title) + " offset " + std::to_string(offset));
            RProductInstance instance(block, offline);
            const ParamID id = FindParameter(instance.Controller(), step.title);
            const int32_t at = kWarmUp + offset;
            const std::vector<float> got = instance.Render(in, {{at, id, step.value}}, others);
            {
                const int32_t d = FirstDifference(got, expected, 0);
                ASSERT_EQ(d, FirstDifference(got, expected, at))
                    << "the render differs before the point by " << got[d] - expected[d];
            }
            const int32_t heard = FirstDifference(got, expected, at);
            ASSERT_GE(heard, at) << "the step is never heard";
            least = std::min(least, heard - at);
            most = std::max(most, heard - at);
        }
        SCOPED_TRACE(step.title);
        // The first audible sample of a filter's change depends on the noise there:
        // HP's spread is about 50 samples whatever the blocks.
        EXPECT_LE(most - least, 80) << "delays from " << least << " to " << most;
        EXPECT_LT(most, 1024) << "heard a block late";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBlockAndMode, ProductAutomationTimingCases,
                         ::testing::ValuesIn(std::vector<RTimingCase>{
                             {false, 64, false}, {false, 64, true}, {false, 512, false}, {false, 512, true},
                             {false, 1024, false}, {false, 1024, true}, {true, 64, false}, {true, 64, true},
                             {true, 512, false}, {true, 512, true}, {true, 1024, false}, {true, 1024, true}}),
                         [](const ::testing::TestParamInfo<RTimingCase>& info) {
                             return std::string(info.param.offline ? "Offline" : "RealTime") + "Block" +
                                    std::to_string(info.param.block) + (info.param.moving ? "WithLPMoving" : "");
                         });

// Three Bypass points in one block, on at 100, off at 300, on at 700: the output follows the
// processed render until the first, then each point turns the crossfade (1/20 s each way) at
// its own offset, and the last one holds: from 1/20 s after it the output is the input delayed
// by the latency, exactly.
TEST(ProductAutomationTiming, BypassPointsFadeFromTheirOwnOffsets)
{
    constexpr int32_t kWarmUp = 8192;
    constexpr int32_t kBlock = 1024;
    const std::vector<float> in = Noise(kWarmUp + 4 * kBlock, 11);
    RProductInstance reference(kBlock, true);
    const std::vector<float> processed = reference.Render(in, {});
    RProductInstance instance(kBlock, true);
    const auto latency = static_cast<int32_t>(instance.Processor()->getLatencySamples());
    ASSERT_GT(latency, 0);
    const int32_t points[] = {kWarmUp + 100, kWarmUp + 300, kWarmUp + 700};
    const std::vector<float> got =
        instance.Render(in, {{points[0], kBypass, 1.0}, {points[1], kBypass, 0.0}, {points[2], kBypass, 1.0}});

    // The mix's own model: the processed weight t, 1 until the first point, moves by 20 / rate
    // per sample, down while bypassed, up while not; each output sample is dry + t (processed - dry).
    const auto step = static_cast<float>(20.0 / kRate);  // in single precision, as the mix has it
    float t = 1.0f;
    bool on = false;
    double worst = 0.0;
    int32_t worstAt = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(in.size()); ++i)
    {
        for (int32_t p = 0; p < 3; ++p)
            if (i == points[p])
                on = p != 1;
        const double dry = i >= latency ? in[static_cast<size_t>(i - latency)] : 0.0;
        const double expected = dry + t * (processed[static_cast<size_t>(i)] - dry);
        if (i < points[0])
        {
            ASSERT_EQ(got[static_cast<size_t>(i)], processed[static_cast<size_t>(i)]) << "at " << i;
        }
        else if (i > points[2] + kRate / 20 + 1)
        {
            ASSERT_EQ(got[static_cast<size_t>(i)], static_cast<float>(dry)) << "at " << i;
        }
        if (std::fabs(got[static_cast<size_t>(i)] - expected) > worst)
        {
            worst = std::fabs(got[static_cast<size_t>(i)] - expected);
            worstAt = i;
        }
        if (i >= points[0])
            t = std::clamp(t + (on ? -step : step), 0.0f, 1.0f);
    }
    EXPECT_LT(worst, 2e-6) << "at " << worstAt;
}

// A bypass in effect from the first block, set by the host's first point or by the state the
// host loads (before it plays or while it plays), plays the input delayed by the latency from
// the first sample: no processed sound fades out at the start.
TEST(ProductAutomationTiming, ABypassInEffectAtTheStartHasNoFade)
{
    const std::vector<float> in = Noise(8192, 13);
    const auto expectDelayedInput = [&](const std::vector<float>& out, int32_t latency) {
        ASSERT_GT(latency, 0);
        for (size_t i = 0; i < out.size(); ++i)
        {
            const float dry = i >= static_cast<size_t>(latency) ? in[i - static_cast<size_t>(latency)] : 0.0f;
            ASSERT_EQ(out[i], dry) << "at " << i;
        }
    };
    for (const bool offline : {false, true})
    {
        SCOPED_TRACE(offline ? "offline" : "real time");
        std::vector<uint8_t> saved;
        {
            RProductInstance first(512, offline);
            const std::vector<float> out = first.Render(in, {{0, kBypass, 1.0}});
            expectDelayedInput(out, static_cast<int32_t>(first.Processor()->getLatencySamples()));
            RTestStream stream;
            ASSERT_EQ(first.Component()->getState(&stream), kResultOk);
            saved = stream.bytes;
        }
        RProductInstance loaded(512, offline, &saved);
        EXPECT_TRUE(loaded.Plugin().bypassOn);
        expectDelayedInput(loaded.Render(in, {}), static_cast<int32_t>(loaded.Processor()->getLatencySamples()));

        // Loaded while the host plays: the load sets the plug-in up, and the blocks after it play
        // the delayed input at once (the set-up emptied the delay lines, as it empties the DSP's).
        RProductInstance playing(512, offline);
        EXPECT_FALSE(playing.Plugin().bypassOn);
        playing.Render(in, {});
        RTestStream stream;
        stream.bytes = saved;
        ASSERT_EQ(playing.Component()->setState(&stream), kResultOk);
        expectDelayedInput(playing.Render(in, {}), static_cast<int32_t>(playing.Processor()->getLatencySamples()));
    }
}
