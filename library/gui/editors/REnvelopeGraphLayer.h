#pragma once

// REnvelopeGraphLayer: the graph layer that shows and edits one envelope, as far as owners that
// configure it without a window need it: the shown envelope, the layer's axis ranges and the
// value-hint function that words a point's position and value. The graph editor that paints and
// edits the layer builds on these fields. As an REnvelopeHolder it is the preset target of the
// shown envelope.
//
// Threads: the user-interface thread; the envelope's own lock guards its points.

#include <memory>

#include "core/RString.h"
#include "dsp/envelope/REnvelopeHolder.h"
#include "gui/editors/RGraphLayer.h"

class REnvelope;

// Words the point (x, y) into text (the hint shown while a point is edited).
using RValueHintFunction = void (*)(RString& text, double x, double y);

class REnvelopeGraphLayer : public RGraphLayer, public REnvelopeHolder {
public:
    // No envelope, style colour 1 at full opacity, both axes 0 to 10.
    REnvelopeGraphLayer() = default;
    ~REnvelopeGraphLayer() override;

    // Shows envelope (null: none); with owned the layer deletes it when it is replaced or the
    // layer dies.
    void SetEnvelope(REnvelope* envelope, bool owned = false);

    REnvelope* GetEnvelope() override { return envelope; }
    // The shown envelope's lock, or null when none is shown.
    RLock* GetLock() override;
    // Advances the shown envelope's change counter and tells its subscribers at once.
    void OnEnvelopeChanged() override;

    RValueHintFunction ValueHint = nullptr;
    double AxisMinX = 0.0;
    double AxisMaxX = 10.0;
    double AxisMinY = 0.0;
    double AxisMaxY = 10.0;

private:
    REnvelope* envelope = nullptr;
    std::unique_ptr<REnvelope> ownedEnvelope;
};
