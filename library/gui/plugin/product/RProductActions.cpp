/*
 * Turns an element's target name into an image switch and runs the matching command on the plug-in
 * or its window. CreateProductActionButton looks the name up, makes the value the button shows,
 * loads the template and connects a receiver that the button owns. Clicks go through
 * RActionReceiver to RunProductAction, whereas bypass and oversampling react to the button's value
 * change instead. Values made for the A/B and oversampling buttons belong to the window, the
 * bypass value to the button's own receiver.
 */
#include "gui/plugin/product/RProductActions.h"

#include <memory>

#include "core/REvent.h"
#include "core/RException.h"
#include "gui/controls/RImageSwitch.h"
#include "gui/plugin/product/RProductControlTypes.h"
#include "gui/plugin/product/RProductMainMenu.h"
#include "gui/plugin/product/RProductSettingsFiles.h"
#include "gui/plugin/product/RProductWindow.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RValue.h"

namespace {

struct RActionName {
    const char* name;
    RProductAction action;
};

// "a" and "b" share one action, since a click on either toggles the slot. Which indicator the
// button shows is decided later from the target's first letter.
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
    {"www", RProductAction::Website},
    {"help", RProductAction::Help},
    {"email", RProductAction::Email},
    {"menu", RProductAction::Menu},
    {"bypass", RProductAction::Bypass},
    {"oversampling", RProductAction::Oversampling},
};

// What a button keeps for its click (its attachment "PACT", owned).
class RActionReceiver : public REventReceiver {
public:
    RActionReceiver(RProductWindow& window, RProductAction action) : window(window), action(action) {}
    // The clicked button is passed on because the preset steps need it: it carries the attachment
    // that names its preset group.
    void OnClick(const RControlPayload& payload) { RunProductAction(window, action, payload.control); }

    RProductWindow& window;
    RProductAction action;
};

// The "bypass" button's value: a byte of its own that follows the plug-in's bypass switch (its
// change event) and sets the switch when the button changes it.
class RBypassButton : public REventReceiver {
public:
    // Starts from the plug-in's present switch, so the button is right before the first change
    // event arrives.
    explicit RBypassButton(RProductWindow& window) : window(window)
    {
        state = window.Plugin.bypassOn;
        value.SetName(RString("value"));
    }
    // The button has already written its new setting into state through value, so this only has to
    // hand it to the plug-in.
    void OnButtonChanged(const RControlPayload&)
    {
        try {
            window.Plugin.SetBypassFromGUI(state);
        } catch (const RException& failure) {
            ErrorDialog(&window, failure.GetMessage());
        }
    }
    void OnBypassChanged(const RParameterEvent&)
    {
        // When the change came from this button, state already matches and nothing is set or
        // repainted. Only a change from elsewhere, such as the host or another editor control,
        // gets past this test.
        if (state != window.Plugin.bypassOn) {
            value.SetValue(window.Plugin.bypassOn);
            if (button)
                button->Invalidate();
        }
    }

    RProductWindow& window;
    RImageSwitch* button = nullptr;
    bool state = false;
    // Points at state, which is declared before it and lives in the same object, so the receiver
    // must not be moved or copied.
    RBoolValue value{&state};
};

// The "oversampling" button's value change.
class ROversamplingButton : public REventReceiver {
public:
    ROversamplingButton(RProductWindow& window, RIntValue& value) : window(window), value(value) {}
    void OnChanged(const RControlPayload&) { OnOversamplingChanged(window, value.GetValue()); }
    RProductWindow& window;
    RIntValue& value;
};

// The value a button shows: the A or B indicator or the oversampling choice of the product
// (owned by the window, bound to the product's own variables); null for the other actions.
RNumericValue* MakeShownValue(RProductWindow& window, const RString& target, RProductAction action)
{
    const RProductEditorSource& source = window.Source;
    std::unique_ptr<RNumericValue> made;
    if (action == RProductAction::AB) {
        // The caller's action is AB only for the names "a" and "b", so the target has a first
        // character and anything but b means slot 0.
        const int32_t slot = target[0] == u'b' || target[0] == u'B' ? 1 : 0;
        const std::atomic<bool>* indicator = source.abIndicators[slot];
        if (!indicator)
            return nullptr;
        // The value object needs a plain bool, so the button shows the window's copy of the atomic
        // indicator, loaded here for the first time.
        window.ShownAB[slot] = indicator->load(std::memory_order_acquire);
        made = std::make_unique<RBoolValue>(&window.ShownAB[slot]);
    } else if (action == RProductAction::Oversampling && source.oversamplingChoice) {
        auto choice = std::make_unique<RIntValue>(source.oversamplingChoice);
        choice->minimum = 0;
        // Without a maximum from the product the choices run from 0 to 3, which
        // OnOversamplingChanged turns into the factors 1, 2, 4 and 8.
        choice->maximum = source.oversamplingChoiceMax ? *source.oversamplingChoiceMax : 3;
        made = std::move(choice);
    } else {
        return nullptr;
    }
    // The plain pointer is taken before the move. It stays valid because the window's list takes
    // over the same object.
    RNumericValue* shown = made.get();
    window.OwnedValues.push_back(std::move(made));
    return shown;
}

}  // namespace

RProductAction FindProductAction(const RString& target)
{
    for (const RActionName& row : kActions) {
        const RString name(row.name);
        // The lengths must match first, otherwise "undoall" would pass as "undo".
        if (target.GetLength() == name.GetLength() &&
            target.CompareRangeNoCase(0, name, 0, name.GetLength()) == 0)
            return row.action;
    }
    return RProductAction::None;
}

void CreateProductActionButton(RProductControlRequest& request)
{
    RProductWindow& window = request.window;
    const RProductAction action = FindProductAction(request.target);
    // Made ahead of the button, whose constructor needs the value inside it, and held here until
    // the button takes it over.
    std::unique_ptr<RBypassButton> bypass;
    RNumericValue* shown = nullptr;
    if (action == RProductAction::Bypass) {
        bypass = std::make_unique<RBypassButton>(window);
        shown = &bypass->value;
    } else {
        shown = MakeShownValue(window, request.target, action);
    }
    auto* button = new RImageSwitch(&window, request.target, shown);
    MakeFrameless(*button);
    request.control = button;
    button->Position = {request.x, request.y};
    if (bypass) {
        bypass->button = button;
        button->ChangeEvent.Connect(bypass.get(), &RBypassButton::OnButtonChanged);
        window.Plugin.bypass.PendingChangeEvent.Connect(bypass.get(), &RBypassButton::OnBypassChanged);
        // From here the button owns the receiver, so the two connections above and the value it
        // shows last as long as the button does.
        button->AttachOwned(RAttachment::MakeTag("PBYP"), bypass.release());
    }
    button->LoadTemplate(request.element, nullptr);
    // The size comes from the template, so it can be read only after the template is loaded.
    request.width = button->Size.x;
    request.height = button->Size.y;
    request.zoom = &button->scale;

    if (action == RProductAction::PresetPrevious || action == RProductAction::PresetNext) {
        // The preset group by its "presetid" (the whole product without one); an unknown id
        // raises while the editor is built.
        const RString id = request.element.GetAttributeText(RAttributeKey("presetid"));
        const uint32_t index = window.Plugin.FindProductPresetIndex(id);
        // The index is stored plus one, so group 0 is kept as 1 and does not look like a null
        // pointer. Code that reads the attachment has to take the one off again.
        button->AttachRaw(RAudioPlugin::kPresetIdAttachment, 0,
                          reinterpret_cast<void*>(uintptr_t(index) + 1));
    }
    if (action == RProductAction::Oversampling) {
        // Without an oversampling choice in the product the button shows no value, the cast gives
        // null and the button stays a mere picture.
        if (auto* choice = dynamic_cast<RIntValue*>(button->value)) {
            auto* receiver = new ROversamplingButton(window, *choice);
            button->AttachOwned(RAttachment::MakeTag("POVS"), receiver);
            button->ChangeEvent.Connect(receiver, &ROversamplingButton::OnChanged);
        }
        return;
    }
    // An unknown name gets no receiver, and bypass was connected to its change event above.
    if (action == RProductAction::None || action == RProductAction::Bypass)
        return;
    auto* receiver = new RActionReceiver(window, action);
    button->AttachOwned(RAttachment::MakeTag("PACT"), receiver);
    button->ClickEvent.Connect(receiver, &RActionReceiver::OnClick);
}

void OnOversamplingChanged(RProductWindow& window, int32_t choice)
{
    // The mask keeps the shift within the 32 bits of the number: choice 2 gives 4, and choice 33
    // counts as 1 and gives 2.
    window.Plugin.SetOversamplingFactor(int32_t(1) << (choice & 31));
    window.Plugin.UpdateLatencyUnlocked();
}

void RunProductAction(RProductWindow& window, RProductAction action, RControl* sender)
{
    RAudioPlugin& plugin = window.Plugin;
    try {
        switch (action) {
            case RProductAction::AB:
                plugin.ToggleAB();
                // Both indicators and the preset names shown change with the slot.
                window.Invalidate();
                break;
            case RProductAction::CopyAB:
                HandleCopyABButton(window);
                window.Invalidate();
                break;
            case RProductAction::Website:
                OpenProductWebsite(window);
                break;
            case RProductAction::Help:
                OpenDocumentation(window);
                break;
            case RProductAction::Email:
                ContactSupport(window);
                break;
            case RProductAction::Menu:
                ShowMainMenu(window, true);
                break;
            case RProductAction::Undo:
                plugin.Undo();
                break;
            case RProductAction::Redo:
                plugin.Redo();
                break;
            case RProductAction::Random:
                // Ctrl is read when the action runs, not when the button was pressed down.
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
            case RProductAction::Bypass:
            case RProductAction::Oversampling:
                // Bypass and oversampling work through their buttons' change events, so running
                // them as a click does nothing.
                break;
        }
    } catch (const RException& failure) {
        ErrorDialog(&window, failure.GetMessage());
    }
}
