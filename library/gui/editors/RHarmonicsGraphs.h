#pragma once

// The signal generator editor's harmonics bars: RHarmonicsLayer draws one bar per harmonic of
// the generator's magnitude or phase array, highlights the octave harmonics (1st, 2nd, 4th, 8th
// ...) with a band and a blended colour, labels the fundamental and the octaves, and edits the
// levels with RBarValueLayer's gestures. Upright bars draw their labels from masks rendered
// once (RLabelMask, cached per harmonic). RHarmonicsGraphs is the record of both layers, the two
// graphs and their common harmonic axis that the generator editor embeds.
//
// Threads: the user-interface thread. Each edit runs OnHarmonicChange at once; the generator's
// own handling of it hands the change to the audio thread.

#include <cstdint>

#include "core/RLock.h"
#include "core/RString.h"
#include "core/RStringMap.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/editors/RBarValueLayer.h"
#include "gui/editors/RGraphAxis.h"

// A rendered label and the text it was rendered from.
class RLabelMask : public RAlphaMask {
public:
    RString Text;
};

class RHarmonicsLayer : public RBarValueLayer {
public:
    RHarmonicsLayer() = default;
    // OnHarmonicChange goes first, then the cached labels; the base leaves the editor.
    ~RHarmonicsLayer() override;

    // ---- RGraphLayer
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;

    // ---- RBarValueLayer
    int32_t GetItemCount() const override { return Count && Values ? *Count : 0; }
    double GetItemLevel(int32_t index) const override { return Values[index]; }
    // The level as a float, OnHarmonicChange at once, a repaint.
    void StoreItem(RGraphEditor& editor, int32_t index, double level) override;
    void ResetHarmonic(RGraphEditor& editor, int32_t index) { ResetItem(editor, index); }

    // "Fundamental" for harmonic 0, "{0+} oct" for the other octave harmonics, else empty.
    static RString GetLabel(int32_t index);
    static bool IsOctave(int32_t index) { return ((index + 1) & index) == 0; }

    float* Values = nullptr;
    int32_t* Count = nullptr;
    int32_t OctaveColourNumber = 4;
    // Labels of upright bars, by harmonic; owned.
    RInt64Map<RLabelMask> LabelCache;
    // After each edit: Sender the layer, PointIndex the harmonic.
    REvent<REnvelopeChange> OnHarmonicChange;

private:
    void PaintLabel(RDrawer& drawer, int32_t index, const RRect& rect, RColor colour);
};

class RGraphEditor;

struct RHarmonicsGraphs {
    RHarmonicsGraphs() = default;
    // The axis (its marks, then its lock), then PhasesLayer, then MagnitudesLayer: the reverse of
    // declaration.

    RHarmonicsLayer MagnitudesLayer;
    RHarmonicsLayer PhasesLayer;
    RGraphEditor* MagnitudesGraph = nullptr;  // owned by the editor's control tree
    RGraphEditor* PhasesGraph = nullptr;
    RGraphAxis HarmonicAxis;
};
