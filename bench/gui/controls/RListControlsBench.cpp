// The list controls on the GUI thread: a full software repaint of a list box of 10 items against
// one of 100 000 (the paint walks only the visible rows, so the two stay near each other), the
// flattening of a tree of open items at 1000 and 10 000 items (linear), the painting of a tree
// of 10 and 10 000 items scrolled to the middle (only the rows in the clip), the measuring of a
// popup menu of 1000 items and the measuring and painting of one of 200, each as a share of a
// 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <memory>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "gui/controls/RListView.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/controls/RTreeControl.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindowsModule.h"
#include "io/RXmlElement.h"

namespace {

// A content 120 x 16 pixels that fills its rectangle: painting costs a fill per row.
struct RFillPainter : RContentPainter {
    RContentPainter* Clone() const override { return new RFillPainter(*this); }
    void Paint(const RContentRef&, RDrawer& drawer, const RRect& rect, uint8_t) override
    {
        // The fill gets a local copy, as the rectangle passed in is const.
        RRect r = rect;
        drawer.FillRectangle(r, RColor::FromRGB(200, 120, 40, 255), DrawingMode::Copy);
    }
    // All the measuring methods must agree on 120 x 16, since a control may ask through any of
    // them.
    void GetSize(const RContentRef&, RDrawer&, int32_t& w, int32_t& h) override
    {
        w = 120;
        h = 16;
    }
    bool IsMultiLine(int32_t) override { return false; }
    int32_t GetWidth(const RContentRef&, RDrawer&, int32_t) override { return 120; }
    // The height does not depend on the width asked for, and the width is reported only when the
    // caller passes a place for it.
    int32_t GetHeightForWidth(const RContentRef&, RDrawer&, int32_t, int32_t* out) override
    {
        if (out)
            *out = 120;
        return 16;
    }
    int32_t GetNaturalWidth(const RContentRef&, RDrawer&) override { return 120; }
    int32_t GetHeight(const RContentRef&, RDrawer&) override { return 16; }
};

// Callers build one such content before filling their control and pass it to every item, so all
// rows measure and paint alike.
RContentRef FillContent()
{
    RContentRef content;
    content.Write().SetPainter(new RFillPainter, true);
    return content;
}

void BM_PaintListBox(benchmark::State& state)
{
    RTest::RBitmapWindowService service(400, 500);
    RTest::RTestStyle style;
    // At 18 pixels a row, the list's height of 180 holds exactly ten rows.
    style.metrics[int32_t(RStyleMetric::DefaultListBoxItemHeight)] = 18;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {400, 500};
    service.Open(window.get());
    window->WindowDrawer = std::make_unique<RWindowPainter>();
    RLayoutListBox* list = new RLayoutListBox(window.get(), RString("List"));
    // Ten rows in view, so both lists paint the same rows.
    list->Size = {300, 180};
    const RContentRef content = FillContent();
    for (int64_t i = 0; i < state.range(0); ++i)
        list->GetItems().Append(new RListItem(content));
    list->Layout();
    // The current item is the middle one, index 5 of 10 or 50 000 of 100 000, and is chosen before
    // timing starts.
    list->SetCurrent(int32_t(state.range(0) / 2), false);
    for (auto _ : state) {
        window->WindowDrawer->PaintControl(list, RRect{0, 0, 299, 179});
        benchmark::DoNotOptimize(service.bitmap.PixelAt(50, 50));
    }
    // The inverted rate is the time of one iteration as a share of 16.7 ms, so 1.67 ms shows as
    // 0.1.
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PaintListBox)
    ->Name("paint a list box of 10 vs 100 000 items")
    ->Arg(10)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

void BM_TreeBuildRows(benchmark::State& state)
{
    // Nothing is painted in this benchmark, so it needs neither a window service nor a painter.
    RTest::RTestStyle style;
    style.metrics[int32_t(RStyleMetric::DefaultTreeItemHeight)] = 16;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    RTreeControl* tree = new RTreeControl(window.get(), RString("Tree"));
    tree->Size = {300, 400};
    RTreeItem* top = tree->CreateRoot();
    // Groups of ten leaves under open folders.
    const int64_t count = state.range(0);
    RTreeItem* folder = nullptr;
    for (int64_t i = 0; i < count; ++i) {
        // Every eleventh item is a folder and the ten after it are its leaves. Item 0 is a folder,
        // so the pointer is set before the first leaf needs it. The folders are part of the count:
        // 1000 items are 91 folders and 909 leaves.
        if (i % 11 == 0)
            folder = top->AddChild(new RTreeItem(RString("Folder")));
        else
            folder->AddChild(new RTreeItem(RString("Item")));
    }
    // The first layout is done before timing, so the loop measures BuildRows alone on a tree that
    // no longer changes.
    tree->Layout();
    for (auto _ : state) {
        tree->BuildRows();
        benchmark::DoNotOptimize(tree->GetRowCount());
    }
    // The rate per item makes the two sizes comparable: linear cost gives about the same figure
    // for 1000 and 10 000.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TreeBuildRows)
    ->Name("tree BuildRows of 10 000 open items")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void BM_MeasurePopupMenu(benchmark::State& state)
{
    RFakeWindowService service;
    RWindowsModule module;
    RXmlElement defaults;
    auto* style = new RTest::RTestStyle;
    // The row height is set before the style is handed to InitGUI, so it is in place when the
    // owner and the menu are created.
    style->metrics[int32_t(RStyleMetric::DefaultListBoxItemHeight)] = 18;
    module.InitGUI(defaults, style, &service);
    {
        // The owner and the menu live in an inner block, so they are destroyed, the menu first,
        // while the module and the window service still exist.
        auto owner = std::make_unique<RControl>(module.GetRootControl(), RString("Owner"));
        owner->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
        RPopupMenu menu(owner.get(), RString("Menu"));
        const RContentRef content = FillContent();
        for (int32_t i = 0; i < 1000; ++i)
            menu.AddItem(new RMenuItem(content, i));
        for (auto _ : state) {
            // Measures the same unchanged items on each pass; the menu is neither resized nor
            // painted.
            menu.ComputeMinimalSize();
            benchmark::DoNotOptimize(menu.MinimalSize);
        }
        state.counters["frame share"] = benchmark::Counter(
            16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
}
BENCHMARK(BM_MeasurePopupMenu)->Name("measure a popup menu of 1 000 items")->Unit(benchmark::kMicrosecond);

// Only the rows inside the clip are painted: 10 and 10 000 items cost the same per frame.
void BM_PaintTree(benchmark::State& state)
{
    RTest::RBitmapWindowService service(400, 600);
    RTest::RTestStyle style;
    // At 16 pixels a row, ten items cover about 160 of the 600 pixels, while the large tree fills
    // the height with some 38 rows. Keep this in mind when comparing the two times.
    style.metrics[int32_t(RStyleMetric::DefaultTreeItemHeight)] = 16;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {400, 600};
    service.Open(window.get());
    window->WindowDrawer = std::make_unique<RWindowPainter>();
    RTreeControl* tree = new RTreeControl(window.get(), RString("Tree"));
    tree->Size = {400, 600};
    RTreeItem* top = tree->CreateRoot();
    RTreeItem* folder = nullptr;
    for (int64_t i = 0; i < state.range(0); ++i) {
        // The same grouping as in BM_TreeBuildRows: item 0 creates the first folder, which the
        // leaves after it need.
        if (i % 11 == 0)
            folder = top->AddChild(new RTreeItem(RString("Folder")));
        else
            folder->AddChild(new RTreeItem(RString("Item")));
    }
    tree->Layout();
    // Scrolling needs the row count, so it follows the layout. The middle row puts many rows above
    // the clip, and a paint that walked them all would show up in the time.
    tree->ScrollToRow(tree->GetRowCount() / 2);
    for (auto _ : state) {
        window->WindowDrawer->PaintControl(tree, RRect{0, 0, 399, 599});
        benchmark::DoNotOptimize(service.bitmap.PixelAt(50, 50));
    }
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PaintTree)
    ->Name("paint a 10,000-item tree scrolled to the middle into 400 x 600")
    ->Arg(10)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void BM_MeasureAndPaintPopupMenu(benchmark::State& state)
{
    // The bitmap is tall enough for the whole popup: 200 rows of 18 pixels are 3600 of its 4000.
    RTest::RBitmapWindowService service(400, 4000);
    RWindowsModule module;
    RXmlElement defaults;
    auto* style = new RTest::RTestStyle;
    style->metrics[int32_t(RStyleMetric::DefaultListBoxItemHeight)] = 18;
    module.InitGUI(defaults, style, &service);
    {
        auto owner = std::make_unique<RControl>(module.GetRootControl(), RString("Owner"));
        owner->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
        RPopupMenu menu(owner.get(), RString("Menu"));
        // The loop paints through the menu's own drawer, so one is supplied if the menu does not
        // have it yet.
        if (!menu.WindowDrawer)
            menu.WindowDrawer = std::make_unique<RWindowPainter>();
        const RContentRef content = FillContent();
        for (int32_t i = 0; i < 200; ++i)
            menu.AddItem(new RMenuItem(content, i));
        for (auto _ : state) {
            // Each step uses the result of the one before: the measured size becomes the menu's
            // size, the layout works with that size, and the paint covers all of it. Swapping them
            // would paint with the size of the previous pass.
            menu.ComputeMinimalSize();
            menu.Size = menu.MinimalSize;
            menu.Layout();
            menu.WindowDrawer->PaintControl(&menu, RRect{0, 0, menu.Size.x - 1, menu.Size.y - 1});
            benchmark::DoNotOptimize(service.bitmap.PixelAt(5, 5));
        }
        // The share covers measuring, layout and painting together, as a popup needs all three
        // before it can be shown.
        state.counters["frame share"] = benchmark::Counter(
            16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
}
BENCHMARK(BM_MeasureAndPaintPopupMenu)
    ->Name("measure and paint a 200-item popup")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
