/*
 * Turns clicks into one of n states and shows the state as a film-strip frame or as a row of
 * rectangles. A state s is stored in the value as s / (n - 1), and reading it back rounds (n - 1)
 * times the normalized value. HandleEvent works out the new state and passes it to SetSwitchValue,
 * which stores it, repaints and notifies. HitTest decides whether a point belongs to the switch,
 * for the cursor as well as for toggling and stepping clicks; PassOn hands a press that misses to
 * another control. LoadTemplate has to run the knob's reading first, as the frame count, pictures
 * and width it uses come from there.
 */
#include "gui/controls/RImageSwitch.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/RImageFrame.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RValue.h"

namespace {

// Callers have to pass 0 to 255, as the cast would wrap other numbers.
RColor WithAlpha(RColor c, int32_t alpha)
{
    c.alpha = uint8_t(alpha);
    return c;
}

}  // namespace

RImageSwitch::RImageSwitch(RControl* parent, const RString& name, RNumericValue* value)
    : RImageKnob(parent, name, value)
{
}

RImageSwitch::~RImageSwitch() = default;

void RImageSwitch::LoadTemplate(RXmlElement& element, RImageMap* library)
{
    using namespace RXmlAttributes;
    RImageKnob::LoadTemplate(element, library);
    const int32_t frames = frameCount < 2 ? 1 : frameCount;
    // The default height is one frame of the strip: a picture 120 pixels high with 3 frames gives
    // 40. A "size" read afterwards replaces both width and height.
    SetSize(Size.x, HoldPixels(ReadInt(element, "height", GetImageSetSize(images).y / frames)));
    if (Find(element, "size")) {
        const RPoint size = HoldPixels(ReadPointAttribute(element, "size", Size));
        SetSize(size.x, size.y);
    }
    rectMode = ReadInt(element, "rectenable", 0) != 0;
    if (rectMode) {
        rectColour0 = ParseHex(ReadText(element, "rectcolor0"));
        rectColour1 = ParseHex(ReadText(element, "rectcolor1"));
        rectFilled0 = ReadByte(element, "rectfilled0", 255);
        rectFilled1 = ReadByte(element, "rectfilled1", 255);
        rectRound = HoldPixels(ReadInt(element, "rectround", 0));
    }
    textStyle.Load(element);
    spacing = HoldPixels(ReadInt(element, "spacing", 0));
    blend = ReadInt(element, "blend", 0) != 0;
    clickSwitch = ReadInt(element, "clickswitch", 1) != 0;
    arrows = ReadInt(element, "arrows", 0) != 0;
    vertical = ReadInt(element, "vertical", 0) != 0;
    bitmapAlpha = ReadByte(element, "bitmapalpha", 255);
    alpha0 = ReadByte(element, "alpha0", 255);
    alpha1 = ReadByte(element, "alpha1", 255);
    minClickAlpha = ReadByte(element, "minclickalpha", 0);
    for (RXmlElement* child = element.GetFirstChild(); child; child = child->GetNextSibling()) {
        const RString& name = child->GetName();
        // The length test comes first because the comparison covers just four characters: a longer
        // name such as "items" would otherwise match.
        if (name.GetLength() != 4 || name.CompareRangeNoCase(0, RTextRef("item"), 0, 4) != 0)
            continue;
        const double itemValue = child->GetAttribute(RAttributeKey("value")).GetDouble();
        // These two calls are made for their error alone: the reads below have a default and would
        // accept an item without position or size.
        child->GetAttribute(RAttributeKey("pos"));
        child->GetAttribute(RAttributeKey("size"));
        const RPoint pos = HoldPixels(ReadPointAttribute(*child, "pos", RPoint{0, 0}));
        const RPoint size = HoldPixels(ReadPointAttribute(*child, "size", RPoint{0, 0}));
        // Both edges are inclusive, hence the - 1: position 10 and size 20 cover 10 to 29.
        items.push_back({itemValue, RRect{pos.x, pos.y, pos.x + size.x - 1, pos.y + size.y - 1}});
    }
}

bool RImageSwitch::HitTest(RPoint p)
{
    if (minClickAlpha == 0 || rectMode || images.GetCount() == 0 || Size.x < 1 || Size.y < 1)
        return true;
    RBitmap* image = SelectPicture(images, Size.x, false);
    // A picture without pixels (its decode failed) has nothing to test.
    if (!image || image->GetWidth() < 1 || image->GetHeight() < 1 ||
        (image->IsIndexed() ? !image->GetIndices() : !image->GetPixels()))
        return true;
    const int32_t n = States();
    const int32_t fh = image->GetHeight() / n;
    // With two or more states the second frame is tested, whichever state is showing, so the
    // clickable shape stays the same. For a strip 120 pixels high with 3 frames, fh and top are
    // 40; a click at y = 10 in a control 40 high tests row 50.
    const int32_t top = n >= 2 ? fh : 0;
    const int32_t px =
        std::clamp(RoundPixel((image->GetWidth() - 1) * double(p.x) / Size.x), 0, image->GetWidth() - 1);
    // The clamp keeps the row inside the picture even for a point outside the control.
    const int32_t py =
        std::clamp(top + RoundPixel((fh - 1) * double(p.y) / Size.y), 0, image->GetHeight() - 1);
    // A palette picture (an indexed PNG) has no 32-bit pixels: its colours are in the palette.
    const RColor pixel = image->IsIndexed()
                             ? image->GetPalette()[image->GetIndices()[int64_t(py) * image->GetWidth() + px]]
                             : image->PixelAt(px, py);
    return pixel.alpha >= minClickAlpha;
}

bool RImageSwitch::CtrlOnly(const RControlEvent& event)
{
    return (event.keys & (kKeyCtrl | kKeyAlt | kKeyShift)) == kKeyCtrl;
}

void RImageSwitch::SetSwitchValue(double x, bool pressed)
{
    // The value is stored before the callbacks, so they already find the new state. The test below
    // looks at the requested x: of three states, state 1 gives 0.5 and does not raise onEvent,
    // while state 2 gives 1.0 and does.
    value->SetNormalized(x);
    Actualise();
    ExecuteOnChange();
    if (pressed && x > 0.5) {
        RControlPayload payload;
        payload.control = this;
        onEvent.ExecuteImmediately(payload);
    }
}

int32_t RImageSwitch::PassOn(RControlEvent& event)
{
    if (RControl* behind = FindNextItem(RPoint{event.x, event.y}, true)) {
        // The copy is retargeted to the other control, and the caller's event keeps its own
        // target.
        RControlEvent copy = event;
        copy.control = behind;
        return behind->ProcessMouseEvent(copy, false);
    }
    return RControl::HandleEvent(event);
}

int32_t RImageSwitch::HandleEvent(RControlEvent& event)
{
    const RPoint p{event.x - WindowPosition.x, event.y - WindowPosition.y};
    // Without a value there is nothing to switch, but presses still count as handled.
    if (!value)
        return event.type == kLeftPress || event.type == kRightPress ? 1 : RControl::HandleEvent(event);
    const int32_t n = States();
    if (n <= 1) {
        switch (event.type) {
            case kLeftPress:
                if (!HitTest(p))
                    return PassOn(event);
                SetSwitchValue(value->GetNormalized() >= 0.5 ? 0.0 : 1.0, true);
                return 1;
            case kRightPress:
                if (CtrlOnly(event)) {
                    value->ResetToDefault();
                    Actualise();
                    ExecuteOnChange();
                }
                return 1;
            case kLeftRelease:
                return 1;
            default:
                return RControl::HandleEvent(event);
        }
    }

    // The current state, rounded because the stored value need not lie exactly on one: with 4
    // states, 0.34 gives 1.02 and so state 1. Here n is at least 2, so the division by n - 1 is
    // defined.
    const int32_t k = int32_t(std::nearbyint((n - 1) * value->GetNormalized()));
    const auto state = [&](int32_t s) { return double(s) / (n - 1); };
    switch (event.type) {
        case kRightRelease:
            if (!arrows && clickSwitch && items.empty()) {
                // Adding n - 1 steps back by one without a negative remainder: of 3 states, state
                // 0 goes to (0 + 2) % 3 = 2.
                SetSwitchValue(state((k + n - 1) % n), false);
                return 1;
            }
            // The swapped-menu setting reverses the test: normally Ctrl alone resets to the
            // default, with the setting on any other combination does, including no key.
            if (CtrlOnly(event) != RGlobalGUISettings::GetSwappedMenu()) {
                value->ResetToDefault();
                Actualise();
                ExecuteOnChange();
                return 1;
            }
            return RControl::HandleEvent(event);
        // The ways to pick a state exclude each other in this order: items, arrows, stepping,
        // position. The last is reached only with "clickswitch" set to 0.
        case kLeftPress: {
            if (!items.empty()) {
                // Item rectangles are unscaled, so the point is divided by the zoom: x = 90 at
                // scale 1.5 is compared as 60. Where items overlap, the first in the list wins.
                const int32_t x = RoundPixel(p.x / scale.x), y = RoundPixel(p.y / scale.y);
                for (const Item& item : items)
                    if (x >= item.rect.left && x <= item.rect.right && y >= item.rect.top &&
                        y <= item.rect.bottom) {
                        SetSwitchValue(item.value / (n - 1), true);
                        return 1;
                    }
                // Outside every item: the value clamps to its minimum.
                SetSwitchValue(-1.0, true);
                return 1;
            }
            if (arrows) {
                // The left half steps back and the right half forward, both wrapping round: of 3
                // states, state 2 goes on to 0.
                SetSwitchValue(state((k + (p.x < Size.x / 2.0 ? n - 1 : 1)) % n), true);
                return 1;
            }
            if (clickSwitch) {
                if (!HitTest(p))
                    return PassOn(event);
                SetSwitchValue(state((k + 1) % n), true);
                return 1;
            }
            const double f = std::clamp(vertical ? double(p.y) / Size.y : double(p.x) / Size.x, 0.0, 1.0);
            // With 4 states, f = 0.6 gives 2.4 and so state 2. At the far edge f = 1 would give 4,
            // which the minimum brings back to the last state, 3.
            SetSwitchValue(state(std::min(int32_t(n * f), n - 1)), true);
            return 1;
        }
        default:
            return RControl::HandleEvent(event);
    }
}

int32_t RImageSwitch::GetCursor(RPoint point, const void** styleCursor)
{
    if (!HitTest(point))
        return -1;
    if (items.empty())
        return 4;
    // The same conversion and edges as for a press in HandleEvent; the two have to agree, or the
    // cursor would promise a click where none of the items is hit.
    const int32_t x = RoundPixel(point.x / scale.x), y = RoundPixel(point.y / scale.y);
    for (const Item& item : items)
        if (x >= item.rect.left && x <= item.rect.right && y >= item.rect.top && y <= item.rect.bottom)
            return 4;
    return RControl::GetCursor(point, styleCursor);
}

bool RImageSwitch::PaintBackground()
{
    if (!rectMode)
        return RImageKnob::PaintBackground();
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
        PaintRectangles(*drawer);
    return false;
}

void RImageSwitch::PaintRectangles(RDrawer& drawer)
{
    const int32_t count = frameCount;
    if (count <= 0)
        return;
    double v = 0.0;
    // A trigger, or a switch without a value, has no lasting state: it shows as on just while it
    // is pressed.
    if (!value || trigger)
        v = (GetPaintState() & PaintStateClicked) ? 1.0 : 0.0;
    else
        v = value->GetNormalizedQuantized();
    const int32_t w = Size.x, h = Size.y;
    const int32_t g = RoundPixel(spacing * scale.x);
    // One gap is added to the length because each segment gives up a gap at its end. With w = 100,
    // a gap of 4 and 2 states the length is 104: the segments cover 0 to 47 and 52 to 99, and the
    // last one ends on the control's edge.
    const int32_t length = (vertical ? h : w) + g;
    const int32_t selectedState = int32_t(std::nearbyint((count - 1) * v));
    const int32_t radius = RoundPixel(rectRound * scale.x);
    const auto paint = [&](int32_t i) {
        RRect segment{0, 0, w - 1, h - 1};
        if (count > 1) {
            int32_t& from = vertical ? segment.top : segment.left;
            int32_t& to = vertical ? segment.bottom : segment.right;
            from = int32_t(int64_t(i) * length / count);
            to = int32_t(int64_t(i + 1) * length / count - g - 1);
        }
        // A single segment has no neighbour to select instead, so it switches its look at half the
        // range.
        const bool selected = count == 1 ? v >= 0.5 : i == selectedState;
        const uint8_t a = selected ? alpha1 : alpha0;
        const RColor c = selected ? rectColour1 : rectColour0;
        const uint8_t f = selected ? rectFilled1 : rectFilled0;
        // u is the outline's alpha, and f scales it down for the inside. With a = 128 and an
        // opaque colour u is 128; f = 128 then gives 129 * 128 / 256 = 64. At f = 0 just the
        // outline is drawn, at 255 just the fill, in between both.
        const int32_t u = a * (c.alpha + 1) / 256;
        if (f != 0)
            drawer.FillRoundRectangle(segment, radius, WithAlpha(c, (u + 1) * f / 256),
                                      DrawingMode::AlphaBlend);
        if (f != 255)
            drawer.RoundRectangle(segment, radius, WithAlpha(c, u), DrawingMode::AlphaBlend);
    };
    // Only segments that start inside the control can show. A crafted element may count more
    // states than the axis has pixels: then only the last segment starting at each pixel can be
    // wider than nothing, and only those are visited.
    const int32_t extent = std::min(vertical ? h : w, length);
    if (count <= length) {
        for (int32_t i = 0; i < count && int64_t(i) * length / count < extent; ++i)
            paint(i);
        return;
    }
    int32_t last = -1;
    for (int32_t p = 0; p < extent; ++p) {
        // The largest i with i * length / count equal to p. With count = 10 and length = 4, p = 0
        // gives (10 + 3) / 4 - 1 = 2: segment 2 still starts at pixel 0, segment 3 at pixel 1.
        const int32_t i =
            int32_t(std::min<int64_t>(((int64_t(p) + 1) * count + length - 1) / length - 1, count - 1));
        if (i != last)
            paint(i);
        last = i;
    }
}
