/*
 * Turns controls into top-level windows of their own and, for detached ones, back into children. A
 * popup is constructed under the GUI root, set up by MakePopup, then measured, moved to the cursor
 * and shown modally; HandleEvent ends it on a press outside. RDetachState works in pairs: Detach
 * records where the control sat and Dock uses that record, with a non-null `control` marking the
 * time between them.
 */
#include "gui/window/RPopupWindow.h"

#include <algorithm>

#include "core/RException.h"
#include "gui/window/RLayout.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"

namespace {

// Raises for a null anchor too, so callers can use the result unchecked.
RControl* RootOf(RControl* anchor)
{
    RControl* root = anchor && anchor->Context ? anchor->Context->GetRootControl() : nullptr;
    if (!root)
        throw RException("A popup window needs the GUI root of its anchor's module.");
    return root;
}

// The owner a detached or popup window gets: the anchor's window, unless that is the root.
RControl* OwnerOf(RControl* anchor)
{
    return anchor && anchor->Window && !anchor->Window->Has(RControl::IsRoot) ? anchor->Window : nullptr;
}

}  // namespace

// The root is looked up for the base constructor, so a missing root raises before any window is
// set up.
RPopupWindow::RPopupWindow(RControl* anchor, const RString& id) : RControl(RootOf(anchor), id)
{
    MakePopup(*this, anchor);
}

RControl* RPopupWindow::GetRootFor(RControl* anchor)
{
    return RootOf(anchor);
}

void RPopupWindow::MakePopup(RControl& control, RControl* anchor)
{
    // A menu from its native window's making on: the window system makes it a popup that no
    // window manager takes on, so that it goes where it is moved at once.
    control.ControlType = 23;
    // The 1 by 1 size is only a start; PlaceAtCursor measures and moves the window before it is
    // shown.
    control.InitWindow(OwnerOf(anchor), RString(), true, {0, 0}, {1, 1}, false);
    control.Set(TakesInputWhenBlocked, true);
    control.Set(CloseOnDeactivate, true);
    control.Set(MoveToScreenCenter, false);
    control.Set(AutoSaveState, false);
    control.CaptionType = 0;
    control.Relayout();
    // Set again so that the control ends as a menu whatever InitWindow and Relayout did to its
    // type.
    control.ControlType = 23;
}

void RPopupWindow::PlaceAtCursor()
{
    // The size must be known before the move, which has to fit the window into the work area.
    // Without a window system the point is 0, 0.
    ComputeMinimalSize();
    RWin32WindowSystem* service = GetService();
    MoveToScreenPoint(service ? service->GetCursorPos() : RPoint{});
}

void RPopupWindow::ShowAtCursor(RModalDone done)
{
    PlaceAtCursor();
    ShowModal(std::move(done));
}

int32_t RPopupWindow::HandleEvent(RControlEvent& event)
{
    switch (event.type) {
        case kActivationChanged:
            // The grab is taken only on gaining the activation while shown modally, and only under
            // X11, whose window data it needs. The event still goes on to the base class.
            if (event.gained && Has(Visible) && Has(Modal) &&
                dynamic_cast<RWin32WindowSystemX11*>(GetService()))
                if (RWin32WindowData* data = RWin32WindowSystemX11::FindData(this); data && data->window)
                    RPlatform::SetNativePopupGrab(data->window);
            break;
        case kLeftPress:
        case kRightPress:
        case kMiddlePress:
        case kLeftDoubleClick:
        case kRightDoubleClick:
        case kMiddleDoubleClick:
            // Only the popup grab brings a press outside the window.
            if ((event.x < 0 || event.y < 0 || event.x >= Size.x || event.y >= Size.y) &&
                Has(CloseOnDeactivate) && Has(Modal) && !FindVisibleModalWindow()) {
                EndModal(2);
                return 1;
            }
            break;
        default:
            break;
    }
    return RControl::HandleEvent(event);
}

void RDetachState::Detach(RControl* target, RControl* anchor, const RString& caption)
{
    // A second Detach before Dock is ignored, as it would overwrite the record of the original
    // place.
    if (!target || control)
        return;
    parent = target->Parent;
    captionType = target->CaptionType;
    controlType = target->ControlType;
    placingLayout = target->PlacingLayout;
    index = -1;
    if (placingLayout) {
        const auto& items = placingLayout->GetItems();
        const auto found = std::find(items.begin(), items.end(), target);
        if (found != items.end())
            index = int32_t(found - items.begin());
    }
    wasVisible = target->Has(RControl::Visible);
    wasClientControl = parent && parent->ClientControl == target;
    // The parent's pointer is cleared before the control leaves, so that the parent does not go on
    // treating it as its client.
    if (wasClientControl) {
        target->Set(RControl::IsClientControl, false);
        parent->ClientControl = nullptr;
    }
    // Read before the control leaves its parent; this window is cleaned up and laid out again
    // below.
    RControl* oldWindow = parent ? parent->Window : nullptr;
    try {
        target->SetParent(nullptr);
        target->Set(RControl::Visible, true);
        target->InitWindow(OwnerOf(anchor), caption.IsEmpty() ? target->CaptionText : caption, true, {0, 0},
                           {1, 1}, false);
        // Hover and focus in both windows may still point along the old tree, so both are reset.
        for (RControl* window : {oldWindow, target}) {
            if (!window)
                continue;
            window->MouseLeave();
            if (RControl* hover = window->HoverChild)
                hover->MouseLeave();
            window->FocusedControl = window->FocusPath = nullptr;
        }
        // Only a control docked before has a rectangle. Its edges are inclusive, hence the + 1:
        // left 10 and right 309 give a width of 300.
        if (rectSaved) {
            target->Position = {rect.left, rect.top};
            target->SetClientSize(rect.right - rect.left + 1, rect.bottom - rect.top + 1);
            target->UpdateWindowRect();
        }
        target->Relayout();
        target->Set(RControl::HelpRoot, true);
        target->Set(RControl::SaveSubControlState, false);
        target->Show();
    } catch (const RException&) {
        // The control stays where it got to; Dock still puts it back.
    }
    // Set even when the steps above raised, since Dock does nothing without it.
    control = target;
    if (oldWindow)
        oldWindow->Relayout();
}

void RDetachState::Dock()
{
    if (!control)
        return;
    RControl* target = control;
    // Taken first, while Position and Size still describe the separate window.
    rect = {target->Position.x, target->Position.y, target->Position.x + target->Size.x - 1,
            target->Position.y + target->Size.y - 1};
    rectSaved = true;
    try {
        target->Close();
        target->DestroyNativeWindow();
        if (parent && parent->Window)
            parent->Window->MouseLeave();
        if (target->Window)
            target->Window->MouseLeave();
        // The own window is closed and destroyed before the control becomes a child again; its old
        // caption and control types follow before the layout.
        target->SetParent(parent);
        target->CaptionType = captionType;
        target->ControlType = controlType;
        target->Relayout();
    } catch (const RException&) {
        // Docking goes on with what it has: the control belongs back in its parent.
    }
    // The layout may have gone with its parent's contents since the detach.
    if (placingLayout && parent &&
        std::find(parent->Layouts.begin(), parent->Layouts.end(), placingLayout) == parent->Layouts.end())
        placingLayout = nullptr;
    // AddItem takes no position, so MoveItem then restores the old one: a control that was third
    // goes back to index 2. A placing layout takes precedence over the client control role.
    if (placingLayout) {
        placingLayout->AddItem(target);
        placingLayout->MoveItem(target, index);
    } else if (wasClientControl && parent) {
        parent->SetClientControl(target);
    }
    target->Set(RControl::Visible, wasVisible);
    if (RControl* window = target->Window) {
        // The window's stored minimal size was worked out without this control, so it is marked
        // invalid before the layout.
        window->Set(RControl::MinimalSizeValid, false);
        window->Relayout();
    }
    // Allows the next Detach. The rectangle is kept, so the window reopens where it was.
    control = nullptr;
    parent = nullptr;
}
