#pragma once

// The reverb's own editor parts, made by its panels when an editor is built: the tap graph of an
// early generator (a graph editor showing the generator's RReverbTapLayer), the status line of a
// late generator's Designer panel and the switch buttons of the "Mid" and "Side" auditions. Each
// part registers itself with the module (the generator's TapGraph, StatusLabel) and unregisters
// when its control is destroyed, so the module never reaches a control that is gone; a module
// destroyed first lets go of its parts (ReleaseEditorParts), and the buttons find their
// parameter through the control's parameter tag, which the parameter clears when it goes.
//
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/window/RButton.h"

class RBriskReverbPlugin;
class RGraphEditor;
class RSwitchParameter;
struct RParameterEvent;

// A switchable button that shows a switch parameter and writes it: a click switches the
// parameter and refreshes it (its change handlers run, the host hears it), and every change of
// the parameter, made on any thread, is shown when the global event sender is next drained.
class RReverbSwitchButton : public RButton {
public:
    RReverbSwitchButton(RControl* parent, const RString& name, RSwitchParameter& parameter);

    void Click(RPoint point) override;
    // Follows the parameter's state.
    void Actualise() override;
    // The parameter the button shows; null once it is gone.
    RSwitchParameter* GetParameter() const;
};

// The tap graph of early generator `generator` (0 to 3) under `parent`: x is the tap time (axis
// 0 to Length), y the level from -1 to 1.
RGraphEditor* CreateEarlyTapGraph(RBriskReverbPlugin& module, int32_t generator, RControl* parent);
// The status line of late generator `generator` (0 to 5): "Status: " until the designer reports.
RStatic* CreateLateStatusLine(RBriskReverbPlugin& module, int32_t generator, RControl* parent);
// The "Mid" and "Side" buttons of the global panel.
RReverbSwitchButton* CreateAuditionButton(RBriskReverbPlugin& module, bool side, RControl* parent);
// Forgets the tap graphs and status lines that still exist (the module is going).
void ReleaseEditorParts(RBriskReverbPlugin& module);
