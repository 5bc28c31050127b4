/*
 * Implements what the point editor needs regardless of its point type: cursor choice, guide lines,
 * value texts, help items, event sending and the cached selection ring. The header's template
 * calls these helpers from its paint and input code and supplies the hit tests that GetCursor
 * runs. An edit reaches subscribers through ReportChange, which either fires at once or sets a bit
 * in the pointer's record for the release handler to send. Fire and FirePress call subscribers
 * before they return, while Post queues the payload.
 */
#include "gui/editors/RPointEditorLayer.h"

#include <cmath>

#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"

namespace {

// Adjacent literals join into one string, so the parentheses and commas decide where an item ends;
// a lost comma would merge two items.
const char* const kHelpItems[] = {
    ("<control>Left mouse button</control> can be used to drag a <i>point</i> or <i>point width</i>. Hold "
     "<control>Ctrl</control> for more precision. Hold <control>Shift</control> to keep the X coordinate "
     "fixed and "
     "move just with Y. Hold <control>Alt</control> to keep the Y coordinate fixed and move just with X. Hold "
     "<control>Alt + Shift</control> to control the X coordinate and point width."),
    "<control>Left mouse button double-click</control> enables or disables the point.",
    ("<control>Shift and left mouse button click</control> on a point adds the point to the selection, which "
     "is "
     "highlighted by a circle around the point. It then lets you drag and change the parameters of all points "
     "in "
     "the selection at once."),
    ("<control>Mouse wheel</control> modifies a <i>point width</i>. Hold <control>Ctrl</control> for more "
     "accuracy."),
};

void AddItem(RXmlElement& element, const char* text)
{
    // The parent given to the constructor is the item's link to the tree; nothing here adds it a
    // second time or deletes it.
    RXmlElement* item = new RXmlElement(RString::Literal("controlitem"), &element);
    RVariant v;
    v.SetString(RString::Literal(text));
    item->SetValue(v);
}

}  // namespace

void AddBandEditorHelpItem(RXmlElement& element)
{
    AddItem(element, "<control>Right mouse button</control> can be used to change filter type of a band.");
}

RPointEditorLayerBase::RPointEditorLayerBase()
{
    // The two map flags also steer the Ctrl drag in Move: with them set, its step shrinks with the
    // visible part of the range.
    Flags = kActive | kVisible | 0x10 | kMapXThroughView | kMapYThroughView;
}

void RPointEditorLayerBase::GetRange(double& xMin, double& xMax, double& yMin, double& yMax)
{
    xMin = MinX;
    xMax = MaxX;
    yMin = MinY;
    yMax = MaxY;
}

int32_t RPointEditorLayerBase::GetCursor(RGraphEditor& editor, RPoint point)
{
    // A held point or handle decides before the hover tests, so the cursor stays the same when a
    // drag leaves the item's hit area.
    const RPointerRecord& mouse = records[0];
    if (mouse.point >= 0 || mouse.widthHandle >= 0 || mouse.dynamicHandle >= 0)
        return 13;
    const RPoint p{point.x, point.y};
    // Tested in the order LeftPress uses, so the cursor announces what a press would grab. The
    // null records keep hovering from changing a pointer's stored handle direction.
    if (HitPoint(p.x, p.y) >= 0)
        return RGraphEditor::kCursorMove;
    if (HitWidthHandle(editor, p.x, p.y, nullptr) >= 0)
        return RGraphEditor::kCursorWestEast;
    if (HitDynamicHandle(editor, p.x, p.y, nullptr) >= 0)
        return RGraphEditor::kCursorNorthSouth;
    return -1;
}

void RPointEditorLayerBase::AddHelpItems(RXmlElement& element)
{
    for (const char* text : kHelpItems)
        AddItem(element, text);
}

void RPointEditorLayerBase::PaintPointGuides(RGraphEditor&, RDrawer& drawer, int32_t, const RRect& graph,
                                             RPoint at, const RColor& guideColour, const RColor& pointColour)
{
    const RColor& colour = (BehaviourFlags & kSelectionRing) ? guideColour : pointColour;
    const bool left = (BehaviourFlags & kGuideLeft) != 0, right = (BehaviourFlags & kGuideRight) != 0;
    if (left || right) {
        // A side whose flag is off collapses to the point itself: one flag gives a line from that
        // edge to the point, both give a line across the graph.
        RRect line{left ? graph.left : at.x, at.y, right ? graph.right : at.x, at.y};
        drawer.FillRectangle(line, colour, DrawingMode::AlphaBlend);
    }
    const bool top = (BehaviourFlags & kGuideTop) != 0, bottom = (BehaviourFlags & kGuideBottom) != 0;
    if (top || bottom) {
        RRect line{at.x, top ? graph.top : at.y, at.x, bottom ? graph.bottom : at.y};
        drawer.FillRectangle(line, colour, DrawingMode::AlphaBlend);
    }
}

RString RPointEditorLayerBase::FormatWidthText(double width)
{
    RString text = RString::Literal("Q ");
    // Width 0 gives 20.00, width 1 gives 0.05 and kDefaultWidth gives 0.71. A negative width is
    // raised to 0 first, because its fourth root would be NaN.
    text.Append(RString::FromDouble(20.0 - 19.95 * std::pow(std::max(width, 0.0), 0.25), 2));
    return text;
}

RString RPointEditorLayerBase::FormatDynamicText(double decibels)
{
    RString text = RString::Literal("Dynamic gain ");
    // A negative number brings its own minus sign; zero counts as positive and reads "+0.00".
    if (!(decibels < 0.0))
        text.Append(RString::Literal("+"));
    text.Append(RString::FromDouble(decibels, 2));
    text.Append(RString::Literal(" dB"));
    return text;
}

RPointEditorLayerBase::RPointerRecord* RPointEditorLayerBase::RecordOf(const RControlEvent& event)
{
    return event.touch >= 0 && event.touch < kPointerCount ? &records[event.touch] : nullptr;
}

bool RPointEditorLayerBase::PutPointerBack(RGraphEditor& editor, const RControlEvent& event, RPoint at)
{
    RWin32WindowSystem* service = editor.GetService();
    // On false the caller must store the new position as the record's last one, or the next move
    // would count the same distance again.
    if (event.touch != 0 || !service || RWindows::Get().forbidCursorMoves)
        return false;
    service->SetCursorPosInWindow(editor.Window,
                                  RPoint{at.x + editor.WindowPosition.x, at.y + editor.WindowPosition.y});
    return true;
}

void RPointEditorLayerBase::ReportChange(RPointerRecord& record, int32_t index)
{
    // The index test protects the bitset, whose set throws for a position past its end.
    if (BehaviourFlags & kReportAtOnce)
        Fire(OnPointChanged, index);
    else if (index >= 0 && index < kChangedSetSize)
        record.changed.set(size_t(index));
}

void RPointEditorLayerBase::Fire(REvent<RPointEditorPayload>& event, int32_t index)
{
    RPointEditorPayload payload;
    payload.layer = this;
    payload.index = index;
    event.ExecuteImmediately(payload);
}

void RPointEditorLayerBase::Post(REvent<RPointEditorPayload>& event, int32_t index)
{
    // A subscriber runs after the posting handler has gone on: LeftPress posts OnSelectionChanged
    // before it fires OnPointChanged, yet OnPointChanged is heard first.
    RPointEditorPayload payload;
    payload.layer = this;
    payload.index = index;
    event.PostPending(&GetGlobalEventSender(), payload);
}

void RPointEditorLayerBase::FirePress(REvent<RPointPressPayload>& event, int32_t index,
                                      const RControlEvent& input)
{
    RPointPressPayload payload;
    payload.index = index;
    payload.event = input;
    event.ExecuteImmediately(payload);
}

RAlphaMask& RPointEditorLayerBase::RingMask(int32_t r, int32_t inner)
{
    const int32_t size = 2 * r + 1;
    if (ringMask.GetWidth() != size || ringMask.GetHeight() != size) {
        // The full disc must come before the hole, which is cut by writing 0 over its middle. With
        // r 16 and inner 8 the mask is 33 by 33 pixels, centred on 16.
        ringMask.SetBytes(size, size);
        ringMask.Fill(0);
        ringMask.FillDisc(r, r, r, 255);
        ringMask.FillDisc(r, r, inner, 0);
    }
    return ringMask;
}
