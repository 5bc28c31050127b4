#pragma once

// REnvelopeEditDialog: the window in which the user edits an envelope in place. It keeps a copy
// of the envelope as it was when opened (so that "Cancel" can bring it back), percent axes over
// the envelope's ranges (marks every 20), and the envelope layer that shows it; the caller's
// envelope is never owned and outlives the window. The graph editor, presets and clipboard bars
// come with the envelope editor's contents; the window adds "Ok" and "Cancel".
// Threads: the user-interface thread.

#include "dsp/envelope/REnvelope.h"
#include "gui/editors/REnvelopeGraphLayer.h"
#include "gui/editors/RGraphAxis.h"
#include "gui/window/RControl.h"

class REnvelopeEditDialog : public RControl {
public:
    REnvelopeEditDialog(RControl* parent, const RString& name, const RString& title, REnvelope* envelope);
    ~REnvelopeEditDialog() override;

    // Copies the envelope into the saved copy, relays its changes to the window's change event
    // and adds the buttons.
    void BuildContent();
    // Puts the saved copy back into the edited envelope ("Cancel").
    void RestoreSaved();

    REnvelope saved;
    RGraphAxis axisX, axisY;
    REnvelopeGraphLayer layer;
    REnvelopeGraphLayer* envelopeLayer = &layer;
    RControl* graphEditor = nullptr;

private:
    void EnvelopeChanged(const REnvelopeChange&);
    REnvelope* edited;
};
