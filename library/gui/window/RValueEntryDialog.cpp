/*
 * Lets a user type a value in a small dialog or pick it with a panel suited to its unit, and
 * implements the piano keyboard and the item selector those panels use. The note and frequency
 * panels read the dialog's text field when they are built; the panels write a new text into it
 * when a piano, selector or button raises its event. The dialog hands the field's text to
 * subscribers through AcceptEvent. The piano records key rectangles while painting and the
 * selector records cells during layout, and mouse handling looks positions up in them.
 */
#include "gui/window/RValueEntryDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/RCurrentTempo.h"
#include "core/RValueFormatting.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RFont.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformTime.h"

namespace {

// Attachment of the octave buttons: tag 0, a value slot holding the direction.
constexpr uint32_t kStepTag = 0;
constexpr int32_t kValueAttachment = 1;

RString Text(const char* literal)
{
    return RString::Literal(literal);
}

// Notes per whole note of the plain length of each group of three.
constexpr double kNotesPerWhole[13] = {128, 64, 32, 16, 8, 4, 2, 1, 0.5, 0.25, 0.125, 0.0625, 0.03125};

}  // namespace

// ---- RPiano

namespace {

constexpr uint32_t kBorderStepTag = 0x53424950;
constexpr RColor kLightGrey = RColor::FromRGB(240, 240, 240, 255);
constexpr RColor kGrey = RColor::FromRGB(180, 180, 180, 255);
constexpr RColor kNearBlack = RColor::FromRGB(20, 20, 20, 255);

// Multiplies the three colour channels, capped at 255, and keeps the alpha. The piano uses factor
// 0.6 to darken a mark on a black key: a channel of 240 becomes 144.
RColor Scaled(RColor c, double factor)
{
    auto channel = [&](uint8_t v) { return uint8_t(std::min(255.0, v * factor)); };
    return RColor::FromRGB(channel(c.red), channel(c.green), channel(c.blue), c.alpha);
}

// The largest channel raised by 20 (at most to 255), the others in proportion; black becomes 20.
RColor Brightened(RColor c)
{
    const int32_t m = std::max({c.red, c.green, c.blue});
    if (m == 0)
        return RColor::FromRGB(20, 20, 20, c.alpha);
    // Capping at 235 first keeps the target within 255. A largest channel of 180 goes to 200, and
    // 240 goes to 255; black is handled above because the scaling divides by m.
    const int32_t target = std::min(m, 235) + 20;
    auto channel = [&](uint8_t v) { return uint8_t(v * target / m); };
    return RColor::FromRGB(channel(c.red), channel(c.green), channel(c.blue), c.alpha);
}

// The largest channel lowered by 40 (not below 0), the others in proportion.
RColor Darkened(RColor c)
{
    const int32_t m = std::max({c.red, c.green, c.blue});
    if (m == 0)
        return c;
    // A largest channel of 240 goes to 200, and one of 40 or less goes to 0, which turns the
    // colour black.
    const int32_t target = std::max(m - 40, 0);
    auto channel = [&](uint8_t v) { return uint8_t(v * target / m); };
    return RColor::FromRGB(channel(c.red), channel(c.green), channel(c.blue), c.alpha);
}

// Holds the one maker in a function-local static, so it exists from the first call, whichever code
// makes that call. It is null until SetPianoZoomerMaker runs.
RPianoZoomerMaker& PianoZoomerMaker()
{
    static RPianoZoomerMaker maker = nullptr;
    return maker;
}

}  // namespace

// Affects pianos built afterwards: the constructor asks for the maker once and a piano keeps the
// zoomer it got then.
void SetPianoZoomerMaker(RPianoZoomerMaker maker)
{
    PianoZoomerMaker() = maker;
}

// The kind chooses how a keyboard wider than its space is handled. Kind 0 squeezes the keys into
// the client area, kind 1 adds scroll buttons at the borders, and kinds from 2 up accept a width
// of 1 and use a zoomer if a maker is set.
RPiano::RPiano(RControl* parent, const RString& id, int32_t kind) : RControl(parent, id)
{
    options |= kLabels;
    if (kind == 0)
        options |= kFitted;
    if (kind >= 2) {
        options |= kScrolledByWheel;
        if (RPianoZoomerMaker maker = PianoZoomerMaker()) {
            zoomer = maker(*this, kind == 3 ? 3 : 0);
            // The maker may return null; the piano then scrolls by its own position, limited in
            // ScrollTo.
            if (zoomer)
                (new RSideLayout(this, 3))->AttachControl(&zoomer->GetControl());
        }
    }
    if (kind == 1) {
        leftButton = new RRepeaterButton(this, Text("Left"), RContentRef::FromIcon(9));
        rightButton = new RRepeaterButton(this, Text("Right"), RContentRef::FromIcon(8));
        (new RSideLayout(this, 0))->AttachControl(leftButton);
        (new RSideLayout(this, 1))->AttachControl(rightButton);
        // The pointer slot carries the step itself, not an address, so there is nothing to free.
        // Going through intptr_t keeps the sign of the left step; OnBorderButton converts it back.
        // The step is scaled once, here: at a style zoom of 1 it is 55 pixels.
        leftButton->AttachRaw(kBorderStepTag, kValueAttachment,
                              reinterpret_cast<void*>(intptr_t(-GetStyles().ScaleX(55))));
        rightButton->AttachRaw(kBorderStepTag, kValueAttachment,
                               reinterpret_cast<void*>(intptr_t(GetStyles().ScaleX(55))));
        leftButton->clickEvent.Connect(this, &RPiano::OnBorderButton);
        rightButton->clickEvent.Connect(this, &RPiano::OnBorderButton);
    }
}

RPiano::~RPiano()
{
    // The two key arrays are freed only when their ownership flag is set, and must then come from
    // new[]. Without the flag they belong to whoever supplied them and have to outlive the piano's
    // use of them.
    DisconnectAll();
    if (options & kOwnsMarked)
        delete[] marked;
    if (options & kOwnsHighlight)
        delete[] highlight;
}

void RPiano::OnBorderButton(const RControlPayload& payload)
{
    if (!payload.control)
        return;
    // A control without the attachment would yield step 0 if the lookup gives null, and the piano
    // would stay where it is.
    const auto step = int32_t(reinterpret_cast<intptr_t>(payload.control->FindAttachment(kBorderStepTag)));
    ScrollTo(*position + step);
}

// Leaves the piano's own zoomFactor out, because scroll positions are kept in unzoomed pixels.
// Multiplying before dividing keeps partial octaves: with an octave of 120 pixels, 128 keys are
// 1280 pixels wide.
int32_t RPiano::TotalWidth() const
{
    return GetStyles().ScaleX(kOctaveUnits) * keyCount / 12;
}

void RPiano::UpdateZoomerRange(double at)
{
    // The visible extent is divided by the zoom to match the unzoomed range: 300 pixels at zoom 2
    // show 150 of it. A fitted piano has nothing to scroll, so its zoomer is left alone.
    if (zoomer && !(options & kFitted))
        zoomer->SetRange(0.0, TotalWidth(), at, double(Size.x / zoomFactor));
}

void RPiano::WritePosition(int32_t value)
{
    // Writes through the pointer on a real change only, so that positionChanged does not report a
    // position that was merely set again.
    if (*position != value) {
        *position = value;
        positionChanged = true;
    }
}

// Where there is a zoomer, its position is the leading one and is copied here, rounded to a whole
// pixel. Code that needs the current position calls this first instead of reading the stored
// value.
int32_t RPiano::SyncPosition()
{
    if (zoomer)
        WritePosition(int32_t(std::lround(zoomer->GetPosition())));
    return *position;
}

// Handles three kinds of reference. A bound one makes the piano use the caller's variable, which
// must outlive the binding. A plain value is written through the current pointer, so it also
// reaches a variable bound earlier. An empty one returns to the piano's own variable. When nothing
// would change, the method returns at once and does not scroll, even with ensureVisible.
void RPiano::SetSelectedKeyRef(const RBindable<int32_t>& reference, bool ensureVisible)
{
    if (reference.IsBound()) {
        if (selected == reference.GetPointer())
            return;
        selected = reference.GetPointer();
    } else if (reference.set) {
        if (*selected == reference.own)
            return;
        *selected = reference.own;
    } else {
        if (selected == &ownSelected)
            return;
        selected = &ownSelected;
    }
    selectionChanged = true;
    Invalidate();
    if (ensureVisible)
        EnsureKeyVisible(*selected);
}

void RPiano::ZoomStep(int32_t direction)
{
    // Any direction above 0 zooms in by one and the rest zoom out by one, with stops at 1 and 16.
    const int32_t zoom = std::clamp(zoomFactor + (direction > 0 ? 1 : -1), 1, 16);
    if (zoom != zoomFactor) {
        zoomFactor = zoom;
        zoomChanged = true;
    }
    // The zoomer needs its range again because the visible extent depends on the zoom; the
    // position is passed on unchanged.
    UpdateZoomerRange(zoomer ? zoomer->GetPosition() : double(*position));
    Invalidate();
}

void RPiano::CollectHelp(RXmlElement& element)
{
    RControl::CollectHelp(element);
    RVariant text;
    text.SetString(Text("Piano"));
    element.SetAttribute("controlname", text);
    text.SetString(Text("Piano provides an easy way to mark a set of keys for some purpose."));
    element.SetAttribute("control", text);
    for (const char* item : {"<control>Left mouse button</control> marks or unmarks a particular key.",
                             "<control>Mouse-wheel</control> or <control>border buttons</control> scroll the "
                             "piano if the display "
                             "does not fit in the available space."}) {
        auto* child = new RXmlElement(Text("controlitem"), &element);
        text.SetString(RString(item));
        child->SetValue(text);
    }
}

// Holds the note within 0 to 127 and raises no event. The entry panels depend on that: they select
// the note read from the text field, and an event here would write the field again.
void RPiano::SelectNote(int32_t note, bool bringIntoView)
{
    const int32_t clamped = std::clamp(note, 0, 127);
    if (clamped != *selected) {
        *selected = clamped;
        Invalidate();
    }
    if (bringIntoView)
        EnsureKeyVisible(clamped);
}

// Switches the selection to the caller's variable without copying the old value into it; null
// returns to the piano's own variable. The variable must stay alive while it is bound.
void RPiano::BindSelectedKey(int32_t* holder, bool ensureVisible)
{
    selected = holder ? holder : &ownSelected;
    Invalidate();
    if (ensureVisible)
        EnsureKeyVisible(*selected);
}

// Acts like a click made by code: it selects the note without scrolling and raises ClickEvent even
// when that note was already selected.
void RPiano::PressKey(int32_t note)
{
    SelectNote(note, false);
    RControlPayload payload;
    payload.control = this;
    ClickEvent.ExecuteImmediately(payload);
}

void RPiano::SetZoom(int32_t zoom)
{
    // Sets the zoom directly where ZoomStep moves it by one, with the same limits of 1 and 16.
    const int32_t held = std::clamp(zoom, 1, 16);
    if (held != zoomFactor) {
        zoomFactor = held;
        zoomChanged = true;
    }
    UpdateZoomerRange(zoomer ? zoomer->GetPosition() : double(*position));
    Invalidate();
}

// Takes the target in unzoomed pixels. A fitted piano ignores it and just repaints.
void RPiano::ScrollTo(int32_t to)
{
    if (!(options & kFitted)) {
        if (zoomer) {
            // The request goes through the zoomer and is read back, so the stored position is the
            // one the zoomer settled on.
            UpdateZoomerRange(to);
            SyncPosition();
        } else {
            const int32_t total = TotalWidth();
            const int32_t visible = Size.x;
            // The upper limit comes before the lower one. With a total of 1280 and 400 visible,
            // 1000 becomes 880; if the piano is narrower than the space, the negative result is
            // then raised to 0.
            if (total - to < visible)
                to = total - visible;
            WritePosition(std::max(to, 0));
        }
    }
    Invalidate();
}

void RPiano::EnsureKeyVisible(int32_t key)
{
    // Before the first layout there is no width to scroll in. Layout calls this again when
    // kFollowSelection is set.
    if ((options & kFitted) || Size.x <= 0)
        return;
    const int32_t width = Size.x;
    // Works in zoomed pixels with an average key width, an octave divided by 12. At zoom 1 with an
    // octave of 120 pixels, key 60 lies at 600; if 400 pixels are visible from 0, the target is
    // 600 - 200 = 400, which puts the key in the middle. The division by zoomFactor turns the
    // result back into a scroll position.
    const auto x = int32_t(double(key) * GetStyles().ScaleX(zoomFactor * kOctaveUnits) / 12.0);
    const int32_t at = SyncPosition() * zoomFactor;
    if (x < at || x >= at + width + 1)
        ScrollTo((x - (width + 1) / 2) / zoomFactor);
}

void RPiano::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    // A piano scrolled by the wheel can live with any width, so it asks for 1 pixel. The others
    // ask for their whole zoomed keyboard.
    width = (options & kScrolledByWheel) ? 1 : GetStyles().ScaleX(zoomFactor * kOctaveUnits) * keyCount / 12;
    height = GetStyles().ScaleY(keyHeight + 56);
}

void RPiano::Layout()
{
    RControl::Layout();
    // The size may have changed, and with it the visible extent. Without a zoomer the call does
    // nothing, so the 0 passed then has no effect.
    UpdateZoomerRange(zoomer ? zoomer->GetPosition() : 0.0);
    // Following applies to the single selection; with a marked array there is no one key to show.
    if ((options & kFollowSelection) && !marked && *selected >= 0)
        EnsureKeyVisible(*selected);
}

// Converts a unit offset within an octave to a pixel, and is the common source for key edges, so
// that neighbouring keys agree on their border. The fitted case rounds each edge from the start of
// the keyboard instead of adding up rounded widths, which keeps errors from growing towards the
// right. The other case subtracts the scroll position times the zoom.
int32_t RPiano::UnitX(int32_t octave, int32_t unit) const
{
    const RRect area = ClientRect;
    if (options & kFitted) {
        const int32_t units = keyCount * kOctaveUnits / 12;
        const double scale = units > 0 ? double(area.right - area.left + 1) / units : 0.0;
        return area.left + int32_t(std::nearbyint((kOctaveUnits * octave + unit) * scale));
    }
    const int32_t octaveWidth = GetStyles().ScaleX(zoomFactor * kOctaveUnits);
    return area.left - *position * zoomFactor + octave * octaveWidth + zoomFactor * GetStyles().ScaleX(unit);
}

int32_t RPiano::OctaveLeft(int32_t octave) const
{
    return UnitX(octave, 0);
}

RString RPiano::OctaveLabel(int32_t octave) const
{
    // An array of names needs an entry for each octave begun, (keyCount + 11) / 12 of them.
    // Without one the label is numbered: firstOctave -1 and octave 5 give "C4".
    if (octaveNames)
        return RString(RTextRef(octaveNames[octave]));
    return Text("C") + RString::FromInteger(firstOctave + octave);
}

void RPiano::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer || keyCount <= 0)
        return;
    // Takes over the zoomer's position before UnitX uses it for the key edges.
    SyncPosition();
    RStyle& style = GetStyles();
    const RRect area = ClientRect;
    const int32_t label = (options & kLabels) ? style.ScaleY(14) : 0;
    // A keyHeight of 0 or less means the keys fill the client area; otherwise they stand on its
    // lower edge at their own height.
    const int32_t top = keyHeight > 0 ? area.bottom - style.ScaleY(keyHeight) : area.top;
    const int32_t keyBottom = area.bottom - label;
    // The upper two thirds hold the black keys and the narrow parts of the white ones. With top 0
    // and keyBottom 89 the upper part is rows 0 to 59 and the lower part 60 to 89.
    const int32_t upperBottom = top + (keyBottom - top) * 2 / 3;

    RColor c1;
    drawer->GetStyleColor(c1, 1);
    const int32_t a = c1.alpha;
    auto pick = [&](RColor own, int32_t index) {
        // An own colour with alpha 0 counts as not set and is replaced by the style's entry.
        if (own.alpha != 0)
            return own;
        RColor c;
        drawer->GetStyleColor(c, index);
        return c;
    };
    const RColor markedC = pick(markedColor, 2), highlightC = pick(highlightColor, 4),
                 bothC = pick(markedHighlightColor, 3);

    // KeyAt searches these rectangles, so a click finds the keys as last painted. The -1 corners
    // mark an empty rectangle that cannot be hit.
    upperRects.assign(size_t(keyCount), RRect{0, 0, -1, -1});
    lowerRects.assign(size_t(keyCount), RRect{0, 0, -1, -1});
    RFont& font = style.GetFont(FontNumber, this);
    const int32_t octaves = (keyCount + 11) / 12;
    for (int32_t key = 0; key < keyCount; ++key) {
        const int32_t octave = key / 12, semitone = key % 12;
        const KeyShape& shape = kKeys[semitone];
        // Each key starts one pixel after the edge of the key before it; semitone 0 starts at the
        // octave's left edge.
        const int32_t upperLeft =
            semitone == 0 ? UnitX(octave, 0) : UnitX(octave, kKeys[semitone - 1].upper) + 1;
        int32_t upperRight = UnitX(octave, shape.upper);
        // Semitones 4 and 11 are white keys followed by another white key. Their upper part gives
        // up a pixel at the right, as the lower part of a white key does below.
        if (semitone == 4 || semitone == 11)
            upperRight -= 1;
        RRect upper{upperLeft, top, upperRight, upperBottom};
        RRect lower{0, 0, -1, -1};
        if (!shape.black) {
            // The entry before a white key may be a black one, so black entries in kKeys also need
            // a lower value: the edge where the preceding white key ends. Semitone 2, for example,
            // reads the value stored for semitone 1.
            const int32_t lowerLeft =
                semitone == 0 ? UnitX(octave, 0) : UnitX(octave, kKeys[semitone - 1].lower) + 1;
            lower = RRect{lowerLeft, upperBottom + 1, UnitX(octave, shape.lower) - 1, keyBottom};
        }
        upperRects[size_t(key)] = upper;
        lowerRects[size_t(key)] = lower;

        // A marked array, which needs keyCount entries, replaces the single selection for
        // painting. The highlight array is independent of both and may be null.
        const bool isMarked = marked ? marked[key] != 0 : key == *selected;
        const bool isHighlighted = highlight && highlight[key] != 0;
        RColor colour;
        // White keys show the first key of an octave in a darker grey as an orientation, but only
        // from 13 keys up, when a second octave begins.
        if (!shape.black)
            colour = isMarked && isHighlighted           ? bothC
                     : isMarked                          ? markedC
                     : isHighlighted                     ? highlightC
                     : (semitone == 0 && keyCount >= 13) ? kGrey
                                                         : kLightGrey;
        else
            colour = isMarked        ? Scaled(isHighlighted ? bothC : markedC, 0.6)
                     : isHighlighted ? Scaled(highlightC, 0.6)
                                     : kNearBlack;
        if (key == hoveredKey) {
            colour = Brightened(colour);
            colour.alpha = uint8_t(std::min(colour.alpha + 20, 255));
        }
        RColor topColour = Brightened(colour);
        // Multiplies the key's alpha by that of the style colour, so the piano fades with it.
        // Adding 1 makes 255 count as a full 256: 255 with a = 128 gives 128.
        colour.alpha = uint8_t(((colour.alpha + 1) * a) >> 8);
        topColour.alpha = uint8_t(((topColour.alpha + 1) * a) >> 8);
        // The upper part runs from bright to the key colour and the lower part goes on from there
        // to a darker one, so the two rectangles look like one key.
        drawer->FillRectangleGradient(upper, topColour, colour, 2, DrawingMode::AlphaBlend);
        if (!shape.black)
            drawer->FillRectangleGradient(lower, colour, Darkened(colour), 2, DrawingMode::AlphaBlend);

        // The label is painted after the last key of its octave, which may be an incomplete one:
        // with 128 keys, key 127 closes octave 10 at semitone 7. If that last key is black it has
        // no lower part, and the strip ends at its upper part.
        if ((options & kLabels) && (semitone == 11 || key == keyCount - 1) && octave < octaves) {
            RRect strip{UnitX(octave, 0), area.bottom - label + 1,
                        lower.right >= lower.left ? lower.right : upper.right, area.bottom};
            RColor ground = kNearBlack;
            ground.alpha = uint8_t(a);
            drawer->FillRectangle(strip, ground, DrawingMode::AlphaBlend);
            drawer->AlignedTextOut(font, strip, OctaveLabel(octave), octaveNames ? 9 : 8, kLightGrey,
                                   DrawingMode::AlphaBlend);
        }
    }
}

// Tests both parts of each key and returns the first hit, or -1 between keys, on the label strip
// and before the first paint.
int32_t RPiano::KeyAt(RPoint point) const
{
    auto inside = [&](const RRect& r) {
        return r.right >= r.left && point.x >= r.left && point.x <= r.right && point.y >= r.top &&
               point.y <= r.bottom;
    };
    for (size_t key = 0; key < upperRects.size(); ++key)
        if (inside(upperRects[key]) || inside(lowerRects[key]))
            return int32_t(key);
    return -1;
}

void RPiano::ToggleKeyAt(RPoint point)
{
    const int32_t key = KeyAt(point);
    RControlPayload payload;
    payload.control = this;
    if (key >= 0) {
        // With a marked array a click flips the key's mark, which is a change each time. With a
        // single selection, clicking the selected key changes nothing and raises no ChangeEvent.
        bool changed = true;
        if (marked)
            marked[key] = marked[key] ? 0 : 1;
        else if (*selected == key)
            changed = false;
        else
            *selected = key;
        // Once set, the flag stays set here, so a later click without a change does not hide an
        // earlier one.
        selectionChanged = selectionChanged || changed;
        if (changed) {
            ChangeEvent.ExecuteImmediately(payload);
            Invalidate();
        }
    }
    // Comes after ChangeEvent, so its subscribers find the new selection. It is raised for a press
    // beside the keys too.
    ClickEvent.ExecuteImmediately(payload);
}

int32_t RPiano::HandleEvent(RControlEvent& event)
{
    // Event positions are relative to the window; the key rectangles are relative to this control.
    const RPoint at{event.x - WindowPosition.x, event.y - WindowPosition.y};
    switch (event.type) {
        case kLeftPress:
            ToggleKeyAt(at);
            return 1;
        case kMouseMove: {
            const int32_t key = KeyAt(at);
            if (key != hoveredKey) {
                hoveredKey = key;
                Invalidate();
            }
            return RControl::HandleEvent(event);
        }
        case kWheel: {
            const int32_t delta = event.wheel;
            // Ctrl with the wheel zooms when a zoomer exists; without one the wheel scrolls as
            // usual.
            if ((event.keys & kKeyCtrl) && zoomer) {
                if (delta > 0)
                    zoomer->ZoomIn();
                else
                    zoomer->ZoomOut();
                Invalidate();
                return 1;
            }
            // Turns the wheel movement into whole notches of 120, with smaller movements counting
            // as one: 240 gives 2, 30 gives 1, -50 gives -1 and 0 gives 0.
            const int32_t notches = std::abs(delta) >= 120 ? delta / 120
                                                           : (delta > 0   ? 1
                                                              : delta < 0 ? -1
                                                                          : 0);
            const int32_t from = (options & kFitted) ? 0 : SyncPosition();
            // Each notch moves 20 unzoomed pixels, to the right for a positive delta. ScrollTo
            // applies the limits.
            ScrollTo(from + 20 * notches);
            return 1;
        }
        case kMouseLeave:
            if (hoveredKey != -1) {
                hoveredKey = -1;
                Invalidate();
            }
            break;
        default:
            break;
    }
    return RControl::HandleEvent(event);
}

// ---- RSelector

RSelector::RSelector(RControl* parent, const RString& id, std::vector<RString> items, int32_t index)
    : RControl(parent, id), items(std::move(items)), index(index)
{
    // The parameter hides the member of the same name and has been moved from, so this-> is needed
    // to size the cells by the real list.
    cells.assign(this->items.size(), RRect{0, 0, -1, -1});
}

RSelector::~RSelector()
{
    if (ownsSource)
        delete source;
}

// Replaces the item list by the source's texts and takes over its value. An owned source is
// deleted when another replaces it, but not when the same one is set again. A null source leaves
// the items and the index as they are.
void RSelector::SetSource(RSelectorSource* newSource, bool owned)
{
    if (ownsSource && source != newSource)
        delete source;
    source = newSource;
    ownsSource = owned && newSource;
    if (source) {
        const int32_t count = std::max(source->GetItemCount(), 0);
        items.clear();
        contents.clear();
        items.reserve(count);
        for (int32_t i = 0; i < count; ++i)
            items.push_back(source->GetItemText(i));
        cells.assign(items.size(), RRect{0, 0, -1, -1});
        // An index past the new list becomes -1, no selection, before the source's own value is
        // applied. A negative value from the source keeps what is held, and no ChangeEvent is
        // raised.
        if (index >= count)
            index = -1;
        const int32_t chosen = source->GetValueIndex();
        if (chosen >= 0)
            Store(chosen);
    }
    Relayout();
}

void RSelector::AddItem(const RString& text)
{
    items.push_back(text);
    cells.push_back(RRect{0, 0, -1, -1});
    // The contents list is either empty or in step with the items, so a plain text item needs an
    // empty entry as soon as the list is in use.
    if (!contents.empty())
        contents.emplace_back();
}

void RSelector::AddItem(const RContentRef& content)
{
    // Must happen before the new item is added: it gives earlier text items empty entries. After
    // three text items the list has three empty entries and this content becomes the fourth.
    contents.resize(items.size());
    RContentRef own = content;
    if (own)
        own.Write();  // the item's own copy
    items.push_back(content ? content->GetText() : RString());
    contents.push_back(own);
    cells.push_back(RRect{0, 0, -1, -1});
}

RContentRef RSelector::GetItemContent(int32_t item) const
{
    return item >= 0 && item < int32_t(contents.size()) ? contents[size_t(item)] : RContentRef();
}

// Groups have to be added by ascending first item, since a group ends where the next one begins.
// They take effect from the second group on; with fewer, the items are shown as one list.
void RSelector::AddGroup(const RString& caption, int32_t firstItem)
{
    Group group;
    group.caption = caption;
    group.firstItem = firstItem;
    groups.push_back(std::move(group));
}

int32_t RSelector::GroupOf(int32_t item) const
{
    // Takes the last group that starts at or before the item: with starts 0, 4 and 8, item 5 is in
    // group 1. An item before the first start counts as group 0.
    int32_t found = 0;
    for (size_t g = 0; g < groups.size(); ++g)
        if (item >= groups[g].firstItem)
            found = int32_t(g);
    return found;
}

void RSelector::ItemRange(int32_t& first, int32_t& end) const
{
    const int32_t n = int32_t(items.size());
    first = 0;
    end = n;
    if (groups.size() < 2)
        return;
    const size_t g = size_t(std::clamp(activeGroup, 0, int32_t(groups.size()) - 1));
    first = std::clamp(groups[g].firstItem, 0, n);
    // The end is exclusive. With 10 items and starts 0, 4 and 8, group 1 covers 4 to 8 and group 2
    // covers 8 to 10. Clamping from first upwards makes a start out of order give an empty range
    // rather than a negative one.
    end = g + 1 < groups.size() ? std::clamp(groups[g + 1].firstItem, first, n) : n;
}

RContentRef RSelector::GetEmptyValueContent()
{
    return RContentRef::MakeText(RString(), RControlContent::kValueTextOptions);
}

// Changes the index and the bound variable together and does nothing else; telling the source,
// repainting and raising the event are left to the caller.
void RSelector::Store(int32_t newIndex)
{
    index = newIndex;
    if (boundIndex)
        *boundIndex = newIndex;
}

void RSelector::Select(int32_t newIndex)
{
    // Refuses an index out of range where SetSelection clamps it. The value -1 is allowed and
    // clears the selection, which is not passed on to the source.
    if (newIndex < -1 || newIndex >= int32_t(items.size()) || newIndex == index)
        return;
    Store(newIndex);
    if (source && newIndex >= 0)
        source->SetValueIndex(newIndex);
    Invalidate();
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.ExecuteImmediately(payload);
}

void RSelector::SetSelection(int32_t newIndex, bool notify)
{
    // With kUnclamped the index is taken as given. Otherwise 7 in a list of 5 becomes 4, and an
    // empty list gives 0.
    if (!(Options & kUnclamped))
        newIndex = items.empty() ? 0 : std::clamp(newIndex, 0, int32_t(items.size()) - 1);
    if (newIndex == index)
        return;
    Store(newIndex);
    if (source)
        source->SetValueIndex(newIndex);
    // The new layout lets Layout open the group of the selected item. It runs before the event, as
    // does the update of the source, so subscribers find both up to date.
    Relayout();
    Invalidate();
    if (notify) {
        RControlPayload payload;
        payload.control = this;
        ChangeEvent.ExecuteImmediately(payload);
    }
}

void RSelector::BindIndex(int32_t* variable)
{
    boundIndex = variable;
    if (!variable)
        return;
    // A variable out of range reads as no selection, but the variable itself is not corrected. It
    // must outlive the binding, because Store writes to it; binding null ends that.
    index = *variable >= 0 && *variable < int32_t(items.size()) ? *variable : -1;
    Invalidate();
}

// Takes over a value that changed in the source, without raising ChangeEvent. A negative value
// from the source keeps the current selection.
void RSelector::Actualise()
{
    RControl::Actualise();
    if (!source)
        return;
    const int32_t chosen = source->GetValueIndex();
    if (chosen < 0 || chosen == index)
        return;
    int32_t held = chosen;
    if (!(Options & kUnclamped))
        held = items.empty() ? 0 : std::clamp(chosen, 0, int32_t(items.size()) - 1);
    Store(held);
    // Sends a corrected value back, so that the source and the selector agree: with 5 items, a
    // source value of 9 becomes 4 in both.
    if (held != chosen)
        source->SetValueIndex(held);
    Relayout();
}

// Items of a closed group have empty cells and so cannot be hit; a point on a header or outside
// gives -1.
int32_t RSelector::ItemAt(RPoint point) const
{
    for (size_t i = 0; i < cells.size(); ++i) {
        const RRect& c = cells[i];
        if (c.right >= c.left && point.x >= c.left && point.x <= c.right && point.y >= c.top &&
            point.y <= c.bottom)
            return int32_t(i);
    }
    return -1;
}

RPoint RSelector::MeasureCaption(const RString& text)
{
    RFont& font = GetStyles().GetFont(FontNumber, this);
    return {font.GetTextWidth(text), font.GetFace() ? font.GetFace()->GetLineHeight() : 0};
}

// Places the group headers and shrinks the area to what is left for the items of the open group.
// With three groups and group 1 open, headers 0 and 1 stand at the start, header 2 at the end and
// the items between them.
void RSelector::LayoutHeaders(RRect& area)
{
    const bool vertical = (Options & kVertical) != 0;
    const int32_t p = GetStyles().ScaleX(HeaderMargin);
    const int32_t count = int32_t(groups.size());
    const int32_t active = std::clamp(activeGroup, 0, count - 1);
    // The active group and those before it from the start, the others from the end.
    for (int32_t g = 0; g <= active; ++g) {
        const RPoint size = MeasureCaption(groups[size_t(g)].caption);
        RRect& h = groups[size_t(g)].header;
        if (vertical) {
            // Rectangles include their last row, hence the - 1 here and the + 1 below. From top 0,
            // a text height of 14 and p = 4 give rows 0 to 17, and the area goes on at 18.
            h = {area.left, area.top, area.right, area.top + size.y + p - 1};
            area.top = h.bottom + 1;
        } else {
            h = {area.left, area.top, area.left + size.x + p - 1, area.bottom};
            area.left = h.right + 1;
        }
    }
    // Runs backwards so that the last group ends at the outer edge and the headers keep their
    // order.
    for (int32_t g = count - 1; g > active; --g) {
        const RPoint size = MeasureCaption(groups[size_t(g)].caption);
        RRect& h = groups[size_t(g)].header;
        if (vertical) {
            h = {area.left, area.bottom - size.y - p + 1, area.right, area.bottom};
            area.bottom = h.top - 1;
        } else {
            h = {area.right - size.x - p + 1, area.top, area.right, area.bottom};
            area.right = h.left - 1;
        }
    }
}

void RSelector::LayoutGrid(int32_t first, int32_t end, const RRect& area)
{
    const int32_t n = end - first;
    if (n <= 0)
        return;
    // A vertical selector fills rows of Columns cells; a horizontal one puts all its items in a
    // single row. The row count is rounded up for an incomplete last row.
    const int32_t c = (Options & kVertical) ? std::max(Columns, 1) : n;
    const int32_t r = (n + c - 1) / c;
    const int64_t w = int64_t(area.right) - area.left + 1, h = int64_t(area.bottom) - area.top + 1;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t col = k % c, row = k / c;
        // Each edge is computed from the whole extent, so cells meet without gaps and the spare
        // pixels are spread: 100 pixels in 3 columns give 0 to 32, 33 to 65 and 66 to 99. The
        // products are 64-bit to keep them from overflowing.
        cells[size_t(first + k)] =
            RRect{area.left + int32_t(w * col / c), area.top + int32_t(h * row / r),
                  area.left + int32_t(w * (col + 1) / c) - 1, area.top + int32_t(h * (row + 1) / r) - 1};
    }
}

void RSelector::Layout()
{
    RControl::Layout();
    // Clears the cells of all items first; those outside the open group stay empty, and painting
    // and hit testing skip them.
    cells.assign(items.size(), RRect{0, 0, -1, -1});
    if (items.empty())
        return;
    RRect area = ClientRect;
    if (groups.size() >= 2) {
        // The open group follows the selection only when that has changed since the last layout.
        // Otherwise a click on another group's header, which lays out again, would be undone here.
        if (index != lastLaidOutSelection) {
            lastLaidOutSelection = index;
            if (index >= 0 && index < int32_t(items.size()))
                activeGroup = GroupOf(index);
        }
        LayoutHeaders(area);
    }
    int32_t first = 0, end = 0;
    ItemRange(first, end);
    LayoutGrid(first, end, area);
}

void RSelector::MeasureItems(int32_t first, int32_t end, int32_t& width, int32_t& height)
{
    const int32_t n = end - first;
    if (n <= 0) {
        width = height = 0;
        return;
    }
    int32_t w = 0, h = 0;
    for (int32_t i = first; i < end; ++i) {
        RPoint size = MeasureCaption(items[size_t(i)]);
        if (size_t(i) < contents.size() && contents[size_t(i)]) {
            // An item with a content of its own is as wide as its content and at least a text
            // line high.
            RMeasuringDrawer measuring(*this);
            int32_t cw = size.x, ch = 0;
            RContentRef& item = contents[size_t(i)];
            item.Write().GetSize(item, measuring.Get(), cw, ch);
            size.x = cw;
            size.y = std::max(size.y, ch);
        }
        w = std::max(w, size.x);
        h = std::max(h, size.y);
    }
    // All cells get the size of the largest item plus the margin. A vertical selector with 7 items
    // in 3 columns needs 3 rows.
    w += ItemMargin;
    h += ItemMargin;
    if (Options & kVertical) {
        const int32_t c = std::max(Columns, 1);
        width = c * w;
        height = h * ((n + c - 1) / c);
    } else {
        width = n * w;
        height = h;
    }
}

// With groups, the size holds all the headers and the largest group, so opening another group does
// not call for a larger control.
void RSelector::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    const int32_t n = int32_t(items.size());
    if (n == 0) {
        width = GetStyles().ScaleX(16);
        height = GetStyles().ScaleY(16);
        return;
    }
    if (groups.size() < 2) {
        MeasureItems(0, n, width, height);
        return;
    }
    const bool vertical = (Options & kVertical) != 0;
    const int32_t p = GetStyles().ScaleX(HeaderMargin);
    int32_t headersAlong = 0, headersAcross = 0, itemsWidth = 0, itemsHeight = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        const RPoint size = MeasureCaption(groups[g].caption);
        const int32_t first = std::clamp(groups[g].firstItem, 0, n);
        const int32_t end = g + 1 < groups.size() ? std::clamp(groups[g + 1].firstItem, first, n) : n;
        int32_t w = 0, h = 0;
        MeasureItems(first, end, w, h);
        itemsWidth = std::max(itemsWidth, w);
        itemsHeight = std::max(itemsHeight, h);
        if (vertical) {
            headersAlong += size.y + p;
            headersAcross = std::max(headersAcross, size.x + p);
        } else {
            headersAlong += size.x + p;
            headersAcross = std::max(headersAcross, size.y + p);
        }
    }
    if (vertical) {
        width = std::max(headersAcross, itemsWidth);
        height = headersAlong + itemsHeight;
    } else {
        width = headersAlong + itemsWidth;
        height = std::max(headersAcross, itemsHeight);
    }
}

int32_t RSelector::GetResizability()
{
    return (Options & kVertical) ? 3 : RControl::GetResizability();
}

RColor RSelector::GetHighlightColor()
{
    RColor c;
    GetStyles().GetColor(c, 1, this, GetPaintState());
    // A negative HighlightAlpha asks the style for metric 36 (RStyleMetric::ValueButtonAlpha).
    // Zero or less after that means 100, as with the neutral style, whose metrics are 0.
    int32_t alpha = HighlightAlpha >= 0 ? HighlightAlpha : GetStyles().GetMetric(36);
    if (alpha <= 0)
        alpha = 100;
    // Scales by the colour's own alpha: 100 stays 100 at alpha 255 and becomes 50 at alpha 127.
    c.alpha = uint8_t(std::min(alpha, 255) * (c.alpha + 1) / 256);
    return c;
}

RColor RSelector::ShadeOf(RColor highlight, int32_t k)
{
    const int32_t m = std::max({int32_t(highlight.red), int32_t(highlight.green), int32_t(highlight.blue)});
    RColor shade = highlight;
    const auto scale = [&](int32_t target) {
        if (m == 0) {
            shade.red = shade.green = shade.blue = uint8_t(std::clamp(target, 0, 255));
            return;
        }
        const int32_t t = std::clamp(target, 0, 255);
        shade.red = uint8_t(highlight.red * t / m);
        shade.green = uint8_t(highlight.green * t / m);
        shade.blue = uint8_t(highlight.blue * t / m);
    };
    // A bright colour is darkened by k and a dark one lightened, in proportion: 200, 100, 50 with
    // k = 40 gives 160, 80, 40. Black has no proportions to keep and becomes a grey of k.
    scale(m >= 128 ? m - k : std::min(m + k, 255));
    return shade;
}

void RSelector::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    RColor text;
    drawer->GetStyleColor(text, 1);
    const RColor highlight = GetHighlightColor();
    RFont& font = GetStyles().GetFont(FontNumber, this);
    if (groups.size() >= 2) {
        // Headers in the contrast of the text colour: brightened to white, or black.
        const int32_t m = std::max({int32_t(text.red), int32_t(text.green), int32_t(text.blue)});
        RColor header = text;
        if (m < 128) {
            header.red = uint8_t(m ? text.red * 255 / m : 255);
            header.green = uint8_t(m ? text.green * 255 / m : 255);
            header.blue = uint8_t(m ? text.blue * 255 / m : 255);
        } else {
            header.red = header.green = header.blue = 0;
        }
        for (size_t g = 0; g < groups.size(); ++g) {
            RRect r = groups[g].header;
            if (r.right < r.left || r.bottom < r.top)
                continue;
            RRect inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            drawer->Rectangle(inner, header, DrawingMode::AlphaBlend);
            RColor fill = header;
            // The open group's header is filled more strongly than the others: with alpha 255 the
            // fills get 140 and 100.
            fill.alpha = uint8_t((header.alpha + 1) * (int32_t(g) == activeGroup ? 140 : 100) / 256);
            drawer->FillRectangle(inner, fill, DrawingMode::AlphaBlend);
            drawer->AlignedTextOut(font, r, groups[g].caption, 25, text, DrawingMode::AlphaBlend);
        }
    }
    // Metric 34 is RStyleMetric::SelectorGradient; 0 means the selected cell is filled evenly.
    const int32_t k = GetStyles().GetMetric(34);
    for (size_t i = 0; i < items.size(); ++i) {
        RRect cell = cells[i];
        if (cell.right < cell.left || cell.bottom < cell.top)
            continue;
        RColor caption = text;
        if (int32_t(i) == index) {
            if (k != 0) {
                // Highlight at the edges, the shade at the middle row.
                const RColor shade = ShadeOf(highlight, k);
                const int32_t middle = (cell.top + cell.bottom) / 2;
                RRect upper{cell.left, cell.top, cell.right, middle};
                RRect lower{cell.left, middle + 1, cell.right, cell.bottom};
                drawer->FillRectangleGradient(upper, highlight, shade, 0, DrawingMode::AlphaBlend);
                // In a cell one pixel high the upper half takes the only row and nothing is left
                // for the lower one.
                if (lower.bottom >= lower.top)
                    drawer->FillRectangleGradient(lower, shade, highlight, 0, DrawingMode::AlphaBlend);
            } else {
                drawer->FillRectangle(cell, highlight, DrawingMode::AlphaBlend);
            }
            if (FrameKind != 0) {
                const int32_t size = std::max(1, GetStyles().ScaleX(FrameSize));
                // A thicker frame is drawn as outlines nested one pixel apart, at least one of
                // them at small zooms.
                for (int32_t f = 0; f < size; ++f) {
                    RRect frame{cell.left + f, cell.top + f, cell.right - f, cell.bottom - f};
                    drawer->Rectangle(frame, highlight, DrawingMode::AlphaBlend);
                }
            }
            if (Options & kHighlightedCaption)
                GetStyles().GetColor(caption, 1, this, uint8_t(GetPaintState() | PaintStateHighlighted));
        } else if (int32_t(i) == hoverItem) {
            RColor fill = highlight;
            // Hovering shows a faint version of the highlight: an alpha of 100 gives 101 * 30 /
            // 256 = 11. The selected item is handled above and has no hover look.
            fill.alpha = uint8_t((highlight.alpha + 1) * 30 / 256);
            drawer->FillRectangle(cell, fill, DrawingMode::AlphaBlend);
        }
        if (i < contents.size() && contents[i]) {
            RContentRef& item = contents[i];
            item.Write().Paint(item, *drawer, cell, nullptr, 255);
        } else {
            drawer->AlignedTextOut(font, cell, items[i], 25, caption, DrawingMode::AlphaBlend);
        }
    }
}

int32_t RSelector::HandleEvent(RControlEvent& event)
{
    const RPoint at{event.x - WindowPosition.x, event.y - WindowPosition.y};
    switch (event.type) {
        case kLeftPress: {
            const int32_t hit = ItemAt(at);
            if (hit >= 0) {
                SetSelection(hit, true);
            } else if (groups.size() >= 2) {
                for (size_t g = 0; g < groups.size(); ++g) {
                    const RRect& h = groups[g].header;
                    if (h.right >= h.left && at.x >= h.left && at.x <= h.right && at.y >= h.top &&
                        at.y <= h.bottom) {
                        // Opens the group without touching the selection. Layout leaves it open
                        // because the index is still the one it last saw.
                        activeGroup = int32_t(g);
                        Relayout();
                        Invalidate();
                        break;
                    }
                }
            }
            break;
        }
        case kMouseMove: {
            const int32_t hit = ItemAt(at);
            if (hit != hoverItem) {
                hoverItem = hit;
                Invalidate();
            }
            return 1;
        }
        case kMouseLeave:
            if (hoverItem != -1) {
                hoverItem = -1;
                Invalidate();
            }
            break;
        case kKeyDown:
            // Keys 39 and 37 are the right and left arrow. They are consumed at either end of the
            // list too, and their releases below as well, so that the base does not act on them.
            if (event.key == 39) {
                if (index + 1 < int32_t(items.size()))
                    SetSelection(index + 1, true);
                return 1;
            }
            if (event.key == 37) {
                if (index > 0)
                    SetSelection(index - 1, true);
                return 1;
            }
            break;
        case kKeyUp:
            if (event.key == 37 || event.key == 39)
                return 1;
            break;
        case kRightRelease: {
            // The base's right-button handling (a menu that may reset the value) first; a value
            // it changed is then the selection.
            const int32_t handled = RControl::HandleEvent(event);
            // If the value did not change, SetSelection finds the same index and returns without
            // an event.
            if (handled && source) {
                const int32_t chosen = source->GetValueIndex();
                if (chosen >= 0)
                    SetSelection(chosen, true);
            }
            return handled;
        }
        default:
            break;
    }
    return RControl::HandleEvent(event);
}

void RSelector::ApplyLayoutElement(RXmlElement& element)
{
    // Items from the layout description are added behind those already there; child elements with
    // other names are skipped.
    RControl::ApplyLayoutElement(element);
    for (RXmlElement* child = element.GetFirstChild(); child; child = child->GetNextSibling())
        if (CompareFolded(RTextRef(child->GetName()), RTextRef("item")) == 0)
            AddItem(child->GetValue().GetString());
}

bool RSelector::SaveWindowState(RXmlElement& element)
{
    RControl::SaveWindowState(element);
    RVariant v;
    v.SetInt32(index);
    element.SetAttribute("selected", v);
    return true;
}

void RSelector::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    const RAttributeNode* node = element.FindAttribute("selected");
    if (!node)
        return;
    // The stored index is held within the present list, which may be shorter than when it was
    // saved: 12 with 5 items becomes 4. The source is told, but no ChangeEvent is raised.
    int32_t stored =
        items.empty() ? 0 : std::clamp(node->GetValue().GetInt32(), 0, int32_t(items.size()) - 1);
    if (stored != index) {
        Store(stored);
        if (source)
            source->SetValueIndex(stored);
        Relayout();
    }
}

// ---- RValueEntryDialog

RValueEntryDialog::RValueEntryDialog()
    : field(new REdit(this, Text("Edit"))),
      okButton(new RButton(this, Text("Ok"), RContentRef::MakeText(Text("Ok"), RControlContent::kValueTextOptions))),
      extra(new RControl(this, Text("Extra")))
{
    // Ok ends the window with result 1 once its click subscribers ran: the same accept as Enter.
    okButton->modalResult = 1;
    okButton->MinimalClientSize = {64, 24};
    okButton->LayoutRatio.x = 0;  // the field takes the width the caption leaves
    okButton->clickEvent.Connect(this, &RValueEntryDialog::OnOk);
    // Empty, the panel would show as a box with nothing in it; an entry panel shows it.
    extra->Set(Visible, false);
}

RValueEntryDialog::RValueEntryDialog(const RString& text) : RValueEntryDialog()
{
    // The text has to be in place before a note or frequency panel is added, since those read the
    // field in their constructors.
    field->SetText(text);
}

// Shows the dialog modeless and returns at once; the result arrives later through AcceptEvent. A
// null anchor does nothing.
void RValueEntryDialog::ShowNextTo(RControl* anchor, const RString& caption)
{
    if (!anchor)
        return;
    // The field and the panels were made before the dialog knew the control it serves.
    Context = anchor->Context;
    TakeDialogLook(*this, anchor);
    // The layouts are built on the first showing only, so showing the dialog again does not add
    // the field and button twice.
    if (Layouts.empty()) {
        RSideLayout* row = new RSideLayout(this, 2);
        field->MinimalClientSize = {std::max(field->MinimalClientSize.x, 160),
                                    std::max(field->MinimalClientSize.y, 20)};
        row->AddItem(field);
        row->AddItem(okButton);
        (new RSideLayout(this, 2))->AddItem(extra);
    }
    // Without a window service the dialog is arranged but gets no window; Accept still delivers
    // the text then.
    if (!RWindows::Get().GetWindowService())
        return;
    InitWindow(anchor, caption, false, {0, 0}, {180, 40}, false);
    Set(AutoSaveState, false);
    Set(Visible, true);
    okButton->MakeDefault();
    PlaceNextTo(anchor, true);
    RelayoutWindow();
    ShowModeless();
    field->SetFocus();
    // Typing replaces the value shown rather than adding to it.
    field->SetSelection(0, REdit::kNoLimit);
}

void RValueEntryDialog::Accept()
{
    // Subscribers get the text before the window ends, while the dialog and its field still exist.
    DeliverText();
    if (Has(HasNativeWindow))
        EndModal(1);
}

void RValueEntryDialog::DeliverText()
{
    RValueEntryPayload payload;
    payload.control = this;
    // The text goes out as typed; turning it into a value is up to the subscriber.
    payload.text = field->GetText();
    AcceptEvent.ExecuteImmediately(payload);
}

int32_t RValueEntryDialog::HandleWindowEvent(RControlEvent& event)
{
    if (event.type == kKeyDown && event.key == 13) {
        Accept();
        return 1;
    }
    // The release of Enter (13) is consumed as well, so that it does not reach a control after the
    // press was used to accept.
    if (event.type == kKeyUp && event.key == 13)
        return 1;
    return RControl::HandleWindowEvent(event);
}

void RValueEntryDialog::AddSyncPicker()
{
    // The panel attaches itself to the dialog's extra panel as its parent, which is why the
    // pointer is not kept here; GetEntryPanel finds it among the children.
    new RTempoSyncPanel(*this);
}

void RValueEntryDialog::AddNotePicker(double minimumHertz, double maximumHertz)
{
    // Adds the piano only if the value's range overlaps 20 to 20000 Hz. A range of 0 to 10 gets no
    // panel.
    if (maximumHertz > 20.0 && minimumHertz < 20000.0)
        new RFrequencyNotePanel(*this);
}

void RValueEntryDialog::AddNoteNumberPicker()
{
    new RNotePanel(*this);
}

RControl* RValueEntryDialog::GetEntryPanel() const
{
    // The extra panel may also hold the octave buttons, so the type is tested to find the entry
    // panel itself.
    for (RControl* child : extra->Children)
        if (dynamic_cast<RValueEntryPanel*>(child))
            return child;
    return nullptr;
}

// ---- Panels chosen by the unit of a value text

namespace {

// The leading integer of a text: an optional "-" and decimal digits (held below 10^9); 0 when
// there is none.
int64_t LeadingInteger(const RString& text)
{
    int32_t i = 0;
    const int32_t length = text.GetLength();
    while (i < length && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const bool negative = i < length && text[i] == u'-';
    if (negative)
        ++i;
    int64_t value = 0;
    // Capping after each digit keeps a long row of digits from overflowing. Reading stops at the
    // first other character: "440.5 Hz" gives 440 and "-12 dB" gives -12.
    for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), 1000000000);
    return negative ? -value : value;
}

}  // namespace

// Takes what follows the last space as the unit, ignoring case. "250 ms" gets the tempo panel,
// "440 Hz" and "1.5 kHz" get the piano, and "15 Hz" gets nothing because it is below 20. A text
// without a space or with another unit adds no panel.
void OpenEntryPanelByUnit(const RString& valueText, RValueEntryDialog& dialog)
{
    const int32_t space = valueText.FindLastChar(u' ');
    if (space < 0)
        return;
    const int32_t unitLength = valueText.GetLength() - space - 1;
    auto unitIs = [&](const char* unit, int32_t length) {
        return unitLength == length && valueText.CompareRangeNoCase(space + 1, Text(unit), 0, length) == 0;
    };
    if (unitIs("ms", 2)) {
        // " ms" has three characters and no value in front, so a longer text is required.
        if (valueText.GetLength() > 3)
            dialog.AddSyncPicker();
    } else if (unitIs("khz", 3) || (unitIs("hz", 2) && LeadingInteger(valueText) > 19)) {
        dialog.AddNotePicker(20.0, 20000.0);
    }
}

// ---- RValueEntryPanel

RValueEntryPanel::RValueEntryPanel(RValueEntryDialog& dialog)
    : RControl(dialog.GetExtraPanel(), Text("NoteToFrequency")), dialog(dialog)
{
    Set(TabStop, false);
    Set(CursorFromParent, true);
    Set(UseParentHelp, true);
    Set(HelpRoot, true);
    ControlType = 0;
}

void RValueEntryPanel::CollapseChanged(bool)
{
    // The window re-measures itself when its pending change arrives.
    if (Window) {
        RControlPayload payload;
        payload.control = Window;
        Window->ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
    }
}

// Shows the extra panel, which the dialog hides while it is empty, and puts this panel into it.
// The derived constructors call it once their own controls exist, so the new layout can measure
// them.
void RValueEntryPanel::Place()
{
    RControl* panel = dialog.GetExtraPanel();
    panel->Set(Visible, true);
    RSideLayout* side = new RSideLayout(panel, 2);
    panel->AddLayout(side);
    side->AddItem(this);
    dialog.Relayout();
}

// ---- RFrequencyNotePanel

RFrequencyNotePanel::RFrequencyNotePanel(RValueEntryDialog& dialog) : RValueEntryPanel(dialog)
{
    piano = new RPiano(this, Text("Piano"));
    SetClientControl(piano);
    piano->ClickEvent.Connect(this, &RFrequencyNotePanel::PianoKeyToFrequency);
    SelectFieldNote();

    Place();
    RControl* panel = dialog.GetExtraPanel();
    // The octave buttons belong to the extra panel and get a layout of their own, added after the
    // one made by Place.
    panel->AddLayout(new RSideLayout(panel, 2));

    octaveDown = new RControl(panel, Text("Octave down"));
    octaveUp = new RControl(panel, Text("Octave up"));
    const struct {
        RControl* button;
        intptr_t step;
    } buttons[] = {{octaveDown, -1}, {octaveUp, 1}};
    for (const auto& b : buttons) {
        b.button->CaptionText = b.button->Id;
        // The direction is stored as the pointer's value, as with the piano's border buttons, and
        // OctaveStep reads it back.
        b.button->AttachRaw(kStepTag, kValueAttachment, reinterpret_cast<void*>(b.step));
        panel->Layouts.back()->AddItem(b.button);
        b.button->ClickEvent.Connect(this, &RFrequencyNotePanel::OctaveStep);
    }
    dialog.Relayout();
}

double RFrequencyNotePanel::ReadFrequency() const
{
    const RString text = dialog.GetField()->GetText();
    double f = text.ToDouble();
    // The unit is searched anywhere in the text, ignoring case: "1.5 kHz" gives 1500. Other texts
    // count as Hz. The lower limit above 0 keeps the logarithm in SelectFieldNote finite.
    if (text.FindNoCase(Text("kHz")) >= 0)
        f *= 1000.0;
    // A NaN text reads as the lower end, like any other out-of-range number.
    return std::isnan(f) ? 0.00001 : std::clamp(f, 0.00001, 20000.0);
}

void RFrequencyNotePanel::SetTuning(double hertz)
{
    // A tuning that is not finite is ignored and others are held within 400 to 480. The selected
    // key is not computed again here.
    if (std::isfinite(hertz))
        tuning = std::clamp(hertz, 400.0, 480.0);
}

void RFrequencyNotePanel::SelectFieldNote()
{
    // The factor is 12 / ln 2, so the result counts semitones from note 69, which has the tuning's
    // frequency. With a tuning of 440, 440 gives 69 and 880 gives 81. Clamping before the cast
    // covers frequencies below note 0.
    const double note = std::rint(std::log(ReadFrequency() / tuning) * 17.31234049066756 + 69.0);
    piano->SelectNote(int32_t(std::clamp(note, 0.0, 127.0)), true);
    // The piano may have no width yet, and selecting then does not scroll; this flag makes its
    // Layout show the key later. Saving is turned off because the key is derived from the field.
    piano->options |= RPiano::kFollowSelection;
    piano->Set(EnableSaveState, false);
}

void RFrequencyNotePanel::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    // Runs after the base has restored its state, so the key shown matches the text in the field.
    SelectFieldNote();
}

void RFrequencyNotePanel::PianoKeyToFrequency(const RControlPayload&)
{
    // The inverse of SelectFieldNote: with a tuning of 440, note 81 gives 880. The text gets no
    // unit, and ReadFrequency reads such a text as Hz.
    const double f = std::exp2((piano->GetSelectedNote() - 69) / 12.0) * tuning;
    SetFieldText(RString::FromDouble(f, 4));
}

void RFrequencyNotePanel::OctaveStep(const RControlPayload& payload)
{
    if (!payload.control)
        return;
    const intptr_t step = reinterpret_cast<intptr_t>(payload.control->FindAttachment(kStepTag));
    // Halves or doubles the frequency in the field, not that of the selected key, so a value
    // between two notes keeps its offset: 450 becomes 900.
    const double factor = step < 1 ? 0.5 : 2.0;
    SetFieldText(RString::FromDouble(ReadFrequency() * factor, 4));
}

// ---- RTempoSyncPanel

const std::vector<RString>& RTempoSyncPanel::GetNoteLengthNames()
{
    static const std::vector<RString> names = [] {
        static const char* const kLengths[13] = {"1/128", "1/64", "1/32", "1/16", "1/8", "1/4", "1/2",
                                                 "1",     "2",    "4",    "8",    "16",  "32"};
        std::vector<RString> list;
        for (const char* length : kLengths) {
            // The order matters to SyncChanged: three variants for each length, so index / 3 is
            // the length and index % 3 the variant. Index 16 is length 5, variant 1, which is
            // "1/4".
            const RString plain = RString::Literal(length);
            list.push_back(plain + Text(" T"));
            list.push_back(plain);
            list.push_back(plain + Text(" D"));
        }
        return list;
    }();
    return names;
}

RTempoSyncPanel::RTempoSyncPanel(RValueEntryDialog& dialog) : RValueEntryPanel(dialog)
{
    AddLayout(new RSideLayout(this, 2));
    // The initial selection is set before the event is connected and writes nothing; the field
    // keeps its text until the user picks a length.
    selector = new RSelector(this, Text("Sync"), GetNoteLengthNames(), kDefaultLength);
    selector->CaptionText = Text("Sync");
    Layouts.back()->AddItem(selector);
    selector->ChangeEvent.Connect(this, &RTempoSyncPanel::SyncChanged);

    tapButton = new RControl(this, Text("Tap"));
    tapButton->CaptionText = Text("Tap");
    tapButton->LayoutRatio.x = 0;
    tapButton->MinimalClientSize.x = 150;
    tapButton->FontNumber = 4;
    Layouts.back()->AddItem(tapButton);
    tapButton->ClickEvent.Connect(this, &RTempoSyncPanel::TapClicked);

    Place();
}

void RTempoSyncPanel::SyncChanged(const RControlPayload&)
{
    const double tempo = CurrentTempo.load(std::memory_order_relaxed);
    const int32_t index = selector->GetIndex();
    // Without a tempo (0, or none from the host) there is no length to enter.
    if (!(tempo > 0.0) || index < 0 || index >= int32_t(GetNoteLengthNames().size()))
        return;
    // A whole note lasts 240000 / tempo milliseconds, and c is how many notes fit in it. At tempo
    // 120, "1/4" has c = 4 and gives 500; "1/4 T" has c = 6 and gives 333.3333; "1/4 D" has c =
    // 8/3 and gives 750.
    double c = kNotesPerWhole[index / 3];
    if (index % 3 == 0)
        c *= 1.5;
    else if (index % 3 == 2)
        c *= 2.0 / 3.0;
    SetFieldText(RString::FromDouble(240000.0 / (c * tempo), 4));
}

void RTempoSyncPanel::Tap()
{
    const uint32_t now = uint32_t(RPlatform::GetMillisecondClock());
    const uint32_t d = now >= lastTap ? now - lastTap : lastTap - now;
    // A pause of more than two seconds starts a new series, whose first tap only sets the start
    // time and leaves the field unchanged.
    if (d > 2000) {
        firstTap = now;
        tapCount = 0;
        lastTap = now;
        return;
    }
    // Taps less than 10 ms apart are not counted as a beat.
    if (d > 9)
        ++tapCount;
    lastTap = now;
    if (tapCount >= 1)
        SetFieldText(RString::FromInteger((now - firstTap) / uint32_t(tapCount)) + Text(" ms"));
}

// ---- RNotePanel

RNotePanel::RNotePanel(RValueEntryDialog& dialog) : RValueEntryPanel(dialog)
{
    piano = new RPiano(this, Text("Piano"));
    SetClientControl(piano);
    piano->ClickEvent.Connect(this, &RNotePanel::NoteEntered);
    SelectNoteFromField();
    Place();
}

void RNotePanel::SelectNoteFromField()
{
    // Reads the number in front and ignores the rest, so the text written by NoteEntered, such as
    // 60 with a name in brackets, selects key 60 again. It is clamped as a 64-bit value before the
    // cast.
    const int64_t note = LeadingInteger(dialog.GetField()->GetText());
    piano->SelectNote(int32_t(std::clamp<int64_t>(note, 0, 127)), true);
    piano->options |= RPiano::kFollowSelection;
    piano->Set(EnableSaveState, false);
}

void RNotePanel::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    SelectNoteFromField();
}

void RNotePanel::NoteEntered(const RControlPayload&)
{
    const int32_t note = piano->GetSelectedNote();
    // The number has to stay in front of the note name, because SelectNoteFromField reads the
    // leading integer.
    SetFieldText(RString::FromInteger(note) + Text(" (") + FormatNoteName(note) + Text(")"));
}
