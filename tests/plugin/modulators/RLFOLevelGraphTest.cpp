// The modulator's level graphs: what the follower's and the envelope's three feeds hand a display
// (only while one is attached and active, never waiting for the lock, allocating nothing), and
// the graph settings in "Meters2".

#include "plugin/modulators/RLFOLevelGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../RTestPlugin.h"
#include "plugin/modulators/RLFO.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"

namespace {

using RLFO = RAudioPlugin::RLFO;

class RGraphPlugin : public RPluginTest::RTestPlugin
{
public:
    RGraphPlugin()
    {
        modulatorCount = 1;
        SetBusCounts(1, 1);
        InitializePlugin();
        hostSampleRate = 48000.0;
        channelCount = 2;
        Setup();
    }
    RLFO& Mod() { return *GetModulator(0); }
};

// A display that records every value per feed (room reserved up front), the largest piece and
// the largest channel count it was handed.
class RRecordingSink : public RLFOGraphSink
{
public:
    RRecordingSink()
    {
        for (std::vector<float>& values : received)
            values.reserve(1 << 16);
    }
    void Receive(int32_t feed, const float* const* values, int32_t n, int32_t channels) override
    {
        received[feed].insert(received[feed].end(), values[0], values[0] + n);
        largestPiece[feed] = std::max(largestPiece[feed], n);
        largestChannelCount = std::max(largestChannelCount, channels);
    }
    void Clear() override { ++clears; }

    std::vector<float> received[RLFOLevelGraph::kFeedCount];
    int32_t largestPiece[RLFOLevelGraph::kFeedCount] = {};
    int32_t largestChannelCount = 0;
    int32_t clears = 0;
};

// Two channels: a ramp on the left, a constant on the right.
struct RInput
{
    explicit RInput(int32_t n) : left(static_cast<size_t>(n)), right(static_cast<size_t>(n), 0.1f)
    {
        for (int32_t i = 0; i < n; ++i)
            left[static_cast<size_t>(i)] = 0.5f * static_cast<float>(i) / static_cast<float>(n);
        pointers[0] = left.data();
        pointers[1] = right.data();
    }
    std::vector<float> left, right;
    float* pointers[2] = {};
};

using RTest::RLockHolder;

}  // namespace

TEST(RLFOLevelGraphTest, FollowerFeedsReachOnlyAnActiveDisplay)
{
    RGraphPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kFollower);
    const int32_t n = 300;
    RInput input(n);
    RRecordingSink display;
    RLFOLevelGraph& graph = lfo.followerGraph;
    EXPECT_EQ(graph.GetChannelCount(), 1);
    EXPECT_DOUBLE_EQ(graph.GetSampleRate(), 48000.0);

    // Nothing attached, attached but hidden, and disabled: no feed runs.
    lfo.Process(input.pointers, n, 2);
    graph.Attach(&display);
    lfo.Process(input.pointers, n, 2);
    graph.SetShown(true);
    graph.Enabled = false;
    lfo.Process(input.pointers, n, 2);
    for (const std::vector<float>& values : display.received)
        EXPECT_TRUE(values.empty());

    graph.Enabled = true;
    RTest::RAllocationCounter counter;
    const double before = lfo.GetOutput();
    lfo.Process(input.pointers, n, 2);
    EXPECT_EQ(counter.Allocations(), 0);
    (void)before;

    // The level as an amplitude, the output mapped to 0..1, the first channel only.
    const float level = lfo.GetLevelDetector()->output[n - 1];
    ASSERT_EQ(display.received[RLFOLevelGraph::kLevelFeed].size(), static_cast<size_t>(n));
    ASSERT_EQ(display.received[RLFOLevelGraph::kOutputFeed].size(), static_cast<size_t>(n));
    ASSERT_EQ(display.received[RLFOLevelGraph::kInputFeed].size(), static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        ASSERT_FLOAT_EQ(display.received[RLFOLevelGraph::kLevelFeed][i], std::sqrt(level)) << i;
        ASSERT_FLOAT_EQ(display.received[RLFOLevelGraph::kOutputFeed][i],
                        static_cast<float>(lfo.GetOutput() * 0.5 + 0.5)) << i;
        ASSERT_EQ(display.received[RLFOLevelGraph::kInputFeed][i], input.left[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(display.largestPiece[RLFOLevelGraph::kLevelFeed], RLFOLevelGraph::kPiece);
    EXPECT_EQ(display.largestPiece[RLFOLevelGraph::kInputFeed], n);
    EXPECT_EQ(display.largestChannelCount, 1);
    EXPECT_EQ(graph.GetFedSamples(RLFOLevelGraph::kLevelFeed), n);

    // "ProcessHiddenGraphs" feeds a display that is off screen.
    graph.SetShown(false);
    graph.ProcessHiddenGraphs = true;
    lfo.Process(input.pointers, n, 2);
    EXPECT_EQ(display.received[RLFOLevelGraph::kOutputFeed].size(), static_cast<size_t>(2 * n));

    // While the editor holds the lock the block drops its feeds instead of waiting.
    {
        RLockHolder editor(plugin.meterLock);
        RTest::RAllocationCounter busy;
        lfo.Process(input.pointers, n, 2);
        EXPECT_EQ(busy.Allocations(), 0);
    }
    EXPECT_EQ(display.received[RLFOLevelGraph::kOutputFeed].size(), static_cast<size_t>(2 * n));
    EXPECT_EQ(graph.GetDroppedBlocks(), 3);

    // A new set-up clears the display; a detached graph feeds nothing.
    plugin.Setup();
    EXPECT_GE(display.clears, 1);
    EXPECT_EQ(graph.GetFedSamples(RLFOLevelGraph::kLevelFeed), 0);
    graph.Detach();
    lfo.Process(input.pointers, n, 2);
    EXPECT_EQ(display.received[RLFOLevelGraph::kOutputFeed].size(), static_cast<size_t>(2 * n));
}

TEST(RLFOLevelGraphTest, EnvelopeFeedsTheDetectedAmplitudeOrZerosWithoutAudioTrigger)
{
    for (const int32_t source : {1, 0})
    {
        SCOPED_TRACE(source == 1 ? "audio trigger" : "MIDI trigger");
        RGraphPlugin plugin;
        RLFO& lfo = plugin.Mod();
        lfo.SetMode(RLFO::kEnvelope);
        lfo.triggerSource = source;
        lfo.UpdateDetector(true);
        RRecordingSink display;
        lfo.envelopeGraph.Attach(&display);
        lfo.envelopeGraph.SetShown(true);
        const int32_t n = 200;
        RInput input(n);
        lfo.Process(input.pointers, n, 2);

        const std::vector<float>& level = display.received[RLFOLevelGraph::kLevelFeed];
        ASSERT_EQ(level.size(), static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
        {
            if (source == 1)
            {
                // The detector's output, square-rooted in place for the display.
                ASSERT_FLOAT_EQ(level[i], lfo.GetLevelDetector()->output[i]) << i;
                ASSERT_GT(level[i], 0.0f) << i;
            }
            else
            {
                ASSERT_EQ(level[i], 0.0f) << i;
            }
        }
        EXPECT_EQ(display.received[RLFOLevelGraph::kOutputFeed].size(), static_cast<size_t>(n));
        EXPECT_EQ(display.received[RLFOLevelGraph::kInputFeed].size(), static_cast<size_t>(n));
        EXPECT_TRUE(lfo.followerGraph.GetFedSamples(RLFOLevelGraph::kLevelFeed) == 0);
    }
}

TEST(RLFOLevelGraphTest, GraphSettingsRoundTripInMeters2)
{
    RGraphPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kFollower);

    // Default settings write no "Meters2": states without a graph stay as they were.
    RXmlElement plain("LFO0");
    lfo.Store(RStorer{1, &plain});
    EXPECT_EQ(plain.FindSubItem("Envelope")->FindSubItem("Meters2"), nullptr);

    // A stored graph: its settings, a guide written as a sub-element, and a display's meter
    // element that this graph does not know.
    RXmlElement loaded("LFO0");
    {
        RVariant mode;
        mode.SetString(RString("Envelope"));
        loaded.SetAttribute(RAttributeKey("Mode"), mode);
        RXmlElement* meters = loaded.GetOrAddSubItem("Envelope")->GetOrAddSubItem("Meters2");
        RVariant number;
        number.SetDouble(0.02);
        meters->SetAttribute(RAttributeKey("SecondsPerPixel"), number);
        RVariant off;
        off.SetBool(false);
        meters->SetAttribute(RAttributeKey("Enabled"), off);
        number.SetDouble(0.25);
        meters->GetOrAddSubItem("Guide1")->SetAttribute(RAttributeKey("value"), number);
        number.SetDouble(0.5);
        meters->SetAttribute(RAttributeKey("Guide3"), number);
        RVariant colour;
        colour.SetInt32(0x00ff00);
        meters->GetOrAddSubItem("LevelT")->SetAttribute(RAttributeKey("Color"), colour);
    }
    lfo.Store(RStorer{0, &loaded});
    ASSERT_EQ(lfo.GetMode(), RLFO::kFollower);
    RLFOLevelGraph& graph = lfo.followerGraph;
    EXPECT_DOUBLE_EQ(graph.SecondsPerPixel, 0.02);
    EXPECT_FALSE(graph.Enabled);
    EXPECT_FALSE(graph.ProcessHiddenGraphs);
    EXPECT_DOUBLE_EQ(graph.Guides[0], 1.0);
    EXPECT_DOUBLE_EQ(graph.Guides[1], 0.25);
    EXPECT_DOUBLE_EQ(graph.Guides[3], 0.5);

    graph.ProcessHiddenGraphs = true;
    RXmlElement saved("LFO0");
    lfo.Store(RStorer{1, &saved});
    const RXmlElement* meters = saved.FindSubItem("Envelope")->FindSubItem("Meters2");
    ASSERT_NE(meters, nullptr);
    EXPECT_DOUBLE_EQ(meters->FindAttribute(RAttributeKey("SecondsPerPixel"))->GetValue().GetDouble(), 0.02);
    EXPECT_FALSE(meters->FindAttribute(RAttributeKey("Enabled"))->GetValue().GetBool());
    EXPECT_TRUE(meters->FindAttribute(RAttributeKey("ProcessHiddenGraphs"))->GetValue().GetBool());
    EXPECT_DOUBLE_EQ(meters->FindAttribute(RAttributeKey("Guide1"))->GetValue().GetDouble(), 0.25);
    EXPECT_EQ(meters->FindSubItem("Guide1"), nullptr) << "the guide is written once, as an attribute";
    ASSERT_NE(meters->FindSubItem("LevelT"), nullptr) << "the display's meter is kept";
    EXPECT_EQ(meters->FindSubItem("LevelT")->FindAttribute(RAttributeKey("Color"))->GetValue().GetInt32(), 0x00ff00);

    // The envelope's graph goes with the audio trigger's element; outside values are mended.
    lfo.SetMode(RLFO::kEnvelope);
    lfo.envelopeGraph.Guides[2] = 2.0;
    RXmlElement envelope("LFO0");
    lfo.Store(RStorer{1, &envelope});
    const RXmlElement* trigger = envelope.FindSubItem("AudioEnvelope");
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(trigger->FindSubItem("Meters2"), nullptr);
    RXmlElement* stored = trigger->FindSubItem("Meters2");
    RVariant bad;
    bad.SetDouble(-1.0);
    stored->SetAttribute(RAttributeKey("SecondsPerPixel"), bad);
    bad.SetDouble(std::nan(""));
    stored->SetAttribute(RAttributeKey("Guide0"), bad);
    lfo.Store(RStorer{0, &envelope});
    EXPECT_DOUBLE_EQ(lfo.envelopeGraph.SecondsPerPixel, RLFOLevelGraph::kDefaultSecondsPerPixel);
    EXPECT_DOUBLE_EQ(lfo.envelopeGraph.Guides[0], 1.0);
    EXPECT_DOUBLE_EQ(lfo.envelopeGraph.Guides[2], 2.0);
}
