// The product's analysis feed against its editor: the audio thread feeds the analyzer slots while
// the user-interface thread builds and destroys the editor that fills and empties them (run under
// ThreadSanitizer too), and a fed block allocates nothing once the analyzers are set up.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RProductTestSupport.h"
#include "core/RModule.h"
#include "gui/window/RControl.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductDefinition.h"
#include "instance/RProductModule.h"
#include "plugin/RPluginSharedState.h"
#include "support/RAllocationCounter.h"
#include "support/RTestSandbox.h"
#include "support/RWorkerWait.h"

using namespace RProductTest;

namespace {

// Two analyzers that analyse while hidden, so that every block reaches them, and a tuner.
const std::string kDefinition = R"(<plugin multi="2" publicmulti="2">
  <control type="analyzer" source="1" pos="0,0" size="300,200"/>
  <control type="analyzer" source="2" pos="0,300" size="300,200"/>
  <control type="tuner" source="3" pos="400,0" size="300,100"/>
</plugin>)";

class AnalysisFeed : public testing::Test {
protected:
    void SetUp() override
    {
        plugin = std::make_unique<CustomPlugin>(product.context, Bytes(kDefinition), Bytes(kSmallState));
        plugin->InitializePlugin();
        plugin->hostSampleRate = 48000.0;
        plugin->Setup();
        root.Set(RControl::IsRoot, true);
        taps.resize(RPluginSharedState::kDisplayTapCount);
        for (RDisplayTap& tap : taps)
            tap.buffers.assign(2, std::vector<float>(512, 0.25f));
        savedTaps = plugin->sharedState->displayTaps;
        plugin->sharedState->displayTaps = taps.data();
    }
    void TearDown() override
    {
        plugin->DestroyPluginWindow();
        plugin->sharedState->displayTaps = savedTaps;
        plugin.reset();
    }
    void OpenEditor() { plugin->editorWindow = plugin->CreateEditorWindow(&root, RString("Cadmira")); }
    // One block of 2 ch x 512 in the analyzers' and the tuner's taps, fed as the block path does.
    void FeedBlock()
    {
        for (int32_t i = 0; i < 3; ++i) {
            taps[size_t(i)].sampleCount = 512;
            taps[size_t(i)].channelCount = 2;
        }
        plugin->FeedProductDisplays();
    }

    RTest::RTestSandbox sandbox;
    RProductModuleScope product;
    std::unique_ptr<CustomPlugin> plugin;
    RControl root;
    std::vector<RDisplayTap> taps;
    RDisplayTap* savedTaps = nullptr;
};

}  // namespace

TEST_F(AnalysisFeed, BuildingAndDestroyingTheEditorWhileTheAudioThreadFeedsNeverFeedsADeletedSlot)
{
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            FeedBlock();
            blocks.fetch_add(1);
        }
    });
    // The audio thread feeds before the first build, however late it starts: the builds then all
    // meet a thread that feeds.
    EXPECT_TRUE(RTest::WaitUntil([&] { return blocks.load() > 0; })) << "the audio thread never fed a block";
    for (int32_t cycle = 0; cycle < 20; ++cycle) {
        OpenEditor();
        EXPECT_TRUE(plugin->Definition().displays.enabled);
        plugin->DestroyPluginWindow();
        EXPECT_FALSE(plugin->Definition().displays.enabled);
        EXPECT_EQ(plugin->Definition().displays.analyzers[0], nullptr);
        EXPECT_EQ(plugin->Definition().displays.tuners[2], nullptr);
    }
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
}

TEST_F(AnalysisFeed, AFedBlockAllocatesNothingAfterTheWarmUp)
{
    OpenEditor();
    ASSERT_NE(plugin->Definition().displays.analyzers[1], nullptr);
    ASSERT_NE(plugin->Definition().displays.tuners[2], nullptr);
    FeedBlock();  // warm-up
    RTest::RAllocationCounter counter;
    // 64 blocks: the tuner's frames of 16384 samples complete within them.
    for (int32_t i = 0; i < 64; ++i)
        FeedBlock();
    EXPECT_EQ(counter.Allocations(), 0);
}
