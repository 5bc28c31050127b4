#pragma once

// REnvelopeEditDialog: the window in which the user edits an envelope in place. It keeps a copy
// of the envelope as it was when opened (Backup, so that "Cancel" can bring it back), percent
// axes over the envelope's ranges (marks every 20), a vertical marker layer for its owner's
// positions, and the envelope layer that shows it; the caller's envelope is never owned and
// outlives the window. Its contents are the graph editor "EnvelopeEditorGraph" over both axes
// with the envelope layer, the presets and clipboard bars of an envelope preset manager in the
// caption (when one is installed), and "Ok" and "Cancel". Every change notice of the envelope
// is passed on at once as the window's change.
//
// RCustomShapeEditDialog: the signal generator's custom-shape window ("Edit the signal shape"),
// the dialog over the generator's custom-shape envelope; for a modulator's generator its graph
// shows bars and beats (1 to 5) with two-decimal values.
//
// Threads: the user-interface thread.

#include <memory>

#include "dsp/envelope/REnvelope.h"
#include "gui/editors/REnvelopeGraphLayer.h"
#include "gui/editors/RGraphAxis.h"
#include "gui/editors/RVerticalMarkerLayer.h"
#include "gui/window/RControl.h"
#include "io/RPresetable.h"

class RGraphEditor;
class RSignalGenerator;

class REnvelopeEditDialog : public RControl {
public:
    REnvelopeEditDialog(RControl* parent, const RString& name, const RString& title, REnvelope* envelope);
    // Destroys the preset manager, the layers, the axes and the backup, in that order; the edited
    // envelope stays.
    ~REnvelopeEditDialog() override;

    // Copies the envelope into Backup, relays its changes to the window's change event, and adds
    // the graph editor, the bars and the buttons. Run once by the constructor.
    void BuildContent();
    // "Cancel": puts Backup back into the edited envelope (keeping its parameter link and
    // Assignable), with a new change counter, and runs the window's change handler; no OnChange
    // notice is sent.
    void OnCancel(const RControlPayload& = RControlPayload());
    // Closing the window other than by "Ok" or "Cancel" (Escape, the close box) cancels too.
    int32_t QueryClose() override;

    REnvelope* GetEditedEnvelope() const { return edited; }

    REnvelope Backup;
    RGraphAxis AxisX, AxisY;
    RVerticalMarkerLayer MarkerLayer;

private:
    REnvelopeGraphLayer ownLayer;

public:
    REnvelopeGraphLayer* Layer = &ownLayer;
    RGraphEditor* GraphEditor = nullptr;
    // Envelope presets (kind "renvelope") of the edited envelope, with its range; null when no
    // preset manager is installed.
    std::unique_ptr<RPresetManagerInterface> PresetManager;

private:
    void EnvelopeChanged(const REnvelopeChange&);
    REnvelope* edited;
    bool restored = false;
};

class RCustomShapeEditDialog : public REnvelopeEditDialog {
public:
    // The window over the generator's custom-shape envelope (the generator outlives it).
    RCustomShapeEditDialog(RControl* parent, RSignalGenerator* generator);
    ~RCustomShapeEditDialog() override;

    RSignalGenerator* Generator;
    // The bars-and-beats axis of a modulator's generator (unused for an oscillator's).
    std::unique_ptr<RGraphAxis> BeatAxis;
};
