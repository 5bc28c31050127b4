/*
 * Saves, loads and paints named frequency ranges as coloured bars laid out in rows over a graph.
 * An area keeps its two ends as log10 of the frequency, and Paint turns them into pixel columns
 * through the editor's horizontal view. The Store methods run in both directions, with the storer
 * deciding whether fields are written or read. Store and Paint hold the layer's Lock throughout,
 * because loading empties and refills the list that painting walks through. StoreItems takes no
 * lock itself, so its caller has to hold it.
 */
#include "gui/editors/RAreasLayer.h"

#include <algorithm>
#include <cmath>

#include "gui/draw/RClipGuard.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RFont.h"
#include "gui/editors/RGraphEditor.h"
#include "io/RSettingsKeys.h"

using namespace RSettingsKeys;

namespace {

const RAttributeKey kColor = RAttributeKey::Literal("Color");
const RAttributeKey kEnabledKey = RAttributeKey::Literal("Enabled");
const RAttributeKey kRow = RAttributeKey::Literal("Row");
const RAttributeKey kHeight = RAttributeKey::Literal("Height");
const RAttributeKey kName = RAttributeKey::Literal("Name");
const RAttributeKey kRowHeight = RAttributeKey::Literal("RowHeight");
const RAttributeKey kFromTop = RAttributeKey::Literal("FromTop");
const RAttributeKey kInvertRows = RAttributeKey::Literal("InvertRows");
const RAttributeKey kMaximizeRows = RAttributeKey::Literal("MaximizeRows");
const RAttributeKey kAlpha = RAttributeKey::Literal("Alpha");
const RAttributeKey kBorderAlpha = RAttributeKey::Literal("BorderAlpha");

constexpr double kLowest = 1.3010299956639813;    // log10 20
constexpr double kHighest = 4.301029995663981;    // log10 20000
constexpr double kA440 = 2.6434526764861874;      // log10 440

// OnRangeChanged comes after both limits and the default are set, so it sees the complete range.
// The range is 3 decades wide, which makes the increment 1/4000 of it and the maximum increment
// 1/400.
void SetupEnd(RDoubleValue& value, double* bound)
{
    value.Bind(bound);
    value.minimum = kLowest;
    value.maximum = kHighest;
    value.defaultValue = kA440;
    value.OnRangeChanged();
    value.increment = 0.00075;
    value.maximumIncrement = 0.0075;
}

// Each end has a child element of its own. Clamping afterwards pulls a loaded value from outside
// 20 to 20000 Hz back to the nearer limit.
void StoreEnd(const RStorer& storer, RTextRef name, RDoubleValue& value)
{
    RXmlElement* child = storer.element->GetOrAddSubItem(name);
    value.Store(storer.With(child));
    value.Clamp();
}

}  // namespace

// Both ends start at 440 Hz, so a new area has no width until they are set. The values are bound
// to the addresses of Minimum and Maximum, so an area must not be moved in memory; the layer holds
// each by unique_ptr.
RArea::RArea() : Minimum(kA440), Maximum(kA440), Color(RColor::FromRGB(255, 0, 0, 100)), Name(RString::Literal("Undefined"))
{
    SetupEnd(MinimumValue, &Minimum);
    SetupEnd(MaximumValue, &Maximum);
}

void RArea::Store(const RStorer& storer)
{
    StoreEnd(storer, "Min", MinimumValue);
    StoreEnd(storer, "Max", MaximumValue);
    if (storer.IsStoring()) {
        SaveText(storer, kColor, FormatColorHex(Color));
        // The whole Flags byte is written under this key. On loading, an area without the key
        // counts as enabled.
        int32_t enabled = Flags;
        StoreInt32Always(storer, kEnabledKey, enabled);
    } else {
        const RVariant* color = FindLoaded(storer, kColor);
        Color = ParseHex(color ? color->GetString() : RString());
        const RVariant* enabled = FindLoaded(storer, kEnabledKey);
        Flags = static_cast<uint8_t>(enabled ? enabled->GetInt32() : kEnabled);
    }
    // These calls serve both saving and loading, so they stand outside the branch.
    StoreInt32Always(storer, kRow, Row);
    StoreInt32Always(storer, kHeight, Height);
    StoreTextAlways(storer, kName, Name);
}

void RAreasLayer::Store(const RStorer& storer)
{
    RLockGuard guard(Lock, true);
    StoreItems(storer, "Item", true);
    StoreInt32(storer, kRowHeight, RowHeight, 20);
    StoreSwitch(storer, kFromTop, FromTop, false);
    StoreSwitch(storer, kInvertRows, InvertRows, false);
    StoreSwitch(storer, kMaximizeRows, MaximizeRows, false);
    StoreReal(storer, kAlpha, Alpha, 0.5);
    StoreReal(storer, kBorderAlpha, BorderAlpha, 1.0);
}

// With clear false, loaded areas are appended to those already there. Saving ignores clear and
// replaces the element's items of this name.
void RAreasLayer::StoreItems(const RStorer& storer, RTextRef itemName, bool clear)
{
    RXmlElement* element = storer.element;
    if (storer.IsStoring()) {
        // Saving twice into one element (a preset written over an older one) must not leave the
        // old items in front of the new ones: a load would then create both sets.
        element->RemoveSubItems(itemName);
        for (const std::unique_ptr<RArea>& area : Areas)
            area->Store(storer.With(new RXmlElement(itemName, element)));
        return;
    }
    if (clear)
        Areas.clear();
    RSubItemIterator items(element, itemName);
    while (items.Next()) {
        auto area = std::make_unique<RArea>();
        area->Store(storer.With(items.GetCurrent()));
        Areas.push_back(std::move(area));
    }
}

void RAreasLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    RLockGuard guard(Lock, true);
    if (Areas.empty())
        return;
    const RRect& g = editor.GraphRect;
    RClipGuard clip(drawer, g, true);
    if (clip.IsNothingVisible())
        return;
    RFont* font = drawer.GetStyleFont(3);
    RColor textColour;
    drawer.GetStyleColor(textColour, 1);
    double h = drawer.ScaleY(RowHeight, 0, 0);
    // Cut to whole numbers: an Alpha of 0.5 gives 127.
    const int32_t fillAlpha = int32_t(Alpha * 255.0), borderAlpha = int32_t(BorderAlpha * 255.0);
    // A stored "Height" below 1 would make the rows in use span nothing.
    auto rowsOf = [](const RArea& area) { return std::max(area.Height, 1); };
    // Inverting and maximizing work on this copy, so the stored Row values stay as they are.
    std::vector<int32_t> rows(Areas.size());
    for (size_t i = 0; i < Areas.size(); ++i)
        rows[i] = Areas[i]->Row;
    // Both modes need the span of the enabled areas: low is the first row in use and high the row
    // after the last.
    if (InvertRows || MaximizeRows) {
        int32_t low = 0, high = 0;
        bool any = false;
        for (const std::unique_ptr<RArea>& area : Areas) {
            if (!area->IsEnabled())
                continue;
            low = any ? std::min(low, area->Row) : area->Row;
            high = any ? std::max(high, area->Row + rowsOf(*area)) : area->Row + rowsOf(*area);
            any = true;
        }
        if (!any)
            return;
        for (size_t i = 0; i < Areas.size(); ++i) {
            // Mirrors the bar within the span. With one area at row 0 of height 1 and another at
            // row 2 of height 2, low is 0 and high 4, so they move to rows 3 and 0.
            if (InvertRows)
                rows[i] = low + high - rowsOf(*Areas[i]) - Areas[i]->Row;
            if (MaximizeRows)
                rows[i] -= low;
        }
        // Fits the rows in use to the graph's height in place of RowHeight. Each height counts as
        // at least 1, so high - low cannot be 0.
        if (MaximizeRows)
            h = double(g.bottom - g.top) / double(high - low);
    }
    const int32_t base = FromTop ? g.top : g.bottom;
    // Screen y grows downwards and edges are base minus row times step, so a negative step makes
    // rows run down from the top.
    const double step = FromTop ? -h : h;
    const double zoomStart = editor.ViewMinX.Get(), zoomEnd = editor.ViewMaxX.Get();
    // Maps an end through the visible part of the range: with a view from 0.5 to 1 and a graph 400
    // pixels across, position 0.75 lands 200 pixels in. Ends outside the view give columns beyond
    // the graph, which the clip cuts off.
    auto columnOf = [&](const RDoubleValue& bound) {
        const double p = bound.maximum > bound.minimum ? bound.GetNormalized() : 0.0;
        return int32_t((p - zoomStart) * (g.right - g.left) / (zoomEnd - zoomStart) + g.left);
    };
    for (size_t i = 0; i < Areas.size(); ++i) {
        const RArea& area = *Areas[i];
        if (!area.IsEnabled())
            continue;
        const int32_t x0 = columnOf(area.MinimumValue), x1 = columnOf(area.MaximumValue);
        // Both edges are rounded rather than the height, so adjoining rows share an edge: with h =
        // 10.4 row 0 spans 0 to 10 and row 1 spans 10 to 21.
        const int32_t a = int32_t(std::lrint(rows[i] * step)), b = int32_t(std::lrint((rows[i] + rowsOf(area)) * step));
        // The ends may be stored in either order and step may be negative, so the corners are
        // sorted here.
        RRect bar{std::min(x0, x1), base - std::max(a, b), std::max(x0, x1), base - std::min(a, b)};
        // The alpha product in 256ths; the + 1 lets a full colour alpha leave fillAlpha unchanged.
        // Alpha 100 with fillAlpha 127 gives 101 * 127 = 12827, and shifted by 8 that is 50.
        const int32_t weight = (area.Color.alpha + 1) * fillAlpha;
        RColor fill = area.Color;
        fill.alpha = uint8_t(std::clamp(weight >> 8, 0, 255));
        drawer.FillRectangle(bar, fill, DrawingMode::AlphaBlend);
        RColor ink = textColour;
        // 32768 is a fill alpha of 128. From there on the bar hides enough of the background for
        // the text to contrast with the bar itself: pure red has a brightness of 76, below 128,
        // and gets white.
        if (weight >= 32768) {
            const int32_t y = (19595 * area.Color.red + 38469 * area.Color.green + 7471 * area.Color.blue) / 65536;
            const uint8_t k = y < 128 ? 255 : 0;
            ink = RColor::FromRGB(k, k, k, uint8_t(std::clamp(fillAlpha, 0, 255)));
        }
        RColor outline = ink;
        outline.alpha = uint8_t(std::clamp(((ink.alpha + 1) * borderAlpha) >> 8, 0, 255));
        RRect frame = bar;
        drawer.Rectangle(frame, outline, DrawingMode::AlphaBlend);
        // Without a font the bars are still drawn, just without names.
        if (!font)
            continue;
        RString name = area.Name;
        RRect box{bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1};
        const int32_t space = name.FindChar(u' ');
        // The first word alone decides; the limit is the inner width of box. A name without a
        // space takes the other branch and stays one line.
        if (space >= 0 && font->GetTextWidth(name.Mid(0, space)) <= bar.right - bar.left - 1) {
            drawer.AlignedTextOut(*font, box, name, 9, ink, DrawingMode::AlphaBlend);
        } else {
            // One word per line, and a word wider than the bar sticks out of it instead of being cut.
            name.ReplaceAll(u' ', "\n");
            // Widening both sides equally keeps the middle of the box over the bar.
            box.left -= 999;
            box.right += 999;
            drawer.AlignedTextOut(*font, box, name, 9, ink, DrawingMode::AlphaBlend);
        }
    }
}
