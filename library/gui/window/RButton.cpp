/*
 * Turns mouse and Enter events into clicks, and clicks into a switched state, posted events and
 * modal results. Both event handlers go through the virtual press and release hooks: the plain
 * button clicks on release, while the repeating one clicks on press and from its timer and uses
 * release only to stop. The switched state lives in the group's shared variable when there is one,
 * otherwise in the bindable flag; clicking, painting, layout attributes and saved window state all
 * work on that pair.
 */
#include "gui/window/RButton.h"

#include <algorithm>

#include "core/RKeywordTable.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

namespace {

RString Text(const char* literal)
{
    return RString::Literal(literal);
}

// The modal results a layout names ("modalvalue"), by index.
const RKeywordTable<5>& ModalResultNames()
{
    // The position is the modal result itself: "yes" at index 3 equals the result of the standard
    // Yes button, so this order and the table of standard buttons must stay in step.
    static const char* const kNames[5] = {"none", "ok", "cancel", "yes", "no"};
    static const RKeywordTable<5> table(kNames);
    return table;
}

bool ReadTruth(RAttributeNode& node)
{
    return node.GetValue().GetInt64() != 0;
}

bool Inside(const RRect& rect, RPoint point)
{
    // All four edges belong to the rectangle, so left 0 and right 99 cover 100 columns.
    return point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
}

constexpr int32_t kEnter = 13;
constexpr int32_t kProcessIcon = 113;

}  // namespace

// ---- RButtonBase

RButtonBase::RButtonBase(RControl* parent, const RString& name)
    : RStatic(parent, name, RContentRef::MakeText(RString(), RControlContent::kValueTextOptions))
{
}

void RButtonBase::ExpandAndEnableAll()
{
    RStatic::ExpandAndEnableAll();
    RControlPayload payload;
    payload.control = this;
    FirstEvent.ExecuteImmediately(payload);
}

bool RButtonBase::FireValueEvent(int64_t value)
{
    RButtonValuePayload payload;
    payload.control = this;
    payload.value = value;
    return ValueEvent.ExecuteImmediately(payload);
}

// ---- RButton

RButton::RButton(RControl* parent, const RString& name, const RContentRef& caption) : RButtonBase(parent, name)
{
    // Comes first because it resets every setting; the delegating constructors add theirs only
    // after this body has run.
    InitDefaults();
    {
        RLockGuard guard(lock);
        content = caption;
    }
    PrepareCaption(content);
}

RButton::RButton(RControl* parent, const RString& name, RStandardButtonKind kind)
    : RButton(parent, name, RContentRef())
{
    // Indexed by the enumerator's value, so the rows must keep the order of RStandardButtonKind.
    // Close shares result 2 with Cancel, and Process has 0, so its click is posted and ends no
    // window.
    static const struct {
        const char* caption;
        int32_t result;
    } kKinds[] = {{"Ok", 1}, {"Cancel", 2}, {"Close", 2}, {"Yes", 3}, {"No", 4}, {"Process", 0}};
    const auto index = static_cast<size_t>(kind);
    // A kind outside the table, including a negative one that the cast makes huge, leaves an empty
    // caption and no modal result.
    if (index < std::size(kKinds)) {
        RContentRef caption = RContentRef::MakeText(Text(kKinds[index].caption), RControlContent::kValueTextOptions);
        if (kind == RStandardButtonKind::Process)
            caption.Write().SetIcon(kProcessIcon);
        SetContent(caption);
        modalResult = kKinds[index].result;
    }
    MinimalClientSize.y = std::max(MinimalClientSize.y, 24);
}

RButton::RButton(RControl* parent, const RString& name, const RContentRef& caption, bool* switchedVariable)
    : RButton(parent, name, caption)
{
    switchable = true;
    // Must follow the delegated constructor, which binds the flag to its own storage. From here on
    // the outside variable's current value is the button's state.
    switched.Bind(switchedVariable);
}

RButton::~RButton() = default;

void RButton::InitDefaults()
{
    showSwitchedCaption = mousePressed = keyPressed = switchable = unswitchable = false;
    showLargeCaption = buttonColored = exactAlpha = isDefault = false;
    switchOnClick = true;
    switched.Bind(nullptr);
    switched.own = false;
    // Counts as set although nobody wrote it, so a state that follows this one through BindTo
    // copies the false instead of falling back to its own storage.
    switched.set = true;
    alternate.Bind(nullptr);
    alternate.own = false;
    alternate.set = true;
    groupVariable = nullptr;
    switchedValue = 0;
    unswitchedValue = -1;
    modalResult = 0;
    colorIndex = -1;
    // Alpha 0 stands for "no explicit colour"; PaintBackground then asks the style for one.
    explicitColor.alpha = 0;
    pressedStrength = overlayOpacity = 255;
    backgroundSetting = -1;
    ControlType = kButtonElement;
    Set(Clickable, true);
}

void RButton::PrepareCaption(RContentRef& caption)
{
    // Write gives the handle its own content before the alignment changes; otherwise other holders
    // of a shared caption would be centred too.
    caption.Write().alignment = 0;
}

void RButton::OnContentChanged(const RContentRef&)
{
    // The new content may be shared again, so it is prepared anew; the field is changed, not the
    // argument.
    RLockGuard guard(lock);
    PrepareCaption(content);
}

void RButton::ReplaceCaption(RContentRef& target, const RContentRef& caption)
{
    RLockGuard guard(lock);
    target = caption;
    PrepareCaption(target);
}

void RButton::SetSwitchedCaptionQuietly(const RContentRef& caption)
{
    ReplaceCaption(switchedCaption, caption);
    showSwitchedCaption = true;
}

void RButton::SetSwitchedCaption(const RContentRef& caption)
{
    SetSwitchedCaptionQuietly(caption);
    Invalidate();
}

void RButton::ClearSwitchedCaption()
{
    // Only hides the caption; the stored one stays and returns when the flag is set again.
    showSwitchedCaption = false;
    Invalidate();
}

void RButton::SetAlternateCaption(const RContentRef& caption)
{
    ReplaceCaption(alternateCaption, caption);
    Invalidate();
}

void RButton::SetLargeCaption(const RContentRef& caption)
{
    // Storing is not enough to show it: GetContent also wants showLargeCaption and enough room.
    ReplaceCaption(largeCaption, caption);
    Invalidate();
}

void RButton::SetSwitchedValue(int32_t value)
{
    switchedValue = value;
    Invalidate();
}

void RButton::SetUnswitchedValue(int32_t value)
{
    unswitchedValue = value;
    Invalidate();
}

void RButton::SetGroupVariable(int32_t* variable)
{
    groupVariable = variable;
    Invalidate();
}

void RButton::SetShowBackground(bool on)
{
    ControlType = on ? kButtonElement : kFlatElement;
}

void RButton::MakeDefault()
{
    if (Window)
        Window->MakeDefaultButton(this);
    else
        isDefault = true;
}

bool RButton::IsSwitched() const
{
    // The group variable takes precedence, so the bindable flag has no say while a group is set.
    return groupVariable ? *groupVariable == switchedValue : switched.Get();
}

void RButton::Select(bool on)
{
    if (groupVariable) {
        if (*groupVariable == switchedValue) {
            // In a group the argument plays no part. With switchedValue 2, unswitchedValue -1 and
            // the variable at 2, an unswitchable button writes -1 here, and any other leaves the 2
            // alone.
            if (!unswitchable)
                return;
            *groupVariable = unswitchedValue;
        } else {
            *groupVariable = switchedValue;
        }
        Invalidate();
        return;
    }
    if (switched.Get() == on)
        return;
    switched.Write(on);
    Invalidate();
}

void RButton::Click(RPoint point)
{
    // The state changes before any event goes out, so subscribers already read the new one.
    if (switchable && switchOnClick) {
        if (groupVariable)
            Select(true);
        else {
            switched.Write(!switched.Get());
            Invalidate();
        }
    }
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
    payload.x = point.x;
    payload.y = point.y;
    if (modalResult == 0) {
        clickEvent.PostPending(&GetGlobalEventSender(), payload);
        return;
    }
    // Runs at once rather than posted, so the subscribers have finished before the window ends.
    // The window is tested only afterwards, because a subscriber may have changed it.
    clickEvent.ExecuteImmediately(payload);
    if (Window && Window->Has(HasNativeWindow))
        EndModal(modalResult);
}

bool RButton::PressByMouse(RPoint)
{
    return true;
}

void RButton::ReleaseByMouse(RPoint point)
{
    // VisibleRect is relative to the control while the point is in window coordinates: x 130 with
    // the control at 100 is tested as 30. Releasing outside cancels the click.
    if (Inside(VisibleRect, RPoint{point.x - WindowPosition.x, point.y - WindowPosition.y}))
        Click(point);
}

void RButton::PressByKey(RPoint) {}

void RButton::ReleaseByKey(RPoint point)
{
    Click(point);
}

void RButton::Layout()
{
    RButtonBase::Layout();
    mousePressed = false;
    keyPressed = false;
}

uint8_t RButton::GetPaintState()
{
    // The base's own clicked bit is dropped and decided anew, so that a toggle looks pressed
    // exactly while it is switched or held.
    uint8_t state = uint8_t(RButtonBase::GetPaintState() & ~PaintStateClicked);
    if (IsSwitched() || mousePressed || keyPressed)
        state |= PaintStateClicked;
    return state;
}

int32_t RButton::HandleEvent(RControlEvent& event)
{
    const RPoint point{event.x, event.y};
    switch (event.type) {
        case kLeftPress:
        case kLeftDoubleClick:
            // Shift is part of the mask, so Ctrl+Alt+Shift still presses. A swallowed press leaves
            // mousePressed false, and its release therefore goes to the base.
            if ((event.keys & (kKeyCtrl | kKeyAlt | kKeyShift)) == (kKeyCtrl | kKeyAlt))
                return 1;
            // Set before the hook, so that anything the hook runs already sees the pressed look; a
            // refusal takes it back.
            mousePressed = true;
            if (!PressByMouse(point))
                mousePressed = false;
            Invalidate();
            return 1;
        case kLeftRelease:
            if (!mousePressed)
                return RButtonBase::HandleEvent(event);
            // Cleared before the hook because the click may run subscribers and end the window.
            mousePressed = false;
            Invalidate();
            ReleaseByMouse(point);
            return 1;
        case kKeyDown:
            if (event.key != kEnter)
                break;
            keyPressed = true;
            Invalidate();
            PressByKey(point);
            return 1;
        case kKeyUp:
            if (event.key != kEnter)
                break;
            if (keyPressed) {
                keyPressed = false;
                Invalidate();
            }
            ReleaseByKey(point);
            return 1;
        default:
            break;
    }
    return RButtonBase::HandleEvent(event);
}

int32_t RButton::HandleWindowEvent(RControlEvent& event)
{
    if (event.key == kEnter && event.type == kKeyDown) {
        PressByKey(RPoint{event.x, event.y});
        keyPressed = true;
        Invalidate();
        return 1;
    }
    if (event.key == kEnter && event.type == kKeyUp) {
        keyPressed = false;
        Invalidate();
        ReleaseByKey(RPoint{event.x, event.y});
        return 1;
    }
    return RButtonBase::HandleWindowEvent(event);
}

int32_t RButton::GetCursor(RPoint, const void**)
{
    return 4;
}

RContentRef RButton::GetContent(RDrawer* drawer, RPoint sizeHint)
{
    RLockGuard guard(lock);
    // A hint without width skips the large caption. One measuring 120 by 40 does not fit a hint of
    // 100 by 50, and the choice falls through to the captions below.
    if (sizeHint.x > 0 && drawer && showLargeCaption && largeCaption) {
        int32_t width = 0, height = 0;
        const_cast<RControlContent&>(*largeCaption).GetSize(largeCaption, *drawer, width, height);
        if (width <= sizeHint.x && height <= sizeHint.y)
            return largeCaption;
    }
    if (alternate.Get() && alternateCaption)
        return alternateCaption;
    if (showSwitchedCaption && switched.Get() && switchedCaption)
        return switchedCaption;
    return content;
}

bool RButton::PaintBackground()
{
    if (ControlType != kFlatElement) {
        if (switchable && buttonColored)
            Colorize = LooksSwitched() ? RColor::FromRGB(0, 255, 0, 255) : RColor::FromRGB(255, 0, 0, 255);
        return RButtonBase::PaintBackground();
    }
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer || overlayOpacity == 0)
        return true;
    const bool pressed = (GetPaintState() & PaintStateClicked) != 0;
    const bool hovered = (GetPaintState() & PaintStateHighlighted) != 0;
    if (pressedStrength == 255)
        FillBackground = pressed;
    // Settings 0 and 1 override the pressed rule above, and InvertColors flips them: 1 with
    // inverted colours gives false. Other values, such as the default -1, leave the flag as it is.
    if (backgroundSetting == 0 || backgroundSetting == 1)
        FillBackground = (backgroundSetting != 0) != Has(InvertColors);
    const bool explicitInUse = explicitColor.alpha != 0;
    RColor color = explicitColor;
    if (!explicitInUse)
        drawer->GetStyleColor(color, colorIndex != -1 ? colorIndex : 1);
    const bool exact = explicitInUse && exactAlpha;
    int32_t alpha = color.alpha;
    if (pressed) {
        if (pressedStrength == 0)
            return true;
        // Adding 1 before the shift keeps full strength lossless: 256 * 255 >> 8 is 255. The 230
        // step below then makes it 230.
        alpha = ((alpha + 1) * pressedStrength) >> 8;
        // Only the default style colour is swapped for its contrast. Its alpha does not matter,
        // since the computed one replaces it before drawing.
        if (!explicitInUse && colorIndex == -1)
            color = GetContrastColor(color);
        if (!exact)
            alpha = (alpha * 230 + 230) >> 8;
    } else if (hovered) {
        // From alpha 255, hovering gives 30, or 100 for an exact explicit colour.
        alpha = ((alpha + 1) * (exact ? 100 : 30)) >> 8;
    } else if (!exact) {
        alpha = 0;
    }
    const int32_t weighted = (alpha + 1) * overlayOpacity;
    // Below 256 the final alpha would be 0. A button at rest without exact alpha ends here, as 1 *
    // 255 is 255.
    if (weighted < 256)
        return true;
    color.alpha = uint8_t(weighted >> 8);
    const RPoint size = GetPaintSize();
    RRect all{0, 0, size.x - 1, size.y - 1};
    drawer->FillRectangle(all, color, DrawingMode::AlphaBlend);
    return true;
}

void RButton::ApplyLayoutElement(RXmlElement& element)
{
    RButtonBase::ApplyLayoutElement(element);
    // The switch flags are read before "switched", because Select consults unswitchable.
    if (RAttributeNode* node = element.FindAttribute("switchable"))
        switchable = ReadTruth(*node);
    if (RAttributeNode* node = element.FindAttribute("unswitchable"))
        unswitchable = ReadTruth(*node);
    if (RAttributeNode* node = element.FindAttribute("buttoncolored"))
        buttonColored = ReadTruth(*node);
    if (RAttributeNode* node = element.FindAttribute("switched")) {
        const bool on = ReadTruth(*node);
        if (groupVariable)
            Select(true);
        else if (switched.Get() != on) {
            switched.Write(on);
            Invalidate();
        }
    }
    if (RAttributeNode* node = element.FindAttribute("switchedvalue"))
        SetSwitchedValue(node->GetValue().GetInt32());
    if (RAttributeNode* node = element.FindAttribute("unswitchedvalue"))
        SetUnswitchedValue(node->GetValue().GetInt32());
    if (element.FindAttribute("modalvalue")) {
        const RString name = element.GetAttributeText("modalvalue");
        // An empty name gives 0, and max turns a negative answer from the lookup into 0 as well,
        // so modalResult never becomes negative here.
        modalResult = name.IsEmpty() ? 0 : std::max(ModalResultNames().Find(name), 0);
    }
    if (RAttributeNode* node = element.FindAttribute("showbackground"))
        SetShowBackground(ReadTruth(*node));
}

bool RButton::SaveWindowState(RXmlElement& element)
{
    bool stored = RButtonBase::SaveWindowState(element);
    if (groupVariable || switchable) {
        RVariant value;
        value.SetInt8(IsSwitched() ? 1 : 0);
        element.SetAttribute("switched", value);
        stored = true;
    }
    return stored;
}

void RButton::RestoreWindowState(RXmlElement& element)
{
    RButtonBase::RestoreWindowState(element);
    RAttributeNode* node = element.FindAttribute("switched");
    if (!node)
        return;
    if (groupVariable) {
        // A stored 0 is ignored in a group, since the shared variable may belong to another
        // button's value.
        if (node->GetValue().GetInt32() != 0)
            Select(true);
    } else if (switchable) {
        // The state is saved as an 8-bit value, so only the low byte decides: 256 reads as off.
        const bool on = (node->GetValue().GetInt32() & 0xFF) != 0;
        if (switched.Get() != on) {
            switched.Write(on);
            Invalidate();
        }
    }
}

// ---- RRepeaterButton

RRepeaterButton::RRepeaterButton(RControl* parent, const RString& name, const RContentRef& caption)
    : RButton(parent, name, caption)
{
}

RRepeaterButton::~RRepeaterButton()
{
    // Before the button part goes: a tick must not reach it.
    Stop();
}

void RRepeaterButton::StartRepeating(RPoint point)
{
    Click(point);
    currentDelay = initialDelay;
    Start(currentDelay);
}

bool RRepeaterButton::PressByMouse(RPoint point)
{
    StartRepeating(point);
    return true;
}

void RRepeaterButton::PressByKey(RPoint point)
{
    StartRepeating(point);
}

void RRepeaterButton::ReleaseByMouse(RPoint)
{
    // No click here, unlike the plain button: the press has already made the first one.
    Stop();
}

void RRepeaterButton::ReleaseByKey(RPoint)
{
    Stop();
}

void RRepeaterButton::Layout()
{
    RButton::Layout();
    // Needed because the base has just cleared mousePressed; the coming release would no longer
    // reach ReleaseByMouse, and the clicks would go on.
    Stop();
}

void RRepeaterButton::OnTimer()
{
    RWin32WindowSystem* service = GetService();
    const RPoint point = service && Window ? service->GetCursorPosInWindow(Window) : RPoint{};
    Click(point);
    // The product is truncated: 500, 450, 405, 364, 327 and so on. From 44 it would be 39, which
    // the minimum of 40 catches.
    currentDelay = std::max(minimumDelay, int32_t(currentDelay * 0.9));
    Start(currentDelay);
}
