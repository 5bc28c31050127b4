#pragma once

// How an edit made in a signal generator's editor reaches the generator and whoever listens to
// the editor. The editor's windows write straight into the generator's pending settings; then
// one rule decides between applying at once and leaving it to the plug-in parameters:
//
// - a generator whose settings are automatable parameters (it has an owner link and Assignable
//   is on) is only marked changed and announced (RSignalGenerator::NotifyGeneratorChanged): the
//   parameter that mirrors the edited setting carries the pending value to the active settings,
//   and the processing re-renders the table at its next block;
// - any other generator applies its pending settings and renders at once.
//
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/window/RControl.h"

class RSignalGenerator;

// The generator editor's name for RControl::ExecuteOnChange: the control's change event at once;
// nonzero when a subscriber ran.
inline int64_t ExecuteOnChange(RControl& control)
{
    return control.ExecuteOnChange();
}

// The apply-or-defer rule above, for one edit of the generator's pending settings.
void ApplyGeneratorEdit(RSignalGenerator& generator);

// What a signal generator editor does when one of its secondary windows (advanced settings,
// harmonics generator, step sequencer) or its own knobs report an edit: the editor connects
// OnSecondaryWindowChanged to each such ChangeEvent. The editor's controls are built on this.
class RGeneratorEditorBase : public RControl {
public:
    RGeneratorEditorBase() = default;
    RGeneratorEditorBase(RControl* parent, const RString& id) : RControl(parent, id) {}

    // The edit reaches the generator (ApplyGeneratorEdit), the whole editor is repainted and the
    // editor's own ChangeEvent runs at once. Without a generator only the last two happen.
    void OnSecondaryWindowChanged(const RControlPayload& payload);

    // The generator being edited; borrowed (the editor that creates its own owns it elsewhere).
    RSignalGenerator* Generator = nullptr;
};
