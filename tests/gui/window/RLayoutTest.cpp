// The layouts on control trees without a screen: arrangements against an integer model of the
// share rules (layout_model.py), measuring, the errors and the layout file's odd values.

#include "gui/window/RLayout.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "RTestStyle.h"
#include "core/RException.h"
#include "gui/window/RControl.h"
#include "io/RXmlElement.h"
#include "support/RAllocationCounter.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

using RTest::RTestStyle;

// A control whose plastic extent in one axis is `area` divided by the other.
struct Plastic : RControl {
    // The Plastic flag is set here so that the layouts ask ComputePlasticSize for the dependent
    // extent. The flag and the base class share the name, hence the qualified RControl::Plastic.
    Plastic(RControl* parent, const char* id, int32_t area) : RControl(parent, RString(id)), area(area)
    {
        Set(RControl::Plastic, true);
    }
    // The axis argument is ignored, so one area serves columns, grids and left strips alike: 6000
    // at 60 wide gives 100 high, 5000 at 100 high gives 50 wide. The max keeps a zero or negative
    // extent from dividing by zero or turning the result negative.
    int32_t ComputePlasticSize(int32_t, int32_t value) override { return area / std::max(value, 1); }
    int32_t area;
};

// Counts the Layout calls and still forwards to RControl, so a test can check how often a change
// triggers a layout without altering what that layout does.
struct Counting : RControl {
    using RControl::RControl;
    void Layout() override
    {
        ++layouts;
        RControl::Layout();
    }
    int32_t layouts = 0;
};

// The tree the tests build on: a root held by value and one 800 by 600 window on the heap. Style
// and root are declared before the window pointer and the destructor body deletes the window
// first, so the window never outlives the style it points to or its parent.
struct LayoutTree {
    LayoutTree()
    {
        root.Set(RControl::IsRoot, true);
        window = new Counting(&root, RString("Window"));
        window->Style = &style;
        window->Size = {800, 600};
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
    }
    ~LayoutTree() { delete window; }
    // Without a parent the control goes into the window. The default ratio of 100 in both axes
    // makes an item share space; tests pass 0 in an axis where the item should keep its own size
    // or minimal size.
    RControl* Add(const char* id, RPoint size = {}, RPoint ratio = {100, 100}, RControl* parent = nullptr)
    {
        RControl* c = new RControl(parent ? parent : window, RString(id));
        c->Size = size;
        c->LayoutRatio = ratio;
        c->LayoutPlacement = 16;  // the control fills its cell, so its rectangle is the cell
        return c;
    }
    RTestStyle style;
    RControl root;
    Counting* window;
};

// Right and bottom are inclusive, as in the rectangles the layouts take and return: position 0
// with size 60 ends at 59. A size of 0 therefore ends one before its start, which is the form of
// the empty rectangle {0, 0, -1, -1}.
RRect RectOf(const RControl* c)
{
    return RRect{c->Position.x, c->Position.y, c->Position.x + c->Size.x - 1, c->Position.y + c->Size.y - 1};
}

// Values are stored as text, even the numeric ones, so the layouts have to convert them as they
// would for a layout file. Tests mostly pass the dereferenced temporary straight to a reader; the
// element is gone at the end of that statement.
std::unique_ptr<RXmlElement> Element(std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    auto element = std::make_unique<RXmlElement>(RString("item"));
    for (const auto& [key, value] : attributes) {
        RVariant text;
        text.SetString(RString(value));
        element->SetAttribute(key, text);
    }
    return element;
}

// Feeds the case lines to the Python model and returns its output split into lines. A failed run
// is reported with EXPECT, because ASSERT cannot be used in a function that returns a value; the
// lines may then be too few, so callers assert their count before indexing.
std::vector<std::string> RunModel(const std::string& cases)
{
    // Read from disk on the first call and kept for the later ones.
    static const std::string script =
        RTest::ReadWholeFile(RTest::SourcePath("tests/gui/window/layout_model.py"));
    const RTest::RToolResult run = RTest::RunPython(script, {}, cases);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// ---- Runs

struct RunItem {
    // Sizes along the run's own axis; the test fills in the other axis with fixed values. The
    // space goes into LayoutItemData, which is separate from the style's spacing between items.
    int32_t ratio, size, minimal, maximal;  // maximal -1: unbounded
    bool growable;
    int32_t space;
};
// The length is a count of pixels, so an area of length 100 is passed on as 0 to 99.
struct RunCase {
    const char* name;
    bool column;
    int32_t length, spacing;
    bool reverse;
    std::vector<RunItem> items;
};

// In the last case each ratio still fits in 32 bits, but their sum is 5000000000, so summing or
// multiplying them in int32_t would overflow.
const RunCase kRunCases[] = {
    {"three equal ratios share from what is left",
     true,
     100,
     0,
     false,
     {{100, 0, 0, -1, true, 0}, {100, 0, 0, -1, true, 0}, {100, 0, 0, -1, true, 0}}},
    {"a fixed-size item stops at its minimal height",
     true,
     100,
     0,
     false,
     {{100, 0, 10, -1, false, 0}, {100, 0, 0, -1, true, 0}}},
    {"the last item capped leaves the rest empty",
     true,
     100,
     0,
     false,
     {{100, 0, 0, -1, true, 0}, {100, 0, 10, -1, false, 0}}},
    {"a maximal height caps a growable item",
     true,
     100,
     0,
     false,
     {{100, 0, 0, 30, true, 0}, {100, 0, 0, -1, true, 0}}},
    {"spacing and item space, the last item's included",
     true,
     200,
     3,
     false,
     {{0, 20, 20, -1, true, 10}, {100, 0, 0, -1, true, 0}, {300, 0, 0, -1, true, 10}}},
    {"reverse packs the run at the bottom",
     true,
     200,
     1,
     true,
     {{0, 20, 20, -1, true, 0}, {0, 30, 30, -1, true, 0}}},
    {"reverse with a ratio item", true, 200, 1, true, {{0, 20, 20, -1, true, 0}, {100, 0, 0, -1, true, 0}}},
    {"a row shares like a column",
     false,
     301,
     2,
     false,
     {{1, 0, 0, -1, true, 0}, {0, 40, 40, -1, true, 5}, {2, 0, 0, -1, true, 0}}},
    {"reverse packs a row at the right",
     false,
     300,
     0,
     true,
     {{0, 50, 50, -1, true, 0}, {0, 60, 60, -1, true, 0}}},
    {"ratios from a layout file beyond 32 bits",
     true,
     1000,
     0,
     false,
     {{2000000000, 0, 0, -1, true, 0}, {2000000000, 0, 0, -1, true, 0}, {1000000000, 0, 0, -1, true, 0}}},
};

// The cases go to the model in one batch, so Python starts once. Line n of its answer belongs to
// case n, which is why both loops must walk the table in the same order.
TEST(LayoutRunTest, StacksShareAsTheModelDoes)
{
    R_REQUIRE_PYTHON("sys");
    std::string cases;
    for (const RunCase& c : kRunCases) {
        // Rows are sent as "column" too: the model works on one axis, and the test maps that axis
        // to x or y when it builds the controls.
        cases += "column 0 " + std::to_string(c.length - 1) + " " + std::to_string(c.spacing) + " " +
                 std::to_string(c.reverse);
        // The order of the fields is ratio, size, minimal, maximal, growable, space, and has to
        // match what the model reads. The flag is written as 0 or 1.
        for (const RunItem& i : c.items)
            cases += " " + std::to_string(i.ratio) + ":" + std::to_string(i.size) + ":" +
                     std::to_string(i.minimal) + ":" + std::to_string(i.maximal) + ":" +
                     std::to_string(i.growable) + ":" + std::to_string(i.space);
        cases += "\n";
    }
    const std::vector<std::string> expected = RunModel(cases);
    ASSERT_EQ(expected.size(), std::size(kRunCases));
    for (size_t n = 0; n < std::size(kRunCases); ++n) {
        const RunCase& c = kRunCases[n];
        SCOPED_TRACE(c.name);
        LayoutTree tree;
        // Entry 4 is the spacing for stacks in both directions, for strips and between grid rows;
        // grid columns use entry 5.
        tree.style.metrics[4] = c.spacing;
        RStackLayout* stack = new RStackLayout(tree.window, c.column ? 1 : 0);
        stack->reverse = c.reverse;
        std::vector<RControl*> controls;
        for (const RunItem& i : c.items) {
            // The cross axis gets size 10 and ratio 100 whatever the case says, so that the listed
            // values act on the run's axis alone.
            RControl* item = tree.Add("Item", c.column ? RPoint{10, i.size} : RPoint{i.size, 10},
                                      c.column ? RPoint{100, i.ratio} : RPoint{i.ratio, 100});
            (c.column ? item->MinimalSize.y : item->MinimalSize.x) = i.minimal;
            if (i.maximal >= 0)
                (c.column ? item->MaximalSize.y : item->MaximalSize.x) = i.maximal;
            (c.column ? item->GrowableY : item->GrowableX) = i.growable;
            stack->AttachControl(item);
            // This has to follow AttachControl, which resets LayoutItemData to 0; set earlier, the
            // item's space would be lost.
            item->LayoutItemData = i.space;
            controls.push_back(item);
        }
        const RRect all = c.column ? RRect{0, 0, 49, c.length - 1} : RRect{0, 0, c.length - 1, 49};
        EXPECT_EQ(stack->Arrange(all), (RRect{0, 0, -1, -1})) << "a stack leaves nothing";
        std::string got;
        for (RControl* item : controls) {
            const RRect r = RectOf(item);
            // Collects the first and last pixel of each item along the run, in the model's
            // "first,last" form. Items are visited in the order of attachment, also when the run
            // is reversed.
            got += (got.empty() ? "" : " ") + std::to_string(c.column ? r.top : r.left) + "," +
                   std::to_string(c.column ? r.bottom : r.right);
        }
        EXPECT_EQ(got, expected[n]);
    }
}

TEST(LayoutRunTest, EmptyStacksAndStripsOfNothing)
{
    LayoutTree tree;
    // Layouts declared as locals are given false as their last argument. They come after the tree
    // and so are destroyed before it deletes the window.
    RStackLayout empty(tree.window, 1, false);
    EXPECT_EQ(empty.Arrange({0, 0, 99, 99}), (RRect{0, 0, -1, -1}));

    RSideLayout strip(tree.window, 0, false);
    // Width 0 and ratio 0 leave the left strip without thickness. The strip must then give back
    // the whole area, with no spacing cut off, although it does hold a visible item.
    RControl* thin = tree.Add("Thin", {0, 40}, {0, 100});
    strip.AttachControl(thin);
    // A position no arrangement would produce here, so that a control placed at the area's origin
    // would be noticed.
    thin->Position = {7, 7};
    EXPECT_EQ(strip.Arrange({0, 0, 99, 99}), (RRect{0, 0, 99, 99}));
    EXPECT_EQ(thin->Position, (RPoint{7, 7})) << "nothing is placed";
    RLayoutMeasure m;
    m.extraX = 5;
    strip.MeasureMinimal(m);
    EXPECT_EQ(m.width, 0);
    EXPECT_EQ(m.extraX, 5);
}

TEST(LayoutRunTest, SideStripsCutTheirSideAndPassTheRestOn)
{
    struct Case {
        int32_t direction;
        RRect strip, rest;
    };
    // Directions 0 to 3 are left, right, top and bottom. For the left one the area runs from 10 to
    // 209: the item of 30 takes 10 to 39, the spacing of 2 takes 40 and 41, and the rest begins at
    // 42.
    const Case cases[] = {{0, {10, 20, 39, 119}, {42, 20, 209, 119}},
                          {1, {180, 20, 209, 119}, {10, 20, 177, 119}},
                          {2, {10, 20, 209, 49}, {10, 52, 209, 119}},
                          {3, {10, 90, 209, 119}, {10, 20, 209, 87}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        LayoutTree tree;
        tree.style.metrics[4] = 2;
        RSideLayout* side = new RSideLayout(tree.window, c.direction);
        RControl* item = tree.Add("Item", {30, 30});
        side->AttachControl(item);
        EXPECT_EQ(side->Arrange({10, 20, 209, 119}), c.rest);
        EXPECT_EQ(RectOf(item), c.strip) << "a lone item gets the strip whole";
    }
}

TEST(LayoutRunTest, StripMeasuresByTheStripRule)
{
    LayoutTree tree;
    tree.style.metrics[4] = 4;
    RSideLayout* top = new RSideLayout(tree.window, 2);
    // The ratios add up to 400. A needs 30 x 400 / 100 = 120 of length to reach its width of 30, B
    // only 30 x 400 / 300 = 40, so A decides the length.
    RControl* a = tree.Add("A", {}, {100, 0});
    RControl* b = tree.Add("B", {}, {300, 0});
    a->MinimalSize = {30, 20};
    b->MinimalSize = {30, 12};
    top->AttachControl(a);
    top->AttachControl(b);
    RLayoutMeasure m;
    // What is already needed inside the strip. It is less than the 24 the strip itself takes, so
    // it must drop to 0 and not go negative.
    m.extraY = 10;
    top->MeasureMinimal(m);
    EXPECT_EQ(m.height, 24) << "thickness 20 and spacing 4";
    EXPECT_EQ(m.extraY, 0);
    EXPECT_EQ(m.top, 4) << "all of the spacing came on top of what the rest needed";
    // The ratio items need 30 x 400 / 100 (A's share must hold its width), then the spacing of
    // the first item; the last one's is not counted.
    EXPECT_EQ(m.extraX, 120 + 8 - 4);
}

TEST(LayoutRunTest, DirectionOutsideTheFourSidesRaisesAndChangesNothing)
{
    LayoutTree tree;
    // The constructor accepts the direction 4; the error comes when the layout is measured or
    // arranged.
    RSideLayout* side = new RSideLayout(tree.window, 4);
    RControl* item = tree.Add("Item", {30, 30});
    side->AttachControl(item);
    RLayoutMeasure m;
    // Three different nonzero values, so that a partial write before the exception would show up
    // in the checks below.
    m.width = 1;
    m.extraX = 2;
    m.left = 3;
    try {
        side->MeasureMinimal(m);
        FAIL() << "measured";
    } catch (const RException& e) {
        EXPECT_STREQ(e.GetMessage().ToUTF8String().c_str(), "Invalid side-layout direction.");
    }
    EXPECT_EQ(m.width, 1);
    EXPECT_EQ(m.extraX, 2);
    EXPECT_EQ(m.left, 3);
    try {
        side->Arrange({0, 0, 99, 99});
        FAIL() << "arranged";
    } catch (const RException& e) {
        EXPECT_STREQ(e.GetMessage().ToUTF8String().c_str(), "Invalid side-layout direction.");
    }
    EXPECT_EQ(item->Position, (RPoint{0, 0}));
}

// ---- Plastic items

TEST(LayoutPlasticTest, PlasticItemsTakeTheHeightTheirWidthNeeds)
{
    LayoutTree tree;
    // In a column: 6000 / 60 = 100 rows for the plastic, the ratio item takes the rest.
    RStackLayout* column = new RStackLayout(tree.window, 1);
    Plastic* text = new Plastic(tree.window, "Text", 6000);
    // With ratio 0 the text stays out of the sharing, and its height comes from its width. It
    // fills rows 0 to 99 and leaves 100 to 299 to the ratio item.
    text->LayoutRatio.y = 0;
    RControl* rest = tree.Add("Rest");
    column->AttachControl(text);
    column->AttachControl(rest);
    column->Arrange({0, 0, 59, 299});
    EXPECT_EQ(text->Size, (RPoint{60, 100}));
    EXPECT_EQ(RectOf(rest), (RRect{0, 100, 59, 299}));

    // In a grid the plastic row follows its column's width (its own ratio shares the width); the
    // row heights of one pass size the columns of the next, so a plastic cell settles in two.
    LayoutTree gridTree;
    RGridLayout* grid = new RGridLayout(gridTree.window, 1);
    Plastic* cell = new Plastic(gridTree.window, "Cell", 8000);
    grid->AttachControl(cell);
    // The result of this first pass is dropped on purpose. The second pass has the column width of
    // 80 to work from and finds 8000 / 80 = 100 rows.
    grid->Arrange({0, 0, 79, 499});
    EXPECT_EQ(grid->Arrange({0, 0, 79, 499}).top, 100);
    EXPECT_EQ(grid->GetRowHeight(0), 100);
    EXPECT_EQ(cell->Size, (RPoint{80, 100}));

    // A lone plastic item of a left strip takes the width the strip's height needs.
    LayoutTree stripTree;
    RSideLayout* left = new RSideLayout(stripTree.window, 0);
    Plastic* lone = new Plastic(stripTree.window, "Lone", 5000);
    left->AttachControl(lone);
    EXPECT_EQ(left->Arrange({0, 0, 399, 99}), (RRect{50, 0, 399, 99}));
    // Arranging also writes the width it found, 5000 / 100 = 50, into the item's minimal size, so
    // a later measure can build on it.
    EXPECT_EQ(lone->MinimalSize.x, 50);
}

// ---- Grid

TEST(LayoutGridTest, CellsInReadingOrderAndSpans)
{
    LayoutTree tree;
    RGridLayout* grid = new RGridLayout(tree.window, 2);
    std::vector<RControl*> c;
    for (const char* id : {"A", "B", "C", "D"}) {
        c.push_back(tree.Add(id));
        grid->AttachControl(c.back());
    }
    // GetCell takes the row first and the column second; with two columns the third control opens
    // row 1.
    EXPECT_EQ(grid->GetCell(0, 0), c[0]);
    EXPECT_EQ(grid->GetCell(0, 1), c[1]);
    EXPECT_EQ(grid->GetCell(1, 0), c[2]);
    EXPECT_EQ(grid->GetCell(1, 1), c[3]);

    LayoutTree spans;
    RGridLayout* spanned = new RGridLayout(spans.window, 2);
    RControl* wide = spans.Add("Wide");
    RControl* next = spans.Add("Next");
    spanned->AttachControl(wide);
    // The span is read before the next control is attached, so it is in force when that control
    // looks for a free cell. Wide fills both columns of row 0.
    spanned->ReadItemProperties(wide, *Element({{"hspan", "2"}}));
    spanned->AttachControl(next);
    EXPECT_EQ(spanned->GetCell(1, 0), next) << "the span pushes the next control to the next row";
    EXPECT_EQ(RGridLayout::GetColumnSpan(*wide), 2);
}

TEST(LayoutGridTest, OddSpansAndColumnCountsFromALayoutFile)
{
    LayoutTree tree;
    RGridLayout* grid = new RGridLayout(tree.window, 3);
    // Counts below 1 are ignored and the 3 columns from the constructor remain.
    for (const char* columns : {"0", "-5"}) {
        grid->ReadProperties(*Element({{"columns", columns}}));
        EXPECT_EQ(grid->GetColumns(), 3) << columns;
    }
    RControl* a = tree.Add("A");
    RControl* b = tree.Add("B");
    grid->AttachControl(a);
    // Spans below 1 become 1. Otherwise a zero or negative span would give the item no cell, and B
    // would not land directly beside it.
    grid->ReadItemProperties(a, *Element({{"hspan", "0"}, {"vspan", "-3"}}));
    grid->AttachControl(b);
    EXPECT_EQ(RGridLayout::GetColumnSpan(*a), 1);
    EXPECT_EQ(RGridLayout::GetRowSpan(*a), 1);
    EXPECT_EQ(grid->GetCell(0, 1), b);
    grid->Arrange({0, 0, 299, 99});  // spans of 1 index within the table
    // A changed column count empties the cell table. C therefore gets the first cell, although A
    // and B were attached before it.
    grid->ReadProperties(*Element({{"columns", "2"}}));
    EXPECT_EQ(grid->GetColumns(), 2);
    RControl* c = tree.Add("C");
    grid->AttachControl(c);
    EXPECT_EQ(grid->GetCell(0, 0), c) << "the emptied table starts again";
}

TEST(LayoutGridTest, RatioColumnsAndRowsShareAsTheModelDoes)
{
    R_REQUIRE_PYTHON("sys");
    // A line holds the kind, the length, the spacing and then one ratio:size pair per track.
    // "grid" stands for column widths here and "fill" for row heights under verticalFill.
    const std::vector<std::string> expected = RunModel(
        "grid 100 0 1:0 3:0\n"
        "grid 207 5 0:30 1:0 3:0\n"
        "fill 201 1 100:0 100:0\n"
        "fill 300 4 0:40 100:0 300:0\n");
    ASSERT_EQ(expected.size(), 4u);
    // Checked against a value worked out by hand, 100 x 1 / 4 = 25 and 75 for the other, so that
    // the layout is not compared with the model alone.
    EXPECT_EQ(expected[0], "25 75");

    struct Column {
        int32_t ratio, width;
    };
    // Builds a one-row grid and reads the widths back from the controls, which works because Add
    // makes each of them fill its cell.
    auto columnWidths = [](int32_t width, int32_t sCol, std::vector<Column> columns) {
        LayoutTree tree;
        tree.style.metrics[5] = sCol;
        RGridLayout* grid = new RGridLayout(tree.window, int32_t(columns.size()));
        std::vector<RControl*> items;
        for (const Column& c : columns) {
            items.push_back(tree.Add("Cell", {c.width, 10}, {c.ratio, 0}));
            grid->AttachControl(items.back());
        }
        grid->Arrange({0, 0, width - 1, 99});
        std::string got;
        for (RControl* item : items)
            got += (got.empty() ? "" : " ") + std::to_string(item->Size.x);
        return got;
    };
    EXPECT_EQ(columnWidths(100, 0, {{1, 0}, {3, 0}}), expected[0]);
    EXPECT_EQ(columnWidths(207, 5, {{0, 30}, {1, 0}, {3, 0}}), expected[1]);

    struct Row {
        int32_t ratio, height;
    };
    auto rowHeights = [](int32_t height, int32_t sRow, std::vector<Row> rows) {
        LayoutTree tree;
        tree.style.metrics[4] = sRow;
        RGridLayout* grid = new RGridLayout(tree.window, 1);
        // Rows share the height by their ratios when this is set, which is what the "fill" lines
        // of the model describe.
        grid->verticalFill = true;
        for (const Row& r : rows)
            grid->AttachControl(tree.Add("Row", {10, r.height}, {100, r.ratio}));
        // The rest starts one spacing after the last row. With height 201 and spacing 1 the rows
        // are 0 to 99 and 101 to 200, so the rest begins at 202, past the bottom of the area.
        EXPECT_EQ(grid->Arrange({0, 0, 49, height - 1}).top, height + sRow) << "the rows fill the height";
        std::string got;
        for (int32_t i = 0; i < grid->GetRowCount(); ++i)
            got += (got.empty() ? "" : " ") + std::to_string(grid->GetRowHeight(i));
        return got;
    };
    EXPECT_EQ(rowHeights(201, 1, {{100, 0}, {100, 0}}), "100 100");
    EXPECT_EQ(rowHeights(201, 1, {{100, 0}, {100, 0}}), expected[2]);
    EXPECT_EQ(rowHeights(300, 4, {{0, 40}, {100, 0}, {300, 0}}), expected[3]);
}

TEST(LayoutGridTest, RowsWithoutVisibleItemsTakeNothingAndTheRestGoesOn)
{
    LayoutTree tree;
    tree.style.metrics[4] = 3;
    RGridLayout* grid = new RGridLayout(tree.window, 1);
    RControl* first = tree.Add("First", {10, 20}, {100, 0});
    RControl* hidden = tree.Add("Hidden", {10, 20}, {100, 0});
    RControl* last = tree.Add("Last", {10, 20}, {100, 0});
    for (RControl* c : {first, hidden, last})
        grid->AttachControl(c);
    // Hidden after attaching, so the control keeps its cell and its row remains in the table with
    // nothing visible in it.
    hidden->Set(RControl::Visible, false);
    // First takes 0 to 19 and the spacing 20 to 22, the hidden row adds neither height nor
    // spacing, Last takes 23 to 42, and after another spacing of 3 the rest begins at 46.
    EXPECT_EQ(grid->Arrange({0, 0, 49, 199}), (RRect{0, 46, 49, 199}));
    EXPECT_EQ(RectOf(last), (RRect{0, 23, 49, 42}));
    RLayoutMeasure m;
    grid->MeasureMinimal(m);
    EXPECT_EQ(m.height, 43 + 3);
}

// ---- Corner, overlay and border layouts

TEST(LayoutCornerTest, CornersAloneFrameTheRemainderOneSpacingInside)
{
    LayoutTree tree;
    tree.style.metrics[4] = 5;
    RCornerLayout* corner = new RCornerLayout(tree.window);
    RControl* topLeft = tree.Add("TL", {20, 10});
    RControl* bottomRight = tree.Add("BR", {30, 15});
    topLeft->MinimalSize = {20, 10};
    bottomRight->MinimalSize = {30, 15};
    // Reading the target is what places the control in this layout; no AttachControl call is
    // needed.
    corner->ReadItemProperties(topLeft, *Element({{"target", "corner0"}}));
    corner->ReadItemProperties(bottomRight, *Element({{"target", "corner3"}}));
    // Each side moves in by its corner's extent and one spacing: left 20 + 5 = 25, top 10 + 5 =
    // 15, right 199 - 30 - 5 = 164, bottom 99 - 15 - 5 = 79.
    EXPECT_EQ(corner->Arrange({0, 0, 199, 99}), (RRect{25, 15, 164, 79}));
    EXPECT_EQ(topLeft->LayoutPlacement, 0) << "a corner control is centred";
    EXPECT_EQ(topLeft->Position, (RPoint{0, 0}));
    EXPECT_EQ(bottomRight->Position, (RPoint{170, 85}));
    RLayoutMeasure m;
    corner->MeasureMinimal(m);
    EXPECT_EQ(m.width, 20 + 30 + 5);
    EXPECT_EQ(m.height, 10 + 15 + 5);
}

TEST(LayoutCornerTest, TargetsAreRequiredAndChecked)
{
    LayoutTree tree;
    RCornerLayout* corner = new RCornerLayout(tree.window);
    RControl* item = tree.Add("Item", {20, 10}, {0, 100});
    item->MinimalSize = {20, 10};
    const struct {
        const char* target;
        const char* error;
    } cases[] = {{nullptr, "Could not find required attribute (target)."},
                 {"middle", "Invalid target for corner layout."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto element = c.target ? Element({{"target", c.target}}) : Element({});
        try {
            corner->ReadItemProperties(item, *element);
            FAIL() << "placed";
        } catch (const RException& e) {
            EXPECT_STREQ(e.GetMessage().ToUTF8String().c_str(), c.error);
        }
        // A rejected target must leave the control without a layout, so the same item can be used
        // for the next case and placed properly afterwards.
        EXPECT_EQ(item->PlacingLayout, nullptr);
    }
    // Target names are matched without regard to case, and "space" ends up in LayoutItemData. Run
    // 4 is the left one.
    corner->ReadItemProperties(item, *Element({{"target", "LEFT"}, {"space", "4"}}));
    EXPECT_EQ(item->PlacingLayout, &corner->GetRun(4));
    EXPECT_EQ(item->LayoutItemData, 4);
    EXPECT_EQ(corner->Arrange({0, 0, 99, 99}).left, 20) << "the left run is as wide as its item";
}

TEST(LayoutOverlayTest, PagesMeasureAsTheLargestOnlyWhenHiddenOnesCount)
{
    LayoutTree tree;
    ROverlayLayout* overlay = new ROverlayLayout(tree.window);
    std::vector<RControl*> pages;
    for (int32_t height : {100, 300, 200}) {
        pages.push_back(tree.Add("Page", {50, height}, {100, 0}));
        overlay->AttachControl(pages.back());
    }
    // Shows the page of height 100 and hides the other two. The false asks for no layout.
    overlay->ShowPage(pages[0], false);
    for (bool hidden : {true, false}) {
        overlay->measureHidden = hidden;
        RLayoutMeasure m;
        overlay->MeasureMinimal(m);
        // The pages lie on top of each other, so the largest height counts and not the sum: 300
        // with the hidden pages, 100 for the visible one alone. The need is reported as extra, and
        // height stays 0.
        EXPECT_EQ(m.extraY, hidden ? 300 : 100);
        EXPECT_EQ(m.height, 0);
    }
    EXPECT_EQ(overlay->Arrange({0, 0, 99, 99}), (RRect{0, 0, -1, -1}));
    EXPECT_EQ(RectOf(pages[0]), (RRect{0, 0, 99, 99}));
}

TEST(LayoutOverlayTest, ShowPageShowsOneAndLaysOutOnce)
{
    LayoutTree tree;
    Counting* parent = new Counting(tree.window, RString("Parent"));
    ROverlayLayout* overlay = new ROverlayLayout(parent);
    std::vector<RControl*> pages;
    for (const char* id : {"P1", "P2", "P3"}) {
        pages.push_back(tree.Add(id, {}, {100, 100}, parent));
        overlay->AttachControl(pages.back());
    }
    // Layout is enabled after the pages are attached and the counter is cleared after that, so
    // layouts caused by the setup do not count.
    tree.window->Set(RControl::LayoutEnabled, true);
    parent->layouts = 0;
    overlay->ShowPage(pages[1], true);
    // Several pages change their visibility in this call, yet the parent may be laid out just
    // once, when the change is complete.
    EXPECT_EQ(parent->layouts, 1);
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i]->Has(RControl::Visible), i == 1);
    EXPECT_TRUE(tree.window->Has(RControl::LayoutEnabled));

    // A control that is not one of the pages matches none of them, so every page is hidden and the
    // overlay takes no space.
    RControl stranger;
    overlay->ShowPage(&stranger, false);
    for (RControl* page : pages)
        EXPECT_FALSE(page->Has(RControl::Visible));
    EXPECT_EQ(overlay->Arrange({0, 0, 9, 9}), (RRect{0, 0, 9, 9})) << "nothing visible passes all on";
}

TEST(LayoutBorderTest, OccupiedBorderScalesAndNeverTurnsOver)
{
    LayoutTree tree;
    tree.style.SetZoom(1.5);
    ROccupyBorderLayout* border = new ROccupyBorderLayout(tree.window);
    border->ReadProperties(*Element({{"x1", "10"}, {"x2", "10"}, {"y2", "4"}}));
    // The zoom turns 10 into 15 and 4 into 6: left 15, right 199 - 15 = 184, bottom 99 - 6 = 93.
    // The missing y1 counts as 0.
    EXPECT_EQ(border->Arrange({0, 0, 199, 99}), (RRect{15, 0, 184, 93}));
    RLayoutMeasure m;
    m.extraX = 100;
    border->MeasureMinimal(m);
    EXPECT_EQ(m.width, 30);
    // The 30 reserved pixels are taken off the 100 already needed inside.
    EXPECT_EQ(m.extraX, 70);
    EXPECT_EQ(m.extraY, 6) << "the reserved height is needed whatever else";

    border->ReadProperties(*Element({{"x1", "100"}, {"x2", "100"}, {"y1", "80"}, {"y2", "80"}}));
    // The borders are now 150 and 120 and exceed the area: right would be 199 - 150 = 49 and
    // bottom 99 - 120 = -21. Both are held at the left and top edges, which leaves a single pixel
    // instead of an inverted rectangle.
    EXPECT_EQ(border->Arrange({0, 0, 199, 99}), (RRect{150, 120, 150, 120}));
}

// ---- The control tree

TEST(LayoutTreeTest, MinimalSizeAndArrangementThroughTheControl)
{
    LayoutTree tree;
    tree.style.metrics[4] = 2;
    RSideLayout* top = new RSideLayout(tree.window, 2);
    RControl* bar = tree.Add("Bar", {}, {100, 0});
    bar->MinimalClientSize = {40, 20};
    top->AttachControl(bar);
    RControl* client = tree.Add("Client");
    client->MinimalClientSize = {60, 30};
    // The client control gets what the layouts leave over, here the area below the bar and its
    // spacing.
    tree.window->SetClientControl(client);
    tree.window->Set(RControl::AutoSize, false);
    tree.window->ComputeMinimalSize();
    // The width is the larger of 40 and 60, since bar and client lie one below the other; the
    // heights add up with the spacing between them.
    EXPECT_EQ(tree.window->MinimalSize, (RPoint{60, 20 + 2 + 30}));
    tree.window->Set(RControl::LayoutEnabled, true);
    tree.window->Size = {100, 80};
    tree.window->LayoutTree();
    EXPECT_EQ(RectOf(bar), (RRect{0, 0, 99, 19}));
    EXPECT_EQ(RectOf(client), (RRect{0, 22, 99, 79}));
    EXPECT_EQ(bar->WindowPosition, (RPoint{0, 0})) << "layout items sit in the owner's coordinates";
    EXPECT_EQ(bar->VisibleRect, (RRect{0, 0, 99, 19}));
}

TEST(LayoutTreeTest, ArrangingAllocatesNothing)
{
    LayoutTree tree;
    tree.style.metrics[4] = 2;
    tree.style.metrics[5] = 3;
    RSideLayout* top = new RSideLayout(tree.window, 2);
    RGridLayout* grid = new RGridLayout(tree.window, 4);
    RCornerLayout* corner = new RCornerLayout(tree.window);
    for (int32_t i = 0; i < 5; ++i)
        top->AttachControl(tree.Add("Top", {20, 20}));
    // Every third cell has ratio 0 in x and the sixth is given a span of 2, so fixed, shared and
    // spanning cells are all part of the measured pass.
    for (int32_t i = 0; i < 12; ++i) {
        RControl* cell = tree.Add("Cell", {20, 20}, {i % 3 == 0 ? 0 : 100, 100});
        grid->AttachControl(cell);
        if (i == 5)
            grid->ReadItemProperties(cell, *Element({{"hspan", "2"}}));
    }
    for (const char* target : {"corner0", "left", "top", "corner3"}) {
        RControl* c = tree.Add(target, {10, 10});
        c->MinimalSize = {10, 10};
        corner->ReadItemProperties(c, *Element({{"target", target}}));
    }
    auto pass = [&] {
        RRect rest{0, 0, 799, 599};
        // The layouts run in the order of the window's list, and each gets what the one before it
        // left over.
        for (RLayout* layout : tree.window->Layouts)
            rest = layout->Arrange(rest);
        RLayoutMeasure m;
        for (RLayout* layout : tree.window->Layouts)
            layout->MeasureMinimal(m);
    };
    // The first pass may allocate working storage. The counter is created after it, so it sees the
    // second pass alone, which must manage with what is already there.
    pass();
    RTest::RAllocationCounter counter;
    pass();
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(LayoutTreeTest, LayoutsGrowOnlyWhereARatioLetsThem)
{
    struct Growing : RControl {
        using RControl::RControl;
        // Bit 1 means growing in x and bit 2 growing in y. With both set on the item, any limit in
        // the results comes from the ratio or from the layout.
        int32_t GetResizability() override { return 3; }
    };
    LayoutTree tree;
    auto add = [&](RPoint ratio) {
        RControl* c = new Growing(tree.window, RString("Growing"));
        c->LayoutRatio = ratio;
        return c;
    };
    RSideLayout row(tree.window, 2, false), column(tree.window, 0, false);
    row.AttachControl(add({100, 100}));
    column.AttachControl(add({100, 100}));
    EXPECT_EQ(row.GetResizability(), 1) << "a strip grows along its length only";
    EXPECT_EQ(column.GetResizability(), 2);
    RStackLayout stack(tree.window, 0, false);
    // The ratio of 0 in x blocks growth along the row, which leaves the y bit.
    stack.AttachControl(add({0, 100}));
    EXPECT_EQ(stack.GetResizability(), 2);
    RGridLayout* grid = new RGridLayout(tree.window, 1);
    grid->AttachControl(add({100, 100}));
    EXPECT_EQ(grid->GetResizability(), 1);
    // Without verticalFill a grid does not pass on growth in height, even if its items have a
    // ratio there.
    grid->verticalFill = true;
    EXPECT_EQ(grid->GetResizability(), 3);
    RCornerLayout* corner = new RCornerLayout(tree.window);
    corner->Place(add({100, 100}), 0);
    EXPECT_EQ(corner->GetResizability(), 0) << "corners do not count";
    corner->Place(add({100, 0}), 5);
    EXPECT_EQ(corner->GetResizability(), 1);
}

TEST(LayoutTreeTest, ItemsBelongToOneLayoutAndLeaveItWhenDestroyed)
{
    LayoutTree tree;
    RSideLayout* first = new RSideLayout(tree.window, 0);
    RSideLayout* second = new RSideLayout(tree.window, 1);
    first->defaultBorderX = 3;
    RControl* item = tree.Add("Item");
    item->LayoutBorder = {7, 7};
    // Attaching copies defaultBorderX into the item's border. The y default was not set, so the
    // item keeps its own 7 there.
    first->AttachControl(item);
    EXPECT_EQ(item->LayoutBorder, (RPoint{3, 7})) << "only the default border that is set is taken";
    item->LayoutItemData = 9;
    second->AttachControl(item);
    EXPECT_TRUE(first->GetItems().empty()) << "attaching elsewhere takes it out of the first layout";
    EXPECT_EQ(item->LayoutItemData, 0);
    // Constructing the layout has already registered it with the window, so adding it again must
    // not make a second entry that would arrange its items twice.
    tree.window->AddLayout(second);
    EXPECT_EQ(tree.window->Layouts.size(), 2u) << "a layout registers once";
    // The layout refers to the item without owning it, so the item has to leave the list as it is
    // destroyed, or a dangling pointer would remain there.
    delete item;
    EXPECT_TRUE(second->GetItems().empty());
}

}  // namespace
