#pragma once

// What a modulator shows of its output: level curves fed with peaks (an 80 dB scale or the
// linear level), a range history that records both ends of the magnitude range of each block,
// the time-graph item that feeds that history, the meter that holds its copied traces, and the
// level marker's 80 dB scale. The time graph, the meter controls and the graph editor that draw
// these are built elsewhere: RMeter, RMeterHistoryLayer and RMeterLayerHost carry only what the
// items and the history set.
//
// Levels are kept squared; queries return square roots. Histories are rings of display
// positions, one entry per display step (PushHistory).
//
// Threads: the feeds (FeedPeak, FeedSamples, FeedConstant, FeedRange, FeedBlocks, SetLevel)
// run on the audio thread and allocate nothing; Setup, ResizeHistory, SetHistoryPosition,
// PushHistory and CopyHistory run on the editor's thread, which the owning graph serialises
// with the feeds.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RColor.h"
#include "core/REvent.h"
#include "core/RString.h"
#include "plugin/RGraphItem.h"

// The level fields cross threads: the feeds write them on the audio thread while the display
// reads them, so both sides go through relaxed atomic accesses.
inline double LoadLevelField(const double& field)
{
    return std::atomic_ref<double>(const_cast<double&>(field)).load(std::memory_order_relaxed);
}
inline void StoreLevelField(double& field, double value)
{
    std::atomic_ref<double>(field).store(value, std::memory_order_relaxed);
}

// The per-channel level detector: one record per channel and one overall record.
class RLevelMeterValue
{
public:
    struct RRecord
    {
        double squaredLevel = 0.0;
        double attack = 0.0038986305298824853;  // 1 - decay
        double decay = 0.9961013694701175;      // per-sample decay factor, exp(-1/256)
        double heldPeak = 0.0;
        int32_t holdCounter = 0;
        int32_t holdLength = 256;
        double maximum = 0.0;
    };

    // A history ring of display positions.
    struct RRing
    {
        std::vector<float> entries;
        int32_t position = 0;

        int32_t GetLength() const { return static_cast<int32_t>(entries.size()); }
        void Free();
        // a < 0 leaves the ring; a below the length rotates it so the oldest entry moves to a,
        // keeping the order; a at or beyond the length frees it. The position becomes a.
        void SetPosition(int32_t a);
        // Appends one entry; a ring without entries takes none.
        void Push(float entry);
    };

    RLevelMeterValue() = default;
    virtual ~RLevelMeterValue() = default;

    // Channel records for `channels` channels (the overall record stays), the feed rate in
    // feeds per second; a ring that was written is freed.
    virtual void Setup(int32_t channels, double feedRate);
    virtual void Reset();
    virtual void ClearHistory();
    virtual void SetHistoryPosition(int32_t position);
    virtual void ResizeHistory(int32_t length);
    // The display position of a level and back.
    virtual double ToPosition(double level) const { return level; }
    virtual double FromPosition(double position) const { return position; }
    // The overall level: the loudest channel's.
    virtual double GetLevel() const;
    virtual double GetSecondLevel() const { return 0.0; }
    virtual double GetMaximum() const { return LoadLevelField(overall.maximum); }
    // Peak detection with decay and hold on the channel's record (the overall record follows).
    virtual void FeedPeak(int32_t channel, double peak, int32_t count);
    // The block's peak magnitude through FeedPeak.
    virtual void FeedSamples(int32_t channel, const float* samples, int32_t count);
    // One history entry: the position of the current level.
    virtual void PushHistory();
    // The level ring's entries, oldest first from the returned position.
    virtual int32_t CopyHistory(int32_t which, std::vector<float>& out) const;

    const RRecord& GetRecord(int32_t channel) const { return channel < 0 ? overall : records[channel]; }
    int32_t GetChannelCount() const { return static_cast<int32_t>(records.size()); }
    const RRing& GetLevelRing() const { return levelRing; }

    float resetValue = 0.0f;

protected:
    static void FeedPeakInto(RRecord& record, double peak, int32_t count);

    std::vector<RRecord> records;
    RRecord overall;
    RRing levelRing;
    double feedRate = 0.0;
};

// Levels on an 80 dB scale: -80 dB at 0, 0 dB at 1 (below 1e-20 as -400 dB).
class RDecibelLevelCurve : public RLevelMeterValue
{
public:
    double ToPosition(double level) const override;
    double FromPosition(double position) const override;
};

// Levels shown as they are.
class RLinearLevelCurve : public RLevelMeterValue
{
};

// Records the distance of a block's range from zero (the level) and its peak magnitude (the
// second level), each with its own history ring.
class RRangeHistory : public RLevelMeterValue
{
public:
    // The peak record decays by exp(-10 / rate) per feed and holds for two seconds of feeds.
    void Setup(int32_t channels, double feedRate) override;
    void Reset() override;
    void ClearHistory() override;
    void SetHistoryPosition(int32_t position) override;
    void ResizeHistory(int32_t length) override;
    double GetLevel() const override;
    double GetSecondLevel() const override;
    // The history keeps no per-channel values.
    double GetChannelLevel(int32_t) const { return -1.0; }
    void FeedSamples(int32_t channel, const float* samples, int32_t count) override;
    // The minimum and maximum over every channel's samples (0 and 0 without buffers).
    void FeedBlocks(const float* const* channels, int32_t count, int32_t channelCount);
    // Level: the smallest magnitude the range reaches (0 when it spans zero); second level: the
    // largest magnitude.
    void FeedRange(double minimum, double maximum, int32_t count);
    void SetLevel(double level) { StoreLevelField(overall.squaredLevel, level * level); }
    void SetSecondLevel(double level) { StoreLevelField(peak.squaredLevel, level * level); }
    void SetMaximum(double level) { StoreLevelField(overall.maximum, level); }
    // Both rings take one entry; a ring without entries takes none.
    void PushHistory() override;
    // which 0: the level ring, 1: the peak ring.
    int32_t CopyHistory(int32_t which, std::vector<float>& out) const override;

    const RRecord& GetPeakRecord() const { return peak; }
    const RRing& GetPeakRing() const { return peakRing; }

private:
    RRecord peak;
    RRing peakRing;
};

struct RMeterHistoryLayer;

// A meter display beside a time graph's curves, as far as the items that create it set it: its
// name, the display settings, and the curve it shows (a time-graph curve through the graph item's
// curve, or a modulator's level record). The caption (the meter text), the second text and the
// visible flag are the graph item's. The controls that draw meters build on it.
class RMeter : public RGraphItem
{
public:
    explicit RMeter(const RString& meterName) : name(meterName) {}

    // The meter's control is the editor's.
    void UpdateControl() override {}

    RString name;
    bool defaultVisible = true;
    bool colourStored = true;
    bool flag = false;  // the display follows the level
    uint32_t colour = 0;
    uint32_t defaultColour = 0;
    double displayFractions[2] = {0.5, 1.0};
    int32_t range[2] = {0, 0};
    int32_t option = 0;
    // Borrowed: the item that created the meter owns the curve.
    RLevelMeterValue* levelCurve = nullptr;

    // The history display's settings.
    float opacity = 0.5f;
    float defaultOpacity = 0.5f;
    float fillOpacity = 0.5f;
    float lineOpacity = 1.0f;
    int32_t lineWidth = 1;
    int32_t dotSize = 0;

    // The meter's colour (ARGB) as drawn on a style whose colour 1 is `reference` (null: as it
    // is): its largest channel brought to the reference's largest when that is 128 or more, else
    // to at most 128, so that a meter stays readable on light and dark styles.
    RColor GetDisplayColour(const RColor* reference) const;
    // Copies the display settings into the layer; an owner that is not shown only hides it and
    // leaves the rest as it was.
    void SyncLayer(RMeterHistoryLayer& target, bool ownerShown, const RColor* reference) const;
    // "Visible", "Alpha" and (with colourStored) "Color" as eight hexadecimal digits, each written
    // only when it differs from its default; on load a missing one gives the default, a "Color"
    // of other than eight digits reads as red, green, blue with alpha 255.
    void StoreDisplay(const RStorer& storer);
};

// The layer of a graph editor that draws a range meter's two traces: where its data lives and
// how often it was refreshed. The graph editor that paints it builds on this.
struct RMeterHistoryLayer
{
    const std::vector<float>* levels = nullptr;
    const std::vector<float>* peaks = nullptr;
    int32_t levelPosition = 0;
    int32_t peakPosition = 0;
    bool twoTraces = false;
    int32_t refreshCount = 0;
    // How the history is drawn (RMeter::SyncLayer copies the meter's settings in): a fill between
    // the levels and the base line (or between the two traces), a line along them and optional
    // dots, in the own colour (alpha 0: style colour 1) at the opacity.
    bool visible = true;
    float opacity = 0.5f;
    RColor colour;
    float fillOpacity = 0.5f;
    float lineOpacity = 1.0f;
    int32_t lineWidth = 1;
    float dotOpacity = 0.0f;
    int32_t dotSize = 0;
    double baseLine = 0.0;
    double range[4] = {0.0, 1.0, 0.0, 1.0};  // x from, x to, y from, y to
};

// A graph editor as the meters see it: it takes layers to draw.
class RMeterLayerHost
{
public:
    virtual ~RMeterLayerHost() = default;
    virtual void AddLayer(RMeterHistoryLayer& layer, int32_t kind) = 0;
};

// The meter of a range history: the two traces its graph layer draws.
class RRangeMeter : public RMeter
{
public:
    explicit RRangeMeter(const RString& meterName) : RMeter(meterName) {}

    // Points the layer at the two traces and hands it to the editor (nothing without one).
    void AddToGraphEditor(RMeterLayerHost* editor);
    // Sizes both rings of the history, copies them and refreshes the layer. Editor thread.
    void UpdateFromHistory(RRangeHistory& history, int32_t length);

    std::vector<float> levels;
    std::vector<float> peaks;
    int32_t levelPosition = 0;
    int32_t peakPosition = 0;
    RMeterHistoryLayer layer;
};

struct RMeterSourcePayload : REventPayload
{
    RLevelMeterValue* curve = nullptr;
};

// The named value source through which a time graph's traces read a curve.
class RMeterValueSource
{
public:
    explicit RMeterValueSource(const RString& sourceName) : name(sourceName) {}

    RString name;
    RLevelMeterValue* curve = nullptr;
    REvent<RMeterSourcePayload> ChangeEvent;
};

// One curve of a modulator in a time graph, with its meter (and, for the level items, its value
// source). Until a time graph takes the item (Attach) the setters do nothing and nothing is fed;
// while attached, feeds reach the curve only while the graph reports the item as fed (SetFed).
// The item owns what it created. Create runs before the item is attached; Attach, Detach, SetFed
// and the setters run on the editor's thread; the feeds on the audio thread, allocating nothing.
class RTimeGraphItem : public REventReceiver
{
public:
    RTimeGraphItem() = default;

    virtual void Create(const RString& sourceName, const RString& meterName) = 0;
    void Attach() { attached.store(true, std::memory_order_release); }
    void Detach() { attached.store(false, std::memory_order_release); }
    void SetFed(bool on) { fed.store(on, std::memory_order_release); }

    void SetVisible(bool on);
    void SetColour(uint32_t colour);
    void SetColourStored(bool on);
    void SetMeterText(const RString& text);
    void SetMeterSecondText(const RString& text);
    void SetFlag(bool on);

    void FeedSamples(int32_t channel, const float* samples, int32_t count);
    // The value fed in pieces of at most 64 samples.
    void FeedConstant(int32_t channel, float value, int32_t count);

    RLevelMeterValue* GetCurve() const { return curve.get(); }
    RMeterValueSource* GetSource() const { return source.get(); }
    RMeter* GetMeter() const { return meter.get(); }
    // How often the value source announced a change.
    int32_t GetSourceChangeCount() const { return sourceChanges; }

protected:
    // The level items' creation: the curve, a value source on it that the item listens to, and
    // a meter with the standard defaults on the same curve.
    void CreateWithSource(std::unique_ptr<RLevelMeterValue> newCurve, const RString& sourceName,
                          const RString& meterName);
    void OnSourceChanged(const RMeterSourcePayload&) { ++sourceChanges; }

    std::unique_ptr<RLevelMeterValue> curve;
    std::unique_ptr<RMeterValueSource> source;
    std::unique_ptr<RMeter> meter;

private:
    bool IsAttached() const { return attached.load(std::memory_order_acquire) && meter; }
    bool IsFeeding() const
    {
        return attached.load(std::memory_order_acquire) && fed.load(std::memory_order_acquire) && curve;
    }

    std::atomic<bool> attached{false};
    std::atomic<bool> fed{false};
    int32_t sourceChanges = 0;
};

// A modulator's level on an 80 dB scale.
class RLevelMeterItem : public RTimeGraphItem
{
public:
    void Create(const RString& sourceName, const RString& meterName) override;
};

// A modulator's level shown as it is.
class RLinearMeterItem : public RTimeGraphItem
{
public:
    void Create(const RString& sourceName, const RString& meterName) override;
};

// The range history of a modulator's output with its range meter; no value source.
class RRangeMeterItem : public RTimeGraphItem
{
public:
    void Create(const RString& sourceName, const RString& meterName) override;

    RRangeHistory* GetHistory() const { return static_cast<RRangeHistory*>(curve.get()); }
    RRangeMeter* GetMeter() const { return static_cast<RRangeMeter*>(meter.get()); }

protected:
    virtual std::unique_ptr<RRangeHistory> MakeHistory() { return std::make_unique<RRangeHistory>(); }
};

// A draggable level marker on an 80 dB scale: -80 dB at position 0, 0 dB at 1.
class RLevelMarker
{
public:
    using RFormatterFunction = RString (*)(double value);

    static double ToPosition(double decibels) { return decibels * 0.0125 + 1.0; }
    static double FromPosition(double position) { return 80.0 * position - 80.0; }
    RString GetMarkerText(double value) const { return formatter ? formatter(value) : RString(); }

    RFormatterFunction formatter = nullptr;
};
