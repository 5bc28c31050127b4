#pragma once

// RLayout: the placement of some of a control's children inside its client area. A control
// hands its client rectangle through its layouts in list order; each places its items in a part
// of it and returns the part it leaves, which the next layout (and finally the client control)
// gets. Measuring the minimal size runs the same list into the eight accumulators of
// RLayoutMeasure.
//
// The layouts here: RSideLayout (a strip along one edge), RStackLayout (a run across the whole
// rectangle), RCornerLayout (four corners and four edge runs), RGridLayout (a table of columns),
// ROverlayLayout (pages on top of each other) and ROccupyBorderLayout (a reserved frame).
//
// A layout belongs to its owner's layout list (the constructor registers it, the owner deletes
// it) and never owns its items. Arithmetic is 32-bit pixel arithmetic on inclusive RRects;
// products of sizes and ratios are taken in 64 bits and saturated, since ratios come from layout
// files. Arranging allocates nothing (the grid grows its rows only while controls are attached).
// Threads: the user-interface thread, inside the owner's layout and minimal-size passes.

#include <cstdint>
#include <vector>

#include "gui/draw/RRect.h"

class RControl;
class RStackLayout;
class RXmlElement;

// What the layouts of a control add up while its minimal size is measured, in this order:
// consumed width and height (what the layouts take from the client area), needed width and
// height (extraX, extraY: what the rest of the area still needs) and the spacing a strip put
// between itself and the inner area on each side, needed only when the inner area holds
// something.
struct RLayoutMeasure {
    int32_t width = 0, height = 0, extraX = 0, extraY = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One notion of an item's outer size (its size plus twice its effective layout border), so that
// one measuring algorithm serves the minimal-size pass and the arrangement.
class RLayoutSizeGetter {
public:
    virtual int32_t GetOuterWidth(const RControl& control) const = 0;
    virtual int32_t GetOuterHeight(const RControl& control) const = 0;

    // The minimal outer size: a collapsed item's collapsed size; otherwise the minimal size, or
    // the larger of minimal and current size in an axis where the item neither has a layout
    // ratio nor is plastic.
    static const RLayoutSizeGetter& Minimal();
    // The current outer size: a plastic item's minimal size (height 0 when collapsed); otherwise
    // the larger of its current (collapsed) size and its minimal size.
    static const RLayoutSizeGetter& Current();

protected:
    ~RLayoutSizeGetter() = default;
};

class RLayout {
public:
    // Appends itself to the owner's layout list. A layout embedded in another one passes false
    // and is arranged by that one.
    explicit RLayout(RControl* owner, bool registerWithOwner = true);
    RLayout(const RLayout&) = delete;
    RLayout& operator=(const RLayout&) = delete;
    // Removes the items (their links to this layout are cleared); the controls stay.
    virtual ~RLayout();

    // "layoutspace", "deflayoutborderx" and "deflayoutbordery"; absent attributes change nothing.
    virtual void ReadProperties(RXmlElement& element);
    // The item's own properties, read from its element after it was attached.
    virtual void ReadItemProperties(RControl* /*control*/, RXmlElement& /*element*/) {}
    // Adds the control at the end of the items: it is placed by this layout from now on and takes
    // the default borders that are set (>= 0).
    virtual void AddItem(RControl* item);
    // Removes the first occurrence of the control and clears its link to the layout (also when it
    // was not an item).
    virtual void Remove(RControl* item);
    // AddItem, then the item data (strip space, grid spans) back to 0.
    virtual void AttachControl(RControl* control);
    virtual void DetachControl(RControl* control) { Remove(control); }
    // The grid's column span; the other layouts ignore it.
    virtual void SetItemSpan(RControl* /*control*/, int32_t /*span*/, bool /*advance*/) {}
    // Places the items inside the client rectangle (owner coordinates) and returns what remains.
    virtual RRect Arrange(const RRect& client) { return client; }
    virtual void Measure(RLayoutMeasure& /*measure*/, const RLayoutSizeGetter& /*getter*/) {}
    virtual void MeasureMinimal(RLayoutMeasure& measure) { Measure(measure, RLayoutSizeGetter::Minimal()); }
    virtual void MeasureCurrent(RLayoutMeasure& measure) { Measure(measure, RLayoutSizeGetter::Current()); }
    // Bit 1: the layout can grow horizontally, bit 2: vertically.
    virtual int32_t GetResizability() { return 0; }

    // Moves an item to the index (the items between shift by one); an index outside the list
    // leaves it where it is.
    void MoveItem(RControl* item, int32_t index);
    const std::vector<RControl*>& GetItems() const { return items; }
    RControl* GetOwner() const { return owner; }

    // Extra pixels between consecutive items, added to the style's spacing (metric 4).
    int32_t space = 0;
    // A layout border given to every control added afterwards; -1 leaves the control's own.
    int32_t defaultBorderX = -1, defaultBorderY = -1;

protected:
    // max(0, style metric `metric` of the first item's style + space); 0 without items.
    int32_t GetSpacing(int32_t metric = 4) const;

    RControl* owner;
    std::vector<RControl*> items;
};

// A strip along one side (direction 0 left, 1 right, 2 top, 3 bottom) as thick as its thickest
// visible item; a left or right strip is a column, a top or bottom strip a row. The rest of the
// rectangle, less the spacing, is passed on. Any other direction raises "Invalid side-layout
// direction." from every pass, which then changes nothing.
class RSideLayout : public RLayout {
public:
    RSideLayout(RControl* owner, int32_t direction, bool registerWithOwner = true);
    // "space": extra pixels after the item.
    void ReadItemProperties(RControl* control, RXmlElement& element) override;
    RRect Arrange(const RRect& client) override;
    void Measure(RLayoutMeasure& measure, const RLayoutSizeGetter& getter) override;
    // A lone plastic item first takes its minimal size across the strip from the owner's minimal
    // client size along it.
    void MeasureMinimal(RLayoutMeasure& measure) override;
    int32_t GetResizability() override;
    int32_t GetDirection() const { return direction; }

    // The run starts at the far end (bottom or right), from the last item to the first.
    bool reverse = false;

private:
    void CheckDirection() const;
    bool IsColumn() const { return direction < 2; }
    void FitLonePlasticItem(int32_t length);

    int32_t direction;
};

// Its items side by side (orientation 0) or one below the other (any other value) across the
// whole rectangle; the remainder is always empty (0, 0, -1, -1).
class RStackLayout : public RLayout {
public:
    RStackLayout(RControl* owner, int32_t orientation, bool registerWithOwner = true);
    void ReadItemProperties(RControl* control, RXmlElement& element) override;
    RRect Arrange(const RRect& client) override;
    void Measure(RLayoutMeasure& measure, const RLayoutSizeGetter& getter) override;
    int32_t GetResizability() override;

    bool reverse = false;
    int32_t orientation;
    // With no item both visible and expanded, the other orientation is used for that pass.
    bool flipWhenEmpty = false;

private:
    bool IsVertical() const;
};

// Up to four corner controls and four runs along the edges frame the area passed on. Children
// name their place with "target" ("corner0" .. "corner3", "left", "top", "right", "bottom").
class RCornerLayout : public RLayout {
public:
    explicit RCornerLayout(RControl* owner);
    ~RCornerLayout() override;
    // Raises "Could not find required attribute (target)." or "Invalid target for corner layout.";
    // the control is then not placed.
    void ReadItemProperties(RControl* control, RXmlElement& element) override;
    // A control is placed only once its target is known.
    void AttachControl(RControl*) override {}
    void Remove(RControl* item) override;
    RRect Arrange(const RRect& client) override;
    void Measure(RLayoutMeasure& measure, const RLayoutSizeGetter& getter) override;
    int32_t GetResizability() override;

    // Places the control by target index (0-3 corners top-left, top-right, bottom-left,
    // bottom-right; 4 left, 5 top, 6 right, 7 bottom run).
    void Place(RControl* control, int32_t target);
    RControl* GetCorner(int32_t index) const { return corners[index]; }
    RStackLayout& GetRun(int32_t target);

private:
    struct Frame {
        int32_t left = 0, right = 0, top = 0, bottom = 0, columnsNeed = 0, rowsNeed = 0;
    };
    Frame MeasureFrame();
    bool CornerShown(int32_t index) const;

    RStackLayout* leftRun;
    RStackLayout* rightRun;
    RStackLayout* topRun;
    RStackLayout* bottomRun;
    RControl* corners[4] = {};
};

// A table of `columns` columns filled in reading order; items span columns ("hspan") and rows
// ("vspan"). Ratio columns share the free width, and with "verticalfill" ratio rows the height.
// The grid takes the top of the rectangle, as high as its rows, and passes the part below on.
class RGridLayout : public RLayout {
public:
    RGridLayout(RControl* owner, int32_t columns);
    // "columns" (a value below 1 is ignored: the table keeps its count) and "verticalfill".
    void ReadProperties(RXmlElement& element) override;
    // "hspan" (the next control starts after the span) and "vspan"; values below 1 read as 1.
    void ReadItemProperties(RControl* control, RXmlElement& element) override;
    void Remove(RControl* item) override;
    // Puts the control into the cursor cell (a control already there leaves the layout).
    void AttachControl(RControl* control) override;
    void SetItemSpan(RControl* control, int32_t span, bool advance) override;
    RRect Arrange(const RRect& client) override;
    void Measure(RLayoutMeasure& measure, const RLayoutSizeGetter& getter) override;
    int32_t GetResizability() override;

    // Leaves the cursor cell empty.
    void SkipCell() { Advance(); }
    // Empties the table and sets the column count; the items stay (so it belongs before them).
    void SetColumns(int32_t count);
    int32_t GetColumns() const { return columns; }
    int32_t GetRowCount() const { return int32_t(rows.size()); }
    RControl* GetCell(int32_t row, int32_t column) const { return cells[size_t(row) * columns + column]; }
    int32_t GetRowHeight(int32_t row) const { return rows[row].height; }
    static int32_t GetColumnSpan(const RControl& control);
    static int32_t GetRowSpan(const RControl& control);

    bool verticalFill = false;

private:
    struct Row {
        int32_t height = 0;
        bool plasticRow = false;
    };
    void AddRow();
    void Advance();
    int32_t ClippedColumnSpan(const RControl& item, int32_t column) const;
    int32_t ClippedRowSpan(const RControl& item, int32_t row) const;
    // Steps shared by both passes; the work arrays are members so that a pass allocates only when
    // the column count grew.
    void ScanRows(const RLayoutSizeGetter* getter);
    void SizePlasticRows();

    int32_t columns;
    int32_t cursorRow = 0, cursorColumn = 0;
    std::vector<Row> rows;
    std::vector<RControl*> cells;
    std::vector<int32_t> widths, ratios, edges, rowRatios;
    std::vector<uint8_t> used;
};

// Pages on top of each other: the first visible item takes the whole rectangle.
class ROverlayLayout : public RLayout {
public:
    explicit ROverlayLayout(RControl* owner) : RLayout(owner) {}
    RRect Arrange(const RRect& client) override;
    void Measure(RLayoutMeasure& measure, const RLayoutSizeGetter& getter) override;
    int32_t GetResizability() override;
    // Makes the page the only visible item (none for null or a control that is no item), with no
    // re-layout in between; with `relayout` the parent is laid out once afterwards.
    void ShowPage(RControl* page, bool relayout);

    // Hidden pages count in the measuring too, so the size stays that of the largest page.
    bool measureHidden = false;
};

// Places nothing: reserves a frame (in style units, scaled by the owner's style) inside the
// client area. The right and bottom edges never pass the left and top ones.
class ROccupyBorderLayout : public RLayout {
public:
    explicit ROccupyBorderLayout(RControl* owner) : RLayout(owner) {}
    // "x1" left, "y1" top, "x2" right, "y2" bottom.
    void ReadProperties(RXmlElement& element) override;
    // Children of the element keep their own positions.
    void AttachControl(RControl*) override {}
    RRect Arrange(const RRect& client) override;
    void Measure(RLayoutMeasure& measure, const RLayoutSizeGetter& getter) override;

    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
