#include "gui/styles/RCaptionPanel.h"

#include <algorithm>

#include "core/RSaturated.h"
#include "gui/draw/RFont.h"
#include "gui/styles/RStyleRecords.h"
#include "gui/window/RButton.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RStyle.h"

// ---- RCaptionPlaceholder

RCaptionPlaceholder::RCaptionPlaceholder(RControl* parent, const RStyleCaption* captionRecord)
    : RPanel(parent, RString("Dummy"), false), record(captionRecord)
{
    LayoutRatio = {100, 0};
}

void RCaptionPlaceholder::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    width = 0;
    height = 0;
    RControl* window = Parent ? Parent->Parent : nullptr;
    if (!window || !record)
        return;
    const int32_t font = std::clamp(record->captionFont, 0, 7);
    const bool upper = Has(UpperCase);
    Set(UpperCase, window->UpperCaseCaption);
    int32_t measured = 0;
    // The text area is as wide as the caption text as it is painted (the same font and measure),
    // so that the caption panel, and with it the window, is never narrower than its title.
    if (window->CaptionContent && *window->CaptionContent) {
        RContentRef content = *window->CaptionContent;
        content.Write().font = font;
        RControlDrawer drawer(*this);
        content.Write().GetSize(content, drawer, width, measured);
    } else {
        const RFont& captionFont = GetStyles().GetFont(font, nullptr);
        measured = captionFont.GetFace() ? captionFont.GetFace()->GetLineHeight() : 0;
        width = captionFont.GetTextWidth(window->CaptionText);
    }
    Set(UpperCase, upper);
    height = SaturatedAdd(measured, 8);
}

// ---- RCaptionPanel

RCaptionPanel::RCaptionPanel(RControl* parent, const RStyleCaption* captionRecord)
    : RPanel(parent, RString("CaptionPanel"), false), record(captionRecord)
{
    // Deleting a control's other children leaves its caption panel to the style.
    Set(KeepOnClear, true);
    // Placed in the control's own coordinates, over its caption strip outside the client area.
    Set(Overlay, true);
    Set(UseLayouts, true);
    // A control that switches off only its contents keeps its caption (and the switches in it)
    // usable; switched off as a whole it takes the caption with it.
    Set(IndependentEnabled, true);
    // The manual documents the window, not its caption strip.
    DocumentationFlags |= kDocExcluded;
    placeholder = new RCaptionPlaceholder(this, captionRecord);
}

void RCaptionPanel::AdjustMinimalSize(RPoint& size)
{
    if (record)
        size.x += record->contentLeftBorder + record->contentRightBorder;
}

int32_t RCaptionPanel::HandleEvent(RControlEvent& event)
{
    if (event.type != kLeftDoubleClick)
        return RPanel::HandleEvent(event);
    RControlPayload payload;
    payload.control = this;
    DoubleClickEvent.ExecuteImmediately(payload);
    return 1;
}

void RCaptionPanel::OnDoubleClick(const RControlPayload&)
{
    RControl* window = Parent;
    if (!window)
        return;
    if (window->CanCollapse()) {
        window->ToggleCollapsed();
        return;
    }
    const bool ctrl = (window->GetMouseKeyState() & kKeyCtrl) != 0;
    if (window->IsWindow() && (window->CaptionButtons & 2) && window->IsResizable(true) && !ctrl) {
        if (window->IsMaximized())
            window->RestoreWindow();
        else
            window->MaximizeWindow();
        return;
    }
    if (window->IsWindow()) {
        if (window->IsMaximized())
            window->RestoreWindow();
        window->ComputeMinimalSize();
        window->Relayout();
    }
}

void RCaptionPanel::OnCollapse(const RControlPayload&)
{
    if (Parent)
        Parent->ToggleCollapsed();
}

void RCaptionPanel::OnMinimize(const RControlPayload&)
{
    if (Parent)
        Parent->MinimizeWindow();
}

void RCaptionPanel::OnMaximize(const RControlPayload&)
{
    if (Parent)
        Parent->ToggleMaximize();
}

void RCaptionPanel::OnClose(const RControlPayload&)
{
    if (Parent)
        Parent->OnCloseButton();
}

// ---- Holders

void RCaptionPanelHolder::Watch(RControl* control)
{
    control->DestroyEvent.Connect(this, &RCaptionPanelHolder::OnControlDestroyed);
}

void RCaptionPanelHolder::OnControlDestroyed(const RControlPayload& payload)
{
    RControl* gone = payload.control;
    if (gone == panel)
        panel = nullptr;
    for (RButton** slot : {&closeButton, &minimizeButton, &maximizeButton, &unusedButton, &collapseButton})
        if (static_cast<RControl*>(*slot) == gone)
            *slot = nullptr;
}

RCaptionCacheHolder::~RCaptionCacheHolder()
{
    // Unsubscribe first: deleting the controls below would call back into this holder.
    RButton* doomedButton = button;
    RControl* doomedSpacer = spacer;
    button = nullptr;
    spacer = nullptr;
    DisconnectAll();
    delete doomedSpacer;
    delete doomedButton;
}

void RCaptionCacheHolder::Watch(RControl* control)
{
    control->DestroyEvent.Connect(this, &RCaptionCacheHolder::OnControlDestroyed);
}

void RCaptionCacheHolder::OnControlDestroyed(const RControlPayload& payload)
{
    if (payload.control == button)
        button = nullptr;
    if (payload.control == spacer)
        spacer = nullptr;
}
