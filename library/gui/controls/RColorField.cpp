/*
 * Draws and operates the hue, saturation and value picker. Two bitmaps are rendered in advance,
 * and painting just copies them and adds the markers, so whoever changes a component or the mode
 * must render the affected bitmap before repainting. Mouse input runs through HandleEvent to
 * SetFromPoint, which stores the components, renders the other part and posts the change event,
 * whose receiver reads the components from the field.
 */
#include "gui/controls/RColorField.h"

#include <algorithm>

#include "core/RColor.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RWindowPainter.h"

RColorField::RColorField(RControl* parent, const RString& name)
    : RControl(parent, name), square(256, 256), bar(kBarWidth, 256)
{
    ControlType = 1;
    Set(TabStop, false);
    RenderBar();
    RenderSquare();
}

void RColorField::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    width = kBarLeft + kBarWidth + 16;
    height = 256;
}

void RColorField::RenderBar()
{
    const RRect& clip = bar.GetClip();
    // Columns and rows are limited to the bitmap's clip rectangle, whose right and bottom edges
    // are inclusive.
    const int32_t left = std::max(0, clip.left), right = std::min(kBarWidth - 1, clip.right);
    for (int32_t j = 0; j < 256; ++j) {
        const int32_t y = 255 - j;
        if (y < clip.top || y > clip.bottom)
            continue;
        RColor c = RColor::FromRGB(0, 0, 0, 255);
        const uint8_t b = uint8_t(j);
        // In hue mode the bar shows pure hues at full saturation and value, so it stays readable
        // when the current colour is dark or grey.
        if (mode == 0)
            HSVToRGB(c, b, 255, 255);
        else if (mode == 1)
            HSVToRGB(c, hue, b, value);
        else
            HSVToRGB(c, hue, saturation, b);
        RColor* row = bar.GetRow(y);
        for (int32_t x = left; x <= right; ++x)
            row[x] = c;
    }
    bar.SetChanged();
}

// The component shown on the bar is constant over the whole square, so a change of that component
// makes this bitmap stale.
void RColorField::RenderSquare()
{
    for (int32_t y = 0; y < 256; ++y) {
        const uint8_t j = uint8_t(255 - y);
        RColor* row = square.GetRow(y);
        RColor c = RColor::FromRGB(0, 0, 0, 255);
        for (int32_t x = 0; x < 256; ++x) {
            const uint8_t i = uint8_t(x);
            if (mode == 0)
                HSVToRGB(c, hue, i, j);
            else if (mode == 1)
                HSVToRGB(c, i, saturation, j);
            else
                HSVToRGB(c, i, j, value);
            row[x] = c;
        }
    }
    square.SetChanged();
}

void RColorField::GetSquareComponents(int32_t& x, int32_t& y) const
{
    x = mode == 0 ? saturation : hue;
    y = mode == 2 ? saturation : value;
}

uint8_t RColorField::GetBarComponent() const
{
    return mode == 0 ? hue : mode == 1 ? saturation : value;
}

void RColorField::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    drawer->BitBlt(RRect{0, 0, 255, 255}, square, RPoint{0, 0}, 255, DrawingMode::Copy);
    int32_t sx = 0, sy = 0;
    GetSquareComponents(sx, sy);
    // The y component is flipped to a row: with mode 0, saturation 128 and value 128 the marker
    // sits at column 128, row 127.
    const RColor under = square.PixelAt(sx, 255 - sy);
    // Integer luma with weights adding up to 65535, so white gives 254. Below 128 the marker is
    // white, otherwise black, to stand out from the colour under it.
    const int32_t luma = (under.red * 19595 + under.green * 38469 + under.blue * 7471) / 65536;
    const RColor marker =
        luma < 128 ? RColor::FromRGB(255, 255, 255, under.alpha) : RColor::FromRGB(0, 0, 0, under.alpha);
    drawer->Circle(RPoint{sx, 255 - sy}, 4, marker, DrawingMode::AlphaBlend);
    drawer->BitBlt(RRect{kBarLeft, 0, kBarLeft + kBarWidth - 1, 255}, bar, RPoint{0, 0}, 255,
                   DrawingMode::Copy);
    RColor tick;
    drawer->GetStyleColor(tick, 1);
    RPen pen;
    pen.color = tick;
    const int32_t y = 255 - GetBarComponent();
    drawer->Line(RPoint{264, y}, RPoint{271, y}, pen);
    drawer->Line(RPoint{296, y}, RPoint{304, y}, pen);
}

void RColorField::SetFromPoint(int32_t x, int32_t y)
{
    const uint8_t vertical = uint8_t(255 - std::clamp(y, 0, 255));
    // The gap from x = 256 to 263 still counts as the square and is clamped to 255, which makes
    // the right edge easy to reach. The side is chosen anew for every point, so a drag that
    // crosses x = 263 starts to change the bar's component.
    if (x > kBarEdge) {
        (mode == 0 ? hue : mode == 1 ? saturation : value) = vertical;
        RenderSquare();
    } else {
        const uint8_t cx = uint8_t(std::clamp(x, 0, 255));
        if (mode == 0) {
            saturation = cx;
            value = vertical;
        } else if (mode == 1) {
            hue = cx;
            value = vertical;
        } else {
            hue = cx;
            saturation = vertical;
        }
        RenderBar();
    }
    Invalidate();
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
}

int32_t RColorField::HandleEvent(RControlEvent& event)
{
    // Event points are window coordinates; the field's origin is its top-left corner.
    const int32_t x = event.x - WindowPosition.x, y = event.y - WindowPosition.y;
    if (event.type == kLeftPress) {
        pressed = true;
        SetFromPoint(x, y);
        return 1;
    }
    if (event.type == kMouseMove) {
        // The button state is checked too: if the release happened elsewhere, the first move
        // without the button ends the drag.
        if (pressed && (event.keys & kKeyLeftButton))
            SetFromPoint(x, y);
        else
            pressed = false;
        return 1;
    }
    if (event.type == kLeftRelease)
        pressed = false;
    return RControl::HandleEvent(event);
}
