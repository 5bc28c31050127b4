#pragma once

// RSplitter: divides its client area into a grid of columns and rows with one child per cell;
// the user drags the bars between neighbouring panes to move their boundary. Pane sizes start
// as weights, are fitted to the available length in proportion at every layout (never below the
// cells' minimums while they fit) and are kept in the window state ("row{0}", "columns{0}").
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/window/RButton.h"
#include "gui/window/RControl.h"

// One column or row: its size (a weight until the first layout, then pixels) and its minimum.
struct RSplitterPane {
    RBindable<double> size;
    int32_t minimum = 1;
    bool stretch = true;
};

struct RSplitterCell {
    int32_t minimumWidth = 1, minimumHeight = 1;
    RControl* control = nullptr;  // one of the splitter's children, not owned here
};

class RSplitter : public RControl {
public:
    RSplitter(RControl* parent, const RString& name, bool withBackground);
    ~RSplitter() override;

    // Resizes the grid: remaining cells keep their controls, new ones are empty; a negative
    // count is 0. A shown splitter is laid out again.
    void SetGridSize(int32_t columns, int32_t rows);
    // Puts the control into the cell; an empty pane takes the control's layout ratio as weight.
    void SetCellControl(int32_t column, int32_t row, RControl* control);
    int32_t GetColumnCount() const { return int32_t(columnPanes.size()); }
    int32_t GetRowCount() const { return int32_t(rowPanes.size()); }
    RSplitterPane& Column(int32_t i) { return *columnPanes[i]; }
    RSplitterPane& Row(int32_t i) { return *rowPanes[i]; }
    RSplitterCell& Cell(int32_t column, int32_t row) { return cells[row][column]; }

    // The cells' minimums (control minimal size plus twice its layout border, 1 x 1 when empty)
    // and the panes' (the largest of their cells plus 1).
    void UpdateMinimumSizes();
    // Fits the panes' sizes into `available` pixels (see the source for the passes).
    static void DistributeSizes(std::vector<std::unique_ptr<RSplitterPane>>& panes, int32_t available);
    // Widths of the bars between columns (vertical bars) and between rows.
    int32_t GetVerticalBarThickness();
    int32_t GetHorizontalBarThickness();
    // The column bar and row bar under a point of the control (-1 when none); with record, the
    // point's offsets into the bars found are kept for a drag.
    void HitTestBars(RPoint point, int32_t& columnBar, int32_t& rowBar, bool record);

    // ---- RControl
    // "background" (element type 4 or 1), "columns" and "rows" (default 1); the children go into
    // the cells row by row.
    void ApplyLayoutElement(RXmlElement& element) override;
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    int32_t GetResizability() override;
    void Layout() override;
    bool PaintBackground() override;
    void PaintContent() override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    std::vector<std::vector<RSplitterCell>> cells;  // by row, then column
    std::vector<std::unique_ptr<RSplitterPane>> rowPanes, columnPanes;
    int32_t draggedColumnBar = -1, draggedRowBar = -1;
    int32_t pressOffsetX = 0, pressOffsetY = 0;
    int32_t barMargin = 2;

private:
    void ResizeCells(int32_t columns, int32_t rows);
    void RelayoutWhenShown();
    int32_t BarStart(const std::vector<std::unique_ptr<RSplitterPane>>& panes, int32_t bar, int32_t origin,
                     int32_t thickness) const;
    bool DragBar(std::vector<std::unique_ptr<RSplitterPane>>& panes, int32_t bar, int32_t pointer,
                 int32_t origin, int32_t thickness);
};
