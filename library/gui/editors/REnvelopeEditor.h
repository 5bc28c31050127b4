#pragma once

// REnvelopeEditor: the envelope editing panel. It shows one envelope in a graph editor
// ("EnvelopeEditorGraph", the panel's client) with percent axes over the envelope's ranges, and
// carries the envelope preset bar (kind "renvelope") in its caption. Every change notice of the
// shown envelope is passed on at once as the panel's change. Without an envelope the panel shows
// an empty one of its own and is disabled. The layout keyword "grapheditor" builds it enabled,
// over its own envelope reset to the line from 0 to 1.
//
// Threads: the user-interface thread.

#include <memory>

#include "gui/editors/REnvelopeGraphLayer.h"
#include "gui/editors/RGraphAxis.h"
#include "gui/window/RControl.h"
#include "io/RPresetable.h"

class RGraphEditor;

class REnvelopeEditor : public RControl {
public:
    // envelope may be null (the panel's own, disabled); a caption is shown as caption type 1;
    // minimumSize > 0 gives the graph that minimal client size in both directions.
    REnvelopeEditor(RControl* parent, const RString& name, REnvelope* envelope, const RString& caption,
                    int32_t minimumSize, int32_t showPresetName);
    // Destroys the axes, the preset manager and the layer, in that order; a shown envelope stays.
    ~REnvelopeEditor() override;

    // Shows another envelope (enabling the panel), or with null a new empty one of the layer's
    // own (disabling it); nothing when it is the one shown.
    void SetEnvelope(REnvelope* envelope);

    REnvelopeGraphLayer Layer;
    RGraphEditor* GraphEditor = nullptr;
    std::unique_ptr<RPresetManagerInterface> PresetManager;
    RGraphAxis AxisX, AxisY;

private:
    void EnvelopeChanged(const REnvelopeChange&);
    // The envelope whose notices the panel passes on (not the layer's own).
    REnvelope* forwarded = nullptr;
};
