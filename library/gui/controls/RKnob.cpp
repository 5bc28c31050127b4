/*
 * Sizes, hit-tests and paints three controls whose value is edited by dragging. The knob and the
 * vertical slider have two painting paths: if the style paints the element itself, the background
 * goes to the base class, otherwise a plain look is drawn here. In the plain look the knob keeps a
 * square at the left with the text beside it, and the slider keeps a text strip below its track.
 * The text-entry tests use the same geometry, so a change to one must be carried to the other. The
 * value button only sets base fields and supplies its help.
 */
#include "gui/controls/RKnob.h"

#include <algorithm>

#include "gui/controls/RControlLooks.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RValue.h"

namespace {

// The height of the value-text strip of the vertical slider, in style units.
constexpr int32_t kVTrackerTextHeight = 16;
// The knob square's side, in style units.
constexpr int32_t kKnobSide = 40;

}  // namespace

// ---- RKnob

RKnob::RKnob(RControl* parent, const RString& name, RNumericValue* newValue, bool ownsValue, bool rotator)
    : RDragValueControl(parent, name, newValue, ownsValue),
      label(RContentRef::MakeText(RString(), RControlContent::kValueTextOptions))
{
    label.Write().alignment = 5;
    ControlType = rotator ? kRotatorElement : kKnobElement;
    if (rotator)
        FontNumber = 4;
    LayoutRatio = {100, 0};
    Set(RepaintOnPress, true);
}

void RKnob::ApplyLayoutElement(RXmlElement& element)
{
    // The base reads its own attributes first. Without a "label" attribute the present label is
    // kept.
    RDragValueControl::ApplyLayoutElement(element);
    if (RAttributeNode* node = element.FindAttribute("label"))
        SetLabel(RContentRef::MakeText(node->GetValue().GetString(), RControlContent::kValueTextOptions));
}

void RKnob::SetLabel(const RContentRef& newLabel)
{
    {
        // The lock covers only the assignment and is released before the repaint is requested.
        // GetTitle copies the label under the same lock, so its caller never sees a half-replaced
        // one.
        RLockGuard guard(lock);
        label = newLabel;
    }
    Invalidate();
}

RContentRef RKnob::GetTitle()
{
    RLockGuard guard(lock);
    return label;
}

// Bit 1 of autoSize asks for the width and bit 2 for the height; a dimension whose bit is clear is
// left as the caller passed it.
void RKnob::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    RStyle& painting = GetStyles();
    if (painting.PaintsElement(*this)) {
        // The style adds its dial to the texts' size.
        int32_t w = 0, h = 0;
        painting.GetKnobTextSize(*this, w, h);
        if (autoSize & 1)
            width = w;
        if (autoSize & 2)
            height = h;
        return;
    }
    int32_t textWidth = 0, textHeight = 0;
    RDragValueControl::GetContentMinimalSize(textWidth, textHeight);
    const RStyle& style = GetStyles();
    // The vertical scale serves both directions, so the knob stays square. If 40 units scale to 60
    // pixels and the text needs 70 by 18, the result is 130 by 60.
    const int32_t side = style.ScaleY(kKnobSide);
    if (autoSize & 1)
        width = side + textWidth;
    if (autoSize & 2)
        height = std::max(side, textHeight);
}

RRect RKnob::GetKnobSquare() const
{
    const RPoint size = GetPaintSize();
    // The shorter side decides: a control of 120 by 40 gets the square 0 to 39, a narrow one of 30
    // by 40 gets 0 to 29.
    const int32_t side = std::min(size.x, size.y);
    return RRect{0, 0, side - 1, side - 1};
}

bool RKnob::IsTextEntryArea(RPoint point)
{
    const RPoint size = GetPaintSize();
    // The text begins at x equal to the height, as in PaintContent. At 120 by 40 it covers x from
    // 40 to 119; a control no wider than high has no text area at all.
    return point.x >= size.y && point.x < size.x && point.y >= 0 && point.y < size.y;
}

bool RKnob::PaintBackground()
{
    if (GetStyles().PaintsElement(*this))
        return RDragValueControl::PaintBackground();
    // A knob without a value is drawn at 0.
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
        RControlLooks::PaintKnob(*drawer, *this, GetKnobSquare(), value ? value->GetNormalized() : 0.0);
    return true;
}

void RKnob::PaintContent()
{
    // The style painted the label and the value text with the dial.
    if (GetStyles().PaintsElement(*this))
        return;
    // Runs before the drawer and width are tested, so the display is updated even when no text
    // gets painted.
    UpdateDisplay();
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    const RPoint size = GetPaintSize();
    if (drawer && size.x > size.y)
        RControlLooks::PaintContentIn(*drawer, *this, RRect{size.y, 0, size.x - 1, size.y - 1});
}

void RKnob::CollectHelp(RXmlElement& element)
{
    CollectDragHelp(element, "Knob", "Knob simulates physical knobs used to edit various values.");
}

// ---- RValueButton

RValueButton::RValueButton(RControl* parent, const RString& name, RNumericValue* newValue, bool ownsValue)
    : RDragValueControl(parent, name, newValue, ownsValue)
{
    ControlType = 19;
    LayoutRatio.y = 0;
    showValueBar = 255;
    contentOpacity = 180;
    opacityMetric = 43;
    tintMetric = 47;
    Set(RepaintOnPress, true);
}

void RValueButton::CollectHelp(RXmlElement& element)
{
    CollectDragHelp(
        element, "Value button",
        "Value button is an alternative to the knobs and its main advantage is that it is very small. In "
        "some cases the button simply serves as a clickable item and a menu is shown when clicked. However "
        "the mouse wheel and other controls still do work.");
}

// ---- RVTracker

RVTracker::RVTracker(RControl* parent, const RString& name, RNumericValue* newValue, bool ownsValue)
    : RDragValueControl(parent, name, newValue, ownsValue)
{
    ControlType = 12;
    LayoutRatio.x = 0;
    MinimalClientSize.y = 80;
    stepDivisor = 1;
}

RRect RVTracker::GetTextRect() const
{
    const RPoint size = GetPaintSize();
    // The strip never exceeds the control. With a 16 pixel strip a height of 100 puts the text in
    // rows 84 to 99; at a height of 10 the text takes everything and top becomes 0.
    const int32_t strip = std::min(size.y, GetStyles().ScaleY(kVTrackerTextHeight));
    return RRect{0, size.y - strip, size.x - 1, size.y - 1};
}

bool RVTracker::IsTextEntryArea(RPoint point)
{
    const RRect text = GetTextRect();
    // All four edges belong to the rectangle, hence <= here where the knob compares sizes with <.
    return point.x >= text.left && point.x <= text.right && point.y >= text.top && point.y <= text.bottom;
}

bool RVTracker::PaintBackground()
{
    if (GetStyles().PaintsElement(*this))
        return RDragValueControl::PaintBackground();
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    const RRect text = GetTextRect();
    const RPoint size = GetPaintSize();
    // With the text filling the whole height there is no room for a track, and only the text
    // remains.
    if (drawer && text.top > 0) {
        // The track is a quarter of the width, at least 4 pixels, and centred: a width of 40 gives
        // columns 15 to 24.
        const int32_t width = std::max(4, size.x / 4);
        // Ending at text.top - 2 leaves one empty row above the text. With text.top at 1 the
        // bottom would be -1, which the test below drops.
        const RRect track{(size.x - width) / 2, 0, (size.x - width) / 2 + width - 1, text.top - 2};
        if (track.bottom >= track.top)
            RControlLooks::PaintTrack(*drawer, *this, track, value ? value->GetNormalized() : 0.0, false);
    }
    return true;
}

void RVTracker::CollectHelp(RXmlElement& element)
{
    CollectDragHelp(
        element, "Value button",
        "Vertical slider is used in special cases, where the value has vertical meaning. It's operated the "
        "same way as knobs and value buttons, mainly using vertical dragging.");
}
