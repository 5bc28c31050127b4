#include "gui/plugin/product/RProductActions.h"

#include "core/REvent.h"
#include "core/RException.h"
#include "gui/controls/RImageSwitch.h"
#include "gui/plugin/product/RProductControlTypes.h"
#include "gui/plugin/product/RProductSettingsFiles.h"
#include "gui/plugin/product/RProductWindow.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"

namespace {

struct RActionName {
    const char* name;
    RProductAction action;
};

constexpr RActionName kActions[] = {
    {"a", RProductAction::AB},
    {"b", RProductAction::AB},
    {"copyab", RProductAction::CopyAB},
    {"undo", RProductAction::Undo},
    {"redo", RProductAction::Redo},
    {"random", RProductAction::Random},
    {"presetprev", RProductAction::PresetPrevious},
    {"presetnext", RProductAction::PresetNext},
    {"panic", RProductAction::Panic},
    {"gui", RProductAction::GUI},
};

// What a button keeps for its click (its attachment "PACT", owned).
class RActionReceiver : public REventReceiver {
public:
    RActionReceiver(RProductWindow& window, RProductAction action) : window(window), action(action) {}
    void OnClick(const RControlPayload& payload) { RunProductAction(window, action, payload.control); }

    RProductWindow& window;
    RProductAction action;
};

}  // namespace

RProductAction FindProductAction(const RString& target)
{
    for (const RActionName& row : kActions) {
        const RString name(row.name);
        if (target.GetLength() == name.GetLength() &&
            target.CompareRangeNoCase(0, name, 0, name.GetLength()) == 0)
            return row.action;
    }
    return RProductAction::None;
}

void CreateProductActionButton(RProductControlRequest& request)
{
    RProductWindow& window = request.window;
    auto* button = new RImageSwitch(&window, request.target, nullptr);
    request.control = button;
    button->Position = {request.x, request.y};
    button->LoadTemplate(request.element, nullptr);
    request.width = button->Size.x;
    request.height = button->Size.y;
    request.zoom = &button->scale;

    const RProductAction action = FindProductAction(request.target);
    if (action == RProductAction::PresetPrevious || action == RProductAction::PresetNext) {
        // The preset group by its "presetid" (the whole product without one); an unknown id
        // raises while the editor is built.
        const RString id = request.element.GetAttributeText(RAttributeKey("presetid"));
        const uint32_t index = window.Plugin.FindProductPresetIndex(id);
        button->AttachRaw(RAudioPlugin::kPresetIdAttachment, 0,
                          reinterpret_cast<void*>(uintptr_t(index) + 1));
    }
    if (action == RProductAction::None)
        return;
    auto* receiver = new RActionReceiver(window, action);
    button->AttachOwned(RAttachment::MakeTag("PACT"), receiver);
    button->ClickEvent.Connect(receiver, &RActionReceiver::OnClick);
}

void RunProductAction(RProductWindow& window, RProductAction action, RControl* sender)
{
    RAudioPlugin& plugin = window.Plugin;
    try {
        switch (action) {
            case RProductAction::AB:
                plugin.ToggleAB();
                break;
            case RProductAction::CopyAB:
                HandleCopyABButton(window);
                break;
            case RProductAction::Undo:
                plugin.Undo();
                break;
            case RProductAction::Redo:
                plugin.Redo();
                break;
            case RProductAction::Random:
                plugin.RandomizePresetId(RString(), (window.GetMouseKeyState() & kKeyCtrl) != 0);
                break;
            case RProductAction::PresetPrevious:
                plugin.StepProductPresetFromControl(-1, sender);
                break;
            case RProductAction::PresetNext:
                plugin.StepProductPresetFromControl(1, sender);
                break;
            case RProductAction::Panic:
                plugin.UpdateLatency();
                break;
            case RProductAction::GUI:
                // The switch tears the buttons down: it runs after this click has returned.
                window.GUISwitchEvent.PostPending(&GetGlobalEventSender(), RControlPayload{});
                break;
            case RProductAction::None:
                break;
        }
    } catch (const RException& failure) {
        ErrorDialog(&window, failure.GetMessage());
    }
}
