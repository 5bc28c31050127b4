#pragma once

// RVector2DEditor: a small round control editing a direction, a unit vector drawn as a line from
// the centre of a circle to its rim (x to the right, y downwards). A left press or drag points it
// from the centre towards the pointer; a press on the centre gives the zero vector. The layout's
// "value" ("x,y" or "x;y") sets it, and the window state keeps "x" and "y". Without a value or a
// bound pair it starts at (1, 0).
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/window/RControl.h"

class RVector2DEditor : public RControl {
public:
    // Edits its own pair, (1, 0).
    RVector2DEditor(RControl* parent, const RString& name);
    // Edits the caller's pair in place.
    RVector2DEditor(RControl* parent, const RString& name, double* boundPair);

    void ApplyLayoutElement(RXmlElement& element) override;
    // 64 × 64 scaled.
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    void PaintContent() override;
    void CollectHelp(RXmlElement& element) override;
    int32_t HandleEvent(RControlEvent& event) override;
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    // A vector from a layout or a restore: nothing when both components are within 1e-10 of the
    // stored ones, else stored at unit length (a zero vector stays zero) and repainted.
    void SetVector(double x, double y);
    double GetX() const { return vector[0]; }
    double GetY() const { return vector[1]; }

    bool valueSet = false;
    uint8_t flags = 0;

private:
    void PointAt(RPoint point);

    double own[2] = {1.0, 0.0};
    double* vector;
    bool pressed = false;
};
