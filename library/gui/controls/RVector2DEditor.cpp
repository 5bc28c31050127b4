/*
 * Turns pointer presses and drags into a unit vector and draws it like the hand of a dial. All
 * work is done on the pair behind vector, which is either the control's own or the caller's.
 * PointAt serves the pointer and posts ChangeEvent, while layout text and restored state go
 * through SetVector, which posts nothing. Both store unit length or zero, and PaintContent counts
 * on that when it scales the pair by the radius.
 */
#include "gui/controls/RVector2DEditor.h"

#include <algorithm>
#include <cmath>

#include "core/RFormatter.h"
#include "core/RVariant.h"
#include "gui/controls/RDragValueControl.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

namespace {

// Reads "x,y", else "x;y"; false when neither gives two numbers.
bool ReadPair(const RString& text, double& x, double& y)
{
    for (const char16_t* pattern : {u"{0},{1}", u"{0};{1}"}) {
        RScanner scanner{RTextRef(pattern), RTextRef(text)};
        if (scanner.GetMatched() < 2)
            continue;
        // x and y are written only after both numbers matched, so a failed pattern leaves the
        // caller's values alone.
        scanner.GetDouble(x).GetDouble(y);
        return true;
    }
    return false;
}

}  // namespace

RVector2DEditor::RVector2DEditor(RControl* parent, const RString& name)
    : RVector2DEditor(parent, name, nullptr)
{
}

// A bound pair is neither copied nor freed here, so it must outlive the control.
RVector2DEditor::RVector2DEditor(RControl* parent, const RString& name, double* boundPair)
    : RControl(parent, name), vector(boundPair ? boundPair : own)
{
    Set(TabStop, true);
    ControlType = 5;
    LayoutRatio = {0, 0};
    LayoutPlacement = 0;
}

void RVector2DEditor::SetVector(double x, double y)
{
    // Set before the early return, so a value equal to the stored one still counts as given.
    valueSet = true;
    if (std::fabs(x - vector[0]) < 1e-10 && std::fabs(y - vector[1]) < 1e-10)
        return;
    const double length = std::sqrt(x * x + y * y);
    // (3, 4) has length 5 and is stored as (0.6, 0.8); a zero length skips the division, which
    // would give NaN.
    vector[0] = length != 0.0 ? x / length : x;
    vector[1] = length != 0.0 ? y / length : y;
    Invalidate();
}

void RVector2DEditor::ApplyLayoutElement(RXmlElement& element)
{
    RControl::ApplyLayoutElement(element);
    if (!element.FindAttribute("value"))
        return;
    double x = 0.0, y = 0.0;
    if (ReadPair(element.GetAttributeText("value"), x, y))
        SetVector(x, y);
}

void RVector2DEditor::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    width = GetStyles().ScaleX(64);
    height = GetStyles().ScaleY(64);
}

void RVector2DEditor::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    RColor c;
    drawer->GetStyleColor(c, 1);
    RColor t = c;
    t.alpha = uint8_t(((c.alpha + 1) * 120) / 256);
    const RRect client{0, 0, Size.x - 1, Size.y - 1};
    // PointAt measures from this same rounded-down centre; change both together or the line will
    // miss the pointer.
    const RPoint m{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    const int32_t r = std::min(client.right - client.left + 1, client.bottom - client.top + 1) / 2;
    drawer->FillCircle(m, 3, t, DrawingMode::AlphaBlend);
    drawer->Circle(m, r, t, DrawingMode::AlphaBlend);
    RPen pen;
    pen.color = c;
    // The casts drop fractions: r = 32 with (0.6, 0.8) ends at m + (19, 25).
    drawer->Line(m, RPoint{m.x + int32_t(r * vector[0]), m.y + int32_t(r * vector[1])}, pen);
}

void RVector2DEditor::CollectHelp(RXmlElement& element)
{
    RControl::CollectHelp(element);
    const char* items[] = {
        "<control>Click and drag using the left mouse button</control> to set the vector direction."};
    AddControlHelp(element, "Vector editor", "Vector editor is a simple control used to specify a 2D vector.",
                   items, 1);
}

void RVector2DEditor::PointAt(RPoint point)
{
    const double dx = point.x - (Size.x - 1) / 2, dy = point.y - (Size.y - 1) / 2;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Normalised here instead of through SetVector, so a press that leaves the direction unchanged
    // still posts the event.
    vector[0] = length != 0.0 ? dx / length : dx;
    vector[1] = length != 0.0 ? dy / length : dy;
    valueSet = true;
    Invalidate();
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
}

int32_t RVector2DEditor::HandleEvent(RControlEvent& event)
{
    if (event.type == kLeftRelease)
        pressed = false;
    if (event.type != kLeftPress && event.type != kMouseMove)
        return RControl::HandleEvent(event);
    Invalidate();
    // A move without the left button ends a drag whose release never arrived here.
    if (event.type == kLeftPress)
        pressed = true;
    else if (!(event.keys & kKeyLeftButton))
        pressed = false;
    if (pressed)
        PointAt({event.x - WindowPosition.x, event.y - WindowPosition.y});
    return 1;
}

bool RVector2DEditor::SaveWindowState(RXmlElement& element)
{
    RControl::SaveWindowState(element);
    RVariant x, y;
    x.SetDouble(vector[0]);
    y.SetDouble(vector[1]);
    element.SetAttribute("x", x);
    element.SetAttribute("y", y);
    return true;
}

void RVector2DEditor::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    // A missing attribute keeps its current component, and the pair is then normalised: (1, 0)
    // with only y = 1 becomes about (0.707, 0.707).
    double x = vector[0], y = vector[1];
    if (RAttributeNode* node = element.FindAttribute("x"))
        x = node->GetValue().GetDouble();
    if (RAttributeNode* node = element.FindAttribute("y"))
        y = node->GetValue().GetDouble();
    SetVector(x, y);
}
