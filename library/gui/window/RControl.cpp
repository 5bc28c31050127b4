#include "gui/window/RControl.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RWindowPainter.h"

#include <algorithm>

#include "core/RException.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"

namespace {

void EraseFrom(std::vector<RControl*>& list, RControl* control)
{
    list.erase(std::remove(list.begin(), list.end(), control), list.end());
}

}  // namespace

// ---- Construction and destruction

RControl::RControl()
{
    SetDefaults();
    Window = this;
    CollapseState.follow = this;
}

RControl::RControl(RControl* parent, const RString& id)
{
    if (!parent)
        throw RException("A control needs a parent.");
    SetDefaults();
    if (!id.IsEmpty())
        Id = id;
    Context = parent->Context;
    if (parent->Has(IsRoot))
        Window = this;
    else {
        Parent = parent;
        Window = parent->Window;
        parent->Children.push_back(this);
    }
    Colorize = parent->Colorize;
    CollapseState.follow = this;
}

void RControl::SetDefaults()
{
    flagWord = 0x0Eu | 0x12u << 8 | 0xC0u << 16 | 0xC0u << 24;
    flagWordsHigh[0] = 0x01u | 0x23u << 8 | 0x6Au << 16 | 0x01u << 24;
    flagWordsHigh[1] = 0x03u | 0xF8u << 8 | 0x51u << 16 | 0x0Fu << 24;
    flagWordsHigh[2] = 0x1Fu;
    Id = RString("IDNotDefined");
    Colorize = RColor::FromRGB(0x80, 0x80, 0x80);
    MaximalSize = {kNoBound, kNoBound};
    LayoutRatio = {100, 100};
    LayoutPlacement = 1;
    ControlType = 4;
    ResizeBorder = 24;
}

RControl::~RControl()
{
    if (Has(IsRoot))
        return;
    // Nothing that runs below (subscribers, child destructors) may lay out or repaint the window;
    // its live flag comes back as it was once the control is gone.
    RControl* window = Window;
    const bool windowLive = window && window->Has(LayoutEnabled);
    if (window)
        window->Set(LayoutEnabled, false);

    RControlPayload payload;
    payload.control = this;
    DestroyEvent.ExecuteImmediately(payload);

    // Nothing outside the tree may keep pointing here: the pending invalidations, the drag source,
    // the module's forced active window, and the links of the ancestors and the window.
    RWindows::Get().ForgetControl(this);
    // A modal window that goes before its end closes without its continuation (dropped once the
    // window is no longer listed, so what the continuation holds finds no half-gone window), and
    // is not deleted again.
    ModalDone = nullptr;
    deleteAfterModal = false;
    if (Context && Context->forcedActiveWindow == this)
        Context->forcedActiveWindow = nullptr;
    Set(InvalidationPending, false);

    for (RControl* child : Children)
        child->ParentDestroying();

    if (window) {
        window->FocusedControl = nullptr;
        if (window != this)
            EraseFrom(window->KeyReceivers, this);
    }
    for (RControl* up = Parent; up; up = up->Parent) {
        if (up->FocusPath == this)
            up->FocusPath = nullptr;
        if (up->HoverChild == this)
            up->HoverChild = nullptr;
        if (up->CaptureChild == this)
            up->CaptureChild = nullptr;
    }
    if (window && window != this)
        for (RControl* c = window; c; c = c->NextTab == window ? nullptr : c->NextTab) {
            if (c->NextTab == this)
                c->NextTab = NextTab;
            if (c->PrevTab == this)
                c->PrevTab = PrevTab;
            if (!c->NextTab)
                break;
        }
    if (EnableCompanion && EnableCompanion->EnableCompanion == this)
        EnableCompanion->EnableCompanion = nullptr;
    FocusedControl = NextTab = PrevTab = FocusPath = HoverChild = CaptureChild = nullptr;
    KeyReceivers.clear();
    CaptionContent.reset();

    if (IsWindow() && Has(HasNativeWindow) && IsWindowShown())
        CloseTree();

    if (PlacingLayout)
        PlacingLayout->Remove(this);
    else if (Parent && Parent->ClientControl == this) {
        Parent->ClientControl = nullptr;
        Set(IsClientControl, false);
    }

    ClearLayouts();
    Set(LaidOut, false);
    if (window && window->WindowDrawer)
        window->WindowDrawer->ForgetControl(this);
    GetStyles().RemoveCaptionPanel(*this);
    CaptionItems.clear();

    // Each child leaves the array before it is deleted, so the loop ends even when a child's own
    // destructor cannot find itself there.
    while (!Children.empty()) {
        RControl* child = Children.front();
        Children.erase(Children.begin());
        delete child;
    }

    if (Parent)
        EraseFrom(Parent->Children, this);
    if (IsWindow()) {
        DestroyNativeWindow();
        if (OwnerWindow)
            EraseFrom(OwnerWindow->SubWindows, this);
        Set(AutoSaveState, false);
        std::vector<RControl*> subWindows;
        subWindows.swap(SubWindows);
        for (RControl* sub : subWindows) {
            // A modal window of this one closes without its continuation: what that would act
            // on goes with this window.
            sub->ModalDone = nullptr;
            sub->OwnerWindow = nullptr;
            // An owned one, open or ended and waiting for its deletion, goes now, while the look
            // it borrowed from this window is still there (its continuation must not destroy
            // this window, so none of its own handling is running).
            std::vector<RControl*>& ended = RWindows::Get().endedWindows;
            const auto queued = std::find(ended.begin(), ended.end(), sub);
            if (sub->deleteAfterModal || queued != ended.end()) {
                if (queued != ended.end())
                    ended.erase(queued);
                sub->deleteAfterModal = false;
                delete sub;
                continue;
            }
            sub->RequestClose();
        }
    }
    if (window)
        window->Set(LayoutEnabled, windowLive);

    for (RAttachment& slot : Attachments)
        if (slot.kind == RAttachment::kOwned && slot.destroy && slot.value)
            slot.destroy(slot.value);
}

// ---- Data model

RStyle& RControl::GetStyles() const
{
    const RControl* window = Window ? Window : this;
    if (window->Style)
        return *window->Style;
    if (Context && Context->defaultStyle)
        return *Context->defaultStyle;
    return RStyle::GetNeutral();
}

RWin32WindowSystem* RControl::GetService() const
{
    const RControl* window = Window ? Window : this;
    return window->Has(HasNativeWindow) ? RWindows::Get().GetWindowService() : nullptr;
}

RPoint RControl::GetEffectiveSize() const
{
    if (IsCollapsed())
        return {std::max(Size.x, CollapsedSize.x), CollapsedSize.y};
    return Size;
}

int32_t RControl::FindAttachmentSlot(uint32_t tag) const
{
    const int32_t home = static_cast<int32_t>(tag % 16u);
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t slot = (home + i) & 15;
        if (Attachments[slot].tag == tag)
            return slot;
    }
    return -1;
}

void RControl::AttachRaw(uint32_t tag, int32_t kind, void* value, void (*destroy)(void*))
{
    Detach(tag);
    const int32_t home = static_cast<int32_t>(tag % 16u);
    for (int32_t i = 0; i < 16; ++i) {
        RAttachment& slot = Attachments[(home + i) & 15];
        if (slot.tag == RAttachment::kFree) {
            slot = RAttachment{tag, kind, value, destroy};
            return;
        }
    }
    if (kind == RAttachment::kOwned && destroy && value)
        destroy(value);
    throw RException("No free attachment slot.");
}

void* RControl::FindAttachment(uint32_t tag) const
{
    const int32_t slot = FindAttachmentSlot(tag);
    return slot < 0 ? nullptr : Attachments[slot].value;
}

void RControl::Detach(uint32_t tag)
{
    const int32_t index = FindAttachmentSlot(tag);
    if (index < 0)
        return;
    RAttachment slot = Attachments[index];
    Attachments[index] = RAttachment{};
    if (slot.kind == RAttachment::kOwned && slot.destroy && slot.value)
        slot.destroy(slot.value);
}

void RControl::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    width = 0;
    height = 0;
}

int32_t RControl::ComputePlasticSize(int32_t, int32_t)
{
    throw RException("Service \"compute plastic control size\" is not implemented.", kExceptionNotImplemented);
}

uint8_t RControl::GetPaintState()
{
    uint8_t state = IsEnabled() ? 1 : 0;
    if (IsFocused())
        state |= 2;
    if (Has(Hovered))
        state |= 4;
    if (Has(LeftPressed))
        state |= 8;
    return state;
}

uint8_t RControl::GetTreeInputDemand()
{
    uint8_t demand = GetInputDemand();
    for (RControl* child : Children) {
        if (demand == 3)
            break;
        demand = static_cast<uint8_t>(demand | child->GetTreeInputDemand());
    }
    return demand;
}

void RControl::RestoreSubControlStates()
{
    for (RControl* child : Children)
        if (child->Has(EnableSaveState) && !child->Id.IsEmpty())
            child->RestoreSubControlStates();
}

void RControl::NotifyClosed()
{
    RControlPayload payload;
    payload.control = this;
    ClosedEvent.PostPending(&GetGlobalEventSender(), payload);
}

