#pragma once

// RColorField: the two-dimensional picker of the colour editor. A 256 × 256 square shows two of
// hue, saturation and value and a 24 pixel bar 16 pixels right of it the third; the mode names
// the bar's component (0 hue, 1 saturation, 2 value):
//   mode | bar        | square x   | square y
//   0    | hue        | saturation | value
//   1    | saturation | hue        | value
//   2    | value      | hue        | saturation
// Every vertical axis runs from 255 at the top row to 0 at the bottom. A press or a drag in the
// square sets the two square components and re-renders the bar; right of x = 263 it sets the bar
// component and re-renders the square. The owner that changes the components or the mode calls
// RenderBar / RenderSquare and Invalidate.
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/draw/RBitmap.h"
#include "gui/window/RControl.h"

class RColorField : public RControl {
public:
    static constexpr int32_t kBarLeft = 272, kBarWidth = 24, kBarEdge = 263;

    RColorField(RControl* parent, const RString& name);

    // 312 × 256.
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    void PaintContent() override;
    int32_t HandleEvent(RControlEvent& event) override;

    void RenderBar();
    void RenderSquare();
    // The square's two components of the current colour (x, and y before flipping).
    void GetSquareComponents(int32_t& x, int32_t& y) const;
    uint8_t GetBarComponent() const;

    uint8_t hue = 0;
    uint8_t saturation = 128;
    uint8_t value = 128;
    int32_t mode = 0;
    RBitmap square;
    RBitmap bar;

private:
    void SetFromPoint(int32_t x, int32_t y);
    bool pressed = false;
};
