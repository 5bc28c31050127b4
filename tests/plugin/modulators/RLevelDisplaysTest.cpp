/*
 * Checks the level curves, the range history and the meter items that show them. Audio reaches an
 * item through FeedSamples or FeedConstant, which pass it on once the item is attached and marked
 * as fed; the item's curve or history turns it into levels and held peaks, PushHistory moves the
 * current levels into rings, and UpdateFromHistory copies those rings into the vectors the meter
 * layer draws. Setup and ResizeHistory come before the feeds because they size what the feeds
 * write to. The closing tests cover the audio thread's needs: feeds that allocate nothing and
 * level fields that another thread may read meanwhile.
 */
#include "plugin/modulators/RLevelDisplays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <latch>
#include <thread>
#include <vector>

#include "support/RAllocationCounter.h"

namespace {

// The expected positions follow 1 + dB / 80. Level 0.1 is -20 dB and gives 1 - 20 / 80 = 0.75;
// 1e-4 is -80 dB and gives 0. Zero and negative levels have no logarithm, so both end at the
// finite floor -4.0, which is where -400 dB would lie. Positions below 0 are therefore possible
// and are not clamped here.
TEST(RLevelDisplaysTest, DecibelCurveMapsEightyDecibels)
{
    RDecibelLevelCurve curve;
    const struct
    {
        double level, position;
    } cases[] = {{1.0, 1.0}, {1e-4, 0.0}, {0.1, 0.75}, {0.0, -4.0}, {-1.0, -4.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(curve.ToPosition(c.level), c.position, 1e-12);
    }
    EXPECT_NEAR(curve.FromPosition(0.75), 0.1, 1e-12);
    RLinearLevelCurve linear;
    EXPECT_EQ(linear.ToPosition(0.3), 0.3);
}

// The record keeps the squared level, so 0.8 is stored as 0.64, while the held peak stays a plain
// magnitude. The hold lasts 256 samples: after the peak, 128 + 127 = 255 samples still show 0.8,
// and one more lets 0.1 take over and sets the counter back to 0. The maximum does not follow the
// held peak down.
TEST(RLevelDisplaysTest, FeedPeakDecaysAndHolds)
{
    RDecibelLevelCurve curve;
    curve.Setup(1, 100.0);
    curve.FeedPeak(0, 0.8, 64);
    // Bound after Setup and read again after each later feed, so it has to refer to the live
    // record and not to a copy.
    const RLevelMeterValue::RRecord& r = curve.GetRecord(0);
    EXPECT_DOUBLE_EQ(r.squaredLevel, 0.64);
    EXPECT_DOUBLE_EQ(r.heldPeak, 0.8);
    // A lower peak: the level decays by b^n, the held peak stays until the hold length passed.
    curve.FeedPeak(0, 0.1, 128);
    // The decayed level wins over the new one: 0.64 falls to about 0.388 in 128 samples, still far
    // above 0.1 squared.
    EXPECT_DOUBLE_EQ(r.squaredLevel, std::pow(0.9961013694701175, 128) * 0.64);
    EXPECT_DOUBLE_EQ(r.heldPeak, 0.8);
    EXPECT_EQ(r.holdCounter, 128);
    curve.FeedPeak(0, 0.1, 127);
    EXPECT_DOUBLE_EQ(r.heldPeak, 0.8);
    curve.FeedPeak(0, 0.1, 1);
    EXPECT_DOUBLE_EQ(r.heldPeak, 0.1);
    EXPECT_EQ(r.holdCounter, 0);
    EXPECT_DOUBLE_EQ(r.maximum, 0.8);
}

// The level is the smallest magnitude within the range and the second level the largest. A range
// that spans zero, such as -0.3 to 0.7, has level 0; -0.9 to -0.4 lies wholly below zero and gives
// 0.4 and 0.9.
TEST(RLevelDisplaysTest, FeedRangeTakesDistanceFromZeroAndPeakMagnitude)
{
    const struct
    {
        double minimum, maximum, level, peak;
    } cases[] = {{-0.3, 0.7, 0.0, 0.7}, {0.2, 0.6, 0.2, 0.6}, {-0.9, -0.4, 0.4, 0.9}, {-0.8, 0.5, 0.0, 0.8}};
    RRangeHistory history;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.minimum);
        history.FeedRange(c.minimum, c.maximum, 32);
        EXPECT_DOUBLE_EQ(history.GetLevel(), c.level);
        EXPECT_DOUBLE_EQ(history.GetSecondLevel(), c.peak);
    }
    const float left[] = {0.1f, -0.2f}, right[] = {0.5f, 0.3f};
    const float* channels[] = {left, right};
    // Both channels form one range, -0.2 to 0.5, hence peak 0.5 and level 0. The right channel
    // alone would have given level 0.3.
    history.FeedBlocks(channels, 2, 2);
    EXPECT_FLOAT_EQ(static_cast<float>(history.GetSecondLevel()), 0.5f);
    EXPECT_EQ(history.GetLevel(), 0.0);
    // A null channel array counts as silence: the earlier 0.5 is replaced by 0 and not kept.
    history.FeedBlocks(nullptr, 2, 2);
    EXPECT_EQ(history.GetSecondLevel(), 0.0);
}

// At rate 50 the decay is exp(-0.2), that is exp(-10 / 50), and the hold length counts feeds, not
// samples. A rate of 0 has to yield decay 0 and not a NaN, which would spread through later
// levels.
TEST(RLevelDisplaysTest, SetupDerivesThePeakRecordFromTheFeedRate)
{
    RRangeHistory history;
    history.Setup(2, 50.0);
    EXPECT_DOUBLE_EQ(history.GetPeakRecord().decay, std::exp(-0.2));
    EXPECT_EQ(history.GetPeakRecord().holdLength, 100);
    history.Setup(2, 0.0);
    EXPECT_EQ(history.GetPeakRecord().decay, 0.0);
}

// Six pushes into four slots overwrite 0.1 and 0.2. Minimum and maximum are equal in each feed, so
// the level ring and the peak ring hold the same values and either index given to CopyHistory must
// return the same entries.
TEST(RLevelDisplaysTest, HistoryRotationKeepsOrderAndFreesBeyondTheEnd)
{
    RRangeHistory history;
    history.ResizeHistory(4);
    for (double level : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6})
    {
        history.FeedRange(level, level, 1);
        history.PushHistory();
    }
    // Ring 0.5 0.6 0.3 0.4, next write at 2 (the oldest entry).
    std::vector<float> copy;
    // CopyHistory returns the next write position and copies in storage order, so a reader needs
    // both to find the oldest entry.
    EXPECT_EQ(history.CopyHistory(1, copy), 2);
    EXPECT_EQ(copy, (std::vector<float>{0.5f, 0.6f, 0.3f, 0.4f}));
    // Moving the position to 0 rotates the contents with it, so the oldest entry, 0.3, comes to
    // index 0 and the time order survives.
    history.SetHistoryPosition(0);
    EXPECT_EQ(history.CopyHistory(1, copy), 0);
    EXPECT_EQ(copy, (std::vector<float>{0.3f, 0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(history.CopyHistory(0, copy), 0);
    EXPECT_EQ(copy, (std::vector<float>{0.3f, 0.4f, 0.5f, 0.6f}));
    // A negative position is taken as 0.
    history.SetHistoryPosition(-1);
    EXPECT_EQ(history.GetPeakRing().position, 0);

    // A position at the length frees the rings; pushing into them then takes nothing.
    history.SetHistoryPosition(4);
    EXPECT_EQ(history.GetPeakRing().GetLength(), 0);
    EXPECT_EQ(history.GetLevelRing().GetLength(), 0);
    history.PushHistory();
    EXPECT_EQ(history.CopyHistory(1, copy), 4);
    EXPECT_TRUE(copy.empty());

    RRangeMeter meter(RString(u"Range"));
    // The requested length decides the size of the meter's vectors, even when the rings are empty.
    meter.UpdateFromHistory(history, 8);
    EXPECT_EQ(meter.levels.size(), 8u);
    EXPECT_EQ(meter.peaks.size(), 8u);
}

// Records the sizes of the pieces the item feeds.
class RRecordingHistory : public RRangeHistory
{
public:
    void FeedSamples(int32_t channel, const float* samples, int32_t count) override
    {
        pieces.push_back(count);
        RRangeHistory::FeedSamples(channel, samples, count);
    }
    std::vector<int32_t> pieces;
};

// Swaps in the recording history through the factory method, so the item's own feeding path is
// tested unchanged.
class RRecordingItem : public RRangeMeterItem
{
protected:
    std::unique_ptr<RRangeHistory> MakeHistory() override { return std::make_unique<RRecordingHistory>(); }
};

// 150 samples split into 64 + 64 + 22. The constant's sign is dropped, so -0.25 reads as 0.25 in
// both levels, and a count of zero or less feeds no piece at all.
TEST(RLevelDisplaysTest, FeedConstantFeedsPiecesOfSixtyFour)
{
    RRecordingItem item;
    item.Create(RString(u"Source"), RString(u"Meter"));
    // The cast is valid because Create obtained the history from the overridden MakeHistory.
    auto& history = static_cast<RRecordingHistory&>(*item.GetHistory());
    EXPECT_EQ(item.GetMeter()->displayFractions[0], 0.8);
    item.FeedConstant(0, 0.5f, 150);
    EXPECT_TRUE(history.pieces.empty());  // not attached
    item.Attach();
    item.SetFed(true);
    item.FeedConstant(0, -0.25f, 150);
    EXPECT_EQ(history.pieces, (std::vector<int32_t>{64, 64, 22}));
    EXPECT_DOUBLE_EQ(history.GetLevel(), 0.25);
    EXPECT_DOUBLE_EQ(history.GetSecondLevel(), 0.25);
    item.FeedConstant(0, 1.0f, 0);
    item.FeedConstant(0, 1.0f, -3);
    EXPECT_EQ(history.pieces.size(), 3u);
    item.SetVisible(false);
    EXPECT_FALSE(item.GetMeter()->visible);
    // After Detach the item no longer passes visibility on, so the meter keeps the false it got
    // while attached.
    item.Detach();
    item.SetVisible(true);
    EXPECT_FALSE(item.GetMeter()->visible);
}

TEST(RLevelDisplaysTest, LevelItemsShowTheirCurveThroughSourceAndMeter)
{
    RLevelMeterItem decibels;
    RLinearMeterItem linear;
    // The casts give both list elements one type; without them the braced list has no common type
    // to deduce.
    for (RTimeGraphItem* item : {static_cast<RTimeGraphItem*>(&decibels), static_cast<RTimeGraphItem*>(&linear)})
    {
        item->Create(RString(u"Output"), RString(u"Level"));
        RLevelMeterValue* curve = item->GetCurve();
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(item->GetSource()->name.ToUTF8String(), "Output");
        EXPECT_EQ(item->GetSource()->curve, curve);
        const RMeter& meter = *item->GetMeter();
        EXPECT_EQ(meter.name.ToUTF8String(), "Level");
        EXPECT_EQ(meter.levelCurve, curve);
        EXPECT_TRUE(meter.visible);
        EXPECT_TRUE(meter.colourStored);
        EXPECT_EQ(meter.displayFractions[0], 0.5);
        EXPECT_EQ(meter.displayFractions[1], 1.0);

        // The item listens to its source.
        RMeterSourcePayload payload;
        payload.curve = curve;
        EXPECT_TRUE(item->GetSource()->ChangeEvent.ExecuteImmediately(payload));
        EXPECT_EQ(item->GetSourceChangeCount(), 1);

        // Per-channel peaks reach the curve only while attached and fed.
        curve->Setup(2, 100.0);
        const float block[] = {0.1f, -0.4f, 0.2f};
        // The same block is sent three times: detached, attached but not fed, then both. The first
        // two must leave the held peak at 0; the third gives 0.4, the magnitude of the negative
        // sample.
        item->FeedSamples(1, block, 3);
        item->Attach();
        item->FeedSamples(1, block, 3);
        EXPECT_EQ(curve->GetRecord(1).heldPeak, 0.0);
        item->SetFed(true);
        item->FeedSamples(1, block, 3);
        EXPECT_FLOAT_EQ(static_cast<float>(curve->GetRecord(1).heldPeak), 0.4f);
        EXPECT_EQ(curve->GetRecord(0).heldPeak, 0.0);
        item->FeedConstant(0, -0.25f, 150);
        EXPECT_FLOAT_EQ(static_cast<float>(curve->GetRecord(0).heldPeak), 0.25f);
        // Pieces of 64, 64 and 22: the first takes the peak and restarts the hold.
        EXPECT_EQ(curve->GetRecord(0).holdCounter, 64 + 22);
        item->SetMeterText(RString(u"dB"));
        EXPECT_EQ(item->GetMeter()->caption.ToUTF8String(), "dB");
    }
    EXPECT_NEAR(decibels.GetCurve()->ToPosition(0.1), 0.75, 1e-12);
    EXPECT_EQ(linear.GetCurve()->ToPosition(0.1), 0.1);
}

// Stands in for a graph editor and keeps a plain pointer to the layer, which stays a member of the
// meter.
class RRecordingLayerHost : public RMeterLayerHost
{
public:
    void AddLayer(RMeterHistoryLayer& layer, int32_t kind) override
    {
        added = &layer;
        addedKind = kind;
    }
    RMeterHistoryLayer* added = nullptr;
    int32_t addedKind = 0;
};

// A range item has no source object; its history itself serves as the meter's level curve. The
// layer points at the meter's own vectors, so new values written there reach the drawing without a
// further copy.
TEST(RLevelDisplaysTest, RangeMeterLayerDrawsBothTraces)
{
    RRangeMeterItem item;
    item.Create(RString(u"Source"), RString(u"Range"));
    RRangeMeter& meter = *item.GetMeter();
    EXPECT_EQ(meter.levelCurve, item.GetHistory());
    EXPECT_EQ(item.GetSource(), nullptr);
    meter.AddToGraphEditor(nullptr);  // no editor: the layer is only prepared
    RRecordingLayerHost editor;
    meter.AddToGraphEditor(&editor);
    ASSERT_EQ(editor.added, &meter.layer);
    EXPECT_EQ(editor.addedKind, 1);
    EXPECT_TRUE(meter.layer.twoTraces);
    EXPECT_EQ(meter.layer.levels, &meter.levels);
    EXPECT_EQ(meter.layer.peaks, &meter.peaks);

    RRangeHistory& history = *item.GetHistory();
    history.ResizeHistory(3);
    history.FeedRange(0.2, 0.6, 1);
    history.PushHistory();
    // One push into a ring of three leaves the write position at 1 and the two unused slots at 0.
    // The update also refreshes the layer once.
    meter.UpdateFromHistory(history, 3);
    EXPECT_EQ(meter.layer.refreshCount, 1);
    EXPECT_EQ(meter.layer.peakPosition, 1);
    EXPECT_EQ(meter.peaks, (std::vector<float>{0.6f, 0.0f, 0.0f}));
    EXPECT_EQ(meter.levels, (std::vector<float>{0.2f, 0.0f, 0.0f}));
}

TEST(RLevelDisplaysTest, FeedsAllocateNothing)
{
    RRangeMeterItem item;
    item.Create(RString(u"Source"), RString(u"Meter"));
    item.Attach();
    item.SetFed(true);
    RLevelMeterItem levelItem;
    levelItem.Create(RString(u"Source"), RString(u"Level"));
    levelItem.GetCurve()->Setup(8, 100.0);
    levelItem.Attach();
    levelItem.SetFed(true);
    RDecibelLevelCurve curve;
    curve.Setup(8, 100.0);
    std::vector<float> block(512, 0.5f);
    // Constructed after all the setup, since creating items, sizing records and filling the block
    // may allocate. Only the feeds fall in the counted span.
    RTest::RAllocationCounter counter;
    for (int32_t c = 0; c < 8; ++c)
    {
        curve.FeedSamples(c, block.data(), 512);
        curve.FeedPeak(c, 0.3, 512);
        item.FeedSamples(c, block.data(), 512);
        item.FeedConstant(c, 0.2f, 512);
        levelItem.FeedSamples(c, block.data(), 512);
        levelItem.FeedConstant(c, 0.2f, 512);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

// The marker takes decibels directly, whereas the curve takes a linear level. The scale is the
// same: position 0.5 is halfway down 80 dB, so -40.
TEST(RLevelDisplaysTest, MarkerMapsEightyDecibels)
{
    EXPECT_DOUBLE_EQ(RLevelMarker::ToPosition(-80.0), 0.0);
    EXPECT_DOUBLE_EQ(RLevelMarker::ToPosition(0.0), 1.0);
    EXPECT_DOUBLE_EQ(RLevelMarker::FromPosition(0.5), -40.0);
    RLevelMarker marker;
    marker.formatter = [](double value) { return RString::FromDouble(value, 1); };
    EXPECT_EQ(marker.GetMarkerText(-6.0).ToUTF8String(), "-6.0");
}

}  // namespace

// The audio thread feeds while the display takes history entries and reads the levels: the level
// fields are shared through atomics (a race here is what ThreadSanitizer reports).
TEST(RLevelDisplaysTest, TheDisplayReadsLevelsWhileTheAudioThreadFeeds)
{
    RDecibelLevelCurve curve;
    curve.Setup(2, 100.0);
    curve.ResizeHistory(64);
    RRangeHistory range;
    range.Setup(1, 100.0);
    range.ResizeHistory(64);
    std::vector<float> block(64);
    // One sine period, about 63 samples, with a peak near i = 16, where 0.1 * 16 = 1.6 is close to
    // pi / 2.
    for (int32_t i = 0; i < 64; ++i)
        block[size_t(i)] = 0.5f * float(std::sin(0.1 * i));
    // Both threads wait here, so the feeds do not begin before the reader is ready as well.
    std::latch started(2);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        started.arrive_and_wait();
        for (int32_t n = 0; n < 2000; ++n) {
            curve.FeedSamples(n & 1, block.data(), 64);
            range.FeedRange(-0.25, 0.5, 64);
        }
        done.store(true);
    });
    started.arrive_and_wait();
    double seen = 0.0;
    while (!done.load()) {
        curve.PushHistory();
        range.PushHistory();
        seen = std::max({seen, curve.GetLevel(), range.GetSecondLevel(), curve.GetMaximum()});
    }
    // The join orders the audio thread's last writes before the final reads below, which can then
    // expect settled values.
    audio.join();
    EXPECT_NEAR(curve.GetLevel(), 0.5 * std::sin(0.1 * 16), 0.01);
    // No sample exceeds 0.5 in magnitude, so a larger reading would mean the display saw a value
    // that was not fed.
    EXPECT_LE(seen, 0.5 + 1e-9);
    EXPECT_DOUBLE_EQ(range.GetSecondLevel(), 0.5);
}
