#pragma once

// RCaptionEnableSwitch: the "Enable" switch in a panel's caption bar, bound to a boolean setting:
// toggling it writes the setting and enables or disables the linked control at once, as a whole
// or (sub-controls mode) only its contents, so that the caption with the switch stays usable. A
// switch created off disables its control before the panel is first shown.
// Threads: the user-interface thread.

#include "gui/window/RButton.h"

class RCaptionEnableSwitch : public RButton {
public:
    // `value` null keeps the setting in the switch; `linked` may be null.
    RCaptionEnableSwitch(RControl* parent, bool* value, bool initial, RControl* linked, bool subControlsOnly,
                         const RContentRef& caption);

    // The current value onto the linked control (nothing without one).
    void Apply();
    bool GetValue() const { return switched.Get(); }

    RControl* linkedControl;
    bool subControlsOnly;

private:
    void OnToggled(const RControlPayload&);
};
