#pragma once

// What the reverb's dynamics stage shows on its panel: the marker of the current detector level
// on the transfer-curve graph, the two threshold layers of that graph (gate and compressor, their
// values clamped to [0.01, 1]), and the meter definitions whose sources keep squared levels and
// show them as amplitudes.
//
// Threads: the marker paints on the user-interface thread and reads the level the audio thread
// published (RReverbDynamicsStage::DetectorLevel, one atomic); the sources' level inputs run on
// the audio thread and allocate nothing.

#include <atomic>
#include <cstdint>

#include "gui/editors/RGraphLayer.h"
#include "gui/editors/RValueLayer.h"
#include "plugin/RMeterDefinition.h"

// The detector level on the transfer-curve graph: a one-pixel line at the square root of the
// published detector value, in the layer colour at about 40 % of its alpha; nothing when the level
// lies outside the graph's horizontal range.
class RDynamicsLevelMarker : public RGraphLayer {
public:
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;
    // The detector value the audio thread publishes (the stage's); null draws nothing.
    const std::atomic<double>* DetectorValue = nullptr;
};

// Squared levels shown as amplitudes; a channel's level is its block's signed maximum.
class RReverbPeakSource : public RMeterSource {
public:
    double ToPosition(double level) const override;
    double FromPosition(double position) const override;
    // The largest sample of the block (not the largest magnitude); without a buffer the stored
    // level.
    double GetChannelLevel(int32_t channel, const float* buffer, int32_t count) override;
};

class RReverbDualMeterSource : public RDualMeterSource {
public:
    double ToPosition(double level) const override;
    double FromPosition(double position) const override;
};

// A peak source with level 0 and a meter named after the caption.
class RReverbMeterDefinition : public RMeterDefinition {
public:
    void CreateMeters(RString name, RString caption) override;
};

// A dual source and a meter named after the caption with the display values 0.8 and 1.0 and its
// display flag set.
class RReverbDualMeterDefinition : public RMeterDefinition {
public:
    void CreateMeters(RString name, RString caption) override;
};

// A threshold layer: values clamped to [0.01, 1] both ways.
class RDynamicsValueLayer : public RValueLayer {
public:
    static double ClampValue(double value);
    double MapValue(double value) override { return ClampValue(value); }
    double UnmapValue(double position) override { return ClampValue(position); }
};
