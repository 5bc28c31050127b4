// The splitter without a screen: its distribution of lengths against a numpy model, placement
// of the cells, bar drags, cursors, the layout element and the stored pane sizes.

#include "gui/controls/RSplitter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gui/window/RTestStyle.h"
#include "io/RXmlElement.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestTools.h"

namespace {

using Panes = std::vector<std::unique_ptr<RSplitterPane>>;

// Builds one pane per entry of sizes, so minimums must have at least as many entries. Sizes act as
// weights until DistributeSizes turns them into pixel lengths in place.
Panes MakePanes(const std::vector<double>& sizes, const std::vector<int32_t>& minimums)
{
    Panes panes;
    for (size_t i = 0; i < sizes.size(); ++i) {
        panes.push_back(std::make_unique<RSplitterPane>());
        panes.back()->size.Write(sizes[i]);
        panes.back()->minimum = minimums[i];
    }
    return panes;
}

// Rows of (count, available, sizes..., minimums...) padded to 8 panes; the distributed sizes.
const char* const kDistributionModel = R"(
rows = data.reshape(-1, 18)
out = []
for r in rows:
    n, a = int(r[0]), r[1]
    v = r[2:2 + n].copy(); m = r[10:10 + n]
    if a >= 1:
        v = np.maximum(v, m)
        w = np.maximum(v, 1).sum()
        if w != a:
            v = np.maximum(1, np.minimum(a, v * a / w))
        diff = np.trunc(v - m)
        d = -diff[diff < 0].sum(); s = diff[diff > 0].sum()
        if d >= 1 and s >= d:
            for i in range(n):
                if diff[i] < 0:
                    v[i] = m[i]
                else:
                    g = min(diff[i], d); v[i] -= g; d -= g
    out.extend(list(v) + [0] * (8 - n))
emit(out)
)";

// Both sides get the same rows: the model returns eight numbers per row, the splitter writes its
// result into real panes, and they are compared pane by pane. The model scales the sizes to the
// available length, then takes whole pixels from panes above their minimum to lift those below it.
TEST(RSplitterTest, DistributionMatchesTheNumpyModel)
{
    R_REQUIRE_PYTHON("numpy");
    struct Row {
        int32_t available;
        std::vector<double> sizes;
        std::vector<int32_t> minimums;
    };
    // Traced by the model, the second row scales to 50 and 150, finds the first pane 30 short of
    // 80, and ends at 80 and 120. The third scales to about 46, 46 and 7.7, where 26 missing
    // pixels face only 6 spare ones, so no pixels move. The last row has no length to share and
    // keeps 5 and 6.
    std::vector<Row> rows{
        {200, {100, 300}, {1, 1}},         // 50 and 150
        {200, {100, 300}, {80, 1}},        // the second gives 30 to the first
        {100, {10, 10, 10}, {60, 60, 1}},  // minimums do not fit: nothing after scaling
        {300, {0, 0, 0}, {20, 30, 40}},   {0, {5, 6}, {1, 1}},
    };
    // A fixed seed repeats the same random rows on each run, and the failure messages print it.
    const uint32_t seed = 204;
    std::mt19937 random(seed);
    for (int32_t i = 0; i < 300; ++i) {
        Row r;
        // The range starts below 1 on purpose of coverage: such lengths must leave the sizes
        // untouched.
        r.available = std::uniform_int_distribution<int32_t>(-5, 900)(random);
        // Eight is the limit because a model row has room for eight sizes and eight minimums.
        const int32_t n = std::uniform_int_distribution<int32_t>(1, 8)(random);
        for (int32_t k = 0; k < n; ++k) {
            r.sizes.push_back(std::uniform_real_distribution<double>(0.0, 400.0)(random));
            // Eight minimums can add up to 1200, more than the longest available length of 900, so
            // the rows can include cases where the minimums do not fit.
            r.minimums.push_back(std::uniform_int_distribution<int32_t>(1, 150)(random));
        }
        rows.push_back(r);
    }
    std::vector<double> input;
    for (const Row& r : rows) {
        // A row is 18 numbers: the count, the available length, sizes from index 2 and minimums
        // from index 10. Unused places stay zero, and the model reads only the first count of
        // them. Changing this layout means changing the reshape and slices in the model too.
        std::vector<double> line(18, 0.0);
        line[0] = double(r.sizes.size());
        line[1] = r.available;
        for (size_t k = 0; k < r.sizes.size(); ++k) {
            line[2 + k] = r.sizes[k];
            line[10 + k] = r.minimums[k];
        }
        input.insert(input.end(), line.begin(), line.end());
    }
    const std::vector<double> expected = RTest::RunNumpy(kDistributionModel, input);
    // This has to stop the test on a mismatch, since the loop below indexes expected without a
    // further check.
    ASSERT_EQ(expected.size(), rows.size() * 8) << "seed " << seed;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i << " seed " << seed);
        Panes panes = MakePanes(rows[i].sizes, rows[i].minimums);
        RSplitter::DistributeSizes(panes, rows[i].available);
        for (size_t k = 0; k < panes.size(); ++k)
            ASSERT_NEAR(panes[k]->size.Get(), expected[i * 8 + k], 1e-9) << "pane " << k;
    }
    // The expected lengths here are worked out by hand and do not depend on Python: 200 * 100 /
    // 400 is 50 and 200 * 300 / 400 is 150.
    Panes two = MakePanes({100, 300}, {1, 1});
    RSplitter::DistributeSizes(two, 200);
    EXPECT_EQ(two[0]->size.Get(), 50.0);
    EXPECT_EQ(two[1]->size.Get(), 150.0);
}

// Two columns in one row: 210 pixels less a 10-pixel bar leave 200.
struct SplitTree {
    // The order matters: the grid exists before cells and columns are addressed, and the weights
    // are written before layout is enabled, so that LayoutTree finds 100 and 300 and shares 200
    // pixels as 50 and 150.
    SplitTree()
    {
        style.metrics[int32_t(RStyleMetric::VSplitterSize)] = 6;
        style.metrics[int32_t(RStyleMetric::HSplitterSize)] = 6;
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Window"));
        window->Style = &style;
        window->Size = {400, 300};
        window->Set(RControl::NoResizabilityClamp, true);
        splitter = new RSplitter(window, RString("Split"), false);
        splitter->Size = {210, 100};
        left = new RControl(splitter, RString("Left"));
        right = new RControl(splitter, RString("Right"));
        left->MinimalSize = {39, 10};
        right->MinimalSize = {59, 10};
        splitter->SetGridSize(2, 1);
        splitter->SetCellControl(0, 0, left);
        splitter->SetCellControl(1, 0, right);
        splitter->Column(0).size.Write(100);
        splitter->Column(1).size.Write(300);
        window->Set(RControl::LayoutEnabled, true);
        window->LayoutTree();
    }
    ~SplitTree() { delete window; }
    // Takes x and y relative to the splitter and adds its window position, as the event carries
    // window coordinates. The default y of 50 is halfway down the 100-pixel height. Each event has
    // the left button flag set, moves and releases included.
    int32_t Send(int32_t type, int32_t x, int32_t y = 50)
    {
        RControlEvent event;
        event.type = type;
        event.x = splitter->WindowPosition.x + x;
        event.y = splitter->WindowPosition.y + y;
        event.keys = kKeyLeftButton;
        return splitter->HandleEvent(event);
    }
    // The destructor body deletes window before these members go, so the style and root it points
    // to are still alive at that moment.
    RTest::RTestStyle style;
    RControl root;
    RControl* window = nullptr;
    RSplitter* splitter = nullptr;
    RControl* left = nullptr;
    RControl* right = nullptr;
};

// Follows one drag from press to release. The two columns must add up to 200 at each step,
// whatever the pointer does.
TEST(RSplitterTest, PanesAreLaidOutAndBarDragsKeepTheirSumAndMinimums)
{
    SplitTree tree;
    RSplitter& s = *tree.splitter;
    // The style metric is 6, yet the bar is 10 pixels thick, which is why 210 pixels leave 200 for
    // the panes.
    EXPECT_EQ(s.GetVerticalBarThickness(), 10);
    EXPECT_EQ(s.Column(0).size.Get(), 50.0);
    EXPECT_EQ(s.Column(1).size.Get(), 150.0);
    EXPECT_EQ(tree.left->Position, (RPoint{0, 0}));
    EXPECT_EQ(tree.left->Size, (RPoint{50, 100}));
    EXPECT_EQ(tree.right->Position, (RPoint{60, 0}));
    EXPECT_EQ(tree.right->Size, (RPoint{150, 100}));
    int32_t width = 0, height = 0;
    // A pane's minimum is its control's minimal size plus one, so 39 and 59 count as 40 and 60,
    // and the height of 10 as 11.
    s.GetContentMinimalSize(width, height);
    EXPECT_EQ(width, 40 + 10 + 60);
    EXPECT_EQ(height, 11);

    // Cursors: the column bar, elsewhere the base's.
    EXPECT_EQ(s.GetCursor({55, 50}, nullptr), 12);
    EXPECT_EQ(s.GetCursor({20, 50}, nullptr), 0);
    // A press outside the bars is consumed and changes nothing.
    EXPECT_EQ(tree.Send(kLeftPress, 20), 1);
    EXPECT_EQ(s.draggedColumnBar, -1);
    // Press 3 pixels into the bar, drag by 30.
    EXPECT_EQ(tree.Send(kLeftPress, 53), 1);
    EXPECT_EQ(s.draggedColumnBar, 0);
    // The bar starts at 50, so a press at 53 is 3 pixels inside it. The offset is kept so that the
    // bar does not jump under the pointer: a move to 83 puts its start at 83 - 3 = 80 and leaves
    // 120 for the second column.
    EXPECT_EQ(s.pressOffsetX, 3);
    tree.Send(kMouseMove, 83);
    EXPECT_EQ(s.Column(0).size.Get(), 80.0);
    EXPECT_EQ(s.Column(1).size.Get(), 120.0);
    EXPECT_EQ(s.GetCursor({5, 5}, nullptr), 12);  // the dragged bar decides
    // Never below either minimum (39 + 1 and 59 + 1).
    tree.Send(kMouseMove, 500);
    // The far right is limited by the second column's minimum: 200 - 60 = 140. The far left is
    // limited by the first column's own 40.
    EXPECT_EQ(s.Column(0).size.Get(), 140.0);
    EXPECT_EQ(s.Column(1).size.Get(), 60.0);
    tree.Send(kMouseMove, -100);
    EXPECT_EQ(s.Column(0).size.Get(), 40.0);
    EXPECT_EQ(s.Column(1).size.Get(), 160.0);
    // Releasing anywhere ends the drag.
    tree.Send(kLeftRelease, 300, 290);
    EXPECT_EQ(s.draggedColumnBar, -1);
    // This move still carries the left button flag, so it shows that the release ended the drag
    // and not the key state.
    tree.Send(kMouseMove, 120);
    EXPECT_EQ(s.Column(0).size.Get(), 40.0);
}

// Cursor values seen here are 12 over a column bar, 11 over a row bar and 10 where both cross.
TEST(RSplitterTest, RowAndCrossingCursorsAndTheLayoutElement)
{
    RTest::RTestStyle style;
    style.metrics[int32_t(RStyleMetric::VSplitterSize)] = 6;
    style.metrics[int32_t(RStyleMetric::HSplitterSize)] = 6;
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, RString("Window"));
    window->Style = &style;
    window->Size = {400, 300};
    RSplitter* s = new RSplitter(window, RString("Split"), false);
    for (const char* name : {"A", "B", "C", "D", "E"})
        new RControl(s, RString(name));
    // The attributes must override the constructor: the splitter was made with false, and
    // background set to true gives it control type 4.
    RXmlElement element(RString("splitter"));
    RVariant v;
    v.SetInt32(2);
    element.SetAttribute("columns", v);
    element.SetAttribute("rows", v);
    v.SetBool(true);
    element.SetAttribute("background", v);
    s->ApplyLayoutElement(element);
    EXPECT_EQ(s->ControlType, 4);
    // Four cells in row-major order; the fifth child is not placed.
    EXPECT_EQ(s->Cell(1, 0).control, s->Children[1]);
    // Cell takes the column first, then the row. With two columns, child 1 goes to column 1 of row
    // 0 and child 2 to column 0 of row 1.
    EXPECT_EQ(s->Cell(0, 1).control, s->Children[2]);
    EXPECT_EQ(s->Column(0).size.Get(), 100.0);  // the layout ratio
    // Each direction has 210 - 10 = 200 pixels for two equal weights, so both bars cover 100 to
    // 109 and the probes at 105 hit them.
    s->Size = {210, 210};
    window->Set(RControl::LayoutEnabled, true);
    window->LayoutTree();
    EXPECT_EQ(s->GetCursor({105, 20}, nullptr), 12);  // 200 pixels shared by weights 100 and 100
    EXPECT_EQ(s->GetCursor({20, 105}, nullptr), 11);
    EXPECT_EQ(s->GetCursor({105, 105}, nullptr), 10);

    // Columns or rows below 1 place no child.
    RSplitter* none = new RSplitter(window, RString("None"), false);
    new RControl(none, RString("X"));
    // The element is reused, so rows is still 2 and only columns becomes 0. The counts are kept as
    // given, without raising zero to one.
    v.SetInt32(0);
    element.SetAttribute("columns", v);
    none->ApplyLayoutElement(element);
    EXPECT_EQ(none->GetColumnCount(), 0);
    EXPECT_EQ(none->GetRowCount(), 2);
    delete window;
}

// Saves a laid out splitter, edits the stored keys and restores them into a second one, to show
// that each key is applied on its own.
TEST(RSplitterTest, PaneSizesAreStoredAndExtraKeysIgnored)
{
    SplitTree tree;
    RXmlElement state(RString("State"));
    EXPECT_TRUE(tree.splitter->SaveWindowState(state));
    // A single row has no bar, so it takes the full height of 100.
    EXPECT_EQ(state.FindAttribute("row0")->GetValue().GetDouble(), 100.0);
    EXPECT_EQ(state.FindAttribute("columns0")->GetValue().GetDouble(), 50.0);
    EXPECT_EQ(state.FindAttribute("columns1")->GetValue().GetDouble(), 150.0);
    EXPECT_EQ(state.FindAttribute("row1"), nullptr);
    // The edited state has one changed key, one for a column that does not exist and one missing.
    RVariant v;
    v.SetDouble(77.0);
    state.SetAttribute("columns0", v);
    state.SetAttribute("columns5", v);
    state.RemoveAttribute(RAttributeKey("columns1"));
    SplitTree other;
    other.splitter->RestoreWindowState(state);
    // The restored 77 and the untouched 150 add up to 227, not 200: restoring writes the stored
    // size without sharing out the length again.
    EXPECT_EQ(other.splitter->Column(0).size.Get(), 77.0);
    EXPECT_EQ(other.splitter->Column(1).size.Get(), 150.0);  // no key: as it was
    EXPECT_EQ(other.splitter->GetColumnCount(), 2);
}

// The layout keyword builds a splitter whose children fill its cells.
TEST(RSplitterTest, TheSplitterKeywordBuildsASplitter)
{
    // There is no rows or background attribute, so this also covers the defaults: one row and
    // control type 1.
    const std::string text =
        R"(<window><splitter id="s" columns="2"><control id="a"/><control id="b"/></splitter></window>)";
    RXmlElement element;
    RTest::ReadXml(element, text);
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, RString("Window"));
    window->ApplyLayoutElement(element);
    ASSERT_EQ(window->Children.size(), 1u);
    auto* s = dynamic_cast<RSplitter*>(window->Children[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ControlType, 1);
    EXPECT_EQ(s->GetColumnCount(), 2);
    EXPECT_EQ(s->GetRowCount(), 1);
    ASSERT_EQ(s->Children.size(), 2u);
    EXPECT_EQ(s->Cell(1, 0).control, s->Children[1]);
    delete window;
}

}  // namespace
