#pragma once

// RMeterHistoryGraphLayer: the graph layer that paints a meter's history (RMeterHistoryLayer:
// the rings of levels and maxima and the display settings its meter copied in) as a filled area
// down to the base line, or between the two traces, a line along the levels (and the maxima) and
// optional dots where a value leaves the base line. The history is unrolled oldest first at each
// paint; values are held in the layer's vertical range.
//
// Threads: the user-interface thread, which also refreshes the rings it reads (the meter's
// Update). The point lists keep their storage, so a steady-size paint allocates nothing.

#include <cstdint>

#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphLayer.h"
#include "gui/editors/RHistorySnapshot.h"
#include "plugin/modulators/RLevelDisplays.h"

class RMeterHistoryGraphLayer : public RGraphLayer {
public:
    RMeterHistoryGraphLayer() { Flags = kVisible | kMapXThroughView | kMapYThroughView; }

    // The data's range.
    void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) override;
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;

    const RMeterHistoryLayer* History = nullptr;  // not owned; nothing is drawn without it
    const RPointFArray& GetLevelPoints() const { return levelPoints; }

private:
    RHistorySnapshot snapshot;
    RPointFArray levelPoints;
    RPointFArray peakPoints;
    RInlineArray<RPoint, 32, 32> dots;
};
