#pragma once

// RPositionMarkerLayer: a draggable vertical marker for a time position (seconds) on a graph
// whose X axis spans 0 .. Maximum, with a name tag ("Start", "End"). The owner's double holds
// the position; a drag keeps it within 0 .. Maximum and fires Changed.
//
// Threads: the user-interface thread.

#include "gui/editors/RValueMarkerLayer.h"

class RPositionMarkerLayer : public RValueMarkerLayer {
public:
    RPositionMarkerLayer(const RString& name, double* position);

    double ValueToPosition(double value) const override;
    double PositionToValue(double position) const override;
    // The position in milliseconds.
    RString FormatValue(RGraphEditor& editor, double value) const override;

    double Maximum = 1.0;
};
