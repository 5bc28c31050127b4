/*
 * Turns clicks, keys, wheel notches and the optional arrow buttons into steps of a value or into
 * the popup list of choices. The buttons and the arrow keys take plain steps and the wheel takes
 * fine ones, but all go through Step, which refreshes the control and announces the change when
 * the value really moved. Events that are not handled here fall through to the base class. The
 * control also works without a value, in which case stepping does nothing.
 */
#include "gui/controls/RSwitcher.h"

#include <cstdlib>

#include "gui/controls/RDragValueControl.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RValue.h"

namespace {

constexpr int32_t kRightTriangleIcon = 8;
constexpr int32_t kLeftTriangleIcon = 9;
constexpr uint8_t kModifiers = kKeyCtrl | kKeyAlt | kKeyShift;

RContentRef Icon(int32_t number)
{
    RContentRef content;
    content.Write().SetIcon(number);
    return content;
}

// Event coordinates are relative to the window, so the control's own position is subtracted first.
// The right and bottom limits are exclusive.
bool Inside(const RControl& control, const RControlEvent& event)
{
    const int32_t x = event.x - control.WindowPosition.x, y = event.y - control.WindowPosition.y;
    return x >= 0 && y >= 0 && x < control.Size.x && y < control.Size.y;
}

}  // namespace

RSwitcher::RSwitcher(RControl* parent, const RString& name, RNumericValue* newValue, bool ownsValue, bool withButtons)
    : RValueControl(parent, name, newValue, ownsValue)
{
    Set(TabStop, true);
    ControlType = 18;
    opacityMetric = 44;
    tintMetric = 48;
    if (withButtons) {
        // One table row per button keeps the name, icon, handler and member pointer together.
        // Without buttons both members stay null, which DefersToBase checks for.
        const struct {
            const char* name;
            int32_t icon;
            void (RSwitcher::*step)(const RControlPayload&);
            RRepeaterButton** slot;
        } buttons[] = {{"Right", kRightTriangleIcon, &RSwitcher::OnRight, &rightButton},
                       {"Left", kLeftTriangleIcon, &RSwitcher::OnLeft, &leftButton}};
        for (const auto& b : buttons) {
            RRepeaterButton* button = new RRepeaterButton(this, RString::Literal(b.name), Icon(b.icon));
            button->ControlType = RButton::kFlatElement;
            button->Set(UseParentHelp, true);
            button->clickEvent.Connect(this, b.step);
            (new RSideLayout(this, 1))->AddItem(button);
            *b.slot = button;
        }
    }
    LayoutRatio.y = 0;
}

// Common route for every step. At either end the value reports no change, so neither the refresh
// nor the notification happens. The display is refreshed before the change is announced.
void RSwitcher::Step(int32_t count, bool fine)
{
    if (!value)
        return;
    const bool changed = fine ? value->Step(count) : value->StepBy(count, 0);
    if (!changed)
        return;
    Actualise();
    ExecuteOnChange();
}

void RSwitcher::StepUp()
{
    Step(1, false);
}

void RSwitcher::StepDown()
{
    Step(-1, false);
}

// True when the buttons are shown but no value is attached; left clicks then go to the base class
// instead of opening a list of choices.
bool RSwitcher::DefersToBase() const
{
    return rightButton && rightButton->Has(Visible) && !value;
}

int32_t RSwitcher::HandleEvent(RControlEvent& event)
{
    switch (event.type) {
        // The press is consumed without opening anything, because the popup opens on the release.
        case kLeftPress:
        case kLeftDoubleClick:
            if (!Inside(*this, event) || DefersToBase())
                break;
            return 1;
        case kLeftRelease:
            if (!Inside(*this, event) || DefersToBase())
                break;
            ShowChoicePopup();
            return 1;
        case kRightRelease:
            if (!Inside(*this, event))
                break;
            // A gesture handler gets the right click first; the reset or the menu follows when
            // none took it.
            if (!SendGesture(RGestureRecord::kContextClick, event.keys))
                ResetOrShowMenu(&event);
            return 1;
        case kWheel: {
            if (event.keys & kModifiers)
                break;
            const int32_t d = event.wheel;
            // Movements of 120 or more count in whole notches, and smaller ones still count as
            // one: 240 gives 2, -120 gives -1, 30 gives 1. With 240 the call below makes 8 fine
            // steps, which is two states.
            const int32_t count = std::abs(d) >= 120 ? d / 120 : (d > 0 ? 1 : (d < 0 ? -1 : 0));
            // A fine step of the discrete kinds is a quarter of a state: a notch moves one state.
            Step(4 * count, true);
            return 1;
        }
        case kKeyDown:
            if (event.key == 13 && value) {
                ShowChoicePopup();
                return 1;
            }
            if (event.key == 38 || event.key == 40) {
                Step(event.key == 38 ? 1 : -1, false);
                return 1;
            }
            break;
        // Releases of the keys consumed on the way down are consumed too, so the base class does
        // not see a release without its press. Key 13 is claimed in both places just when there is
        // a value.
        case kKeyUp:
            if ((event.key == 13 && value) || event.key == 38 || event.key == 40)
                return 1;
            break;
        default:
            break;
    }
    return RValueControl::HandleEvent(event);
}

int32_t RSwitcher::GetCursor(RPoint point, const void** styleCursor)
{
    return value ? 4 : RValueControl::GetCursor(point, styleCursor);
}

void RSwitcher::CollectHelp(RXmlElement& element)
{
    RValueControl::CollectHelp(element);
    const char* const items[] = {
        "<control>Left mouse button</control> shows a menu with list of all possible values. This function might be "
        "unavailable in certain cases when the number of possible values is too high.",
        "<control>Right mouse button</control> shows a menu with additional options. Hold <control>ctrl/cmd</control> "
        "to select the default value.",
        "<control>Up</control> and <control>Down</control> arrow keys, <control>buttons</control> in the control and "
        "<control>mouse-wheel</control> increase or decrease the value.",
    };
    // The last argument is the number of entries in the array above and must change with it.
    AddControlHelp(element, "Switcher", "Switcher is an alternative to a tracker or knob control, but it has a limited "
                                        "set of values.", items, 3);
}
