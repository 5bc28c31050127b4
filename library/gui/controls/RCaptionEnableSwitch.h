#pragma once

// RCaptionEnableSwitch: the "Enable" switch in a panel's caption bar (a two-state caption item,
// sort key 10), bound to a boolean setting: toggling it writes the setting and enables or
// disables the linked control at once, as a whole or (sub-controls mode) only its contents, so
// that the caption with the switch stays usable. A switch created off disables its control
// before the panel is first shown. The panel's caption item owns the switch.
// Threads: the user-interface thread.

#include "core/REvent.h"
#include "gui/window/RControl.h"

struct RCaptionItem;

class RCaptionEnableSwitch : public REventReceiver {
public:
    // Adds the switch to the panel's caption items, which own it from then on. `value` null
    // keeps the setting in the switch (starting at `initial`); `linked` may be null.
    RCaptionEnableSwitch(RControl& panel, bool* value, bool initial, RControl* linked, bool subControlsOnly,
                         const RContentRef& caption);
    RCaptionEnableSwitch(const RCaptionEnableSwitch&) = delete;
    RCaptionEnableSwitch& operator=(const RCaptionEnableSwitch&) = delete;

    // The current value onto the linked control (nothing without one).
    void Apply();
    bool GetValue() const;
    // Sets the value as a click on the switch does, then applies it.
    void SetValue(bool on);

    RCaptionItem* Item;
    RControl* linkedControl;
    bool subControlsOnly;

private:
    void OnToggled(const RControlPayload&);
};
