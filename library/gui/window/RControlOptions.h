#pragma once

// Two kinds of control option (RControlOption, RControl.h) with a behaviour of their own.
//
// RControlEnableOption: the "Enable" switch of an editor dialog, kept with the window state. It
// writes its value into a bound control, either as the control's enabled state (mode false) or
// as the control's EnabledSubControls flag, through which its children take their enabled look
// from it (mode true): at construction, in every layout pass of its owner and, followed by a
// relayout of the bound control, whenever its change event runs.
//
// REventControlOption: an option that tells its subscribers of its end: its destructor runs
// DestroyedEvent at once, one time, with the option as payload (the preset bar's "Presets"
// option).
// Threads: the user-interface thread, like the controls that own them.

#include "core/REvent.h"
#include "gui/window/RControl.h"

class RControlEnableOption : public RControlOption, public REventReceiver {
public:
    // Named "Enable", stored with the window state; switches `outside` (null: a switch of its own
    // starting at `initial`) and writes it into `control` (may be null) at once.
    RControlEnableOption(const RContentRef& caption, RControl* control, bool childrenFollow,
                         bool* outside = nullptr, bool initial = true);
    // The owner's layout pass: the value into the bound control.
    void Update() override;

    RControl* BoundControl;
    // False: enables and disables the control; true: its children's enabled look follows it.
    bool ChildrenFollow;

private:
    void Write();
    void OnChanged(const RControlPayload&);
};

struct RControlOptionPayload : REventPayload {
    RControlOption* option = nullptr;
};

class REventControlOption : public RControlOption {
public:
    REventControlOption(const RString& name, const RContentRef& caption, bool storeState,
                        RControl* optionOwner, bool* outside = nullptr, bool initial = false);
    // Runs DestroyedEvent at once with {no sender, this option}, then lets it go.
    ~REventControlOption() override;

    RControl* OptionOwner;
    REvent<RControlOptionPayload> DestroyedEvent;
};
