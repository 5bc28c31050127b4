#pragma once

// RValueLayer: a graph layer that shows one bound value (a threshold, a level) as a vertical line
// across the plot and lets the user drag it horizontally. The value's range is 0 to 1 as built;
// MapValue and UnmapValue turn the value into the graph's x value and back (unchanged here), so
// a subclass can clamp or curve them. The layer shows and edits only while its enabled bit is
// set; every edit writes the bound value and fires ChangeEvent.
//
// Threads: the user-interface thread paints and edits; the enabled bit may be written by the
// owner's processing side (an atomic flag byte).

#include <atomic>
#include <cstdint>

#include "core/REvent.h"
#include "gui/editors/RGraphLayer.h"
#include "gui/window/RControl.h"

class RValueLayer : public RGraphLayer {
public:
    static constexpr uint8_t kEnabled = 0x01;

    RValueLayer();

    // The graph's x value of a value and back.
    virtual double MapValue(double value) { return value; }
    virtual double UnmapValue(double position) { return position; }

    void Paint(RGraphEditor& editor, RDrawer& drawer) override;
    int32_t HandleEvent(RGraphEditor& editor, RControlEvent& event) override;
    int32_t GetCursor(RGraphEditor& editor, RPoint point) override;

    bool IsEnabled() const { return (ValueFlags.load(std::memory_order_acquire) & kEnabled) != 0; }
    void SetEnabled(bool on);
    // The line's pixel column, from the last mapping.
    int32_t PixelOfValue();

    double* Value = nullptr;  // borrowed; null shows nothing
    double Range[2] = {0.0, 1.0};
    std::atomic<uint8_t> ValueFlags{0};
    REvent<RControlPayload> ChangeEvent;

private:
    bool dragging = false;
};
