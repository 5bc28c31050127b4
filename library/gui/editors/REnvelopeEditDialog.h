#pragma once

// REnvelopeEditDialog: the window in which the user edits an envelope in place. It keeps a copy
// of the envelope as it was when opened (so that "Cancel" can bring it back), percent axes over
// the envelope's ranges (marks every 20), and the envelope layer that shows it; the caller's
// envelope is never owned and outlives the window. Its contents are the graph editor
// "EnvelopeEditorGraph" over both axes with the envelope layer, the presets and clipboard bars of
// an envelope preset manager in the caption (when one is installed), and "Ok" and "Cancel".
// Threads: the user-interface thread.

#include <memory>

#include "dsp/envelope/REnvelope.h"
#include "gui/editors/REnvelopeGraphLayer.h"
#include "gui/editors/RGraphAxis.h"
#include "gui/window/RControl.h"
#include "io/RPresetable.h"

class RGraphEditor;

class REnvelopeEditDialog : public RControl {
public:
    REnvelopeEditDialog(RControl* parent, const RString& name, const RString& title, REnvelope* envelope);
    ~REnvelopeEditDialog() override;

    // Copies the envelope into the saved copy, relays its changes to the window's change event,
    // and adds the graph editor, the bars and the buttons.
    void BuildContent();
    // Puts the saved copy back into the edited envelope ("Cancel").
    void RestoreSaved();

    REnvelope saved;
    RGraphAxis axisX, axisY;
    REnvelopeGraphLayer layer;
    REnvelopeGraphLayer* envelopeLayer = &layer;
    RGraphEditor* graphEditor = nullptr;
    // Envelope presets (kind "renvelope") of the edited envelope, with its range.
    std::unique_ptr<RPresetManagerInterface> presetManager;

private:
    void EnvelopeChanged(const REnvelopeChange&);
    REnvelope* edited;
};
