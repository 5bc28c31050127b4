#pragma once

// RCurveDisplay: the product editor's "meter" control, a curve of a meter's recent values over
// the editor's background. On each tick of its timer, while it is shown, it pushes the bound
// value into the history it shows (a Meter-mode multi-parameter's, which outlives the display) and repaints.
// The newest value sits at the right edge, one value per pixel column: the area between the base line and the
// curve is filled in the history's second colour, the curve drawn in its first colour at `lineSize` pixels
// (none at 0). With `downwards` the base line is the top edge and values grow downwards (the "Meter down"
// editor modes). It takes no input. Threads: the user-interface thread.

#include <cstdint>
#include <vector>

#include "core/RTimer.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RControl.h"

class RNumericValue;
struct RMeterHistory;

class RCurveDisplay : public RControl, public RTimer {
public:
    static constexpr int32_t kTickMilliseconds = 33;

    // Both pointers outlive the display; the timer runs from construction.
    RCurveDisplay(RControl* parent, const RString& name, RNumericValue* value, RMeterHistory* history);
    ~RCurveDisplay() override;

    bool PaintBackground() override;
    void OnTimer() override;
    // The value into the history and a repaint.
    void Sample();

    RNumericValue* Value = nullptr;
    RMeterHistory* History = nullptr;
    int32_t LineSize = 0;
    bool Downwards = false;

private:
    RPointArray points;
    std::vector<RPoint> pointStore;
};
