#pragma once

// RTunerDisplay: the control that shows a tuner's pitch. Each display mode says whether it
// shows changing data (its bit in DisplayFlags); a redraw request repaints only then, so a mode
// that shows still content is not repainted on every analysis frame.
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/window/RControl.h"

class RTunerDisplay : public RControl {
public:
    RTunerDisplay(RControl* parent, const RString& id) : RControl(parent, id) {}

    // Invalidates the control when the current mode's flag is set (a mode outside 0..31 has none).
    void Redraw();

    uint32_t DisplayFlags = 0;
    int32_t DisplayMode = 0;
};
