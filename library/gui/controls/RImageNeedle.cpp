/*
 * Draws a straight line from a pivot in a direction blended between two end points, and handles a
 * left press that sets a parameter to a fixed value. Loading turns the needle's points into
 * coordinates relative to the control, and zoom is applied only at painting, so a new zoom needs
 * no reload.
 */
#include "gui/controls/RImageNeedle.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/RImageFrame.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"

namespace {

// The bare GetAttribute call makes the attribute compulsory, since ReadPointAttribute alone would
// fall back to 0, 0.
RPoint RequiredPoint(RXmlElement& element, const char* key)
{
    element.GetAttribute(RAttributeKey(key));
    return HoldPixels(ReadPointAttribute(element, key, RPoint{0, 0}));
}

}  // namespace

// ---- Needle

RImageNeedle::RImageNeedle(RControl* parent, const RString& name, RNumericValue* value)
    : RControl(parent, name), value(value)
{
    ControlType = 1;
    Set(MouseTransparent, true);
}

void RImageNeedle::LoadTemplate(RXmlElement& element, RImageMap*)
{
    using namespace RXmlAttributes;
    Size = RequiredPoint(element, "size");
    // Position must already be set: at position 100, 50 a centre of 120, 80 is stored as 20, 30.
    const auto relative = [&](RPoint p) { return RPoint{p.x - Position.x, p.y - Position.y}; };
    center = relative(RequiredPoint(element, "center"));
    minPoint = relative(RequiredPoint(element, "min"));
    maxPoint = relative(RequiredPoint(element, "max"));
    colour = ParseHex(Find(element, "color") ? ReadText(element, "color") : RString("000000FF"));
    lineWidth = HoldPixels(ReadInt(element, "linewidth", 4));
    disabledAlpha = ReadDisabledAlpha(element);
}

int32_t RImageNeedle::GetLineWidth() const
{
    const int32_t width = RoundPixel(lineWidth * scale.x);
    return width < 2 ? 1 : width;
}

bool RImageNeedle::PaintBackground()
{
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
        PaintNeedle(*drawer);
    return false;
}

void RImageNeedle::PaintNeedle(RDrawer& drawer)
{
    const double v = value ? value->GetNormalized() : 0.0;
    const double sx = scale.x, sy = scale.y;
    const double cx = center.x * sx, cy = center.y * sy;
    const double ax = minPoint.x * sx - cx, ay = minPoint.y * sy - cy;
    const double bx = maxPoint.x * sx - cx, by = maxPoint.y * sy - cy;
    // A straight blend of the two directions, brought back to the length of the first.
    double dx = v * bx + (1.0 - v) * ax, dy = v * by + (1.0 - v) * ay;
    // The tip stays on a circle through the scaled min point; the length of max has no effect.
    // With directions -30, 0 and 0, -30, value 0.5 blends to -15, -15, which k = 1.41 stretches to
    // about -21, -21. The floor of 1e-10 avoids a division by zero when opposite directions cancel
    // out.
    const double k = std::hypot(ax, ay) / std::max(std::hypot(dx, dy), 1e-10);
    dx *= k;
    dy *= k;
    RColor c = colour;
    if (!IsEnabled())
        c.alpha = uint8_t((c.alpha + 1) * disabledAlpha / 256);
    drawer.LineF(RPointF{cx, cy}, RPointF{cx + dx, cy + dy},
                 RPen{c, GetLineWidth(), DrawingMode::AlphaBlend});
}

// ---- Set area

RImageSetButton::RImageSetButton(RControl* parent, const RString& name, RParameter* parameter)
    : RControl(parent, name), parameter(parameter)
{
    ControlType = 1;
}

void RImageSetButton::LoadTemplate(RXmlElement& element, RImageMap*)
{
    using namespace RXmlAttributes;
    valueText = element.GetAttribute(RAttributeKey("value")).GetString();
    // Without "ratio" the field keeps its negative default, which makes a press convert the text.
    if (Find(element, "ratio"))
        ratio = ReadReal(element, "ratio", ratio);
    Size = RequiredPoint(element, "size");
}

int32_t RImageSetButton::HandleEvent(RControlEvent& event)
{
    if (event.type != kLeftPress || !parameter)
        return RControl::HandleEvent(event);
    const double v = ratio >= 0.0 ? ratio : parameter->ParseNormalizedValue(valueText);
    parameter->SetNormalizedValue(v);
    // The new value holds at once instead of gliding there.
    parameter->ApplyImmediately();
    parameter->Refresh(true, false, true);
    return 1;
}
