// The control tree kept consistent: moving controls, opening and closing windows, enabling,
// collapsing, the focus ring and which window may take input while modal windows are open.

#include <algorithm>

#include "gui/window/RControl.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"

// Makes the control a child of newParent, or the root of its own window when newParent is null.
// The steps that undo the old place run first, because they still need the old Parent and Window.
void RControl::SetParent(RControl* newParent)
{
    if (newParent == Parent)
        return;
    // A layout and the client role both belong to the old parent, so they are given up before
    // Parent is overwritten.
    if (PlacingLayout)
        PlacingLayout->Remove(this);
    else if (Parent && Parent->ClientControl == this) {
        Parent->ClientControl = nullptr;
        Set(IsClientControl, false);
    }
    ReleaseWindowResources();
    if (Parent)
        Parent->Children.erase(std::remove(Parent->Children.begin(), Parent->Children.end(), this),
                               Parent->Children.end());
    Parent = newParent;
    if (newParent) {
        Window = newParent->Window;
        newParent->Children.push_back(this);
    } else
        Window = this;
    PropagateWindow();
    // Window already names the window joined here. Its focus, hover, capture, tab links and key
    // receivers start again from nothing and have to be set up anew for the changed tree.
    RControl* window = Window;
    window->FocusedControl = window->FocusPath = window->HoverChild = window->CaptureChild = nullptr;
    window->NextTab = window->PrevTab = nullptr;
    window->KeyReceivers.clear();
    // UpdateAcceptFiles marks only the control's own window, so the flag is also carried up the
    // whole chain of owner windows.
    if (window->UpdateAcceptFiles())
        for (RControl* owner = window->OwnerWindow; owner; owner = owner->OwnerWindow)
            owner->Set(AcceptFiles, true);
}

void RControl::Show()
{
    RWin32WindowSystem* service = GetService();
    if (!IsWindow() || !service)
        return;
    Set(Open, true);
    Set(Visible, true);
    // While LayoutEnabled is off, a Relayout reached from the rectangle query returns at once. The
    // earlier value is put back, not simply true.
    const bool layout = Has(LayoutEnabled);
    Set(LayoutEnabled, false);
    const RRect rect = service->GetWindowRect(this);
    Set(LayoutEnabled, layout);
    Position = {rect.left, rect.top};
    RelayoutWindow();
    if (!FocusedControl) {
        // Looks along the tab ring, beginning with the window itself, for the first control that
        // can take focus. A null link ends the walk as well as a full circle, since the ring may
        // not have been built.
        RControl* c = this;
        do {
            if (c->CanFocus()) {
                c->SetFocus();
                break;
            }
            c = c->NextTab;
        } while (c && c != this);
    }
    service->Show(this);
    for (RControl* sub : SubWindows)
        if (sub->Has(Open))
            sub->Show();
    // Comes last because each sub-window's Show activates that sub-window. If a modal window is
    // visible below this one, ActivateWindow hands the activation on to it.
    ActivateWindow();
}

void RControl::CloseTree()
{
    RControl* window = Window;
    // Works on a copy, because closing a sub-window can take it out of SubWindows, as
    // DestroyNativeWindow does.
    std::vector<RControl*> subWindows = window->SubWindows;
    for (RControl* sub : subWindows)
        sub->CloseTree();
    if (!window->Has(Visible))
        return;
    window->Close();
    window->Set(Open, false);
    if (window->OwnerWindow)
        window->OwnerWindow->ActivateWindow();
    RWindows& windows = RWindows::Get();
    // Asked only after Close, so that this window no longer counts as a visible one.
    if (windows.quitWithLastWindow && !windows.IsAnyWindowVisible() && windows.GetWindowService())
        windows.GetWindowService()->QuitMessageLoop();
    window->NotifyClosed();
}

bool RControl::IsWindowShown() const
{
    RWin32WindowSystem* service = GetService();
    return service && service->IsVisible(Window);
}

void RControl::DestroyNativeWindow()
{
    if (!IsWindow() || !Has(HasNativeWindow))
        return;
    RWin32WindowSystem* service = GetService();
    // The flag is cleared before anything else, so a second call, even one arriving during the
    // destruction, returns at the top.
    Set(HasNativeWindow, false);
    RWindows::Get().UnregisterWindow(this);
    if (OwnerWindow)
        OwnerWindow->SubWindows.erase(
            std::remove(OwnerWindow->SubWindows.begin(), OwnerWindow->SubWindows.end(), this),
            OwnerWindow->SubWindows.end());
    if (service)
        service->DestroyNativeWindow(this);
}

int32_t RControl::SetEnabled(bool enabled)
{
    if (Has(Enabled) == enabled)
        return 1;
    Set(Enabled, enabled);
    Invalidate();
    // Only the companion's flag is set, not its SetEnabled called, so two controls that are each
    // other's companion cannot call back and forth.
    if (EnableCompanion && EnableCompanion != this)
        EnableCompanion->Set(Enabled, enabled);
    // Runs after the flag is cleared, so CanFocus already refuses everything in the disabled
    // subtree. If no other control qualifies, the focus stays where it is.
    if (!enabled && Window && Window->FocusedControl && Window->FocusedControl->IsWithin(this))
        SetFocusToNextFrom(Window->FocusedControl);
    return 1;
}

// Parent must not be null unless one of the two independence flags is set; IsEnabled checks this
// before it asks.
bool RControl::EnabledStepAllowed() const
{
    return Has(IndependentOfParent) || Has(IndependentEnabled) || Parent->Has(EnabledSubControls);
}

bool RControl::IsEnabled() const
{
    // The independence flags only skip the parent's EnabledSubControls. The climb goes on
    // regardless, so a disabled ancestor still disables an independent control.
    for (const RControl* c = this; c; c = c->Parent) {
        if (!c->Has(Enabled))
            return false;
        if (c->Parent && !c->EnabledStepAllowed())
            return false;
    }
    return true;
}

void RControl::SetFocusToNextFrom(RControl* start)
{
    for (RControl* c = start->NextTab; c && c != start; c = c->NextTab)
        if (c->CanFocus()) {
            c->SetFocus();
            return;
        }
}

void RControl::LinkCollapse(RControl* other)
{
    // Joins other's ring into this one's (both rings are circular; a lone control points to null).
    RControl* mineNext = NextCollapseLink ? NextCollapseLink : this;
    RControl* otherNext = other->NextCollapseLink ? other->NextCollapseLink : other;
    // Swapping the two successors joins the rings: with A-B-A and C-D-C, A linked to C gives
    // A-D-C-B-A. The rings must be separate, since the same swap inside one ring would split it.
    NextCollapseLink = otherNext;
    other->NextCollapseLink = mineNext;
}

// Records the new collapse state, passes it round the collapse ring and then fits the window. With
// no follow given the control follows itself; an explicit value is stored in the control it
// currently follows.
void RControl::SetCollapsed(bool value, RControl* follow, bool isExplicit)
{
    RCollapseState record{value, follow ? follow : this, isExplicit};
    // Early exit is asked for only on the first control, where an unchanged state ends the whole
    // call. Ring members are assigned without it, and since record.follow is another control for
    // them, they end up following that one.
    auto assign = [&record](RControl* c, bool earlyExit) {
        if (record.follow != c) {
            if (earlyExit && c->CollapseState.follow == record.follow)
                return false;
            c->CollapseState.isExplicit = true;
            c->CollapseState.follow = record.follow;
        } else if (record.isExplicit) {
            c->CollapseState.isExplicit = true;
            if (earlyExit && c->CollapseState.follow->CollapseState.value == record.value)
                return false;
            c->CollapseState.follow->CollapseState.value = record.value;
        } else {
            if (earlyExit && c->CollapseState.follow == c)
                return false;
            c->CollapseState.follow = c;
        }
        return true;
    };
    if (!assign(this, true))
        return;
    CollapseChanged(IsCollapsed());
    for (RControl* c = NextCollapseLink; c && c != this; c = c->NextCollapseLink) {
        assign(c, false);
        c->CollapseChanged(c->IsCollapsed());
    }
    RControl* window = Window;
    if (!window->Has(LayoutEnabled))
        return;
    if (!Parent) {
        Set(MinimalSizeValid, false);
        Relayout();
        if (GetService())
            UpdateWindowRect();
        return;
    }
    const RPoint before = window->GetEffectiveSize();
    const bool collapsed = IsCollapsed();
    if (Has(CollapseWithWindow) && collapsed) {
        GetStyles().RelayTitleBar(*window);
        window->Set(SaveWindowSize, false);
    }
    // Collapsing takes back only growth noted at the last expansion. With GrewWindowWidth set, a
    // control 300 wide that collapses to 0 brings an 800 wide window to 500.
    if (collapsed) {
        RPoint size = window->Size;
        if (Has(GrewWindowWidth))
            size.x -= std::max(0, Size.x - CollapsedSize.x);
        if (Has(GrewWindowHeight))
            size.y -= std::max(0, Size.y - CollapsedSize.y);
        window->Size = size;
    }
    window->Set(MinimalSizeValid, false);
    window->RelayoutWindow();
    // Notes for each axis whether expanding really enlarged the window, so that the next collapse
    // does not shrink a window that had room already.
    if (!collapsed) {
        const RPoint after = window->GetEffectiveSize();
        Set(GrewWindowWidth, after.x > before.x);
        Set(GrewWindowHeight, after.y > before.y);
    }
}

void RControl::ExpandAndEnableAll()
{
    SetCollapsed(false, nullptr, true);
    SetEnabled(true);
    Set(EnabledSubControls, true);
    Set(CloseOnDeactivate, false);
    Set(AutoSaveState, false);
    for (RControl* child : Children)
        child->ExpandAndEnableAll();
}

bool RControl::IsShownWithSize() const
{
    const RPoint size = GetEffectiveSize();
    return size.x > 0 && size.y > 0 && IsVisible();
}

bool RControl::CanFocus() const
{
    if (!Has(TabStop) || !IsEnabled() || !Has(AcceptsMouse))
        return false;
    if (IsShown())
        return true;
    // Before the window is on screen its controls are not shown either, so they are accepted; this
    // lets Show choose a focus beforehand.
    return !Window->IsWindowShown();
}

void RControl::SetFocus()
{
    if (IsWindow())
        ActivateWindow();
    RControl* window = Window;
    if (window->FocusedControl == this || !CanFocus())
        return;
    RControl* previous = window->FocusedControl;
    window->FocusedControl = this;
    for (RControl* c = window; c; c = c->FocusPath)
        if (c != this)
            c->FocusPath = nullptr;
    // Every ancestor's FocusPath points to its child on the way to the focus, so the focused
    // control can be reached by following the links down from the window.
    for (RControl* c = this; c->Parent; c = c->Parent)
        c->Parent->FocusPath = c;
    FocusPath = nullptr;
    RControlEvent event;
    event.control = window;
    // FocusedControl already names the new control when the loss is reported, and the loss is sent
    // before the gain.
    if (previous) {
        event.type = kFocusLost;
        previous->DispatchEvent(event);
    }
    event.type = kFocusGained;
    DispatchEvent(event);
}

void RControl::FocusNext()
{
    for (RControl* c = NextTab; c && c != this; c = c->NextTab)
        if (c->CanFocus()) {
            c->SetFocus();
            return;
        }
}

void RControl::FocusPrevious()
{
    for (RControl* c = PrevTab; c && c != this; c = c->PrevTab)
        if (c->CanFocus()) {
            c->SetFocus();
            return;
        }
}

RControl* RControl::FindVisibleModalWindow() const
{
    for (RControl* sub : SubWindows)
        if (sub->Has(Modal) && sub->IsShown())
            return sub;
    for (RControl* sub : SubWindows)
        if (RControl* found = sub->FindVisibleModalWindow())
            return found;
    return nullptr;
}

RControl* RControl::DeepestModalFor() const
{
    // Climbs to the nearest modal window, or to the topmost owner, then descends through visible
    // modals. If a main window opens modal A and A opens modal B, the main window and A both get
    // B, while B gets null.
    const RControl* top = Window;
    while (!top->Has(Modal) && top->OwnerWindow)
        top = top->OwnerWindow;
    RControl* deepest = nullptr;
    for (RControl* next = top->FindVisibleModalWindow(); next; next = next->FindVisibleModalWindow())
        deepest = next;
    return deepest;
}

void RControl::ActivateWindow()
{
    RControl* window = Window;
    RWin32WindowSystem* service = GetService();
    if (!service)
        return;
    if (RControl* owner = window->OwnerWindow) {
        RControlEvent event;
        event.control = owner;
        event.type = kActivationChanged;
        event.gained = 0;
        event.other = reinterpret_cast<intptr_t>(window);
        owner->DispatchEvent(event);
        owner->MouseLeave();
        window->MouseLeave();
    }
    // A forced window outranks modal windows: when it is this window, no modal is looked for. Both
    // redirections return early, so this window is neither told of an activation nor marked
    // Active.
    if (Context && Context->forcedActiveWindow) {
        if (Context->forcedActiveWindow != window) {
            service->Activate(Context->forcedActiveWindow);
            return;
        }
    } else if (RControl* modal = window->DeepestModalFor(); modal && modal != window) {
        service->Activate(modal);
        return;
    }
    service->Activate(window);
    RControlEvent event;
    event.control = window;
    event.type = kWindowActivated;
    event.other = 1;
    window->HandleEvent(event);
    window->Set(Active, true);
}

bool RControl::AcceptsInput() const
{
    if (Context && Context->forcedActiveWindow)
        return Context->forcedActiveWindow == Window;
    RControl* modal = DeepestModalFor();
    return !modal || modal == Window;
}

void RControl::SetStyle(RStyle* style)
{
    RControl* window = Window;
    // The style is kept by the window, so setting it through a child changes it for the whole
    // window.
    if (&window->GetStyles() == style)
        return;
    ReleaseWindowResources();
    window->Style = style;
    if (Has(AutoSize))
        Size = {};
    if (!window->Has(LayoutEnabled))
        ComputeMinimalSize();
    else {
        Set(MinimalSizeValid, false);
        Relayout();
    }
}

void RControl::ResetInteraction()
{
    MouseLeave();
    if (HoverChild)
        HoverChild->MouseLeave();
    HoverChild = nullptr;
    // The focus is dropped silently; no kFocusLost event goes out, unlike in SetFocus.
    FocusedControl = FocusPath = nullptr;
}

void RControl::InvalidateMinimalSizes()
{
    // A zero size is what makes an automatically sized client control be measured afresh; other
    // controls keep theirs.
    if (Has(IsClientControl) && Has(AutoSize))
        Size = {};
    for (RControl* child : Children)
        child->InvalidateMinimalSizes();
}
