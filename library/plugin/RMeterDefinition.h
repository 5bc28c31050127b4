#pragma once

// Meter definitions and their value sources. A definition creates, when a panel asks for it, the
// value source that a meter reads and the meter value object (RMeter) that the panel's meter and
// the time graph show; it owns both. RMeterSource is the single-value source (a level input that
// keeps the squared level and a peak hold), RDualMeterSource the two-value one; both map their
// stored values for display through ToPosition and FromPosition (unchanged here), which
// subclasses replace.
//
// Threads: CreateMeters runs on the user-interface thread while a panel is built; the level
// inputs (SetLevelInput, UpdateFromBlock, SetValues) run on the audio thread and allocate nothing;
// the display reads the stored levels as relaxed atomics (LoadLevelField).

#include <cstdint>
#include <memory>

#include "core/RString.h"
#include "plugin/modulators/RLevelDisplays.h"

class RMeterSource : public RLevelMeterValue {
public:
    // Stores level squared, keeps the largest level given (peak hold) and returns the square.
    double SetLevelInput(double level);
    // The largest GetChannelLevel over the channels (0 for none) through the level input.
    virtual double UpdateFromBlock(const float* const* buffers, int32_t count, int32_t channels);
    // The block's largest magnitude; without a buffer the stored level.
    virtual double GetChannelLevel(int32_t channel, const float* buffer, int32_t count);

    // The squared level and the peak hold as the display shows them.
    double GetDisplayLevel() const { return ToPosition(LoadLevelField(overall.squaredLevel)); }
    double GetPeakHold() const { return LoadLevelField(overall.heldPeak); }

    float StoredLevel = 0.0f;  // what a channel reports without data
};

class RDualMeterSource : public RLevelMeterValue {
public:
    // Stores both values squared (audio thread).
    void SetValues(double first, double second);
    double GetSecondLevel() const override;
    // Both stored squares as the display shows them.
    double GetFirstDisplayValue() const { return ToPosition(LoadLevelField(overall.squaredLevel)); }
    double GetSecondDisplayValue() const { return ToPosition(LoadLevelField(second.squaredLevel)); }

protected:
    RRecord second;
};

class RMeterDefinition {
public:
    virtual ~RMeterDefinition() = default;
    // A two-channel source and a meter named after the caption on it, with the display values 0.5
    // and 1.0. The name is not used. A second call replaces both.
    virtual void CreateMeters(RString name, RString caption);
    // A control shows the definition's meter.
    virtual void Attach() { Attached = true; }

    bool Attached = false;
    std::unique_ptr<RLevelMeterValue> Source;
    std::unique_ptr<RMeter> Meter;
    std::unique_ptr<RMeter> SecondMeter;

protected:
    // The meter on the source, named after the caption.
    void LinkMeter(const RString& caption);
};
