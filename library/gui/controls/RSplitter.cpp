/*
 * Keeps a grid of cells together with one size record per column and per row, and turns those
 * sizes into child rectangles, bar positions and minimum sizes. Layout refreshes the minimums,
 * fits the sizes to the client area and places the children; painting, hit testing and dragging
 * then derive the bar positions from the same sizes. A left press stores the bars it hit and the
 * pointer's offsets into them, mouse moves shift size between the two neighbouring panes, and the
 * release ends the drag. The cell grid and both pane lists must have matching counts, which
 * SetGridSize maintains.
 */
#include "gui/controls/RSplitter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

namespace {

// A pane whose size is at or below this counts as having no weight yet, so SetCellControl may
// still give it one.
constexpr double kEmptySize = 1e-10;

// Builds attribute names such as "row0" or "columns2". Saving and restoring both use it, so a
// changed prefix makes sizes that were already stored impossible to find.
RString PaneKey(const char* prefix, size_t index)
{
    return RString((std::string(prefix) + std::to_string(index)).c_str());
}

}  // namespace

RSplitter::RSplitter(RControl* parent, const RString& name, bool withBackground) : RControl(parent, name)
{
    ControlType = withBackground ? 3 : 1;
}

RSplitter::~RSplitter() = default;

// Cells are stored by row first, so the outer vector takes the row count and each row is then
// brought to the column count, including rows that were just added.
void RSplitter::ResizeCells(int32_t columns, int32_t rows)
{
    cells.resize(size_t(rows));
    for (std::vector<RSplitterCell>& row : cells)
        row.resize(size_t(columns));
}

void RSplitter::SetGridSize(int32_t columns, int32_t rows)
{
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    ResizeCells(columns, rows);
    // Existing panes keep their size; just the null slots left by growing the vector get a new
    // pane. Shrinking destroys the panes at the end, so references obtained from Column or Row for
    // them become invalid.
    const auto resize = [](std::vector<std::unique_ptr<RSplitterPane>>& panes, int32_t count) {
        panes.resize(size_t(count));
        for (std::unique_ptr<RSplitterPane>& pane : panes)
            if (!pane)
                pane = std::make_unique<RSplitterPane>();
    };
    resize(rowPanes, rows);
    resize(columnPanes, columns);
    RelayoutWhenShown();
}

// Does nothing until the window is shown. A splitter that is itself a window relays out that
// window, while a visible child repaints and lays out just its own subtree.
void RSplitter::RelayoutWhenShown()
{
    if (!Window || !Window->IsWindowShown())
        return;
    if (IsWindow()) {
        RelayoutWindow();
    } else if (IsVisible()) {
        Invalidate();
        LayoutTree();
    }
}

void RSplitter::SetCellControl(int32_t column, int32_t row, RControl* control)
{
    // The counts come from the pane vectors, so this check also protects the cell access below as
    // long as grid and panes were resized together.
    if (column < 0 || row < 0 || column >= GetColumnCount() || row >= GetRowCount())
        return;
    cells[row][column].control = control;
    if (!control)
        return;
    // The first control with a positive ratio decides the weight of the column; later controls in
    // the same column leave it alone. A ratio of 0 keeps the pane empty, so another cell can still
    // set it.
    if (columnPanes[column]->size.Get() <= kEmptySize)
        columnPanes[column]->size.Write(control->LayoutRatio.x);
    if (rowPanes[row]->size.Get() <= kEmptySize)
        rowPanes[row]->size.Write(control->LayoutRatio.y);
}

void RSplitter::ApplyLayoutElement(RXmlElement& element)
{
    RControl::ApplyLayoutElement(element);
    if (const RAttributeNode* background = element.FindAttribute("background"))
        ControlType = background->GetValue().GetBool() ? 4 : 1;
    const RAttributeNode* columnsNode = element.FindAttribute("columns");
    const RAttributeNode* rowsNode = element.FindAttribute("rows");
    const int32_t columns = columnsNode ? columnsNode->GetValue().GetInt32() : 1;
    const int32_t rows = rowsNode ? rowsNode->GetValue().GetInt32() : 1;
    SetGridSize(columns, rows);
    // SetGridSize clamps its own copies, while these locals still hold the raw attribute values.
    // Leaving here keeps zero out of the division and modulo below.
    if (columns < 1 || rows < 1)
        return;
    const size_t cellCount = size_t(columns) * size_t(rows);
    // Children fill the cells row by row: with 3 columns, child 4 goes to column 1, row 1.
    // Children beyond the number of cells are not assigned to one.
    for (size_t k = 0; k < Children.size() && k < cellCount; ++k)
        SetCellControl(int32_t(k % size_t(columns)), int32_t(k / size_t(columns)), Children[k]);
}

// The thickness is the style's bar size plus the margin on both sides, so a metric of 6 with the
// default margin of 2 gives 10. Layout reserves this whole strip and hit testing accepts all of
// it, but just the inner part is painted.
int32_t RSplitter::GetVerticalBarThickness()
{
    return GetStyles().GetMetric(int32_t(RStyleMetric::VSplitterSize)) + 2 * barMargin;
}

int32_t RSplitter::GetHorizontalBarThickness()
{
    return GetStyles().GetMetric(int32_t(RStyleMetric::HSplitterSize)) + 2 * barMargin;
}

// Starts the panes from 1 again, so a control that was removed or became smaller no longer holds
// its column or row open. DistributeSizes and DragBar read the results, so this has to run before
// them.
void RSplitter::UpdateMinimumSizes()
{
    for (auto& pane : columnPanes)
        pane->minimum = 1;
    for (auto& pane : rowPanes)
        pane->minimum = 1;
    for (size_t r = 0; r < cells.size(); ++r) {
        int32_t rowMinimum = 0;
        for (size_t c = 0; c < cells[r].size(); ++c) {
            RSplitterCell& cell = cells[r][c];
            if (cell.control) {
                const RControl& control = *cell.control;
                // A control 40 wide with a layout border of 3 needs 46 pixels, which makes its
                // column's minimum at least 47 after the extra pixel below.
                cell.minimumWidth = control.MinimalSize.x + 2 * control.EffectiveLayoutBorder.x;
                cell.minimumHeight = control.MinimalSize.y + 2 * control.EffectiveLayoutBorder.y;
            } else {
                cell.minimumWidth = cell.minimumHeight = 1;
            }
            rowMinimum = std::max(rowMinimum, cell.minimumHeight);
            if (c < columnPanes.size())
                columnPanes[c]->minimum = std::max(columnPanes[c]->minimum, cell.minimumWidth + 1);
        }
        if (r < rowPanes.size())
            rowPanes[r]->minimum = rowMinimum + 1;
    }
}

// Scales the sizes to the available length in proportion, then repairs panes that ended up below
// their minimum. Sizes 1 and 3 with minimums of 1 and 400 pixels available become 100 and 300.
// With less than one pixel available the sizes stay as they were.
void RSplitter::DistributeSizes(std::vector<std::unique_ptr<RSplitterPane>>& panes, int32_t available)
{
    if (available < 1 || panes.empty())
        return;
    const double a = available;
    double weight = 0.0;
    for (auto& pane : panes) {
        pane->size.Write(std::max(pane->size.Get(), double(pane->minimum)));
        weight += std::max(pane->size.Get(), 1.0);
    }
    // The weights add up to a different length than the one available, so each size is scaled by
    // their ratio and kept between 1 and the whole length.
    if (weight != a)
        for (auto& pane : panes)
            pane->size.Write(std::max(1.0, std::min(a, pane->size.Get() * a / weight)));
    // Whole pixels: panes below their minimum take what the others have above theirs, in pane
    // order, but only when the surplus covers the whole deficit.
    int64_t deficit = 0, surplus = 0;
    for (auto& pane : panes) {
        const int64_t diff = int64_t(std::trunc(pane->size.Get() - pane->minimum));
        if (diff < 0)
            deficit -= diff;
        else
            surplus += diff;
    }
    if (deficit < 1 || surplus < deficit)
        return;
    // Example: sizes 100 and 300 with minimums 100 and 50 in 200 pixels scale to 50 and 150. The
    // deficit is 50 and the surplus 100, so the first pane rises to 100 and the second gives 50
    // and ends at 100.
    for (auto& pane : panes) {
        const int64_t diff = int64_t(std::trunc(pane->size.Get() - pane->minimum));
        if (diff < 0) {
            pane->size.Write(pane->minimum);
        } else {
            const int64_t given = std::min(diff, deficit);
            pane->size.Write(pane->size.Get() - double(given));
            deficit -= given;
        }
    }
}

// Adds the pane minimums and the bars between them: three columns of 50 with bars of 10 need 170.
// The sums are 64-bit and capped, so large minimums cannot wrap to a negative size.
void RSplitter::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    UpdateMinimumSizes();
    int64_t w = int64_t(std::max(GetColumnCount() - 1, 0)) * GetVerticalBarThickness();
    int64_t h = int64_t(std::max(GetRowCount() - 1, 0)) * GetHorizontalBarThickness();
    for (auto& pane : columnPanes)
        w += pane->minimum;
    for (auto& pane : rowPanes)
        h += pane->minimum;
    width = int32_t(std::min<int64_t>(w, INT32_MAX));
    height = int32_t(std::min<int64_t>(h, INT32_MAX));
}

// Combines the visible children into bits: 1 when some child takes a share of the width, 2 when
// some child takes a share of the height. Empty cells and hidden controls add nothing.
int32_t RSplitter::GetResizability()
{
    int32_t result = 0;
    for (auto& row : cells)
        for (RSplitterCell& cell : row)
            if (cell.control && cell.control->Has(Visible)) {
                if (cell.control->LayoutRatio.x > 0)
                    result |= 1;
                if (cell.control->LayoutRatio.y > 0)
                    result |= 2;
            }
    return result;
}

void RSplitter::Layout()
{
    RControl::Layout();
    UpdateMinimumSizes();
    const int32_t vt = GetVerticalBarThickness(), ht = GetHorizontalBarThickness();
    const int32_t columns = GetColumnCount(), rows = GetRowCount();
    // The bars take their strips first and the panes share the rest. The minimums must be current
    // at this point, because the distribution raises sizes to them.
    DistributeSizes(columnPanes, ClientRect.GetWidth() - (columns - 1) * vt);
    DistributeSizes(rowPanes, ClientRect.GetHeight() - (rows - 1) * ht);
    int32_t x = 0;
    for (int32_t i = 0; i < columns; ++i) {
        // Right and bottom edges are inclusive. A first pane of 100 covers 0 to 99, a bar of 10
        // covers 100 to 109, and the next pane starts at 110.
        const int32_t right = int32_t(std::trunc(x - 1 + columnPanes[i]->size.Get()));
        int32_t y = 0;
        for (int32_t j = 0; j < rows; ++j) {
            const int32_t bottom = int32_t(std::trunc(y - 1 + rowPanes[j]->size.Get()));
            if (RControl* control = cells[j][i].control)
                control->FitIntoRect(RRect{x, y, right, bottom});
            y = bottom + ht + 1;
        }
        x = right + vt + 1;
    }
}

// Position of the first pixel of a bar: the panes up to and including that index plus the bars
// before it. Each size is truncated separately, as in Layout, so that bars drawn or hit here line
// up with the placed children. The caller must pass an index that exists in the pane list.
int32_t RSplitter::BarStart(const std::vector<std::unique_ptr<RSplitterPane>>& panes, int32_t bar,
                            int32_t origin, int32_t thickness) const
{
    int64_t start = origin;
    for (int32_t k = 0; k < bar; ++k)
        start += int64_t(std::trunc(panes[k]->size.Get())) + thickness;
    start += int64_t(std::trunc(panes[bar]->size.Get()));
    return int32_t(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
}

// Looks for a column bar and a row bar independently, so a point where two bars cross reports both
// and a drag from there moves both.
void RSplitter::HitTestBars(RPoint point, int32_t& columnBar, int32_t& rowBar, bool record)
{
    columnBar = rowBar = -1;
    const RRect& c = ClientRect;
    if (point.x < c.left || point.x > c.right || point.y < c.top || point.y > c.bottom)
        return;
    const int32_t vt = GetVerticalBarThickness(), ht = GetHorizontalBarThickness();
    for (int32_t i = 0; i + 1 < GetColumnCount(); ++i) {
        const int32_t start = BarStart(columnPanes, i, c.left, vt);
        if (point.x >= start && point.x < start + vt) {
            columnBar = i;
            // The distance from the bar's start to the pointer is kept so that the bar does not
            // jump under the pointer when the drag begins.
            if (record)
                pressOffsetX = point.x - start;
            break;
        }
    }
    for (int32_t j = 0; j + 1 < GetRowCount(); ++j) {
        const int32_t start = BarStart(rowPanes, j, c.top, ht);
        if (point.y >= start && point.y < start + ht) {
            rowBar = j;
            if (record)
                pressOffsetY = point.y - start;
            break;
        }
    }
}

// Moves the boundary between two neighbouring panes while their sum stays the same, so the other
// panes do not move. Returns whether a size changed, which lets the caller skip needless layouts;
// a bar index of -1 gives false.
bool RSplitter::DragBar(std::vector<std::unique_ptr<RSplitterPane>>& panes, int32_t bar, int32_t pointer,
                        int32_t origin, int32_t thickness)
{
    if (bar < 0 || bar + 1 >= int32_t(panes.size()))
        return false;
    int64_t wanted = int64_t(pointer) - origin;
    // Subtracting the panes and bars in front turns the pointer position into the wanted size of
    // the first pane.
    for (int32_t k = 0; k < bar; ++k)
        wanted -= int64_t(std::trunc(panes[k]->size.Get() + thickness));
    RSplitterPane& first = *panes[bar];
    RSplitterPane& second = *panes[bar + 1];
    const int64_t total = int64_t(std::trunc(first.size.Get() + second.size.Get()));
    // With sizes 100 and 200, a second minimum of 50 and a wanted size of 280, the result is 250
    // and 50. When both minimums do not fit, the first pane's minimum wins.
    const int64_t size = std::max<int64_t>(std::min<int64_t>(wanted, total - second.minimum), first.minimum);
    const bool changed = double(size) != first.size.Get() || double(total - size) != second.size.Get();
    first.size.Write(double(size));
    second.size.Write(double(total - size));
    return changed;
}

int32_t RSplitter::HandleEvent(RControlEvent& event)
{
    const RPoint point{event.x - WindowPosition.x, event.y - WindowPosition.y};
    switch (event.type) {
        case kLeftPress: {
            int32_t column = -1, row = -1;
            HitTestBars(point, column, row, true);
            if (column >= 0 || row >= 0) {
                draggedColumnBar = column;
                draggedRowBar = row;
                Invalidate();
            }
            return 1;
        }
        // The bars are repainted because the style draws a dragged bar differently from a resting
        // one.
        case kLeftRelease:
            draggedColumnBar = draggedRowBar = -1;
            Invalidate();
            return 1;
        case kMouseMove: {
            if (draggedColumnBar < 0 && draggedRowBar < 0)
                return 1;
            bool changed = DragBar(columnPanes, draggedColumnBar, point.x - pressOffsetX, ClientRect.left,
                                   GetVerticalBarThickness());
            // The call stands before the || so that the row bar moves even when the column bar
            // already reported a change.
            changed = DragBar(rowPanes, draggedRowBar, point.y - pressOffsetY, ClientRect.top,
                              GetHorizontalBarThickness()) ||
                      changed;
            if (changed)
                RelayoutWhenShown();
            return 1;
        }
        default:
            return RControl::HandleEvent(event);
    }
}

int32_t RSplitter::GetCursor(RPoint point, const void** styleCursor)
{
    // During a drag the cursor follows the dragged bars, even when the pointer has left them
    // because a minimum stopped the movement. Otherwise the bars under the point decide, without
    // overwriting the stored press offsets.
    int32_t column = draggedColumnBar, row = draggedRowBar;
    if (column < 0 && row < 0)
        HitTestBars(point, column, row, false);
    if (column >= 0 && row >= 0)
        return 10;
    if (column >= 0)
        return 12;
    if (row >= 0)
        return 11;
    return RControl::GetCursor(point, styleCursor);
}

bool RSplitter::PaintBackground()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    return drawer ? GetStyles().PaintBackground(*this, *drawer) : true;
}

void RSplitter::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    RStyle* style = &GetStyles();
    if (!drawer)
        return;
    const RRect& c = ClientRect;
    const int32_t vt = GetVerticalBarThickness(), ht = GetHorizontalBarThickness();
    for (int32_t i = 0; i + 1 < GetColumnCount(); ++i) {
        const int32_t start = BarStart(columnPanes, i, c.left, vt);
        // The margins stay unpainted: a bar starting at 100 with thickness 10 and margin 2 is
        // drawn from 102 to 107, both inclusive. The last argument tells the style whether this
        // bar is being dragged.
        style->PaintSplitterBar(*this, *drawer,
                                RRect{start + barMargin, c.top, start + vt - barMargin - 1, c.bottom}, 2,
                                i == draggedColumnBar);
    }
    for (int32_t j = 0; j + 1 < GetRowCount(); ++j) {
        const int32_t start = BarStart(rowPanes, j, c.top, ht);
        style->PaintSplitterBar(*this, *drawer,
                                RRect{c.left, start + barMargin, c.right, start + ht - barMargin - 1}, 1,
                                j == draggedRowBar);
    }
}

// Stores the current sizes as doubles, one attribute per pane. The grid's dimensions are not among
// them.
bool RSplitter::SaveWindowState(RXmlElement& element)
{
    RControl::SaveWindowState(element);
    RVariant v;
    for (size_t j = 0; j < rowPanes.size(); ++j) {
        v.SetDouble(rowPanes[j]->size.Get());
        element.SetAttribute(PaneKey("row", j), v);
    }
    for (size_t i = 0; i < columnPanes.size(); ++i) {
        v.SetDouble(columnPanes[i]->size.Get());
        element.SetAttribute(PaneKey("columns", i), v);
    }
    return true;
}

// Needs the grid to have its final dimensions, since it reads one attribute per existing pane and
// leaves a pane alone when its attribute is missing. The next Layout treats restored pixel sizes
// as weights, so the proportions carry over to a window of another size.
void RSplitter::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    for (size_t j = 0; j < rowPanes.size(); ++j)
        if (const RAttributeNode* node = element.FindAttribute(PaneKey("row", j)))
            rowPanes[j]->size.Write(node->GetValue().GetDouble());
    for (size_t i = 0; i < columnPanes.size(); ++i)
        if (const RAttributeNode* node = element.FindAttribute(PaneKey("columns", i)))
            columnPanes[i]->size.Write(node->GetValue().GetDouble());
}
