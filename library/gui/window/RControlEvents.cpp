// Event dispatch (hit testing, capture, hover, keys, cursors) and drag and drop.

#include <algorithm>
#include <utility>

#include "core/RException.h"
#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"

namespace {

// All four edges count as inside: a rectangle with left 0 and right 9 holds ten columns. One with
// right smaller than left holds nothing.
bool Contains(const RRect& rect, int32_t x, int32_t y)
{
    return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

// A control that hit testing can return for a window point.
bool IsHitCandidate(const RControl* c, RPoint point, bool checkEnabled)
{
    if (!c->Has(RControl::Visible) || c->Has(RControl::MouseTransparent))
        return false;
    // The point is in window coordinates while VisibleRect is in the control's own, so the origin
    // is subtracted first: window x 120 over a control placed at 100 is tested as 20.
    if (!Contains(c->VisibleRect, point.x - c->WindowPosition.x, point.y - c->WindowPosition.y))
        return false;
    // With checkEnabled, a disabled control or one that takes no mouse input is passed over, and
    // the search goes on to whatever lies below it.
    return !checkEnabled || (c->IsEnabled() && c->Has(RControl::AcceptsMouse));
}

bool DragRunning()
{
    // The source pointer doubles as the flag for a running drag, so clearing it is what ends the
    // drag for all the tests here.
    return RWindows::Get().dragSource != nullptr;
}

// A left press inside a window's caption that the control under it (the caption text, the strip
// between the caption's buttons) left unhandled belongs to the window, which moves by it: taken
// as handled down there, it would never reach the window, and a window whose caption the style
// draws could not be moved by it.
bool IsMovingPress(const RControl& control, const RControlEvent& event)
{
    const RControl* window = control.Window;
    return window && window != &control && window->IsWindow() && window->Has(RControl::Movable) &&
           !window->Has(RControl::AnchoredTopLeft) &&
           control.GetStyles().IsInCaption(
               *window, RPoint{event.x - window->WindowPosition.x, event.y - window->WindowPosition.y});
}

}  // namespace

// ---- Key shortcuts

namespace {

// Kind 1 is posted by PreviewEvent before the key goes down the focus path, kind 0 by CommonTail
// after nobody took it. The result tells the caller whether the key counts as handled.
bool PostShortcut(RControl* control, const RControlEvent& event, uint8_t kind)
{
    if (control->KeyEvent.IsEmpty())
        return false;
    RKeyPayload press;
    press.control = control;
    press.key = event.key;
    press.keys = event.keys;
    press.x = event.x;
    press.y = event.y;
    press.kind = kind;
    return control->KeyEvent.Post(&GetGlobalEventSender(), press);
}

}  // namespace

// ---- Hit testing

// Children paint in their order, each over the ones before it, so a point belongs to the last
// child that covers it: what the user sees at a point is what a press there reaches. Where that
// child is transparent, the control seen through it takes the point.
RControl* RControl::FindItem(RPoint point, bool checkEnabled) const
{
    // Keeps the topmost transparent candidate as a fallback. Transparent A over solid B gives B;
    // transparent A over transparent C gives A, since nothing solid lies beneath.
    RControl* seeThrough = nullptr;
    for (auto at = Children.rbegin(); at != Children.rend(); ++at) {
        RControl* child = *at;
        if (!IsHitCandidate(child, point, checkEnabled))
            continue;
        if (child->IsSolidAt({point.x - child->WindowPosition.x, point.y - child->WindowPosition.y}))
            return child;
        if (!seeThrough)
            seeThrough = child;
    }
    return seeThrough;
}

// The sibling painted next below this one at the point.
RControl* RControl::FindNextItem(RPoint point, bool checkEnabled) const
{
    if (!Parent)
        return nullptr;
    const auto& siblings = Parent->Children;
    // Walks the siblings in reverse paint order, so the step after this control is the one painted
    // just before it. Unlike FindItem, the search doesn't ask whether a sibling is solid at the
    // point.
    auto at = std::find(siblings.rbegin(), siblings.rend(), this);
    if (at == siblings.rend())
        return nullptr;
    for (++at; at != siblings.rend(); ++at)
        if (IsHitCandidate(*at, point, checkEnabled))
            return *at;
    return nullptr;
}

// Goes down one level per turn with the same window point, since the hit test converts it for each
// child. The result is never null: with no child hit it is this control itself, hence the cast.
RControl* RControl::FindControlAt(RPoint point) const
{
    const RControl* control = this;
    while (RControl* next = control->FindItem(point, true))
        control = next;
    return const_cast<RControl*>(control);
}

// ---- Capture and hover

void RControl::ClearCaptureUp()
{
    // Clears the links from here up to the root, so the next mouse event is routed by position
    // again, and then lets go of the window's capture.
    for (RControl* c = this; c; c = c->Parent)
        c->CaptureChild = nullptr;
    if (RWin32WindowSystem* service = GetService())
        service->SetCapture(Window, false);
}

void RControl::CaptureMouse()
{
    CaptureChild = nullptr;
    // Links every ancestor to the child on the way here, the path DispatchMouse follows. For
    // button B in panel P in window W, P points to B and W to P; B's own link is cleared so that
    // the path ends there.
    for (RControl* c = this; c->Parent; c = c->Parent) {
        RControl* parent = c->Parent;
        parent->CaptureChild = c;
        if (parent->HoverChild && parent->HoverChild != c)
            parent->HoverChild->MouseLeave();
        // Must follow the leave above, because MouseLeave resets the parent's HoverChild to null.
        parent->HoverChild = c;
    }
    if (RWin32WindowSystem* service = GetService())
        service->SetCapture(Window, true);
}

RPoint RControl::GetCursorPosition() const
{
    RWin32WindowSystem* service = GetService();
    return service ? service->GetCursorPosInWindow(Window) : RPoint{};
}

uint8_t RControl::GetMouseKeyState() const
{
    RWin32WindowSystem* service = GetService();
    return service ? service->GetMouseKeyState() : 0;
}

// Sends an event at the cursor's present position, in window coordinates, rather than at the
// position of the event that led to it.
void RControl::DispatchCursorEvent(int32_t type)
{
    RControlEvent event;
    event.control = Window;
    event.type = type;
    const RPoint cursor = GetCursorPosition();
    event.x = cursor.x;
    event.y = cursor.y;
    event.keys = GetMouseKeyState();
    DispatchEvent(event);
}

void RControl::MouseLeave()
{
    RWin32WindowSystem* service = GetService();
    if (IsWindow() && service)
        service->TrackMouseLeave(this, false);
    if (RControl* hover = HoverChild) {
        // The link is cut before the recursion, and the child leaves first, so leave events go out
        // from the innermost control outwards.
        HoverChild = nullptr;
        hover->MouseLeave();
    }
    Set(Hovered, false);
    // Cleared before the leave is dispatched; otherwise DispatchMouse would pass it to the
    // captured child instead of handling it here.
    CaptureChild = nullptr;
    if (Parent && Parent->HoverChild == this)
        Parent->HoverChild = nullptr;
    DispatchCursorEvent(kMouseLeave);
}

void RControl::MouseEnter()
{
    // Set before the event goes out, so a nested UpdateMouseInside finds the control already
    // entered and doesn't enter it again.
    Set(Hovered, true);
    if (Parent)
        Parent->HoverChild = this;
    DispatchCursorEvent(kMouseEnter);
    if (IsWindow())
        if (RWin32WindowSystem* service = GetService())
            service->TrackMouseLeave(this, true);
}

void RControl::UpdateMouseInside(RPoint point, RControl* hit)
{
    // Hover stays frozen while this control or one below it holds the capture, or while it is
    // being dragged, so crossing other controls sends no enters or leaves.
    if (CaptureChild || Has(Dragging) || (Parent && Parent->CaptureChild == this))
        return;
    RControl* child = hit ? hit : FindItem(point, true);
    if (HoverChild != child) {
        if (HoverChild)
            HoverChild->MouseLeave();
        // Assigned after the old child's leave, which nulls this link. The new child isn't entered
        // here: its own Hovered test does that when the event reaches it. A null child just
        // empties the hover.
        HoverChild = child;
    }
    if (!Has(Hovered))
        MouseEnter();
}

void RControl::CaptureLost()
{
    // The captured child hears of the loss with the capture already taken from it, as after a
    // release: a drag that ends on the leave that ends its capture ends here too.
    if (RControl* child = std::exchange(CaptureChild, nullptr))
        child->CaptureLost();
    Set(Hovered, false);
    // Unwinds the hover chain below without a leave event for each control. The next link is read
    // before it is cleared, or the walk would stop at once.
    for (RControl* c = this; c;) {
        RControl* next = c->HoverChild;
        c->HoverChild = nullptr;
        if (c != this)
            c->Set(Hovered, false);
        c = next;
    }
    RControlEvent event;
    event.control = Window;
    event.type = kMouseLeave;
    DispatchEvent(event);
    const RPoint cursor = GetCursorPosition();
    // With the old hover state gone, it is built again from where the cursor really is.
    UpdateMouseInside(cursor, nullptr);
}

// The order of the tests decides: a window answers 0 even when it is Clickable, and a Clickable
// control answers 4 without asking its parent.
int32_t RControl::GetCursor(RPoint point, const void**)
{
    if (IsWindow())
        return 0;
    if (Has(Clickable))
        return 4;
    if (Has(CursorFromParent) && Parent)
        return Parent->GetCursor(point, nullptr);
    return 0;
}

// The first case that applies wins: a running drag, then the global override, then an inactive
// window, and only then the controls under the point.
void RControl::UpdateCursor(RPoint point)
{
    RWin32WindowSystem* service = GetService();
    if (!service)
        return;
    RWindows& windows = RWindows::Get();
    RStyle& style = GetStyles();
    if (DragRunning()) {
        // During a drag the cursor shows the target's answer, kind 14 when it would accept the
        // data and 15 when not.
        const int32_t kind = CanAcceptDrop(windows.dragSource, windows.dragData, point) ? 14 : 15;
        service->SetCursor(Window, kind, RStyle::GetServiceCursor(style.GetCursorImage(kind, this, GetPaintState())));
        return;
    }
    // An override of -1 means that none is set.
    if (windows.GetCursorOverride() != -1) {
        service->SetCursor(Window, windows.GetCursorOverride(), nullptr);
        return;
    }
    if (!Window->Has(Active) && !Window->Has(ChildWindow)) {
        service->SetCursor(Window, 0, nullptr);
        return;
    }
    int32_t kind = 0;
    const void* styleCursor = nullptr;
    // Back to window coordinates, because each sibling tried in the loop has its own origin.
    const RPoint windowPoint{point.x + WindowPosition.x, point.y + WindowPosition.y};
    for (RControl* c = this; c;) {
        kind = c->GetCursor({windowPoint.x - c->WindowPosition.x, windowPoint.y - c->WindowPosition.y},
                            &styleCursor);
        // Kind -1 without a style cursor means that the control has no say, and the sibling
        // painted below is asked. When the siblings run out, the reset to 0 leaves kind 0 rather
        // than -1.
        if (kind != -1 || styleCursor)
            break;
        c = c->FindNextItem(windowPoint, true);
        kind = 0;
    }
    service->SetCursor(Window, kind,
                       styleCursor ? styleCursor
                                   : RStyle::GetServiceCursor(style.GetCursorImage(kind, this, GetPaintState())));
}

// Refreshes the cursor image for the control now under the pointer; the HoverChild links and
// Hovered flags are left as they are.
void RControl::UpdateHover()
{
    RWin32WindowSystem* service = GetService();
    if (!service)
        return;
    const RPoint cursor = service->GetCursorPosInWindow(Window);
    if (Contains(VisibleRect, cursor.x - WindowPosition.x, cursor.y - WindowPosition.y)) {
        RControl* target = FindControlAt(cursor);
        target->UpdateCursor({cursor.x - target->WindowPosition.x, cursor.y - target->WindowPosition.y});
    }
}

// ---- Dispatch

bool RControl::InsideActive(const RControlEvent& event) const
{
    return Contains(ActiveRect, event.x - WindowPosition.x, event.y - WindowPosition.y);
}

// The payload carries the event's window coordinates unconverted, so a receiver must subtract the
// control's WindowPosition to get a local point.
void RControl::PostClick(REvent<RControlPayload>& clickEvent, const RControlEvent& input)
{
    RControlPayload payload;
    payload.control = this;
    payload.x = input.x;
    payload.y = input.y;
    clickEvent.PostPending(&GetGlobalEventSender(), payload);
}

int32_t RControl::DispatchEvent(RControlEvent& event)
{
    // Relies on the order of the event types: all values up to kMouseLeave are routed by position
    // or capture, later ones by focus or to this control.
    if (event.type <= kMouseLeave)
        return DispatchMouse(event);
    RStyle& style = GetStyles();
    if (int32_t taken = style.EventHook(*this, event))
        return taken;
    if (RunMouseHook(event))
        return 1;
    int32_t result = 0;
    // A key is previewed at each level on the way down the focus path, and CommonTail runs at each
    // level on the way back. The control nearest the focus thus gets the first chance at a kind 0
    // shortcut, its ancestors the first at kind 1.
    if (event.type >= kKeyDown && event.type <= kCharacter) {
        if (int32_t previewed = PreviewEvent(FocusPath, event))
            return previewed;
        if (Window->FocusedControl && FocusPath)
            return CommonTail(event, FocusPath->DispatchEvent(event));
    }
    UpdateButtonState(event);
    result = HandleEvent(event);
    DoviClickEvents(event, result);
    return CommonTail(event, result);
}

// Subscribers get a copy and take the event by setting its type to -1; other changes to the copy
// are lost. The pointer is to a local, so it must not be kept after the call.
bool RControl::RunMouseHook(const RControlEvent& event)
{
    if (MouseHookEvent.GetSubscriberCount() == 0)
        return false;
    RControlEvent copy = event;
    RMouseHookPayload payload;
    payload.event = &copy;
    MouseHookEvent.ExecuteImmediately(payload);
    return copy.type == -1;
}

int32_t RControl::DispatchMouse(RControlEvent& event)
{
    const RPoint point{event.x, event.y};
    RControl* hit = FindItem(point, true);
    // Touch input leaves the hover state alone.
    if (event.type <= kWheel && event.touch == 0)
        UpdateMouseInside(point, hit);
    if (int32_t taken = GetStyles().EventHook(*this, event))
        return taken;
    if (event.type != kLeftRelease && RunMouseHook(event))
        return 1;
    int32_t result = 0;
    bool passed = false;
    // A preview that takes the event skips the whole tree walk, but the release hook and
    // CommonTail below still see it.
    if (PreviewEvent(hit, event) == 0) {
        // This control is the end of the capture path, so it handles the event itself even when
        // the point lies over one of its children.
        const bool capturing = Parent && Parent->CaptureChild == this && !CaptureChild;
        if (CaptureChild) {
            result = CaptureChild->DispatchEvent(event);
            passed = true;
        } else {
            // A mouse enter is the control's own: the control under the point gets its own
            // when the move that caused this one reaches it (UpdateMouseInside), so passing
            // this one down would deliver that control's enter twice.
            if (hit && hit->IsShown() && !capturing && event.type != kMouseEnter) {
                result = hit->DispatchEvent(event);
                passed = true;
            }
            // Zero means that no child took the event, so it is offered to this control; in this
            // way events rise from the innermost control to the window.
            if (result == 0) {
                bool own = true;
                if (event.type == kLeftRelease && DragRunning()) {
                    // The result stays 0, so the parents come through here as well, but
                    // FinishDragDrop has cleared the drag source by then and the drop happens
                    // once.
                    FinishDragDrop(this, event);
                    // A release counts only where its button went down. A press begun elsewhere
                    // and released over this control is not processed, so it posts no click.
                    own = false;
                } else if ((event.type == kLeftRelease && !Has(LeftPressed)) ||
                           (event.type == kRightRelease && !Has(RightPressed)) ||
                           (event.type == kMiddleRelease && !Has(MiddlePressed)))
                    own = false;
                if (own) {
                    if (event.type == kMouseMove && DragRunning()) {
                        RWindows& windows = RWindows::Get();
                        // The answer isn't used here; the call tells the possible target where the
                        // drag is. UpdateCursor asks again to choose the cursor.
                        CanAcceptDrop(windows.dragSource, windows.dragData,
                                      {event.x - WindowPosition.x, event.y - WindowPosition.y});
                    }
                    if (!Has(MouseTransparent))
                        result = ProcessMouseEvent(event, false);
                }
                // Only the control that passed the event to no child sets the cursor; otherwise
                // each parent would replace it on the way back up.
                if (!passed && !Has(MouseTransparent))
                    UpdateCursor({event.x - WindowPosition.x, event.y - WindowPosition.y});
            }
        }
    }
    // A left release reaches the hook after the tree, so a drag ends before a hook can eat it.
    if (event.type == kLeftRelease && RunMouseHook(event))
        return 1;
    return CommonTail(event, result);
}

// Focus, capture and pressed flags are updated before the handler runs, and releases and clicks
// are settled after it. With fromWindow set, an unhandled event goes to the window, and the
// comparison with this keeps a window from dispatching to itself.
int32_t RControl::ProcessMouseEvent(RControlEvent& event, bool fromWindow)
{
    UpdateButtonState(event);
    const int32_t result = HandleEvent(event);
    DoviClickEvents(event, result);
    if (fromWindow && result == 0 && Window != this)
        return Window->DispatchEvent(event);
    return result;
}

int32_t RControl::CommonTail(RControlEvent& event, int32_t result)
{
    if (result != 0)
        return result;
    // The release of a shortcut key is taken like its press, so the ancestors don't get a lone key
    // up.
    if (event.type == kKeyUp && KeyEvent.Matches(event.key, event.keys, 0))
        return 1;
    if (event.type == kKeyDown && PostShortcut(this, event, 0))
        return 1;
    if (IsWindow()) {
        // The registered receivers are asked in list order before the window itself, and the first
        // non-zero answer ends the event.
        for (RControl* receiver : KeyReceivers)
            if ((result = receiver->HandleWindowEvent(event)) != 0)
                return result;
        if ((result = HandleWindowEvent(event)) != 0)
            return result;
        if (Has(F1Help) && event.type == kKeyDown &&
            (event.key == 0x70 || (event.key == 0x48 && (event.keys & kKeyCtrl)))) {
            RControl* target = this;
            // Goes down to the innermost visible child at the event's point. Disabled controls
            // aren't skipped as they are in FindControlAt, so help can be shown for them too; with
            // no child there, the window is the target.
            for (bool found = true; found;) {
                found = false;
                for (auto at = target->Children.rbegin(); at != target->Children.rend(); ++at) {
                    RControl* child = *at;  // the one painted on top, as for presses
                    if (child->Has(Visible) && !child->Has(MouseTransparent) &&
                        Contains(child->VisibleRect, event.x - child->WindowPosition.x,
                                 event.y - child->WindowPosition.y)) {
                        target = child;
                        found = true;
                        break;
                    }
                }
            }
            ShowF1Help(target);
            return 1;
        }
    }
    // An unhandled press stops here by returning 1, so the parent doesn't treat it as its own. A
    // left press is stopped only under GrabByStyle, and with IndependentOfParent set every press
    // goes on to the parent.
    if (!Has(IndependentOfParent)) {
        if (event.type == kRightPress || event.type == kMiddlePress)
            return 1;
        if (event.type == kLeftPress && Window->Has(GrabByStyle) && !IsMovingPress(*this, event))
            return 1;
    }
    return result;
}

void RControl::UpdateButtonState(RControlEvent& event)
{
    const bool mouse = event.touch == 0;
    switch (event.type) {
        // A touch press still posts PressEvent and sets the flag, but it takes neither focus nor
        // capture.
        case kLeftPress:
            if (mouse)
                SetFocus();
            if (Has(Clickable) && InsideActive(event))
                PostClick(PressEvent, event);
            // The capture brings the release back to this control even when the pointer has left
            // it by then.
            if (mouse && !Has(NoCaptureOnPress))
                CaptureMouse();
            // DispatchMouse processes the release only where this flag is set.
            Set(LeftPressed, true);
            break;
        case kRightPress:
        case kMiddlePress:
            SetFocus();
            CaptureMouse();
            Set(event.type == kRightPress ? RightPressed : MiddlePressed, true);
            break;
        case kLeftDoubleClick:
        case kRightDoubleClick:
        case kMiddleDoubleClick:
            // The double click stands in for the second press, so it captures and sets the flag
            // again; without the flag the release that follows would be ignored.
            if (mouse)
                CaptureMouse();
            Set(event.type == kLeftDoubleClick    ? LeftPressed
                : event.type == kRightDoubleClick ? RightPressed
                                                  : MiddlePressed,
                true);
            break;
        case kFocusGained:
        case kFocusLost:
            if (!Has(CursorFromParent))
                Invalidate();
            return;
        case kActivationChanged:
            if (event.gained) {
                // Set before UpdateHover, because UpdateCursor gives an inactive window that isn't
                // a child window the plain cursor 0.
                Set(Active, true);
                UpdateHover();
            } else {
                if (RControl* focused = Window->FocusedControl) {
                    // The focused control gets a changed copy, so the event itself goes on as an
                    // activation change to HandleEvent.
                    RControlEvent lost = event;
                    lost.type = kFocusLost;
                    focused->HandleEvent(lost);
                }
                Set(Active, false);
            }
            Invalidate();
            return;
        default:
            return;
    }
    if (Has(RepaintOnPress) && !Has(CursorFromParent))
        Invalidate();
}

// Runs whether or not the handler took the event and hands its result back unchanged, so a handled
// release still frees the capture and can post a click.
int32_t RControl::DoviClickEvents(RControlEvent& event, int32_t result)
{
    switch (event.type) {
        case kLeftRelease:
        case kRightRelease:
        case kMiddleRelease: {
            Set(event.type == kLeftRelease    ? LeftPressed
                : event.type == kRightRelease ? RightPressed
                                              : MiddlePressed,
                false);
            ClearCaptureUp();
            if (Has(RepaintOnPress) && !Has(CursorFromParent))
                Invalidate();
            // Releasing outside the active area cancels the click: the flag and the capture are
            // already gone, but nothing is posted.
            if (InsideActive(event))
                PostClick(event.type == kLeftRelease    ? ClickEvent
                          : event.type == kRightRelease ? RightClickEvent
                                                        : MiddleClickEvent,
                          event);
            break;
        }
        case kLeftDoubleClick:
        case kRightDoubleClick:
        case kMiddleDoubleClick:
            // Posted at the second press, not at its release. Two quick clicks inside the area
            // give Click, DoubleClick and then Click again from the last release.
            if (InsideActive(event))
                PostClick(event.type == kLeftDoubleClick    ? DoubleClickEvent
                          : event.type == kRightDoubleClick ? RightDoubleClickEvent
                                                            : MiddleDoubleClickEvent,
                          event);
            break;
        case kMouseLeave:
            // With the flags gone, a later release here no longer counts as the end of a press.
            Set(LeftPressed, false);
            Set(RightPressed, false);
            Set(MiddlePressed, false);
            if (Has(RepaintOnPress) && !Has(CursorFromParent))
                Invalidate();
            break;
        default:
            break;
    }
    return result;
}

int32_t RControl::PreviewEvent(RControl*, RControlEvent& event)
{
    switch (event.type) {
        case kMouseMove:
            // Only the window moves or ends its own drag, since the event passes this preview at
            // each level of the tree.
            return IsWindow() ? ContinueDrag(RPoint{event.x, event.y}) : 0;
        case kLeftRelease:
            return IsWindow() && EndDrag(RPoint{event.x, event.y}) ? 1 : 0;
        case kLeftPress:
        case kRightPress:
        case kMiddlePress:
            // A new press drops a drag that is still marked as running, and no DragFinished is
            // called for it.
            RWindows::Get().dragSource = nullptr;
            return 0;
        case kKeyDown:
            UpdateHover();
            return PostShortcut(this, event, 1) ? 1 : 0;
        case kKeyUp:
            UpdateHover();
            return KeyEvent.Matches(event.key, event.keys, 1) ? 1 : 0;
        default:
            return 0;
    }
}

int32_t RControl::HandleEvent(RControlEvent& event)
{
    switch (event.type) {
        case kRightRelease:
            // The help menu appears only when nobody subscribes to the right click. The callback
            // holds this control, so the control must still exist when a command arrives.
            if (Parent && !HelpText.IsEmpty() && RightClickEvent.GetSubscriberCount() == 0) {
                if (GetDialogHooks().popupMenu)
                    GetDialogHooks().popupMenu(this, RString("Help"),
                                               RString("Displays information about the control."), 30, 2,
                                               [this](int32_t command) {
                                                   if (command == 2)
                                                       ShowF1Help(this);
                                               });
                return 1;
            }
            return 0;
        case kKeyDown:
            switch (event.key) {
                case 9:
                    if (event.keys & kKeyShift)
                        FocusPrevious();
                    else
                        FocusNext();
                    return 1;
                case 27:
                    // A running drag is cancelled first; the same key closes the window only when
                    // no drag is under way.
                    if (DragRunning()) {
                        RWindows& windows = RWindows::Get();
                        const RString data = windows.dragData;
                        // Cleared before DragFinished, so code called from there finds no drag
                        // running.
                        windows.dragSource = nullptr;
                        DragFinished(this, data, {0, 0}, false);
                        return 1;
                    }
                    if (Window->Has(CloseOnEscape)) {
                        // QueryClose can refuse the closing; the key counts as handled either way.
                        if (Window->QueryClose())
                            Window->RequestClose();
                        return 1;
                    }
                    return 0;
                case 37:
                case 38:
                    FocusPrevious();
                    return 1;
                case 39:
                case 40:
                    FocusNext();
                    return 1;
                default:
                    return 0;
            }
        case kKeyUp:
            // Takes the releases of the keys whose presses move the focus above, so they don't
            // travel on to the parents.
            if (event.key == 9 || (event.key >= 37 && event.key <= 40))
                return 1;
            return event.key == 27 && Window->Has(CloseOnEscape) ? 1 : 0;
        case kActivationChanged:
            // A modal window isn't closed when the activation went to another visible modal
            // window.
            if (!event.gained && IsWindow() && Has(CloseOnDeactivate) && Has(Modal) &&
                !FindVisibleModalWindow())
                EndModal(2);
            // Children are reached through HandleEvent directly, so their hooks and
            // UpdateButtonState don't run for this event.
            for (RControl* child : Children)
                child->HandleEvent(event);
            return 0;
        default:
            return 0;
    }
}

// ---- Drag and drop

void RControl::StartDragDrop(RControl* source, const RString& data)
{
    try {
        RWindows& windows = RWindows::Get();
        // The data is stored before the source, since a non-null source marks the drag as running.
        // PreviewEvent clears the source on each press, so a drag must start after that point.
        windows.dragData = data;
        windows.dragSource = source;
        // Without the capture, the following moves go to the controls under the pointer, which can
        // then answer for a drop.
        source->ClearCaptureUp();
    } catch (const RException&) {
    }
}

void RControl::FinishDragDrop(RControl* target, const RControlEvent& event)
{
    RWindows& windows = RWindows::Get();
    RControl* source = windows.dragSource;
    // The drag is over before any callback runs, and the data is copied, so a callback may start a
    // new drag without disturbing this one.
    windows.dragSource = nullptr;
    const RString data = windows.dragData;
    try {
        if (source) {
            const RPoint point{event.x - target->WindowPosition.x, event.y - target->WindowPosition.y};
            const bool accepted = target->AcceptDrop(source, data, point) != 0;
            source->DragFinished(target, data, point, accepted);
            // A release that ends a drag skips ProcessMouseEvent, so the pressed flags and the
            // capture are reset here for both source and target, and no click is posted.
            source->Set(LeftPressed, false);
            source->ClearCaptureUp();
            source->Invalidate();
        }
        target->Set(LeftPressed, false);
        target->ClearCaptureUp();
    } catch (const RException&) {
    }
}

// The question climbs the parents, and a root that has no answer of its own refuses with 0.
// AcceptDrop and FilesDropped follow the same pattern.
int32_t RControl::CanAcceptDrop(RControl* source, const RString& data, RPoint point)
{
    return Parent ? Parent->CanAcceptDrop(source, data, point) : 0;
}

int32_t RControl::AcceptDrop(RControl* source, const RString& data, RPoint point)
{
    return Parent ? Parent->AcceptDrop(source, data, point) : 0;
}

int32_t RControl::FilesDropped(const std::vector<RString>& files)
{
    return Parent ? Parent->FilesDropped(files) : 0;
}

int32_t RControl::DropFiles(const std::vector<RString>& files)
{
    if (!AcceptsInput())
        return 0;
    RControl* control = FindControlAt(GetCursorPosition());
    // Climbs to the nearest control with AcceptFiles. If there is none, the walk ends at the root,
    // which gets the files even without the flag.
    while (control->Parent && !control->Has(AcceptFiles))
        control = control->Parent;
    return control->FilesDropped(files);
}
