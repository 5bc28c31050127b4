/*
 * Implements a check box with two or three states and a group in which one box at most is
 * selected. Toggle and ResetToDefaultState write through WriteState, which lets the group adjust
 * its members, and then call ExecuteOnChange, so listeners see the settled state. Layout and
 * restored window state set the value without that call. States are 0, 1 and 2.
 */
#include "gui/controls/RCheckBox.h"

#include <algorithm>

#include "core/RException.h"
#include "gui/controls/RControlLooks.h"
#include "gui/controls/RControlMenus.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

namespace {

constexpr int32_t kBoxSide = 14;

bool ReadTruth(RAttributeNode& node)
{
    return node.GetValue().GetInt64() != 0;
}

}  // namespace

// ---- RCheckBoxGroup

void RCheckBoxGroup::Add(RCheckBox* box)
{
    if (!box)
        return;
    members.push_back(box);
    box->group = this;
    // The first box added with a non-zero state wins: when A off, B on and C on are added in that
    // order, B is selected and C is written to 0.
    if (selected)
        box->state.Write(0);
    else if (box->GetState() != 0)
        selected = box;
}

void RCheckBoxGroup::Apply(RCheckBox* changed)
{
    for (RCheckBox* member : members) {
        // The changed box is forced to 1 even if it was just switched off, so clicking the
        // selected box leaves it selected. Writing the state directly, not through WriteState,
        // keeps this method from being called again for each member.
        const uint8_t wanted = member == changed ? 1 : 0;
        if (member->GetState() != wanted) {
            member->state.Write(wanted);
            member->Invalidate();
        }
    }
    selected = changed;
}

// ---- RCheckBox

uint8_t RCheckBox::Normalise(int64_t value)
{
    // Negative numbers count as checked: -1 gives 1, while 7 gives 2.
    return value < 0 ? 1 : value > 1 ? 2 : uint8_t(value);
}

RCheckBox::RCheckBox(RControl* parent, const RString& name, const RContentRef& caption, int32_t initial,
                     uint8_t* outside)
    : RStatic(parent, name, caption)
{
    if (outside)
        state.Bind(outside);
    else
        state.own = uint8_t(std::clamp(initial, -1, 255));
    // The outside byte is read as signed, so 255 becomes -1 and then 1, while 5 becomes 2; initial
    // is not used in that case.
    state.Write(Normalise(outside ? int8_t(*outside) : initial));
    defaultState = state.Get();
    ControlType = 10;
    LayoutRatio.y = 0;
    contentOpacity = 180;
    Set(RepaintOnPress, true);
}

void RCheckBox::WriteState(uint8_t newState, bool)
{
    state.Write(newState);
    Invalidate();
    // This has to follow the write, because the group may set this box's state again.
    if (group)
        group->Apply(this);
}

void RCheckBox::ApplyLayoutElement(RXmlElement& element)
{
    RStatic::ApplyLayoutElement(element);
    if (RAttributeNode* node = element.FindAttribute("threestate"))
        threeState = ReadTruth(*node);
    if (RAttributeNode* node = element.FindAttribute("default"))
        defaultState = ReadTruth(*node) ? 1 : 0;
    if (RAttributeNode* node = element.FindAttribute("check")) {
        // Any non-zero number gives 1, so a layout cannot select the third state.
        const uint8_t wanted = ReadTruth(*node) ? 1 : 0;
        const bool changed = wanted != state.Get();
        state.Write(wanted);
        if (changed) {
            Invalidate();
            if (group)
                group->Apply(this);
        }
    }
    if (RAttributeNode* node = element.FindAttribute("radiobutton"))
        radioButton = ReadTruth(*node);
}

void RCheckBox::Toggle()
{
    const uint8_t old = state.Get();
    // Three states cycle 0, 1, 2, 0; with two states, 0 goes to 1, and 1 or a leftover 2 goes to
    // 0.
    const uint8_t next = threeState ? uint8_t((old + 1) % 3) : uint8_t(old == 0 ? 1 : 0);
    state.set = true;
    if (next != old)
        WriteState(next, false);
    ExecuteOnChange();
}

void RCheckBox::ResetToDefaultState()
{
    if (state.Get() == defaultState)
        return;
    WriteState(uint8_t(defaultState), false);
    ExecuteOnChange();
    Actualise();
}

bool RCheckBox::ShowMenu()
{
    // The callback captures this, so the box has to exist for as long as a command can arrive.
    ShowDefaultValueMenu(this, [this](int32_t command) {
        if (command == 1)
            ResetToDefaultState();
        else if (command == 2)
            ShowF1Help(this);
    });
    return true;
}

int32_t RCheckBox::HandleEvent(RControlEvent& event)
{
    switch (event.type) {
        case kLeftPress: {
            // The position is made relative to the box before the test against VisibleRect, whose
            // edges count as inside. A press outside that area toggles nothing but is still
            // reported as handled.
            const int32_t x = event.x - WindowPosition.x, y = event.y - WindowPosition.y;
            if (x >= VisibleRect.left && x <= VisibleRect.right && y >= VisibleRect.top &&
                y <= VisibleRect.bottom)
                Toggle();
            return 1;
        }
        case kRightRelease:
            // Ctrl has to be the sole modifier: Ctrl with Shift opens the menu instead.
            if ((event.keys & (kKeyCtrl | kKeyAlt | kKeyShift)) == kKeyCtrl)
                ResetToDefaultState();
            else
                ShowMenu();
            return 1;
        case kKeyDown:
            if (event.key != 13)
                break;
            Toggle();
            return 1;
        case kKeyUp:
            if (event.key != 13)
                break;
            // The release is consumed like its press, so the base class does not see half of the
            // pair.
            return 1;
        default:
            break;
    }
    return RStatic::HandleEvent(event);
}

const void* RCheckBox::GetStateImage(int32_t forState) const
{
    if (forState < 0 || forState > 2)
        throw RException("Invalid checkbox state to get image to.");
    return nullptr;
}

bool RCheckBox::SaveWindowState(RXmlElement& element)
{
    RStatic::SaveWindowState(element);
    RVariant check;
    check.SetInt32(state.Get());
    element.SetAttribute("check", check);
    return true;
}

void RCheckBox::RestoreWindowState(RXmlElement& element)
{
    RStatic::RestoreWindowState(element);
    if (RAttributeNode* node = element.FindAttribute("check"))
        state.Write(Normalise(node->GetValue().GetInt64()));  // outside input: held to 0..2
    else
        state.Write(uint8_t(defaultState));
}

void RCheckBox::RestoreSubControlStates()
{
    RStatic::RestoreSubControlStates();
    state.Write(uint8_t(defaultState));
}

RRect RCheckBox::GetBoxRect() const
{
    const RPoint size = GetPaintSize();
    const int32_t side = std::min(size.y, GetStyles().ScaleY(kBoxSide));
    // With a paint height of 20 and a side of 14, top is 3 and the rectangle covers 0..13 across
    // and 3..16 down, edges included.
    const int32_t top = (size.y - side) / 2;
    return RRect{0, top, side - 1, top + side - 1};
}

bool RCheckBox::PaintBackground()
{
    if (GetStyles().PaintsElement(*this))
        return RStatic::PaintBackground();
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
        // The returned pointer is not used; the call throws for a state outside 0 to 2 before the
        // mark is drawn.
        GetStateImage(state.Get());
        RControlLooks::PaintCheckMark(*drawer, *this, GetBoxRect(), state.Get());
    }
    return true;
}

void RCheckBox::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    const RPoint size = GetPaintSize();
    // The 5 counts from the box's last column: a box over 0..13 puts the content at 18.
    RControlLooks::PaintContentIn(*drawer, *this, RRect{GetBoxRect().right + 5, 0, size.x - 1, size.y - 1});
}

void RCheckBox::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    RStatic::GetContentMinimalSize(width, height);
    const int32_t side = GetStyles().ScaleY(kBoxSide);
    // Bit 1 of autoSize covers the width and bit 2 the height. A side of 14 adds 19 to the width,
    // but raises the height only if the content is lower than the box.
    if (autoSize & 1)
        width += side + 5;
    if (autoSize & 2)
        height = std::max(height, side);
}
