/*
 * Turns wheel, key, tap, menu, popup and typed input into calls on one or two bound RNumericValue
 * objects and shows their text as the control's content. Most edits follow one path: the value
 * object is changed, Actualise marks the display stale, and ExecuteOnChange tells the listeners.
 * UpdateDisplay later rebuilds the content under the lock when the control is painted, measured or
 * read. The two value pointers may be null at any time, so the editing methods test them first.
 * The choice popup works in two stages: a plan is computed from the value's states, then shown as
 * a menu or as a window of buttons, and both lead to OnChoiceSelected.
 */
#include "gui/controls/RValueControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/RException.h"
#include "gui/controls/RControlLooks.h"
#include "gui/controls/RControlMenus.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RButton.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RLayout.h"
#include "gui/window/RPopupWindow.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformTime.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"

int64_t RValueControl::tapStart = 0;

namespace {

// Null until SetLayoutValueFactory installs one; ApplyLayoutElement tests it before each use.
RLayoutValueFactory layoutValueFactory = nullptr;

RString Text(const char* literal)
{
    return RString::Literal(literal);
}

// Added to a state's index to form its button's modal result: state 0 answers 100, state 7 answers
// 107. ShowChoiceWindow takes an answer below 100 as no choice.
constexpr int32_t kFirstAnswer = 100;
// The content's text-layout flags of a value text: single line, centred both ways.
constexpr uint8_t kValueTextLayout = 25;

// A state without an image and without text would be an empty entry in the popup, so
// BuildChoicePopupPlan leaves it out. The reference itself may be null.
bool ShowsSomething(const RContentRef& content)
{
    return content && ((content->flags & RControlContent::kImage) ||
                       ((content->flags & RControlContent::kText) && !content->GetText().IsEmpty()));
}

// The lengths are compared first because the range comparison covers only a's length: "Saw" would
// otherwise match "Sawtooth". Case is ignored.
bool SameKey(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

// Removes blanks only, not tabs or line breaks. For a text of nothing but blanks, first runs up to
// last and the result is empty.
RString Trimmed(const RString& text)
{
    int32_t first = 0, last = text.GetLength();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    return text.Mid(first, last - first);
}

// Returns the position of the blank before the '#', or -1. In "Saw # Soft" it is 3, so the heading
// is the text before 3 and the caption starts at 3 + 3 = 6.
int32_t FindSeparator(const RString& text)
{
    for (int32_t i = 0; i + 2 < text.GetLength(); ++i)
        if (text[i] == u' ' && text[i + 1] == u'#' && text[i + 2] == u' ')
            return i;
    return -1;
}

// The first word of a text (the whole text when it has no blank).
RString FirstWord(const RString& text)
{
    // A text that begins with a blank gives an empty word, which the run count in
    // BuildChoicePopupPlan does not treat as a shared key.
    const int32_t blank = text.FindChar(u' ');
    return blank < 0 ? text : text.Mid(0, blank);
}

}  // namespace

RLayoutValueFactory SetLayoutValueFactory(RLayoutValueFactory factory)
{
    // The previous factory is returned so that a caller can put it back.
    RLayoutValueFactory previous = layoutValueFactory;
    layoutValueFactory = factory;
    return previous;
}

bool IsDiscreteValue(const RNumericValue& value)
{
    return value.GetValueCount() > 0;
}

// ---- Construction and binding

RValueControl::RValueControl(RControl* parent, const RString& name, RNumericValue* newValue, bool ownsValue,
                             RNumericValue* newMaxValue, bool ownsMaxValue)
    : RStatic(parent, name, RContentRef::MakeText(RString(), RControlContent::kValueTextOptions)),
      value(newValue),
      maxValue(newMaxValue)
{
    {
        // The inner block releases the lock before UpdateDisplay below takes it again.
        RLockGuard guard(lock);
        content.Write().alignment = 5;
    }
    // 0xB9 sets kBarHorizontal, kOffersChoicePopup, kOffersTextEntry, kKeepsTextRoom and
    // kGroupsChoices. kKeepsOrder stays clear, so an interval is put in order by default.
    valueFlags = uint8_t(0xB9 | (ownsValue ? kOwnsValue : 0) | (ownsMaxValue ? kOwnsMaxValue : 0));
    InstallParameterMenuPresenter();
    if (value) {
        Invalidate();
        UpdateDisplay();
    }
}

RValueControl::~RValueControl()
{
    // The host's gesture must not wait for a release that can no longer come.
    if (gestureOpen)
        SendGesture(RGestureRecord::kEnd, 0);
    // Each owned value is deleted on its own, so one object must not be bound as both the owned
    // value and the owned maximum. The deletes come after the end gesture, whose handler receives
    // this control and may still read its values.
    if (valueFlags & kOwnsValue)
        delete value;
    if (valueFlags & kOwnsMaxValue)
        delete maxValue;
    entryDialog.reset();
}

void RValueControl::SetValue(RNumericValue* newValue, bool owned)
{
    // Binding the same object again must not delete it; only the ownership bit changes then.
    if ((valueFlags & kOwnsValue) && value != newValue)
        delete value;
    value = newValue;
    valueFlags = uint8_t(owned ? valueFlags | kOwnsValue : valueFlags & ~kOwnsValue);
    Actualise();
}

void RValueControl::SetMaxValue(RNumericValue* newValue, bool owned)
{
    if ((valueFlags & kOwnsMaxValue) && maxValue != newValue)
        delete maxValue;
    maxValue = newValue;
    valueFlags = uint8_t(owned ? valueFlags | kOwnsMaxValue : valueFlags & ~kOwnsMaxValue);
    Actualise();
}

RContentRef RValueControl::GetTitle()
{
    return RContentRef::MakeText(RString(), RControlContent::kValueTextOptions);
}

RString RValueControl::GetEntryTitle()
{
    // A label given to the value control itself, else the one AddLabelledControl placed.
    if (RStatic* label = attachedLabel ? attachedLabel : Label) {
        // A label with no content or an empty text does not count, and the title from GetTitle is
        // used instead.
        RContentRef shown = label->GetContent(nullptr, {});
        if (shown && !shown->GetText().IsEmpty())
            return shown->GetText();
    }
    RContentRef title = GetTitle();
    return title ? title->GetText() : RString();
}

void RValueControl::ApplyLayoutElement(RXmlElement& element)
{
    RStatic::ApplyLayoutElement(element);
    RXmlElement* valueElement = element.FindSubItem("value");
    RXmlElement* maxElement = element.FindSubItem("maxvalue");
    // Both types are required before anything changes.
    if (valueElement)
        valueElement->GetAttribute("type");
    if (maxElement)
        maxElement->GetAttribute("type");
    // When the factory returns null, the value bound before stays in place. A made value belongs
    // to the control and is deleted by it.
    if (valueElement && layoutValueFactory)
        if (RNumericValue* made = layoutValueFactory(*valueElement))
            SetValue(made, true);
    if (maxElement && layoutValueFactory)
        if (RNumericValue* made = layoutValueFactory(*maxElement))
            SetMaxValue(made, true);
    Actualise();
}

// ---- Display

void RValueControl::Actualise()
{
    Invalidate();
    // Only a mark: the text is not formatted here, so calling this many times during a drag costs
    // one rebuild at the next paint.
    displayStale = true;
}

void RValueControl::UpdateDisplay()
{
    // Cleared before the work, because the swap below runs the change event. A handler that calls
    // GetContent then does not enter this method again, and one that calls Actualise leaves the
    // mark set for another rebuild.
    displayStale = false;
    if (!value) {
        RLockGuard guard(lock);
        content.Write().SetText(RString());
        return;
    }
    RContentRef shown;
    if (maxValue) {
        // Both positions are read before either is written. With the bottom at 0.7 and the top at
        // 0.4, the values become 0.4 and 0.7. The change event tells listeners of the swap, so
        // handlers can run from within painting or measuring.
        if (!(valueFlags & kKeepsOrder) && value->GetNormalized() > maxValue->GetNormalized()) {
            const double bottom = value->GetNormalized(), top = maxValue->GetNormalized();
            value->SetNormalized(top);
            maxValue->SetNormalized(bottom);
            ExecuteOnChange();
        }
        RString text = value->GetDisplayText();
        text.Append(" .. ");
        text.Append(maxValue->GetDisplayText());
        // The text is formatted before the lock is taken, and this guard ends with the branch,
        // before the common part takes the lock again.
        RLockGuard guard(lock);
        content.Write().SetText(text);
    } else {
        shown = value->GetDisplayContent();
    }
    RLockGuard guard(lock);
    // Null for an interval, whose text was already written into the content above.
    if (shown)
        content = shown;
    RControlContent& c = content.Write();
    if (colorizeText) {
        RStyle& style = GetStyles();
        // A metric index of 0 or more takes the opacity from the style, held to 0..255 so that the
        // cast cannot wrap; a negative index uses textOpacity.
        const uint8_t opacity =
            opacityMetric >= 0 ? uint8_t(std::clamp(style.GetMetric(opacityMetric), 0, 255)) : textOpacity;
        c.textAlpha = opacity;
        c.imageAlpha = opacity;
        if (tintMetric >= 0) {
            const uint8_t state = GetPaintState();
            RColor start;
            style.GetColor(start, 1, this, state);
            RColor valueColor;
            style.GetValueButtonColor(valueColor, *this, state);
            // The tint weight is the metric scaled by the colour's alpha. With alpha 255 and
            // metric 128 it is (256 * 128) >> 8 = 128; with alpha 127 and metric 255 it is 127.
            const int32_t w = ((valueColor.alpha + 1) * style.GetMetric(tintMetric)) >> 8;
            RColor mixed = start;
            // Full weight copies the colour and zero weight keeps the start colour, because the
            // blend below loses a little at its ends: (255 * 255) >> 8 is 254. In between, 100 and
            // 200 at weight 128 give (100 * 127 + 200 * 128) >> 8 = 149. The alpha of the start
            // colour is kept.
            if (w >= 255) {
                mixed.red = valueColor.red;
                mixed.green = valueColor.green;
                mixed.blue = valueColor.blue;
            } else if (w > 0) {
                mixed.red = uint8_t((start.red * (255 - w) + valueColor.red * w) >> 8);
                mixed.green = uint8_t((start.green * (255 - w) + valueColor.green * w) >> 8);
                mixed.blue = uint8_t((start.blue * (255 - w) + valueColor.blue * w) >> 8);
            }
            c.textColor = -1;
            c.color = mixed;
        }
    }
    // Set last, since content supplied by the value may bring other layout flags.
    c.textFlags = kValueTextLayout;
}

RContentRef RValueControl::GetContent(RDrawer* drawer, RPoint sizeHint)
{
    if (displayStale)
        UpdateDisplay();
    return RStatic::GetContent(drawer, sizeHint);
}

void RValueControl::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    // Rebuilt even when not marked stale: values send no notifications, so one changed from
    // elsewhere would otherwise be measured with its old text. Both paint methods do the same.
    UpdateDisplay();
    RStatic::GetContentMinimalSize(width, height);
}

void RValueControl::Layout()
{
    RStatic::Layout();
    Actualise();
}

void RValueControl::PaintValueOverlay(RDrawer& drawer)
{
    UpdateDisplay();
    RControlLooks::PaintContentIn(drawer, *this, ActiveRect);
}

void RValueControl::PaintContent()
{
    UpdateDisplay();
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (value && showValueBar && drawer) {
        const RPoint size = GetPaintSize();
        // The bar runs from the reference position to the current one, whichever comes first. With
        // a width of 101, a reference of 0.5 and a position of 0.25, it covers x from 25 to 50.
        const double origin = value->GetReferenceNormalized();
        const double position = value->GetNormalizedQuantized();
        RRect bar{0, 0, size.x - 1, size.y - 1};
        if (valueFlags & kBarHorizontal) {
            const auto at = [&](double p) {
                return std::clamp(int32_t(std::lround(p * (size.x - 1))), 0, size.x - 1);
            };
            bar.left = std::min(at(origin), at(position));
            bar.right = std::max(at(origin), at(position));
        } else {
            // Vertical positions are mirrored because y grows downwards: with a height of 101,
            // position 0.25 lies at y = 75.
            const auto at = [&](double p) {
                return std::clamp(int32_t(std::lround((size.y - 1) - p * (size.y - 1))), 0, size.y - 1);
            };
            bar.top = std::min(at(origin), at(position));
            bar.bottom = std::max(at(origin), at(position));
        }
        RColor color;
        GetStyles().GetValueButtonColor(color, *this, GetPaintState());
        drawer->FillRectangle(bar, color, DrawingMode::AlphaBlend);
    }
    // The base class paints with the flag cleared, and the flag is put back at once so that the
    // control's property is unchanged afterwards.
    const bool upperCase = Has(UpperCase);
    Set(UpperCase, false);
    RStatic::PaintContent();
    Set(UpperCase, upperCase);
}

// ---- Editing

void RValueControl::StepValue(int32_t count, bool onMaximum)
{
    // Asking for a maximum that is not bound ends here, without a change event.
    RNumericValue* target = onMaximum ? maxValue : value;
    if (count == 0 || !target)
        return;
    if (target->Step(count))
        Actualise();
    // Runs even when Step returned false; only the repaint depends on its result.
    ExecuteOnChange();
}

void RValueControl::SetNormalizedValue(double x, bool onMaximum)
{
    RNumericValue* target = onMaximum ? maxValue : value;
    if (!target)
        return;
    // NaN is caught separately, since std::clamp would pass it through: its comparisons with NaN
    // are all false.
    if (target->SetNormalized(std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0)))
        Actualise();
    ExecuteOnChange();
}

void RValueControl::CycleStep(int32_t direction)
{
    if (!value || maxValue || !IsDiscreteValue(*value))
        return;
    const int64_t n = value->GetValueCount();
    // A range whose maximum lies below its minimum has no states to cycle through.
    if (n < 2)
        return;
    // Normalized positions divide the range into n - 1 equal steps: with 5 states, 0.5 becomes
    // llround(4 * 0.5) = 2.
    const int64_t current = std::llround(double(n - 1) * value->GetNormalized());
    // The remainder of a negative number is negative in C++, hence the added n and second
    // remainder. With 4 states, one step back from state 0 gives (-1 % 4 + 4) % 4 = 3. The 64-bit
    // sum cannot overflow for a large direction.
    const int64_t next = ((int64_t(direction) + current) % n + n) % n;
    value->SetIndex(int32_t(next));
    ExecuteOnChange();
    RelayoutWhenShown();
}

void RValueControl::RelayoutWhenShown()
{
    if (!Window || !Window->IsWindowShown())
        return;
    Relayout();
}

bool RValueControl::ResetToDefaults()
{
    bool changed = false;
    if (value)
        changed = value->ResetToDefault() || changed;
    // The call stands before the "or" so that it is made even when the first value has already
    // changed.
    if (maxValue)
        changed = maxValue->ResetToDefault() || changed;
    ExecuteOnChange();
    if (changed)
        Actualise();
    return changed;
}

bool RValueControl::ResetOrShowMenu(const RControlEvent* event)
{
    // The three modifiers are compared together, so Ctrl with Shift opens the menu too. Key bits
    // outside this mask do not matter.
    if (event && (event->keys & (kKeyCtrl | kKeyAlt | kKeyShift)) != kKeyCtrl) {
        ShowMenu();
        return true;
    }
    return ResetToDefaults();
}

void RValueControl::MeasureTap(bool start, bool onMaximum)
{
    const int64_t now = RPlatform::GetMillisecondClock();
    if (start) {
        // Zero means that no tap is running, so a clock reading of 0 is stored as 1.
        tapStart = now != 0 ? now : 1;
        return;
    }
    // An end without a start changes nothing and sends no event.
    if (tapStart == 0)
        return;
    const double seconds = double(now - tapStart) * 0.001;
    // Cleared before the target is tested, so a tap also ends when there is no value to receive
    // it. For a start at 12000 and an end at 12500, the value gets 0.5 seconds.
    tapStart = 0;
    RNumericValue* target = onMaximum ? maxValue : value;
    if (!target)
        return;
    if (target->SetFromDuration(seconds))
        Actualise();
    ExecuteOnChange();
}

// ---- Input shared by the drag controls and the slider

bool RValueControl::StepByWheel(const RControlEvent& event)
{
    // Returning false leaves a wheel turn with modifiers to the caller.
    if (event.keys & (kKeyCtrl | kKeyAlt | kKeyShift))
        return false;
    const int32_t w = event.wheel;
    if (w == 0)
        return true;
    // Deltas of 240, 180 and -30 give 2, 1 and -1 notches: what remains beyond whole notches is
    // dropped, while a delta smaller than a notch still counts as one.
    const int32_t notches = std::abs(w) >= 120 ? w / 120 : (w > 0 ? 1 : -1);
    // The wheel moves the first value only, even for an interval. The event counts as taken when
    // no value is bound.
    if (value) {
        if (value->Step(4 * notches))
            Actualise();
        ExecuteOnChange();
    }
    return true;
}

// A known key is reported as taken even when the value it is meant for is not bound; the setters
// then return without doing anything.
bool RValueControl::HandleValueKey(const RControlEvent& event, bool onMaximum)
{
    const bool ctrl = (event.keys & kKeyCtrl) != 0;
    switch (event.key) {
        case 35:  // End
            SetNormalizedValue(1.0, onMaximum);
            return true;
        case 36:  // Home
            SetNormalizedValue(0.0, onMaximum);
            return true;
        case 37:  // Left
        case 40:  // Down
            StepValue(ctrl ? -1 : -10, onMaximum);
            return true;
        case 38:  // Up
        case 39:  // Right
            StepValue(ctrl ? 1 : 10, onMaximum);
            return true;
        default:
            return false;
    }
}

void RValueControl::RestoreDragStart(RNumericValue* target, double normalized)
{
    // The caller passes the position it noted when the drag began. The change event follows so
    // that listeners go back with the value.
    if (target)
        target->SetNormalized(normalized);
    ExecuteOnChange();
    Actualise();
}

double RValueControl::GetWindowScale() const
{
    RWin32WindowSystem* service = GetService();
    const double scale = service ? service->GetDpiScale(Window) : 1.0;
    // A scale of zero or less is replaced by 1, so callers can divide by the result.
    return scale > 0.0 ? scale : 1.0;
}

void RValueControl::Recentre(RPoint& dragStart, RPoint point, const RControlEvent& event)
{
    // Putting the pointer back can itself cause a move event at dragStart; this test ends it here
    // instead of moving the pointer again.
    if (point.x == dragStart.x && point.y == dragStart.y)
        return;
    RWin32WindowSystem* service = GetService();
    if (event.touch != 0 || RGlobalGUISettings::tabletMode || !service || RWindows::Get().forbidCursorMoves) {
        // The next distance is then measured from this point: after a move from y = 50 to y = 47,
        // the next event is compared with 47.
        dragStart = point;
        return;
    }
    // dragStart is relative to the control, so the control's position in the window is added.
    service->SetCursorPosInWindow(Window,
                                  RPoint{dragStart.x + WindowPosition.x, dragStart.y + WindowPosition.y});
}

// ---- Stored state

bool RValueControl::SaveWindowState(RXmlElement& element)
{
    const bool stored = RStatic::SaveWindowState(element);
    const struct {
        RNumericValue* value;
        const char* name;
    } parts[] = {{value, "Value"}, {maxValue, "MaxValue"}};
    for (const auto& part : parts) {
        if (!part.value)
            continue;
        RXmlElement* child = element.GetOrAddSubItem(part.name);
        // The storer's first argument is 1 for writing here and 0 for reading in
        // RestoreWindowState.
        part.value->Store(RStorer{1, child});
        // A child into which the value wrote nothing is taken out again, so the stored state holds
        // no empty elements.
        if (child->GetAttributeCount() == 0 && child->GetSubItemCount() == 0)
            element.UnlinkSubItem(child, false);
    }
    return value || maxValue ? true : stored;
}

void RValueControl::RestoreWindowState(RXmlElement& element)
{
    RStatic::RestoreWindowState(element);
    RAttributeNode* selected = element.FindAttribute("selected");
    if (value && selected && IsDiscreteValue(*value)) {
        // Stored state is outside input: a state beyond the value's range selects its nearest end.
        const int64_t last = int64_t(value->GetValueCount()) - 1;
        value->SetIndex(int32_t(std::clamp<int64_t>(selected->GetValue().GetInt64(), 0, last)));
    } else {
        if (value) {
            RXmlElement* child = element.FindSubItem("Value");
            // Without a "Value" child the element itself is read, whereas a missing "MaxValue"
            // puts the maximum back to its default.
            value->Store(RStorer{0, child ? child : &element});
        }
        if (maxValue) {
            if (RXmlElement* child = element.FindSubItem("MaxValue"))
                maxValue->Store(RStorer{0, child});
            else
                maxValue->ResetToDefault();
        }
    }
    Actualise();
    RControlPayload payload;
    payload.control = this;
    SecondChangeEvent.ExecuteImmediately(payload);
}

void RValueControl::RestoreSubControlStates()
{
    RStatic::RestoreSubControlStates();
    if (value)
        value->ResetToDefault();
    if (maxValue)
        maxValue->ResetToDefault();
    Actualise();
    RControlPayload payload;
    payload.control = this;
    SecondChangeEvent.ExecuteImmediately(payload);
}

// ---- Parameter gestures

RParameter* RValueControl::GetParameter() const
{
    // The cast is valid only as long as nothing but an RParameter is attached under this tag.
    return static_cast<RParameter*>(FindAttachment(RParameter::kControlAttachmentTag));
}

bool RValueControl::SendGesture(int32_t kind, uint8_t keys)
{
    // Tracked even without a bound parameter. Other kinds, such as a context click, do not touch
    // the open state.
    if (kind == RGestureRecord::kBegin || kind == RGestureRecord::kEnd)
        gestureOpen = kind == RGestureRecord::kBegin;
    RParameter* parameter = GetParameter();
    if (!parameter)
        return false;
    RGestureRecord gesture;
    gesture.control = this;
    gesture.kind = kind;
    gesture.flags = uint8_t(keys & RGestureRecord::kModifierFlags);
    parameter->GestureEvent.ExecuteImmediately(gesture);
    // A handler answers by changing the kind in the record it was given, so the kind is read after
    // the event has run.
    return gesture.kind == RGestureRecord::kConsumed;
}

// ---- Context menu

bool RValueControl::ShowMenu()
{
    ShowDefaultValueMenu(this, [this](int32_t command) {
        if (command == 1)
            ResetToDefaults();
        else if (command == 2)
            ShowF1Help(this);
    });
    return true;
}

// ---- Choice popup

RChoicePopupPlan RValueControl::BuildChoicePopupPlan() const
{
    RChoicePopupPlan plan;
    // The plan's form stays kNone, and ShowChoicePopup then shows nothing.
    if (!(valueFlags & kOffersChoicePopup) || !value)
        return plan;
    const int32_t n = value->GetValueCount();
    const int32_t current = n < 2 ? 0 : int32_t(std::lround(double(n - 1) * value->GetNormalized()));
    // RChoiceGridValue is not a base of RNumericValue, so only a run-time cast can tell whether
    // this value's class also derives from it. Zero columns leads to the plain or grouped form
    // below.
    const auto* grid = dynamic_cast<const RChoiceGridValue*>(value);
    if (const int32_t columns = grid ? grid->GetChoiceColumns() : 0; columns != 0) {
        plan.form = RChoicePopupPlan::kGrid;
        plan.columns = columns;
        for (int32_t i = 0; i < n; ++i) {
            RContentRef state = value->FormatIndexContent(i);
            // Entries carry the state's own index, so leaving one out does not shift the commands
            // of those after it.
            if (ShowsSomething(state))
                plan.entries.push_back({i, state});
        }
        return plan;
    }

    std::vector<RChoicePopupPlan::Entry> kept;
    bool explicitGroups = false;
    for (int32_t i = 0; i < n; ++i) {
        RContentRef state = value->FormatIndexContent(i);
        if (!ShowsSomething(state))
            continue;
        // One text with the " # " mark is enough to make the whole list use explicit headings
        // instead of first words.
        if (FindSeparator(state->GetText()) >= 0)
            explicitGroups = true;
        kept.push_back({i, state});
    }
    const auto keyOf = [&](const RChoicePopupPlan::Entry& entry) {
        const RString& text = entry.content->GetText();
        if (!explicitGroups)
            return FirstWord(text);
        // In a list with explicit headings, a state without the mark gets an empty key.
        const int32_t separator = FindSeparator(text);
        return separator < 0 ? RString() : Trimmed(text.Mid(0, separator));
    };
    bool grouped = false;
    if (valueFlags & kGroupsChoices) {
        grouped = explicitGroups;
        // Without marks, a list is grouped only from 20 entries on, and only if at least five
        // neighbours share their first word. The count starts again at 1 on a different or an
        // empty key.
        if (!grouped && kept.size() >= 20) {
            int32_t run = 1;
            for (size_t i = 1; i < kept.size() && !grouped; ++i) {
                const RString key = keyOf(kept[i]);
                run = !key.IsEmpty() && SameKey(key, keyOf(kept[i - 1])) ? run + 1 : 1;
                grouped = run >= 5;
            }
        }
    }
    if (!grouped) {
        plan.form = RChoicePopupPlan::kPlain;
        for (RChoicePopupPlan::Entry& entry : kept) {
            if (entry.index == current && !explicitGroups) {
                RControlContent& marked = entry.content.Write();
                marked.font = 1;
                marked.textColor = 2;
            }
            plan.entries.push_back(entry);
        }
        // The division rounds down: 40 entries stay in one column, 64 take two and 100 take three.
        plan.columns = plan.entries.size() > 32 ? int32_t(plan.entries.size() / 32) : 1;
        return plan;
    }

    plan.form = RChoicePopupPlan::kGrouped;
    // States with only an image have no text to group by and do not appear in the grouped form.
    std::vector<RChoicePopupPlan::Entry> walk;
    for (RChoicePopupPlan::Entry& entry : kept)
        if (!entry.content->GetText().IsEmpty())
            walk.push_back(entry);
    for (size_t i = 0; i < walk.size(); ++i) {
        const RString key = keyOf(walk[i]);
        const bool nextShares = i + 1 < walk.size() && SameKey(keyOf(walk[i + 1]), key);
        bool begins = i == 0;
        // Without explicit headings, a new key opens a group only if the current group has two
        // entries or the next entry shares the key. For first words Saw, Saw, Noise, Pulse, Pulse
        // this gives three groups, while a row of four unrelated words falls into two pairs. The
        // first entry opens a group in every case, so back() has one to return.
        if (!begins && !SameKey(key, keyOf(walk[i - 1])))
            begins = explicitGroups || plan.groups.back().entries.size() >= 2 || nextShares;
        // A key that the next entry does not share gives an empty heading.
        if (begins)
            plan.groups.push_back({nextShares ? key : RString(), {}});
        // The content is formatted anew because its caption is shortened below, while keyOf still
        // compares the whole texts in walk.
        RChoicePopupPlan::Entry entry{walk[i].index, value->FormatIndexContent(walk[i].index)};
        const RString& text = entry.content->GetText();
        if (explicitGroups) {
            const int32_t separator = FindSeparator(text);
            // Three characters are skipped for the mark: "Saw # Soft" goes under the heading "Saw"
            // as "Soft".
            if (separator >= 0)
                entry.content.Write().SetText(
                    Trimmed(text.Mid(separator + 3, text.GetLength() - separator - 3)));
        } else if (!(entry.content->flags & RControlContent::kImage) &&
                   text.GetLength() > key.GetLength() + 1 && text[key.GetLength()] == u' ') {
            const char16_t c = text[key.GetLength() + 1];
            // The shared word is dropped only before a capital or a digit: "Saw 2" becomes "2",
            // but "Saw soft" stays whole. A text of a single word equals its key and fails the
            // length test above.
            if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
                RControlContent& caption = entry.content.Write();
                caption.SetText(text.Mid(key.GetLength() + 1, text.GetLength() - key.GetLength() - 1));
                caption.font = 0;
            }
        }
        plan.groups.back().entries.push_back(entry);
    }
    return plan;
}

void RValueControl::ShowChoicePopup()
{
    const RChoicePopupPlan plan = BuildChoicePopupPlan();
    if (plan.form == RChoicePopupPlan::kNone)
        return;
    if (plan.form != RChoicePopupPlan::kPlain) {
        ShowChoiceWindow(plan);
        return;
    }
    std::vector<RPopupMenuItem> items;
    for (const RChoicePopupPlan::Entry& entry : plan.entries) {
        RPopupMenuItem item;
        item.content = entry.content;
        // The menu hands this command to OnChoiceSelected, which uses it as the state's index.
        item.command = entry.index;
        items.push_back(item);
    }
    ShowPopupMenu(this, items, [this](int32_t command) { OnChoiceSelected(command); }, plan.columns);
}

void RValueControl::ShowChoiceWindow(const RChoicePopupPlan& plan)
{
    // Holds the window while it is being filled, so an exception on the way deletes it. The
    // release further down ends this before the window is shown.
    std::unique_ptr<RPopupWindow> popup;
    try {
        popup = std::make_unique<RPopupWindow>(this, Id + Text("Menu"));
    } catch (const RException&) {
        return;
    }
    const auto addButton = [&](RLayout* layout, const RChoicePopupPlan::Entry& entry, int32_t minimalHeight) {
        RButton* button = new RButton(popup.get(), RString::FromInteger(entry.index), entry.content);
        button->ControlType = 1;
        button->MinimalClientSize.y = minimalHeight;
        button->modalResult = kFirstAnswer + entry.index;
        layout->AddItem(button);
    };
    if (plan.form == RChoicePopupPlan::kGrid) {
        RLayout* row = nullptr;
        for (size_t i = 0; i < plan.entries.size(); ++i) {
            // A new row begins at every multiple of the column count: entries 0, 3 and 6 for three
            // columns. The lower bound of 1 prevents a remainder by zero.
            if (i % size_t(std::max(plan.columns, 1)) == 0)
                row = new RSideLayout(popup.get(), 2);
            addButton(row, plan.entries[i], 0);
        }
    } else {
        for (size_t g = 0; g < plan.groups.size(); ++g) {
            if (g > 0) {
                RSideLayout* gap = new RSideLayout(popup.get(), 0);
                RControl* space = new RControl(popup.get(), RString());
                space->MinimalClientSize = {8, 8};
                gap->AddItem(space);
            }
            RSideLayout* column = new RSideLayout(popup.get(), 0);
            RStaticText* heading = new RStaticText(
                popup.get(), RString(),
                RContentRef::MakeText(plan.groups[g].heading, RControlContent::kValueTextOptions), false);
            heading->FontNumber = 5;
            heading->LayoutPlacement = 0;
            heading->LayoutBorder.x = 10;
            column->AddItem(heading);
            RControl* space = new RControl(popup.get(), RString());
            space->MinimalClientSize = {8, 8};
            column->AddItem(space);
            for (const RChoicePopupPlan::Entry& entry : plan.groups[g].entries)
                addButton(column, entry, 20);
        }
    }
    RPopupWindow* shown = popup.release();
    shown->PlaceAtCursor();
    ShowOwnedModal(shown, this, [this](int32_t answer) {
        if (answer >= kFirstAnswer)
            OnChoiceSelected(answer - kFirstAnswer);
    });
}

void RValueControl::OnChoiceSelected(int32_t command)
{
    // Tested again because the choice arrives through a callback, and another value or none may
    // have been bound since the popup opened.
    if (command < 0 || !value)
        return;
    value->SetIndex(command);
    // Marked before the change event, so a handler that reads the content already gets the new
    // state's text.
    Actualise();
    ExecuteOnChange();
    RelayoutWhenShown();
}

// ---- Text entry

void RValueControl::ShowValueEntry(bool forMaximum)
{
    RNumericValue* target = forMaximum ? maxValue : value;
    if (!target)
        return;
    const RString title = GetEntryTitle();
    RString caption = forMaximum ? Text("Enter new maximum value") : Text("Enter new value");
    if (!title.IsEmpty()) {
        caption.Append(" : ");
        caption.Append(title);
    }
    // The value and its maximum share one dialog pointer, so opening either entry first closes the
    // one still open.
    entryDialog.reset();
    auto dialog = std::make_unique<RValueEntryDialog>(target->GetDisplayText());
    dialog->Id = forMaximum ? Text("EditDialog") : Text("ValueByText");
    dialog->CaptionText = caption;
    target->AddHelperControls(dialog.get());
    if (forMaximum)
        dialog->AcceptEvent.Connect(this, &RValueControl::OnMaxEntryAccepted);
    else
        dialog->AcceptEvent.Connect(this, &RValueControl::OnEntryAccepted);
    // The member keeps the dialog alive after this method returns; its accept event comes back to
    // one of the two handlers below.
    entryDialog = std::move(dialog);
    entryDialog->ShowNextTo(this, caption);
}

void RValueControl::OnEntryAccepted(const RValueEntryPayload& payload)
{
    if (!value)
        return;
    value->ParseValue(payload.text);
    // Typed text can name a number outside the range, so it is clamped before listeners hear of
    // the change.
    value->Clamp();
    ExecuteOnChange();
    Actualise();
}

void RValueControl::OnMaxEntryAccepted(const RValueEntryPayload& payload)
{
    if (!maxValue)
        return;
    maxValue->ParseValue(payload.text);
    // Clamping holds the maximum to its own range only, not above the first value. If 10 is typed
    // for an interval of 20 to 80 whose values share a range, the next UpdateDisplay swaps the two
    // and shows 10 to 20, unless kKeepsOrder is set.
    maxValue->Clamp();
    ExecuteOnChange();
    Actualise();
}
