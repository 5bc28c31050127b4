#pragma once

// RValueMarkerLayer: a graph layer that shows one number of its owner as a straight line across
// the graph editor and lets the user drag it: a vertical line for a position on the horizontal
// axis (a cut-off frequency), a horizontal one for the vertical axis (a threshold). The line can
// carry a label tag with the caption; while it is dragged the editor shows the value text; Ctrl
// drags finely with the pointer held in place; every change fires Changed. The marker knows only
// a pointer to the owner's double and the three mappings its subclass defines.
//
// A module that feeds a marker without a window (the saturator's level marker) uses MarkerCount
// and the atomic value (SetValue on the audio thread, GetValue while painting).
//
// Threads: the user-interface thread, but for SetValue.

#include <atomic>
#include <cstdint>

#include "core/REvent.h"
#include "core/RString.h"
#include "gui/editors/RGraphLayer.h"

class RValueMarkerLayer;

// Payload of RValueMarkerLayer::Changed.
struct RValueMarkerPayload : REventPayload {
    RValueMarkerLayer* marker = nullptr;
};

class RValueMarkerLayer : public RGraphLayer {
public:
    static constexpr uint8_t kShowLabel = 0x10;
    static constexpr uint8_t kLabelLeftOrBelow = 255;
    static constexpr uint8_t kLabelRightOrAbove = 1;

    // Style colour 1 at 0.9 opacity, the label shown, both mappings following the view.
    RValueMarkerLayer();

    void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) override;
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;
    int32_t HandleEvent(RGraphEditor& editor, RControlEvent& event) override;
    int32_t GetCursor(RGraphEditor& editor, RPoint point) override;

    // The owner's number to its position 0 .. 1 along the line's axis and back, and its text.
    virtual double ValueToPosition(double value) const { return value; }
    virtual double PositionToValue(double position) const { return position; }
    virtual RString FormatValue(RGraphEditor& editor, double value) const;

    bool IsDragging() const { return dragPointer >= 0; }
    const RRect& GetLabelRect() const { return labelRect; }

    // Without a window.
    int32_t MarkerCount = 0;
    double GetValue() const { return atomicValue.load(std::memory_order_relaxed); }
    void SetValue(double v) { atomicValue.store(v, std::memory_order_relaxed); }

    double* Value = nullptr;  // the owner's number; none: nothing drawn, the mouse ignored
    RString Caption;          // the label tag's text; empty: no tag
    double MinX = 0.0, MaxX = 1.0, MinY = 0.0, MaxY = 1.0;
    int32_t ShowValueText = 1;
    double LabelPosition = 0.0;  // 0 at the top or left end of the line, 1 at the other
    uint8_t LabelSide = 0;       // 0 centred, 255 left or below, 1 right or above
    bool ThickLine = false;
    REvent<RValueMarkerPayload> Changed;

protected:
    // True for a vertical line (a position on the horizontal axis).
    bool vertical = true;

private:
    // The line's pixel along the marker's axis.
    double LinePixel() const;
    bool NearLine(RGraphEditor& editor, RPoint p) const;
    void PaintLabel(RGraphEditor& editor, RDrawer& drawer, int32_t line, const RColor& colour);

    std::atomic<double> atomicValue{0.0};
    RRect labelRect{0, 0, -1, -1};
    int32_t dragPointer = -1;
    RPoint dragStart;
    int32_t grabOffset = 0;
    bool dragCtrl = false;
};

// A frequency on the horizontal axis: the value is log10 Hz, 20 Hz at 0 and 20 kHz at 1.
class RFrequencyMarkerLayer : public RValueMarkerLayer {
public:
    double ValueToPosition(double value) const override;
    double PositionToValue(double position) const override;
    RString FormatValue(RGraphEditor& editor, double value) const override;
};

// A level in dB on the vertical axis: -80 dB at 0, 0 dB at 1.
class RLevelMarkerLayer : public RValueMarkerLayer {
public:
    RLevelMarkerLayer() { vertical = false; }
    double ValueToPosition(double value) const override { return value * 0.0125 + 1.0; }
    double PositionToValue(double position) const override { return 80.0 * position - 80.0; }
};

// A plain number on the vertical axis, its own position.
class RLinearMarkerLayer : public RValueMarkerLayer {
public:
    RLinearMarkerLayer() { vertical = false; }
};
