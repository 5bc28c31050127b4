#pragma once

// RStepValueLayer: the graph layer of the step sequence editor. It draws a row of steps as bars
// and lets the mouse or a touch contact set their levels (RBarValueLayer's gestures); with a
// signal generator each edited step also takes the shape selected in the editor's shape panel.
// The levels, the count and the generator are the owner's; the layer only points at them.
// RStepSequenceLayer adds the generator's rendered waveform in place of the bars.
//
// Threads: the user-interface thread. The layer writes the owner's levels and the generator's
// step shapes without a lock; the generator hands its settings to the audio thread itself.

#include <algorithm>
#include <cstdint>

#include "gui/draw/RDrawer.h"
#include "gui/editors/RBarValueLayer.h"

class RSignalGenerator;

class RStepValueLayer : public RBarValueLayer {
public:
    RStepValueLayer() = default;
    ~RStepValueLayer() override = default;

    // ---- RGraphLayer: the bars
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;

    // ---- RBarValueLayer
    // The owner's count, never more than the 32 levels the layer points at.
    int32_t GetItemCount() const override { return Count ? std::min(*Count, 32) : 0; }
    double GetItemLevel(int32_t index) const override { return Values[index]; }
    // The selected shape onto the generator's step (with its shape event), the level rounded
    // to single precision, OnStepChange, a repaint.
    void StoreItem(RGraphEditor& editor, int32_t index, double level) override;
    void ResetStep(RGraphEditor& editor, int32_t index) { ResetItem(editor, index); }

    double* Values = nullptr;  // 32 levels
    int32_t* Count = nullptr;
    RSignalGenerator* Generator = nullptr;
    int32_t SelectedType = -1;  // the shape edited steps take; -1 leaves the shapes alone
    // After each stored step: Sender the layer, PointIndex the step.
    REvent<REnvelopeChange> OnStepChange;
};

class RStepSequenceLayer : public RStepValueLayer {
public:
    static constexpr int32_t kRenderLength = 8192;

    // The generator's waveform (one period over the graph rectangle); bars without a generator.
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;
    // One period of the generator's edited steps at depth 1, reduced to one point per column of
    // [left, right] (the largest sample the column covers) over the graph rectangle's width.
    void BuildCurve(const RRect& graph, int32_t left, int32_t right, double viewMinY, double viewMaxY);

    float RenderBuffer[kRenderLength] = {};
    RPointFArray CurvePoints;
};
