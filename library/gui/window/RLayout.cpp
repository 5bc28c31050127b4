/*
 * Divides a control's client rectangle among its child controls and works out the room they need.
 * Arrange fits the shown items into a rectangle and returns the part left over, while Measure adds
 * the layout's demand to a running RLayoutMeasure. Side strips and stacks share SumRun,
 * MinimalRunLength and DistributeRun; the corner layout drives four private stacks, and the grid
 * keeps its own table of cells. Rectangles include their right and bottom edges, so a width is
 * right - left + 1, and wide sums run in 64 bits before they are saturated to int32.
 */
#include "gui/window/RLayout.h"

#include <algorithm>
#include <limits>

#include "core/RException.h"
#include "core/RKeywordTable.h"
#include "core/RSaturated.h"
#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "io/RXmlElement.h"

namespace {

// Edges are inclusive, so this has a width of -1 - 0 + 1 = 0. Stacks and overlays return it to say
// that nothing of their rectangle is left.
constexpr RRect kEmptyRect{0, 0, -1, -1};

// a x b / c truncated, without overflow, saturated to int32; 0 for a divisor below 1.
int32_t MulDiv(int64_t a, int64_t b, int64_t c)
{
    if (c < 1)
        return 0;
    // Two 64-bit factors can overflow 64 bits, so the product is formed in 128. The division
    // truncates: 10 x 3 / 4 gives 7. The test above also covers runs and grids whose ratios add up
    // to 0.
    const __int128 result = static_cast<__int128>(a) * b / c;
    if (result > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (result < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(result);
}

// Reads the control's own flag. A collapsed control still counts as shown, so callers test
// IsCollapsed separately where it matters.
bool IsShown(const RControl* control)
{
    return control->Has(RControl::Visible);
}

bool KeepsRatio(const RControl& control)
{
    return control.Has(RControl::KeepRatioX) || control.Has(RControl::KeepRatioY);
}

// The frame a style draws around a control, one axis at a time (0 horizontal, 1 vertical).
int32_t ToClient(const RControl& control, int32_t axis, int32_t extent)
{
    return control.GetStyles().GetClientExtent(control, axis, extent);
}

// The style is asked with 0 on the other axis, and the answer for that axis is dropped.
int32_t ToControl(const RControl& control, int32_t axis, int32_t extent)
{
    const RPoint total =
        control.GetStyles().GetTotalSize(control, axis == 0 ? RPoint{extent, 0} : RPoint{0, extent});
    return axis == 0 ? total.x : total.y;
}

// The outer height a plastic control needs at an outer width, and the width at a height.
int32_t PlasticHeightFor(RControl& control, int32_t width)
{
    // The outer width is reduced to the client width, the control gives the client height for it,
    // and the style's frame is added back to that height.
    const int32_t client = ToClient(control, 0, width);
    return ToControl(control, 1, control.ComputePlasticSize(0, client));
}

int32_t PlasticWidthFor(RControl& control, int32_t height)
{
    const int32_t client = ToClient(control, 1, height);
    return ToControl(control, 0, control.ComputePlasticSize(1, client));
}

// The axes in which an item can grow and has a layout ratio to grow by (bit 1 horizontal, bit 2
// vertical, the latter only where the layout shares its height).
int32_t RatioAxes(RControl& item, bool vertical)
{
    const int32_t axes = item.GetResizability();
    return (item.LayoutRatio.x > 0 ? axes & 1 : 0) | (vertical && item.LayoutRatio.y > 0 ? axes & 2 : 0);
}

// Sizes for the smallest layout. An open item that is not plastic and has no ratio cannot give
// way, so its current size counts too: minimal 20, current 50 and border 3 give 50 + 6 = 56, while
// the same item with a ratio needs 20 + 6 = 26.
class RMinimalSizeGetter final : public RLayoutSizeGetter {
public:
    int32_t GetOuterWidth(const RControl& c) const override
    {
        int32_t width = c.MinimalSize.x;
        if (c.IsCollapsed())
            width = c.CollapsedSize.x;
        else if (!c.Has(RControl::Plastic) && c.LayoutRatio.x == 0)
            width = std::max(width, c.Size.x);
        return SaturateToInt32(int64_t(width) + 2 * int64_t(c.EffectiveLayoutBorder.x));
    }
    int32_t GetOuterHeight(const RControl& c) const override
    {
        int32_t height = c.MinimalSize.y;
        if (c.IsCollapsed())
            height = c.CollapsedSize.y;
        else if (!c.Has(RControl::Plastic) && c.LayoutRatio.y == 0)
            height = std::max(height, c.Size.y);
        return SaturateToInt32(int64_t(height) + 2 * int64_t(c.EffectiveLayoutBorder.y));
    }
};

// Sizes for handing out real space. Unlike in the minimal getter, a ratio does not stop the
// current size from counting. For a plastic item MinimalSize is read, which is where
// FitLonePlasticItem leaves its result.
class RCurrentSizeGetter final : public RLayoutSizeGetter {
public:
    int32_t GetOuterWidth(const RControl& c) const override
    {
        int32_t width = c.MinimalSize.x;
        if (!c.Has(RControl::Plastic))
            width = std::max(width, c.IsCollapsed() ? std::max(c.Size.x, c.CollapsedSize.x) : c.Size.x);
        return SaturateToInt32(int64_t(width) + 2 * int64_t(c.EffectiveLayoutBorder.x));
    }
    int32_t GetOuterHeight(const RControl& c) const override
    {
        int32_t height;
        // A collapsed plastic item needs no height of its own, but its layout border is still
        // added below.
        if (c.Has(RControl::Plastic))
            height = c.IsCollapsed() ? 0 : c.MinimalSize.y;
        else
            height = c.IsCollapsed() ? std::max(c.CollapsedSize.y, 0) : std::max(c.Size.y, c.MinimalSize.y);
        return SaturateToInt32(int64_t(height) + 2 * int64_t(c.EffectiveLayoutBorder.y));
    }
};

// ---- Runs: the arithmetic shared by the side strips and the stacks

struct RunTotals {
    // fixedTotal also takes one spacing and the LayoutItemData of each shown item, whatever its
    // ratio, so it holds one spacing too many. Two fixed items of 30 and 40 at spacing 5 give 80,
    // and 80 - 5 = 75 is the true length. Plastic extents are kept apart because Arrange shares
    // space among those with a ratio, while a stack's Measure counts them in full.
    int64_t ratioSum = 0, fixedTotal = 0, plasticRatioTotal = 0, plasticFixedTotal = 0;
    int32_t visible = 0;
};

// A run from top to bottom at a cross width (column) or from left to right at a cross height.
RunTotals SumRun(const std::vector<RControl*>& items, bool column, int32_t cross,
                 const RLayoutSizeGetter& getter, int32_t spacing)
{
    RunTotals t;
    for (RControl* item : items) {
        if (!IsShown(item))
            continue;
        ++t.visible;
        const int32_t ratio = column ? item->LayoutRatio.y : item->LayoutRatio.x;
        if (item->Has(RControl::Plastic)) {
            int32_t extent;
            if (column) {
                // The cross width includes the layout border on both sides, so it comes off before
                // the control is asked for its height.
                const int32_t border = item->EffectiveLayoutBorder.x;
                extent = PlasticHeightFor(*item, SaturatedSubtract(cross, SaturatedAdd(border, border)));
                // Stored because DistributeRun reads Size for an item without a ratio; SumRun must
                // therefore run before it.
                item->Size.y = extent;
            } else {
                const int32_t border = item->EffectiveLayoutBorder.y;
                extent = PlasticWidthFor(*item, SaturatedSubtract(cross, SaturatedAdd(border, border)));
                item->Size.x = extent;
            }
            (ratio != 0 ? t.plasticRatioTotal : t.plasticFixedTotal) += extent;
            t.ratioSum += ratio;
        } else if (ratio != 0 && !(column && item->IsCollapsed())) {
            // A ratio item adds only its weight here, as its extent comes out of the shared rest.
            // A collapsed item in a column goes to the fixed branch instead, because it keeps its
            // collapsed height.
            t.ratioSum += ratio;
        } else {
            t.fixedTotal += column ? getter.GetOuterHeight(*item) : getter.GetOuterWidth(*item);
        }
        t.fixedTotal += int64_t(spacing) + item->LayoutItemData;
    }
    return t;
}

int32_t MinimalRunLength(const std::vector<RControl*>& items, bool column, const RunTotals& t, int64_t fixed,
                         int32_t spacing, const RLayoutSizeGetter& getter)
{
    // Finds the shared length at which the neediest ratio item still gets its outer size. Outer
    // sizes 50 and 60 with ratios 1 and 3 ask for 50 x 4 / 1 = 200 and 60 x 4 / 3 = 80; 200 wins,
    // and the shares become 50 and 150.
    int64_t demand = 0;
    if (t.ratioSum >= 1)
        for (RControl* item : items) {
            const int32_t ratio = column ? item->LayoutRatio.y : item->LayoutRatio.x;
            // Plastic items are passed over: their extents can enter only through the fixed part
            // the caller hands in.
            if (!IsShown(item) || item->Has(RControl::Plastic) || ratio < 1 ||
                (column && item->IsCollapsed()))
                continue;
            const int32_t outer = column ? getter.GetOuterHeight(*item) : getter.GetOuterWidth(*item);
            demand = std::max<int64_t>(demand, MulDiv(outer, t.ratioSum, ratio));
        }
    // The fixed part ends with a spacing after the last item, which is taken off here.
    return SaturateToInt32(std::max<int64_t>(0, demand + fixed - spacing));
}

// Hands the cells of a run over a rectangle; fixed is the run's fixed part.
void DistributeRun(const std::vector<RControl*>& items, bool column, const RRect& r, int64_t fixed,
                   int64_t ratioSum, int32_t spacing, bool reverse, const RStyle& style)
{
    int32_t visible = 0;
    bool keepRatio = false;
    RControl* only = nullptr;
    for (RControl* item : items)
        if (IsShown(item)) {
            ++visible;
            only = item;
            keepRatio = keepRatio || KeepsRatio(*item);
        }
    if (visible == 0)
        return;
    // A single shown item gets the whole rectangle, whatever its ratio, its size or the direction
    // of the run.
    if (visible == 1) {
        only->FitIntoRect(r);
        return;
    }
    const int64_t length = column ? int64_t(r.bottom) - r.top + 1 : int64_t(r.right) - r.left + 1;
    // With a ratio-keeping item in the run only one spacing is held back, because that item's
    // branch below leaves room for the items behind it.
    int64_t shared = std::max<int64_t>(0, length - (keepRatio ? spacing : fixed - spacing));
    // The cursor is the next free pixel. In reverse the list is walked from its end and from the
    // far edge, so items keep their list order on screen but are packed against the far side.
    int64_t cursor = column ? (reverse ? r.bottom : r.top) : (reverse ? r.right : r.left);
    const int32_t count = int32_t(items.size());
    for (int32_t n = 0; n < count; ++n) {
        const int32_t index = reverse ? count - 1 - n : n;
        RControl& item = *items[index];
        if (!IsShown(&item))
            continue;
        const RPoint border = item.EffectiveLayoutBorder;
        const int32_t ratio = column ? item.LayoutRatio.y : item.LayoutRatio.x;
        int64_t extent;
        auto share = [&] {
            // shared and ratioSum shrink after each ratio item, so rounding losses reach the last
            // one: 100 over ratios 1, 1, 1 gives 33, then 67 / 2 = 33, then 34. What a capped item
            // leaves goes to the ratio items still to come in the same way.
            int64_t v = MulDiv(shared, ratio, ratioSum);
            const bool growable = column ? item.GrowableY : item.GrowableX;
            // The maximal size is in style units; the minimal size is already in pixels.
            const int32_t maximal = column ? item.MaximalSize.y : item.MaximalSize.x;
            // A growable item stops at its maximal size if it has one; an item that cannot grow
            // stops at its minimal size.
            if (growable && maximal != RControl::kNoBound)
                v = std::min<int64_t>(v, column ? style.ScaleY(maximal) : style.ScaleX(maximal));
            else if (!growable)
                v = std::min<int64_t>(v, column ? item.MinimalSize.y : item.MinimalSize.x);
            return std::max<int64_t>(v, 0);
        };
        if (!column && KeepsRatio(item) && item.MinimalSize.x > 0 && item.MinimalSize.y > 0) {
            int64_t rest = shared;
            for (int32_t later = index + 1; later < count; ++later)
                rest -= items[later]->MinimalSize.x;
            const int64_t height = int64_t(r.bottom) - r.top + 1 - 2 * int64_t(border.y);
            // Takes the smaller of the free width and the width that keeps the minimal proportions
            // at this height. For a minimal size of 40 x 20, rest 300 and height 50, min(300 x 20,
            // 50 x 40) / 20 = 100, so the item becomes 100 x 50.
            extent = std::max<int64_t>(
                0, std::min(rest * item.MinimalSize.y, height * item.MinimalSize.x) / item.MinimalSize.y);
            shared -= extent;
            ratioSum -= ratio;
        } else if (!column && index == 0 && item.FramePart) {
            // In a reversed row the first item is placed last, with the cursor at the right end of
            // the free part, and takes all of it: cursor 59 and left edge 0 give 60 pixels.
            extent = cursor - r.left + 1;
            if (ratio != 0) {
                shared -= extent;
                ratioSum -= ratio;
            }
        } else if (ratio == 0 || (column && item.IsCollapsed())) {
            // For a plastic item Size holds the extent SumRun computed. In a column a collapsed
            // item shrinks to its collapsed height; in a row it keeps the larger of its two
            // widths.
            if (column)
                extent =
                    int64_t(item.IsCollapsed() ? item.CollapsedSize.y : item.Size.y) + 2 * int64_t(border.y);
            else
                extent =
                    int64_t(item.IsCollapsed() ? std::max(item.Size.x, item.CollapsedSize.x) : item.Size.x) +
                    2 * int64_t(border.x);
        } else {
            extent = share();
            shared -= extent;
            ratioSum -= ratio;
        }
        // Both ends belong to the cell. In reverse, cursor 99 and extent 30 give 70 to 99, and
        // with spacing 5 the next cursor is 99 - 35 = 64.
        const int32_t start = SaturateToInt32(reverse ? cursor - extent + 1 : cursor);
        const int32_t end = SaturateToInt32(reverse ? cursor : cursor + extent - 1);
        item.FitIntoRect(column ? RRect{r.left, start, r.right, end} : RRect{start, r.top, end, r.bottom});
        // LayoutItemData is extra room behind this item in walking order, so in reverse it opens
        // on the near side of the item.
        const int64_t step = extent + spacing + item.LayoutItemData;
        cursor += reverse ? -step : step;
    }
}

int32_t ReadInt(RXmlElement& element, const char* name, int32_t fallback)
{
    // An absent attribute gives the fallback, so a caller that passes the current value changes
    // nothing unless the attribute is there.
    const RAttributeNode* node = element.FindAttribute(name);
    return node ? node->GetValue().GetInt32() : fallback;
}

int32_t LargestOuter(const std::vector<RControl*>& items, bool width, const RLayoutSizeGetter& getter,
                     bool* anyVisible)
{
    // Starting at 0 keeps a negative outer size from counting. The separate flag lets callers tell
    // a run with nothing shown from one whose items have no extent.
    int32_t largest = 0;
    bool any = false;
    for (RControl* item : items)
        if (IsShown(item)) {
            any = true;
            largest = std::max(largest, width ? getter.GetOuterWidth(*item) : getter.GetOuterHeight(*item));
        }
    if (anyVisible)
        *anyVisible = any;
    return largest;
}

}  // namespace

const RLayoutSizeGetter& RLayoutSizeGetter::Minimal()
{
    // One instance is made at first use and shared; the getter has no state, so nested measuring
    // cannot disturb it.
    static const RMinimalSizeGetter getter;
    return getter;
}

const RLayoutSizeGetter& RLayoutSizeGetter::Current()
{
    static const RCurrentSizeGetter getter;
    return getter;
}

// ---- RLayout

RLayout::RLayout(RControl* owner, bool registerWithOwner) : owner(owner)
{
    // A layout made without registering has to be arranged and deleted by its maker, as
    // RCornerLayout does with its four runs. Without an owner nothing is registered.
    if (owner && registerWithOwner)
        owner->AddLayout(this);
}

RLayout::~RLayout()
{
    // The controls outlive the layout and must not keep a pointer to it. The test spares a control
    // that another layout has taken since.
    for (RControl* item : items)
        if (item->PlacingLayout == this)
            item->PlacingLayout = nullptr;
}

void RLayout::ReadProperties(RXmlElement& element)
{
    space = ReadInt(element, "layoutspace", space);
    defaultBorderX = ReadInt(element, "deflayoutborderx", defaultBorderX);
    defaultBorderY = ReadInt(element, "deflayoutbordery", defaultBorderY);
}

void RLayout::AddItem(RControl* item)
{
    // Adding an item again changes neither its place in the order nor its border.
    if (item->PlacingLayout == this && std::find(items.begin(), items.end(), item) != items.end())
        return;
    // A control is placed by one layout: the one it leaves forgets it, so that no layout keeps a
    // pointer to a control that only the other knows about.
    if (item->PlacingLayout && item->PlacingLayout != this)
        item->PlacingLayout->Remove(item);
    // A negative default means that the layout prescribes no border, so the item keeps its own.
    if (defaultBorderX >= 0)
        item->LayoutBorder.x = defaultBorderX;
    if (defaultBorderY >= 0)
        item->LayoutBorder.y = defaultBorderY;
    item->PlacingLayout = this;
    items.push_back(item);
}

void RLayout::Remove(RControl* item)
{
    // A control that is not in the list is tolerated, and its link is cleared only if it points
    // here.
    const auto found = std::find(items.begin(), items.end(), item);
    if (found != items.end())
        items.erase(found);
    if (item->PlacingLayout == this)
        item->PlacingLayout = nullptr;
}

// LayoutItemData means extra space in a run but packed spans in a grid, so a value left by an
// earlier layout is wiped once the control has moved.
void RLayout::AttachControl(RControl* control)
{
    AddItem(control);
    control->LayoutItemData = 0;
}

// The index is the place the item has afterwards: moving A to 2 in A, B, C gives B, C, A. The
// range is checked before the erase, so the highest index, size - 1, is then exactly the end of
// the shortened list. An unknown item or a bad index changes nothing.
void RLayout::MoveItem(RControl* item, int32_t index)
{
    const auto found = std::find(items.begin(), items.end(), item);
    if (found == items.end() || index < 0 || index >= int32_t(items.size()))
        return;
    items.erase(found);
    items.insert(items.begin() + index, item);
}

// Adds the layout's own space to a style metric of the first item, shown or not. A negative space
// narrows the gap down to 0: a metric of 6 with a space of -10 gives 0, not -4.
int32_t RLayout::GetSpacing(int32_t metric) const
{
    if (items.empty())
        return 0;
    return SaturateToInt32(
        std::max<int64_t>(0, int64_t(items.front()->GetStyles().GetMetric(metric)) + space));
}

// ---- RSideLayout

RSideLayout::RSideLayout(RControl* owner, int32_t direction, bool registerWithOwner)
    : RLayout(owner, registerWithOwner), direction(direction)
{
}

// Directions are 0 left, 1 right, 2 top and 3 bottom. The switch in Arrange would take any other
// value for bottom, so this check comes first.
void RSideLayout::CheckDirection() const
{
    if (direction < 0 || direction > 3)
        throw RException("Invalid side-layout direction.");
}

void RSideLayout::ReadItemProperties(RControl* control, RXmlElement& element)
{
    control->LayoutItemData = ReadInt(element, "space", 0);
}

// The thickness of a strip with one plastic item follows from the strip's length. Writing it to
// MinimalSize passes it on, because LargestOuter reads that field through the size getters.
void RSideLayout::FitLonePlasticItem(int32_t length)
{
    RControl& item = *items.front();
    if (IsColumn())
        item.MinimalSize.x = PlasticWidthFor(item, length);
    else
        item.MinimalSize.y = PlasticHeightFor(item, length);
}

// Cuts a strip off one side, as thick as the largest outer size in it, fills it as a run and
// returns the rest. With nothing shown, or with no thickness, the rectangle comes back whole,
// without losing even a spacing.
RRect RSideLayout::Arrange(const RRect& r)
{
    CheckDirection();
    if (items.empty())
        return r;
    const bool column = IsColumn();
    // This has to precede LargestOuter, which would otherwise see the thickness for an earlier
    // length.
    if (items.size() == 1 && items.front()->Has(RControl::Plastic) && IsShown(items.front()))
        FitLonePlasticItem(column ? r.GetHeight() : r.GetWidth());
    const RLayoutSizeGetter& getter = RLayoutSizeGetter::Current();
    bool any = false;
    const int32_t t = LargestOuter(items, column, getter, &any);
    if (!any)
        return r;
    const int32_t s = GetSpacing();
    const RunTotals totals = SumRun(items, column, t, getter, s);
    if (t < 1)
        return r;
    RRect strip = r;
    RRect rest = r;
    // For direction 0 with left edge 0, thickness 50 and spacing 4 the cut is 54: the strip covers
    // 0 to 49, 50 to 53 stay free, and the rest begins at 54.
    const int32_t cut = SaturateToInt32(int64_t(t) + s);
    switch (direction) {
        case 0:
            strip.right = SaturateToInt32(int64_t(r.left) + t - 1);
            rest.left = SaturateToInt32(int64_t(r.left) + cut);
            break;
        case 1:
            // The same sizes at a right edge of 199 give a strip of 150 to 199 and a rest that
            // ends at 199 - 54 = 145.
            strip.left = SaturateToInt32(int64_t(r.right) - t + 1);
            rest.right = SaturateToInt32(int64_t(r.right) - cut);
            break;
        case 2:
            strip.bottom = SaturateToInt32(int64_t(r.top) + t - 1);
            rest.top = SaturateToInt32(int64_t(r.top) + cut);
            break;
        default:
            strip.top = SaturateToInt32(int64_t(r.bottom) - t + 1);
            rest.bottom = SaturateToInt32(int64_t(r.bottom) - cut);
            break;
    }
    // plasticRatioTotal is left out on purpose of the fixed part: plastic items with a ratio get a
    // share of the free length, not the extent SumRun computed.
    DistributeRun(items, column, strip, totals.fixedTotal + totals.plasticFixedTotal, totals.ratioSum, s,
                  reverse, owner->GetStyles());
    return rest;
}

// Across the strip, the cut is added to the size and pays off demand already recorded in extraX or
// extraY. Along the strip, the demand is raised to the run's minimal length if that is larger.
void RSideLayout::Measure(RLayoutMeasure& m, const RLayoutSizeGetter& getter)
{
    CheckDirection();
    const bool column = IsColumn();
    bool any = false;
    const int32_t t = LargestOuter(items, column, getter, &any);
    if (!any)
        return;
    const int32_t s = GetSpacing();
    const RunTotals totals = SumRun(items, column, t, getter, s);
    if (t < 1)
        return;
    const int32_t length =
        MinimalRunLength(items, column, totals, totals.fixedTotal + totals.plasticFixedTotal, s, getter);
    const int32_t cut = SaturateToInt32(int64_t(t) + s);
    if (column) {
        m.width = SaturateToInt32(int64_t(m.width) + cut);
        // A cut of 54 (50 plus spacing 4) against an earlier demand of 52 leaves -2: the demand is
        // covered and 2 pixels of the spacing lie beyond it. Those become the margin on the
        // strip's side, which is at most one spacing.
        m.extraX = SaturateToInt32(int64_t(m.extraX) - cut);
        (direction == 0 ? m.left : m.right) = std::max(0, std::min(SaturateToInt32(-int64_t(m.extraX)), s));
        m.top = m.bottom = 0;
        // Floored only now, because the margin above is read from the negative value.
        m.extraX = std::max(m.extraX, 0);
        m.extraY = std::max(m.extraY, length);
    } else {
        m.height = SaturateToInt32(int64_t(m.height) + cut);
        m.extraY = SaturateToInt32(int64_t(m.extraY) - cut);
        (direction == 2 ? m.top : m.bottom) = std::max(0, std::min(SaturateToInt32(-int64_t(m.extraY)), s));
        m.left = m.right = 0;
        m.extraY = std::max(m.extraY, 0);
        m.extraX = std::max(m.extraX, length);
    }
}

void RSideLayout::MeasureMinimal(RLayoutMeasure& m)
{
    CheckDirection();
    // No strip length is known at this stage, so a lone plastic item is fitted to the owner's
    // minimal client size, scaled from style units to pixels.
    if (items.size() == 1 && items.front()->Has(RControl::Plastic) && IsShown(items.front())) {
        const RStyle& style = owner->GetStyles();
        FitLonePlasticItem(IsColumn() ? style.ScaleY(owner->MinimalClientSize.y)
                                      : style.ScaleX(owner->MinimalClientSize.x));
    }
    Measure(m, RLayoutSizeGetter::Minimal());
}

// A strip can grow only along its length, so the answer is 2 for a column, 1 for a row, or 0. A
// bad direction gives 0 here instead of the exception that Arrange and Measure raise.
int32_t RSideLayout::GetResizability()
{
    if (direction < 0 || direction > 3)
        return 0;
    const bool column = IsColumn();
    for (RControl* item : items)
        if (IsShown(item) && (column ? item->LayoutRatio.y : item->LayoutRatio.x) > 0 &&
            (item->GetResizability() & (column ? 2 : 1)))
            return column ? 2 : 1;
    return 0;
}

// ---- RStackLayout

RStackLayout::RStackLayout(RControl* owner, int32_t orientation, bool registerWithOwner)
    : RLayout(owner, registerWithOwner), orientation(orientation)
{
}

void RStackLayout::ReadItemProperties(RControl* control, RXmlElement& element)
{
    control->LayoutItemData = ReadInt(element, "space", 0);
}

// With flipWhenEmpty the orientation turns while no item is both shown and open. An empty list
// turns it too, since none_of is true for it.
bool RStackLayout::IsVertical() const
{
    bool vertical = orientation != 0;
    if (flipWhenEmpty &&
        std::none_of(items.begin(), items.end(), [](RControl* c) { return IsShown(c) && !c->IsCollapsed(); }))
        vertical = !vertical;
    return vertical;
}

// Claims its whole rectangle even when it holds nothing. The owner may be null here; the first
// item then supplies the style.
RRect RStackLayout::Arrange(const RRect& r)
{
    if (items.empty())
        return kEmptyRect;
    const bool column = IsVertical();
    const int32_t s = GetSpacing();
    // The stack's full cross size goes in, so plastic items are sized for the room they really
    // get, not for the largest neighbour as in a side strip.
    const RunTotals totals =
        SumRun(items, column, column ? r.GetWidth() : r.GetHeight(), RLayoutSizeGetter::Current(), s);
    if (totals.visible > 0)
        DistributeRun(items, column, r, totals.fixedTotal + totals.plasticFixedTotal, totals.ratioSum, s,
                      reverse, (owner ? owner : items.front())->GetStyles());
    return kEmptyRect;
}

void RStackLayout::Measure(RLayoutMeasure& m, const RLayoutSizeGetter& getter)
{
    if (items.empty())
        return;
    const bool column = IsVertical();
    bool any = false;
    const int32_t t = LargestOuter(items, column, getter, &any);
    if (any) {
        const int32_t s = GetSpacing();
        const RunTotals totals = SumRun(items, column, t, getter, s);
        // Plastic items with a ratio count with their full extent here, unlike in Arrange, because
        // MinimalRunLength leaves them out of the ratio demand.
        const int32_t length = MinimalRunLength(
            items, column, totals, totals.fixedTotal + totals.plasticRatioTotal + totals.plasticFixedTotal, s,
            getter);
        const int64_t cut = int64_t(s) + t;
        if (column) {
            m.width = SaturateToInt32(m.width + cut);
            // The stack's thickness and one spacing cover demand recorded earlier; a surplus is
            // dropped, not turned into a margin as in a side strip.
            m.extraX = SaturateToInt32(std::max<int64_t>(0, m.extraX - cut));
            m.extraY = std::max(m.extraY, length);
        } else {
            m.height = SaturateToInt32(m.height + cut);
            m.extraY = SaturateToInt32(std::max<int64_t>(0, m.extraY - cut));
            m.extraX = std::max({m.extraX, length, 0});
        }
    }
    m.left = m.top = m.right = m.bottom = 0;
}

// Both axes count whatever the orientation is, so a column whose items have a horizontal ratio can
// also widen.
int32_t RStackLayout::GetResizability()
{
    int32_t result = 0;
    for (RControl* item : items)
        if (IsShown(item))
            result |= RatioAxes(*item, true);
    return result;
}

// ---- RCornerLayout

RCornerLayout::RCornerLayout(RControl* owner)
    : RLayout(owner),
      leftRun(new RStackLayout(owner, 1, false)),
      rightRun(new RStackLayout(owner, 1, false)),
      topRun(new RStackLayout(owner, 0, false)),
      bottomRun(new RStackLayout(owner, 0, false))
{
}

RCornerLayout::~RCornerLayout()
{
    // The runs are not registered with the owner, so they are freed here; each unlinks its own
    // items as it goes.
    delete bottomRun;
    delete topRun;
    delete rightRun;
    delete leftRun;
}

// Targets 4 to 7 are left, top, right and bottom. Any other number also gives the bottom run, so
// Place checks the range before it asks.
RStackLayout& RCornerLayout::GetRun(int32_t target)
{
    switch (target) {
        case 4:
            return *leftRun;
        case 5:
            return *topRun;
        case 6:
            return *rightRun;
        default:
            return *bottomRun;
    }
}

void RCornerLayout::ReadItemProperties(RControl* control, RXmlElement& element)
{
    // The position in this table is the target number: 0 to 3 are top left, top right, bottom left
    // and bottom right, and 4 to 7 are numbered as in GetRun. Reordering the words would move
    // controls.
    static const char* const kTargets[] = {"corner0", "corner1", "corner2", "corner3",
                                           "left",    "top",     "right",   "bottom"};
    static const RKeywordTable<8> targets(kTargets);
    const RString text = element.GetAttribute("target").GetString();
    const int32_t target = targets.Find(text);
    if (target < 0)
        throw RException("Invalid target for corner layout.");
    // Place sets LayoutItemData to 0 for a run, so the space has to be read after it.
    Place(control, target);
    if (target >= 4)
        control->LayoutItemData = ReadInt(element, "space", 0);
}

void RCornerLayout::Place(RControl* control, int32_t target)
{
    if (target < 0 || target > 7)
        throw RException("Invalid target for corner layout.");
    if (target >= 4) {
        GetRun(target).AddItem(control);
        control->LayoutItemData = 0;
        return;
    }
    if (corners[target] == control)
        return;
    // A corner holds one control. The former one leaves the layout but stays alive.
    if (corners[target])
        Remove(corners[target]);
    AddItem(control);
    control->LayoutPlacement = 0;
    corners[target] = control;
}

// The corner entry goes too, or Arrange would go on placing a control that now belongs elsewhere.
void RCornerLayout::Remove(RControl* item)
{
    RLayout::Remove(item);
    for (RControl*& corner : corners)
        if (corner == item)
            corner = nullptr;
}

bool RCornerLayout::CornerShown(int32_t index) const
{
    return corners[index] && IsShown(corners[index]);
}

// Takes the thickness of each edge from its run's minimal measure and raises it to the minimal
// size of the shown corners at its ends. A measured left width of 40 with a corner 2 of minimal
// width 55 gives a left edge of 55.
RCornerLayout::Frame RCornerLayout::MeasureFrame()
{
    RLayoutMeasure left, right, top, bottom;
    leftRun->MeasureMinimal(left);
    rightRun->MeasureMinimal(right);
    topRun->MeasureMinimal(top);
    bottomRun->MeasureMinimal(bottom);
    Frame f;
    f.left = left.width;
    f.right = right.width;
    f.top = top.height;
    f.bottom = bottom.height;
    // The lengths the runs need are kept apart from the thicknesses: opposite runs lie side by
    // side, so the longer one decides.
    f.columnsNeed = std::max(left.extraY, right.extraY);
    f.rowsNeed = std::max(top.extraX, bottom.extraX);
    // Indexed by corner number: the edge whose width the corner shares, then the edge whose height
    // it shares.
    const struct {
        int32_t RCornerLayout::Frame::*column;
        int32_t RCornerLayout::Frame::*row;
    } sides[4] = {{&Frame::left, &Frame::top},
                  {&Frame::right, &Frame::top},
                  {&Frame::left, &Frame::bottom},
                  {&Frame::right, &Frame::bottom}};
    for (int32_t i = 0; i < 4; ++i)
        if (CornerShown(i)) {
            f.*sides[i].column = std::max(f.*sides[i].column, corners[i]->MinimalSize.x);
            f.*sides[i].row = std::max(f.*sides[i].row, corners[i]->MinimalSize.y);
        }
    return f;
}

RRect RCornerLayout::Arrange(const RRect& r)
{
    const Frame f = MeasureFrame();
    const int32_t b = SaturateToInt32(
        std::max<int64_t>(0, (items.empty() ? 0 : int64_t(items.front()->GetStyles().GetMetric(4))) + space));
    const int32_t x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
    const int32_t L = f.left, T = f.top, W = f.right, B = f.bottom;
    // The edges of the corner cells: the left and top strips end at x0 + L - 1 and y0 + T - 1,
    // the right and bottom ones start at x1 - W + 1 and y1 - B + 1.
    const int32_t leftEnd = SaturatedAdd(x0, L, -1), topEnd = SaturatedAdd(y0, T, -1);
    const int32_t rightStart = SaturatedAdd(SaturatedSubtract(x1, W), 1);
    const int32_t bottomStart = SaturatedAdd(SaturatedSubtract(y1, B), 1);
    const RRect cells[4] = {{x0, y0, leftEnd, topEnd},
                            {rightStart, y0, x1, topEnd},
                            {x0, bottomStart, leftEnd, y1},
                            {rightStart, bottomStart, x1, y1}};
    for (int32_t i = 0; i < 4; ++i)
        if (CornerShown(i))
            corners[i]->FitIntoRect(cells[i]);
    // A run keeps a gap next to a corner that is shown; without one it starts directly at the edge
    // of that cell.
    auto away = [&](int32_t corner) { return CornerShown(corner) ? b : 0; };
    auto after = [](int32_t start, int32_t length, int32_t gap) { return SaturatedAdd(start, length, gap); };
    // Gives the last pixel in front of the far cell. With end 99, length 20 and gap 4 it is 75;
    // the cell starts at 80, and 76 to 79 stay free.
    auto before = [](int32_t end, int32_t length, int32_t gap) {
        return SaturatedSubtract(end, SaturatedAdd(length, gap));
    };
    leftRun->Arrange({x0, after(y0, T, away(0)), leftEnd, before(y1, B, away(2))});
    topRun->Arrange({after(x0, L, away(0)), y0, before(x1, W, away(1)), topEnd});
    rightRun->Arrange({rightStart, after(y0, T, away(1)), x1, before(y1, B, away(3))});
    bottomRun->Arrange({after(x0, L, away(2)), bottomStart, before(x1, W, away(3)), y1});
    // An edge of thickness 0 costs no gap either, so the inner rectangle then reaches r's own edge
    // on that side.
    return {after(x0, L, L > 0 ? b : 0), after(y0, T, T > 0 ? b : 0), before(x1, W, W > 0 ? b : 0),
            before(y1, B, B > 0 ? b : 0)};
}

void RCornerLayout::Measure(RLayoutMeasure& m, const RLayoutSizeGetter&)
{
    // The frame is measured with minimal sizes whichever getter is passed.
    const Frame f = MeasureFrame();
    const int32_t b =
        items.empty()
            ? 0
            : SaturateToInt32(std::max<int64_t>(0, int64_t(items.front()->GetStyles().GetMetric(4)) + space));
    const int32_t cl = CornerShown(0) + CornerShown(2), cr = CornerShown(1) + CornerShown(3);
    const int32_t ct = CornerShown(0) + CornerShown(1), cb = CornerShown(2) + CornerShown(3);
    const int64_t frameWidth = int64_t(f.left) + f.right + int64_t(b) * std::max(cl, cr);
    const int64_t frameHeight = int64_t(f.top) + f.bottom + int64_t(b) * std::max(ct, cb);
    m.width = SaturateToInt32(m.width + frameWidth);
    m.height = SaturateToInt32(m.height + frameHeight);
    // The frame covers demand recorded earlier; what remains is raised to the length the top and
    // bottom runs need.
    m.extraX = std::max(SaturateToInt32(std::max<int64_t>(0, m.extraX - frameWidth)), f.rowsNeed);
    m.extraY = std::max(SaturateToInt32(std::max<int64_t>(0, m.extraY - frameHeight)), f.columnsNeed);
    m.left = m.top = m.right = m.bottom = 0;
}

int32_t RCornerLayout::GetResizability()
{
    // The corners do not count: only the runs along the edges can grow.
    return leftRun->GetResizability() | rightRun->GetResizability() | topRun->GetResizability() |
           bottomRun->GetResizability();
}

// ---- RGridLayout

RGridLayout::RGridLayout(RControl* owner, int32_t columnCount)
    : RLayout(owner), columns(std::max(1, columnCount))
{
    cells.reserve(64);
    // The table starts with one row, so the cursor points at an existing cell before the first
    // control arrives.
    AddRow();
}

// LayoutItemData packs the column span into the low 16 bits and the row span into the high 16: 3
// columns by 2 rows is 3 + 2 x 65536 = 131075. A half that is 0 or negative reads as a span of 1.
int32_t RGridLayout::GetColumnSpan(const RControl& control)
{
    return std::max<int32_t>(1, int16_t(uint32_t(control.LayoutItemData) & 0xFFFFu));
}

int32_t RGridLayout::GetRowSpan(const RControl& control)
{
    return std::max<int32_t>(1, int16_t(uint32_t(control.LayoutItemData) >> 16));
}

namespace {

// The upper limit of 32767 keeps each half positive when it is read back as int16_t.
void SetSpans(RControl& control, int32_t columnSpan, int32_t rowSpan)
{
    const auto half = [](int32_t span) { return uint32_t(std::clamp(span, 1, 32767)); };
    control.LayoutItemData = int32_t(half(columnSpan) | half(rowSpan) << 16);
}

}  // namespace

// cells holds row after row, at index row x columns + column, so appending one row's worth leaves
// the earlier cells in place.
void RGridLayout::AddRow()
{
    rows.push_back(Row{});
    cells.resize(cells.size() + size_t(columns), nullptr);
    cursorRow = int32_t(rows.size()) - 1;
    cursorColumn = 0;
}

// The cursor may rest one row past the table. That row is made when something needs it, so a
// control in the last column leaves no empty row behind.
void RGridLayout::Advance()
{
    if (cursorRow == int32_t(rows.size()))
        AddRow();
    if (++cursorColumn == columns) {
        cursorColumn = 0;
        ++cursorRow;
    }
}

// An old cell index means another place under a new width, so the cells are emptied while the
// number of rows stays. Counts below 1 are ignored, which keeps columns at 1 or more.
void RGridLayout::SetColumns(int32_t count)
{
    if (count < 1)
        return;
    columns = count;
    cells.assign(size_t(count) * rows.size(), nullptr);
    // The table is empty again: the next control starts it anew.
    cursorRow = cursorColumn = 0;
}

void RGridLayout::ReadProperties(RXmlElement& element)
{
    RLayout::ReadProperties(element);
    if (const RAttributeNode* node = element.FindAttribute("columns"))
        SetColumns(node->GetValue().GetInt32());
    // Only the lowest bit counts: 1 turns vertical filling on, while 2 reads as off.
    if (const RAttributeNode* node = element.FindAttribute("verticalfill"))
        verticalFill = node->GetValue().GetInt32() & 1;
}

void RGridLayout::ReadItemProperties(RControl* control, RXmlElement& element)
{
    if (const RAttributeNode* node = element.FindAttribute("hspan")) {
        const int32_t span = std::clamp(node->GetValue().GetInt32(), 1, 32767);
        SetItemSpan(control, span, false);
        // AttachControl moves the cursor one cell on by itself, so a span of 3 needs two more
        // steps to pass the covered cells.
        for (int32_t i = 1; i < span; ++i)
            Advance();
    }
    // A row span leaves the cursor alone: the cells it covers in the rows below stay open to later
    // controls.
    if (const RAttributeNode* node = element.FindAttribute("vspan"))
        SetSpans(*control, GetColumnSpan(*control), node->GetValue().GetInt32());
}

void RGridLayout::SetItemSpan(RControl* control, int32_t span, bool advance)
{
    span = std::clamp(span, 1, 32767);
    SetSpans(*control, span, GetRowSpan(*control));
    if (advance)
        for (int32_t i = 1; i < span; ++i)
            Advance();
}

void RGridLayout::AttachControl(RControl* control)
{
    // Without this a control already in the grid would keep its old cell as well, since AddItem
    // returns early for it.
    if (control->PlacingLayout == this)
        Remove(control);
    if (cursorRow == int32_t(rows.size()))
        AddRow();
    const size_t cell = size_t(cursorRow) * columns + cursorColumn;
    if (cells[cell])
        Remove(cells[cell]);
    cells[cell] = control;
    AddItem(control);
    // Replaces whatever LayoutItemData held under another layout, which would be read as spans
    // here.
    SetSpans(*control, 1, 1);
    Advance();
}

// The cell is left empty and not closed up, so the other controls keep their places.
void RGridLayout::Remove(RControl* item)
{
    RLayout::Remove(item);
    const auto found = std::find(cells.begin(), cells.end(), item);
    if (found != cells.end())
        *found = nullptr;
}

// A span that reaches past the last column is cut: 3 at column 3 of 4 gives 1. The loops over a
// span index the width and ratio arrays by it and would otherwise leave them.
int32_t RGridLayout::ClippedColumnSpan(const RControl& item, int32_t column) const
{
    return std::min(GetColumnSpan(item), columns - column);
}

int32_t RGridLayout::ClippedRowSpan(const RControl& item, int32_t row) const
{
    return std::min(GetRowSpan(item), int32_t(rows.size()) - row);
}

// Rows: plastic flag, height (the getter's outer heights, or the current ones) and ratio.
void RGridLayout::ScanRows(const RLayoutSizeGetter* getter)
{
    const int32_t rowCount = int32_t(rows.size());
    rowRatios.assign(size_t(rowCount), 0);
    for (int32_t r = 0; r < rowCount; ++r) {
        // Stays true for a row in which nothing counts, so an empty row is plastic with height 0,
        // and Arrange passes over it.
        bool plasticRow = true;
        int32_t height = 0, ratio = 0;
        for (int32_t c = 0; c < columns; ++c) {
            // An item over several rows sets no row's height, ratio or flag; it takes the room
            // those rows get from others.
            RControl* item = GetCell(r, c);
            if (!item || !IsShown(item) || ClippedRowSpan(*item, r) >= 2)
                continue;
            if (!item->Has(RControl::Plastic))
                plasticRow = false;
            int32_t outer;
            if (getter)
                outer = getter->GetOuterHeight(*item);
            else
                outer = SaturateToInt32(int64_t(item->IsCollapsed() ? item->CollapsedSize.y : item->Size.y) +
                                        2 * int64_t(item->EffectiveLayoutBorder.y));
            height = std::max(height, outer);
            ratio = std::max(ratio, item->LayoutRatio.y);
        }
        rows[r].plasticRow = plasticRow;
        rows[r].height = height;
        rowRatios[r] = ratio;
    }
}

// The height of a plastic row follows from the column widths, so this may run only once they are
// settled.
void RGridLayout::SizePlasticRows()
{
    for (int32_t r = 0; r < int32_t(rows.size()); ++r) {
        if (!rows[r].plasticRow)
            continue;
        int32_t height = 0;
        for (int32_t c = 0; c < columns; ++c) {
            RControl* item = GetCell(r, c);
            if (item && IsShown(item) && ClippedRowSpan(*item, r) < 2 && item->Has(RControl::Plastic))
                height = std::max(height, PlasticHeightFor(*item, widths[c]));
        }
        rows[r].height = height;
    }
}

// The order of the steps matters, because plastic items tie the axes together: in a mixed row
// their width follows from the row height, in a plastic row the height follows from the width. So
// the columns are settled first, then the plastic rows, and only then are items placed.
RRect RGridLayout::Arrange(const RRect& r)
{
    const int32_t x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
    const int32_t sRow = GetSpacing(4), sCol = GetSpacing(5);
    const int32_t rowCount = int32_t(rows.size());
    widths.assign(size_t(columns), 0);
    ratios.assign(size_t(columns), 0);
    used.assign(size_t(columns), 0);

    // Column widths from the single-column items of the rows that are not plastic. Every
    // single-column item gives its column its ratio, plastic ones too: a column of multi-line
    // texts alone would otherwise get no width and its rows no height to follow.
    for (int32_t row = 0; row < rowCount; ++row) {
        for (int32_t c = 0; c < columns; ++c) {
            RControl* item = GetCell(row, c);
            if (!item || !IsShown(item) || ClippedColumnSpan(*item, c) >= 2)
                continue;
            ratios[c] = std::max(ratios[c], item->LayoutRatio.x);
            used[c] = 1;
            // The flag, and the height used just below, are those the last scan left, in Measure
            // or an earlier Arrange. ScanRows renews them further down.
            if (rows[row].plasticRow)
                continue;
            if (item->Has(RControl::Plastic))
                widths[c] = std::max(widths[c], PlasticWidthFor(*item, rows[row].height));
            else if (item->LayoutRatio.x == 0)
                widths[c] = std::max(
                    widths[c], SaturateToInt32(int64_t(item->IsCollapsed()
                                                           ? std::max(item->Size.x, item->CollapsedSize.x)
                                                           : item->Size.x) +
                                               2 * int64_t(item->EffectiveLayoutBorder.x)));
        }
    }
    // Items spanning columns widen them (or give the first its ratio).
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t row = 0; row < rowCount; ++row) {
            RControl* item = GetCell(row, c);
            if (!item || !IsShown(item))
                continue;
            const int32_t k = ClippedColumnSpan(*item, c);
            if (k < 2)
                continue;
            const int32_t need =
                item->Has(RControl::Plastic) ? PlasticWidthFor(*item, rows[row].height) : item->MinimalSize.x;
            int64_t sumW = 0, spanRatios = 0;
            int32_t maxRatio = 0;
            for (int32_t j = c; j < c + k; ++j) {
                sumW += widths[j];
                spanRatios += ratios[j];
                maxRatio = std::max(maxRatio, ratios[j]);
                used[j] = 1;
            }
            if (item->LayoutRatio.x < 1 && need > sumW) {
                if (maxRatio < 1) {
                    // Shared evenly, with the remainder going to the first column: a need of 100
                    // over widths 30, 30, 30 has an excess of 10, which adds 4, 3 and 3.
                    const int64_t excess = need - sumW;
                    for (int32_t j = c + 1; j < c + k; ++j)
                        widths[j] = SaturateToInt32(widths[j] + excess / k);
                    widths[c] = SaturateToInt32(widths[c] + excess - (excess / k) * (k - 1));
                } else {
                    // Columns without a ratio keep their widths and the others split the rest by
                    // weight: a need of 100 with one fixed column of 40 and ratios 1 and 2 gives
                    // them at least 20 and 40.
                    int64_t needRatio = need;
                    for (int32_t j = c; j < c + k; ++j)
                        if (ratios[j] == 0)
                            needRatio -= widths[j];
                    for (int32_t j = c; j < c + k; ++j)
                        if (ratios[j] != 0)
                            widths[j] = std::max(widths[j], MulDiv(ratios[j], needRatio, spanRatios));
                }
            } else if (item->LayoutRatio.x >= 1 && item->LayoutRatio.x > maxRatio) {
                ratios[c] = item->LayoutRatio.x;
            }
        }

    // Null selects the present sizes. The call also fills rowRatios, which the vertical fill reads
    // next.
    ScanRows(nullptr);

    if (verticalFill) {
        // Rows with a ratio share the height the others leave. For 200 pixels, spacing 5, one row
        // of 40 and ratios 1 and 3, free is 200 - 40 - 10 = 150; the first gets 150 / 4 = 37 and
        // the second the remaining 113.
        int64_t free = int64_t(y1) - y0 + 1, ratioSum = 0;
        int32_t counted = 0;
        for (int32_t row = 0; row < rowCount; ++row) {
            if (rowRatios[row] == 0 && rows[row].height > 0) {
                free -= rows[row].height;
                ++counted;
            } else if (rowRatios[row] != 0) {
                ratioSum += rowRatios[row];
                ++counted;
            }
        }
        if (counted > 0)
            free -= int64_t(counted - 1) * sRow;
        for (int32_t row = 0; row < rowCount; ++row)
            if (rowRatios[row] != 0) {
                const int32_t height = std::max(0, MulDiv(rowRatios[row], free, ratioSum));
                rows[row].height = height;
                free -= height;
                ratioSum -= rowRatios[row];
            }
    }

    // The ratio columns share the width the others leave.
    int32_t usedCount = 0;
    for (uint8_t u : used)
        usedCount += u;
    int64_t free = int64_t(x1) - x0 + 1 - int64_t(std::max(1, usedCount) - 1) * sCol, ratioSum = 0;
    for (int32_t c = 0; c < columns; ++c) {
        if (ratios[c] == 0)
            free -= widths[c];
        ratioSum += ratios[c];
    }
    for (int32_t c = 0; c < columns; ++c)
        if (ratios[c] != 0) {
            // A width that a spanning item has forced on the column is a lower bound; the ratio
            // columns after it share what then remains.
            const int32_t width = std::max(MulDiv(ratios[c], free, ratioSum), widths[c]);
            widths[c] = width;
            free -= width;
            ratioSum -= ratios[c];
        }

    SizePlasticRows();

    edges.assign(size_t(columns), 0);
    int64_t x = x0;
    for (int32_t c = 0; c < columns; ++c) {
        // edges[c] is where the column after c starts, gap included. Widths 50 and 30 with spacing
        // 4 from 0 give 54 and 88, so column 1 covers 54 to 88 - 4 - 1 = 83. A column without
        // items adds no gap.
        x += (used[c] ? sCol : 0) + int64_t(widths[c]);
        edges[c] = SaturateToInt32(x);
    }
    int64_t y = y0;
    for (int32_t row = 0; row < rowCount; ++row) {
        // A row without height costs no spacing, and items that start in it are not placed.
        if (rows[row].height <= 0)
            continue;
        for (int32_t c = 0; c < columns; ++c) {
            RControl* item = GetCell(row, c);
            if (!item || !IsShown(item))
                continue;
            const int32_t k = ClippedColumnSpan(*item, c), kr = ClippedRowSpan(*item, row);
            int64_t height = 0;
            for (int32_t j = row; j < row + kr; ++j)
                height += rows[j].height;
            // An item over several rows also covers the gaps between them: 20 and 30 with spacing
            // 4 make 54.
            height += int64_t(kr - 1) * sRow;
            item->FitIntoRect({c == 0 ? x0 : edges[c - 1], SaturateToInt32(y),
                               SaturateToInt32(int64_t(edges[c + k - 1]) - sCol - 1),
                               SaturateToInt32(y + height - 1)});
        }
        y += int64_t(rows[row].height) + sRow;
    }
    // The rest starts one spacing below the last row that has a height, at full width.
    return {x0, SaturateToInt32(y), x1, y1};
}

void RGridLayout::Measure(RLayoutMeasure& m, const RLayoutSizeGetter& getter)
{
    const int32_t sRow = GetSpacing(4), sCol = GetSpacing(5);
    const int32_t rowCount = int32_t(rows.size());
    ScanRows(&getter);
    widths.assign(size_t(columns), 0);
    ratios.assign(size_t(columns), 0);
    used.assign(size_t(columns), 0);
    int32_t smallestSpan = std::numeric_limits<int32_t>::max(), largestSpan = 0;
    for (int32_t row = 0; row < rowCount; ++row) {
        // Plastic rows do not ask for width; their heights are computed from the finished widths
        // near the end.
        if (rows[row].plasticRow)
            continue;
        for (int32_t c = 0; c < columns; ++c) {
            RControl* item = GetCell(row, c);
            if (!item || !IsShown(item))
                continue;
            const int32_t k = ClippedColumnSpan(*item, c);
            smallestSpan = std::min(smallestSpan, k);
            largestSpan = std::max(largestSpan, k);
            used[c] = 1;
            if (k >= 2)
                continue;
            if (item->Has(RControl::Plastic)) {
                widths[c] = std::max(widths[c], PlasticWidthFor(*item, rows[row].height));
            } else {
                widths[c] = std::max(widths[c], getter.GetOuterWidth(*item));
                ratios[c] = std::max(ratios[c], item->LayoutRatio.x);
            }
        }
    }
    // Nothing is shown outside the plastic rows, so the measure is left as it came.
    if (largestSpan == 0)
        return;
    // Narrow spans come first, so a wider one finds the columns they have already widened and adds
    // only what is still lacking.
    for (int32_t k = std::max(2, smallestSpan); k <= largestSpan; ++k)
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t row = 0; row < rowCount; ++row) {
                RControl* item = GetCell(row, c);
                if (rows[row].plasticRow || !item || !IsShown(item) || ClippedColumnSpan(*item, c) != k)
                    continue;
                const int32_t need = getter.GetOuterWidth(*item);
                int64_t sum = 0, spanRatios = 0, withoutRatio = 0;
                for (int32_t j = c; j < c + k; ++j) {
                    spanRatios += ratios[j];
                    if (ratios[j] == 0)
                        withoutRatio += widths[j];
                }
                bool done = false;
                // The first column with a ratio ends the search: the ratio columns of the span
                // take, by weight, what the columns without one do not cover. done then keeps the
                // code below from widening the span again.
                for (int32_t j = c; j < c + k && !done; ++j) {
                    if (ratios[j] != 0) {
                        if (sum < need)
                            for (int32_t i = c; i < c + k; ++i)
                                if (ratios[i] != 0)
                                    widths[i] = std::max(widths[i],
                                                         MulDiv(ratios[i], need - withoutRatio, spanRatios));
                        done = true;
                    }
                    sum += widths[j];
                }
                if (done || need <= sum)
                    continue;
                // Widths of 0 give no proportion to share by, so the first column takes the whole
                // need.
                if (sum == 0) {
                    widths[c] = need;
                    ratios[c] = std::max(ratios[c], item->LayoutRatio.x);
                    continue;
                }
                // Shared in proportion to the widths. A need of 100 over 20 and 60 has an excess
                // of 20: the first adds 20 x 20 / 80 = 5, and the second the remaining 15.
                // Lowering excess and sum on the way passes rounding losses on.
                int64_t excess = need - sum;
                for (int32_t j = c; j < c + k; ++j) {
                    const int32_t old = widths[j];
                    const int32_t add = MulDiv(old, excess, sum);
                    widths[j] = SaturateToInt32(int64_t(old) + add);
                    excess -= add;
                    sum -= old;
                }
            }
    int64_t total = 0;
    int32_t demand = 0;
    for (int32_t c = 0; c < columns; ++c)
        total += ratios[c];
    // Finds the total at which the ratio columns keep their proportions and none falls short:
    // widths 30 and 30 with ratios 1 and 2 ask for 90 and 45, so 90 is split into 30 and 60.
    for (int32_t c = 0; c < columns; ++c)
        if (ratios[c] != 0)
            demand = std::max(demand, MulDiv(widths[c], total, ratios[c]));
    for (int32_t c = 0; c < columns; ++c)
        if (ratios[c] != 0)
            widths[c] = MulDiv(ratios[c], demand, total);
    SizePlasticRows();

    int64_t gridWidth = 0;
    int32_t usedCount = 0;
    for (int32_t c = 0; c < columns; ++c) {
        gridWidth += widths[c];
        usedCount += used[c];
    }
    // usedCount is at least 1 here, because a grid without counted items has returned above.
    gridWidth += int64_t(usedCount - 1) * sCol;
    m.extraX = std::max(m.extraX, SaturateToInt32(gridWidth));

    int64_t height = 0;
    for (const Row& row : rows)
        if (row.height > 0)
            height += int64_t(row.height) + sRow;
    // The loop adds a spacing after each row; the last is no part of the grid's own height. It
    // comes back in the cut, as the distance to what follows.
    height = std::max<int64_t>(0, height - sRow);
    const int64_t cut = height + sRow;
    m.height = SaturateToInt32(m.height + cut);
    m.extraY = SaturateToInt32(m.extraY - cut);
    m.left = m.right = 0;
    // The part of the closing spacing that reaches past the earlier demand, at most one spacing.
    // It is read before extraY is floored at 0.
    m.top = std::max(0, std::min(SaturateToInt32(-int64_t(m.extraY)), sRow));
    m.extraY = std::max(m.extraY, 0);
}

// Rows share height only with verticalFill, so without it a vertical ratio does not make the grid
// resizable.
int32_t RGridLayout::GetResizability()
{
    int32_t result = 0;
    for (RControl* item : cells)
        if (item && IsShown(item))
            result |= RatioAxes(*item, verticalFill);
    return result;
}

// ---- ROverlayLayout

RRect ROverlayLayout::Arrange(const RRect& r)
{
    // The first shown item takes the whole rectangle, and further shown ones are not placed. With
    // none shown, r is passed on untouched.
    for (RControl* item : items)
        if (IsShown(item)) {
            item->FitIntoRect(r);
            return kEmptyRect;
        }
    return r;
}

void ROverlayLayout::Measure(RLayoutMeasure& m, const RLayoutSizeGetter& getter)
{
    // The heights come first, because a plastic page's width is computed for the common height.
    // With measureHidden the hidden pages count too, so the demand does not depend on which page
    // is open.
    int32_t height = 0, width = 0;
    for (RControl* item : items)
        if (measureHidden || IsShown(item))
            height = std::max(height, getter.GetOuterHeight(*item));
    for (RControl* item : items)
        if (measureHidden || IsShown(item))
            width = std::max(width, item->Has(RControl::Plastic) ? PlasticWidthFor(*item, height)
                                                                 : getter.GetOuterWidth(*item));
    m.extraX = std::max(m.extraX, width);
    m.extraY = std::max(m.extraY, height);
    m.left = m.top = m.right = m.bottom = 0;
}

// Hidden pages count as well, and unlike in the other layouts no ratio is needed.
int32_t ROverlayLayout::GetResizability()
{
    int32_t result = 0;
    for (RControl* item : items)
        result |= item->GetResizability();
    return result;
}

void ROverlayLayout::ShowPage(RControl* page, bool relayout)
{
    if (items.empty())
        return;
    // A null page hides the whole set; the first item then serves to find the parent and the
    // window.
    RControl* parent = page ? page->Parent : items.front()->Parent;
    if (!parent)
        parent = items.front()->Parent;
    RControl* window = parent ? parent->Window : items.front()->Window;
    // The flag is put back to what it was, not simply set, so a caller that had switched layout
    // off finds it off afterwards.
    const bool live = window->Has(RControl::LayoutEnabled);
    window->Set(RControl::LayoutEnabled, false);
    for (RControl* item : items)
        item->SetVisible(item == page);
    window->Set(RControl::LayoutEnabled, live);
    // A window whose layout was off before the switch is not laid out now either.
    if (!relayout || !live || !parent)
        return;
    // A window parent lays itself out again; another parent is redrawn and laid out only if its
    // own Visible flag is set.
    if (parent->IsWindow()) {
        parent->RelayoutWindow();
    } else if (parent->Has(RControl::Visible)) {
        parent->Invalidate();
        parent->LayoutTree();
    }
}

// ---- ROccupyBorderLayout

void ROccupyBorderLayout::ReadProperties(RXmlElement& element)
{
    RLayout::ReadProperties(element);
    left = ReadInt(element, "x1", left);
    top = ReadInt(element, "y1", top);
    right = ReadInt(element, "x2", right);
    bottom = ReadInt(element, "y2", bottom);
}

RRect ROccupyBorderLayout::Arrange(const RRect& r)
{
    const RStyle& style = owner->GetStyles();
    RRect rest = r;
    rest.left = SaturateToInt32(int64_t(r.left) + style.ScaleX(left));
    rest.top = SaturateToInt32(int64_t(r.top) + style.ScaleY(top));
    // The insets are scaled from style units to pixels. However large they are, right does not
    // fall below left, and with inclusive edges that still leaves one pixel.
    rest.right = std::max(SaturateToInt32(int64_t(r.right) - style.ScaleX(right)), rest.left);
    rest.bottom = std::max(SaturateToInt32(int64_t(r.bottom) - style.ScaleY(bottom)), rest.top);
    return rest;
}

void ROccupyBorderLayout::Measure(RLayoutMeasure& m, const RLayoutSizeGetter&)
{
    const RStyle& style = owner->GetStyles();
    // The spacing is 0 while the layout holds no item, so a pure border adds just its insets.
    const int64_t s = GetSpacing();
    // Opposite insets are added in style units and scaled once.
    const int64_t bx = style.ScaleX(SaturateToInt32(int64_t(left) + right));
    const int64_t by = style.ScaleY(SaturateToInt32(int64_t(top) + bottom));
    m.height = SaturateToInt32(m.height + by + s);
    m.extraY = SaturateToInt32(std::max<int64_t>(0, m.extraY - by - s));
    m.extraX = SaturateToInt32(std::max<int64_t>(m.extraX, bx));
    m.width = SaturateToInt32(m.width + bx + s);
    m.extraX = SaturateToInt32(std::max<int64_t>(0, m.extraX - bx - s));
    m.extraY = SaturateToInt32(std::max<int64_t>(m.extraY, by));
    m.left = m.top = m.right = m.bottom = 0;
}
