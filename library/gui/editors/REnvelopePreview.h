#pragma once

// Envelope curves outside a graph editor: the sampling of a curve into pixel columns that the
// envelope layer and the previews share, the one-pixel curve across a whole drawer, and the
// preview picture that a preset list shows for a stored envelope.
//
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/draw/RDrawingMode.h"

class RContentRef;
class RControl;
class RCurveSegments;
class RDrawer;
class REnvelope;
class REnvelopeHolder;
class RPresetManagerInterface;
class RPresetable;
class RXmlElement;

// out[i] = the curve at x0 + i x step for i = 0 .. n - 1: one ramp call per run of samples in a
// segment, starting with the segment whose end lies beyond x0. Leaves the segments' lookup hint
// at the end. Zeros before the segments were first built.
void RenderCurveColumns(RCurveSegments& segments, double* out, double x0, double step, int32_t n);

// The envelope's curve as a one-pixel polyline over the whole drawer in its style colour 1: the
// columns 1 to width - 2, MaxY on row 0 and MinY on row height - 2. Nothing below 3 x 3 pixels.
void PaintEnvelopeCurve(REnvelope& envelope, RDrawer& drawer, DrawingMode mode);

// The preview of the envelope stored in element, rescaled from its stored range into the held
// envelope's: an S x S picture (S = 48 scaled by the control's style) with a faint frame in the
// style's colour 4 and the curve, put into content as its own picture. The held envelope is only
// read, under the holder's lock. Always true.
bool MakeEnvelopePreview(REnvelopeHolder& holder, RXmlElement& element, RContentRef& content,
                         RControl* control);

// Aims a preset manager at an envelope holder's presets: the kind "renvelope", shown in the view
// (may be null), in the kind's own library.
void SetEnvelopePresetTarget(RPresetManagerInterface* manager, RPresetable* owner, RControl* view);
