/*
 * Builds a gain-reduction curve with a view and a display that both show it, hands all three to a
 * time graph and from then on reaches them through raw pointers. Create has to run before
 * Register, which does nothing without a curve, and Forget has to run before those pointers go
 * stale. Samples reach the curve only while the graph reports the view or the display active. A
 * menu request from the view is answered through a callback that may come later, so the entries
 * stay in a member until then.
 */
#include "plugin/RGainReductionMeter.h"

#include <algorithm>

#include "gui/window/RControl.h"

RGainReductionMeter::~RGainReductionMeter()
{
    menu.reset();
    // The view's event goes with the view; disconnect first so nothing calls back into a bundle
    // being destroyed.
    DisconnectAll();
}

void RGainReductionMeter::Create(const RString& caption, const RString& secondText)
{
    ownCurve = std::make_unique<RGainReductionCurve>();
    ownCurve->restValue = 1.0f;
    ownCurve->displayWidths[0] = 2;
    ownCurve->displayWidths[1] = 1;
    ownView = std::make_unique<RGainReductionCurveView>();
    ownView->caption = caption;
    ownView->marks[0] = 0.25;
    ownView->marks[1] = 0.5;
    ownDisplay = std::make_unique<RMeter>(secondText);
    ownView->ContextMenuEvent.Connect(this, &RGainReductionMeter::OnViewMenu);
    // The raw pointers alias the owned objects, so they stay valid when Register releases the
    // owners.
    curve = ownCurve.get();
    view = ownView.get();
    display = ownDisplay.get();
    view->curve = curve;
    display->curve = curve;
    display->displayFractions[0] = 0.5;
    display->displayFractions[1] = 1.0;
    display->flag = true;
}

void RGainReductionMeter::Register(RTimeGraphInterface& owner)
{
    if (!curve)
        return;
    graph = &owner;
    curve->SetGraph(&owner);
    view->graph = &owner;
    display->graph = &owner;
    // Each release gives up ownership as the graph takes the object, which leaves the destructor
    // nothing to delete.
    owner.AddFeed(ownCurve.release());
    owner.AddBarMeter(ownView.release());
    owner.AddCurveMeter(ownDisplay.release());
    registered = true;
}

void RGainReductionMeter::Forget()
{
    // Nothing is deleted here, because the graph owns the objects. Clearing the flag makes the
    // setters and feeds return before they reach a null pointer.
    registered = false;
    graph = nullptr;
    curve = nullptr;
    view = nullptr;
    display = nullptr;
}

void RGainReductionMeter::SetEnabled(bool on)
{
    if (!registered)
        return;
    // The casts give the braced list a single element type, which a range-for over it requires.
    for (RGraphItem* item : {static_cast<RGraphItem*>(view), static_cast<RGraphItem*>(display)})
        item->enabled[0] = item->enabled[1] = on;
}

void RGainReductionMeter::SetVisible(bool on)
{
    if (!registered)
        return;
    view->visible = on;
    display->visible = on;
}

void RGainReductionMeter::SetCaption(const RString& text)
{
    if (!registered)
        return;
    view->caption = text;
    display->caption = text;
}

void RGainReductionMeter::SetSecondText(const RString& text)
{
    if (!registered)
        return;
    view->secondText = text;
    display->secondText = text;
}

void RGainReductionMeter::SetRange(const int32_t* range)
{
    if (registered && range)
        display->range[0] = display->range[1] = *range;
}

void RGainReductionMeter::SetMeterOption(int32_t option)
{
    if (registered)
        display->option = option;
}

bool RGainReductionMeter::IsActive() const
{
    // The flag is tested first because graph is null before Register and after Forget.
    return registered && (graph->IsBarMeterActive(view) || graph->IsCurveMeterActive(display));
}

void RGainReductionMeter::PushChannel(int32_t channel, const float* samples, int32_t count)
{
    if (IsActive())
        curve->PushChannel(channel, samples, count);
}

void RGainReductionMeter::PushConstant(int32_t channel, float value, int32_t count)
{
    if (!IsActive() || count <= 0)
        return;
    float piece[kPiece];
    // Only the part the first piece needs is filled, and no later piece is longer. For 150 samples
    // the pushes are 64, 64 and 22; for 10, ten floats are filled and pushed once.
    std::fill(piece, piece + std::min(count, kPiece), value);
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, kPiece);
        curve->PushChannel(channel, piece, n);
        done += n;
    }
}

void RGainReductionMeter::Feed(const float* const* channels, int32_t count, int32_t channelCount)
{
    if (IsActive())
        curve->Feed(channels, count, std::min(channelCount, graph->GetMaxChannelCount()));
}

void RGainReductionMeter::OpenViewMenu(std::vector<RGraphMenuItem>& entries)
{
    if (registered)
        view->AddMenuItems(entries);
}

bool RGainReductionMeter::ViewMenuCommand(std::vector<RGraphMenuItem>& entries, int64_t command,
                                          RControl* control)
{
    return registered && view->MenuCommand(entries, command, control);
}

void RGainReductionMeter::OnViewMenu(const RGraphItemMenuPayload& payload)
{
    menuControl = payload.control;
    menu = std::make_unique<std::vector<RGraphMenuItem>>();
    OpenViewMenu(*menu);
    if (menu->empty()) {
        menu.reset();
        return;
    }
    // Until the popup menu control shows rich rows, the dialog hooks' one-entry menu offers the
    // first entry; its answer is the chosen command, 0 for none.
    const RGraphMenuItem& entry = menu->front();
    // Without a popup hook the entries are dropped again, so GetOpenMenu does not report a menu
    // that was never shown.
    if (!GetDialogHooks().popupMenu) {
        menu.reset();
        return;
    }
    // The menu's answer comes when it closes; the meter's menu entries wait for it.
    GetDialogHooks().popupMenu(menuControl, entry.caption, entry.description, entry.icon,
                               static_cast<int32_t>(entry.command), [this](int32_t chosen) {
                                   // An answer of 0 runs no command. If Forget ran while the popup
                                   // was open, ViewMenuCommand returns false without touching the
                                   // view.
                                   if (chosen > 0 && menu)
                                       ViewMenuCommand(*menu, chosen, menuControl);
                                   menu.reset();
                               });
}
