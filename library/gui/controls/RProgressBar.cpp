/*
 * Draws a progress track with a percentage over it, both derived afresh from minimum, maximum and
 * value at each paint. PaintBackground leaves the track to the style when the style paints this
 * element and otherwise draws it from GetFraction; PaintContent then adds the text of
 * GetPercentText. Nothing here repaints when the three fields change.
 */
#include "gui/controls/RProgressBar.h"

#include <cmath>

#include "gui/controls/RControlLooks.h"
#include "gui/controls/RDragValueControl.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RTextLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RValue.h"

RProgressBar::RProgressBar(RControl* parent, const RString& name) : RControl(parent, name)
{
    ControlType = 21;
    LayoutRatio.y = 0;
    Set(TabStop, false);
    Set(CursorFromParent, true);
}

void RProgressBar::ApplyLayoutElement(RXmlElement& element)
{
    RControl::ApplyLayoutElement(element);
    const struct {
        const char* key;
        double* field;
    } numbers[] = {{"min", &minimum}, {"max", &maximum}, {"value", &value}};
    // Only attributes that are present overwrite a field, so an element with just "value" keeps
    // the current range.
    for (const auto& n : numbers)
        if (RAttributeNode* node = element.FindAttribute(n.key))
            *n.field = node->GetValue().GetDouble();
}

double RProgressBar::GetFraction(double x) const
{
    const double range = maximum - minimum;
    // A reversed range works too: from 100 down to 0, x = 25 gives -75 / -100 = 0.75. The
    // threshold keeps a near-zero range from being divided by.
    return std::fabs(range) >= 1e-10 ? (x - minimum) / range : 1.0;
}

RString RProgressBar::GetPercentText() const
{
    const double range = maximum - minimum;
    const double percent = std::fabs(range) >= 1e-10 ? (value - minimum) * 100.0 / range : 100.0;
    // Ties go to the even number: 1 of 0..8 is 12.5 and reads "12%", 3 of 8 is 37.5 and reads
    // "38%".
    RString text = RString::FromInteger(RValueMath::SaturateToInt32(RValueMath::RoundHalfEven(percent)));
    text.Append("%");
    return text;
}

void RProgressBar::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    RFont& font = GetStyles().GetFont(FontNumber, this);
    // Measuring a fixed text keeps the minimal size from changing as the value advances.
    const RTextSize size = MeasureText(font, RString::Literal("100%"));
    width = size.width;
    height = size.height;
}

bool RProgressBar::PaintBackground()
{
    if (GetStyles().PaintsElement(*this))
        return RControl::PaintBackground();
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
        const RPoint size = GetPaintSize();
        RControlLooks::PaintTrack(*drawer, *this, RRect{0, 0, size.x - 1, size.y - 1}, GetFraction(value),
                                  true);
    }
    return true;
}

void RProgressBar::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    RColor color;
    drawer->GetStyleColor(color, 1);
    // Fades the style colour by the metric: an opaque 255 becomes 256 * metric / 256, the metric
    // itself, and 127 with a metric of 128 becomes 64.
    color.alpha = uint8_t(((color.alpha + 1) * GetStyles().GetMetric(46)) >> 8);
    RFont& font = GetStyles().GetFont(FontNumber, this);
    const RPoint size = GetPaintSize();
    RRect rect{0, 0, size.x - 1, size.y - 1};
    drawer->AlignedTextOut(font, rect, GetPercentText(), 25, color, DrawingMode::AlphaBlend);
}

void RProgressBar::CollectHelp(RXmlElement& element)
{
    RControl::CollectHelp(element);
    AddControlHelp(
        element, "Progress-bar",
        "Progress bar shows the state during a time-consuming operation. The operation is finished when the "
        "progress percentage reaches 100%.",
        nullptr, 0);
}
