// The meter feeds of the plug-in core at the end of a block: the gain feed copied per channel
// and passed up the hosting chain, and the level feed passed up while the GUI lock is free.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RTestPlugin.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using namespace RPluginTest;

namespace {

// A plug-in that may be hosted by another and records the level blocks that reach it.
class RMeteredPlugin : public RTestPlugin {
public:
    void HostedBy(RAudioPlugin* parent) { hostingPlugin = parent; }
    void FeedLevelMeters(RAudioPlugin* source, float* const* outputs, int32_t samples,
                         int32_t channels) override
    {
        levels.push_back({source, outputs, samples, channels});
        RTestPlugin::FeedLevelMeters(source, outputs, samples, channels);
    }
    struct Level {
        RAudioPlugin* source;
        float* const* outputs;
        int32_t samples, channels;
    };
    std::vector<Level> levels;
};

}  // namespace

TEST(RAudioPluginMeterFeedTest, GainsAreCopiedPerChannelAndOnlyWholeBlocksGoUp)
{
    // numpy draws the gains of two channels (seed 147) and says what each meter must hold: the
    // given gains where a buffer is passed, 1.0 where none is.
    const std::vector<double> model = RTest::RunNumpy(R"(
rng = np.random.default_rng(147)
gains = rng.uniform(0.0, 1.0, (2, 512)).astype(np.float32)
emit(np.concatenate([gains[0], gains[1], gains[0], np.ones(512, np.float32)]).astype(np.float64))
)",
                                                      {});
    ASSERT_EQ(model.size(), 4u * 512);
    std::vector<float> left(model.begin(), model.begin() + 512),
        right(model.begin() + 512, model.begin() + 1024);

    RHostedPlugin<RMeteredPlugin> top(true), middle(true), leaf(true);
    leaf.plugin->HostedBy(middle.plugin);
    middle.plugin->HostedBy(top.plugin);
    for (RMeteredPlugin* p : {top.plugin, middle.plugin, leaf.plugin})
        p->SetupMeterCurves(512);

    float* both[2] = {left.data(), right.data()};
    leaf.plugin->FeedMeters(leaf.plugin, both, 512, 2);
    for (RMeteredPlugin* p : {leaf.plugin, middle.plugin, top.plugin})
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < 512; ++i)
                ASSERT_EQ(p->meterCurves[size_t(c)][i], float(model[size_t(c) * 512 + size_t(i)]))
                    << c << " " << i;

    // A channel without a buffer shows no gain change, up the whole chain.
    float* first[2] = {left.data(), nullptr};
    leaf.plugin->FeedMeters(leaf.plugin, first, 512, 2);
    for (RMeteredPlugin* p : {leaf.plugin, top.plugin})
        for (int32_t i = 0; i < 512; ++i)
            ASSERT_EQ(p->meterCurves[1][i], float(model[3 * 512 + size_t(i)])) << i;

    // One buffer too small for the block: neither this plug-in nor its parents change.
    middle.plugin->meterCurveCapacity[1] = 256;
    float* swapped[2] = {right.data(), left.data()};
    leaf.plugin->FeedMeters(leaf.plugin, swapped, 512, 2);
    EXPECT_EQ(leaf.plugin->meterCurves[0][0], right[0]);  // the leaf takes the block
    for (RMeteredPlugin* p : {middle.plugin, top.plugin}) {
        EXPECT_EQ(p->meterCurves[0][0], left[0]);  // the middle one refused all of it
        EXPECT_EQ(p->meterCurves[1][0], 1.0f);     // and forwarded nothing
    }
    middle.plugin->meterCurveCapacity[1] = 512;

    // Nothing is allocated once the curves exist.
    RTest::RAllocationCounter counter;
    leaf.plugin->FeedMeters(leaf.plugin, both, 512, 2);
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RAudioPluginMeterFeedTest, LevelsGoUpOnlyWhileTheGuiLockIsFree)
{
    RHostedPlugin<RMeteredPlugin> top(true), leaf(true);
    leaf.plugin->HostedBy(top.plugin);
    std::vector<float> samples(64, 0.5f);
    float* outputs[1] = {samples.data()};

    leaf.plugin->FeedLevelMeters(leaf.plugin, outputs, 64, 1);
    ASSERT_EQ(top.plugin->levels.size(), 1u);
    EXPECT_EQ(top.plugin->levels[0].source, leaf.plugin);
    EXPECT_EQ(top.plugin->levels[0].outputs, outputs);
    EXPECT_EQ(top.plugin->levels[0].samples, 64);

    // The editor holds the leaf's GUI lock: the audio thread drops the block instead of waiting.
    {
        RLockGuard editor(leaf.plugin->meterLock);
        std::thread audio([&] { leaf.plugin->FeedLevelMeters(leaf.plugin, outputs, 64, 1); });
        audio.join();
    }
    EXPECT_EQ(top.plugin->levels.size(), 1u);
}
