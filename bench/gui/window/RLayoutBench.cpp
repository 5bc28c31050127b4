// The layout engine and the window painter without a screen: arranging and measuring a tree of
// side strips, a grid with spans and a corner layout (200 and 2000 controls: the time should grow
// linearly), dirty rectangles, and a full layout pass with a software paint of a panel of 200
// statics, reported as a share of a 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "../RBenchFonts.h"
#include "gui/draw/RFont.h"
#include "gui/window/RControl.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

namespace {

// Times layout, measuring and painting on control trees built before the timed loop, so that only
// the repeated calls count. BenchTree makes an 800 x 600 window whose items are dealt out to two
// side strips, a grid and a corner layout; the arrange and measure benchmarks each build one and
// call a single method on it. The other two build their own windows and open them on a bitmap
// window service: one feeds rectangles to a painter, the other runs layout and paint dispatch
// together. In each setup the root is flagged as root before a window is made under it, and
// LayoutEnabled comes after the children exist.
struct BenchTree {
    explicit BenchTree(int32_t count)
    {
        style.metrics[4] = 2;
        style.metrics[5] = 3;
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Style = &style;
        window->Size = {800, 600};
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSize, false);
        RSideLayout* top = new RSideLayout(window.get(), 2);
        RSideLayout* left = new RSideLayout(window.get(), 0);
        RCornerLayout* corner = new RCornerLayout(window.get());
        RGridLayout* grid = new RGridLayout(window.get(), 4);
        RXmlElement span(RString("item"));
        RVariant two;
        two.SetInt32(2);
        span.SetAttribute("hspan", two);
        const char* targets[] = {"corner0", "top",    "left",    "corner3",
                                 "right",   "bottom", "corner1", "corner2"};
        // The window counts as one of the N controls, so only count - 1 items are made. Of every
        // ten, one goes to the top strip, one to the left strip, two to the corner layout and six
        // to the grid.
        for (int32_t i = 0; i < count - 1; ++i) {
            RControl* c = new RControl(window.get(), RString("Item"));
            c->Size = {16 + i % 5, 12 + i % 3};
            c->MinimalClientSize = c->Size;
            // The two remainders are independent, so all four mixes of zero and non-zero ratios
            // occur: i = 12 gives {0, 0}, i = 3 gives {0, 100}, i = 4 gives {100, 0} and i = 5
            // gives {100, 100}.
            c->LayoutRatio = {i % 3 == 0 ? 0 : 100, i % 4 == 0 ? 0 : 100};
            switch (i % 10) {
                case 0:
                    top->AttachControl(c);
                    break;
                case 1:
                    left->AttachControl(c);
                    break;
                case 2:
                case 3: {
                    RXmlElement target(RString("item"));
                    RVariant name;
                    // i / 10 moves on once per ten items, so both corner items of a group share a
                    // target: i = 2 and 3 take "corner0", 12 and 13 take "top", and the list
                    // starts again at i = 82.
                    name.SetString(RString(targets[(i / 10) % 8]));
                    target.SetAttribute("target", name);
                    corner->ReadItemProperties(c, target);
                    break;
                }
                default:
                    grid->AttachControl(c);
                    // Only items that reach the grid can span: i = 7 and 14 take two columns,
                    // while i = 21 is also a multiple of 7 but went to the left strip.
                    if (i % 7 == 0)
                        grid->ReadItemProperties(c, span);
            }
        }
        window->RelayoutWindow();
        window->Set(RControl::LayoutEnabled, true);
    }
    // Members are destroyed in reverse order, so the window goes before the root it was made under
    // and before the style it points to. Keep the window last.
    RTest::RTestStyle style;
    RControl root;
    std::unique_ptr<RControl> window;
};

void BM_Arrange(benchmark::State& state)
{
    BenchTree bench(int32_t(state.range(0)));
    for (auto _ : state) {
        // Nothing changes between passes, so this is the cost of arranging a tree that
        // RelayoutWindow has already laid out once.
        bench.window->LayoutTree();
        benchmark::DoNotOptimize(bench.window->ClientRect);
    }
    // Counting N items per pass turns the result into a rate per control; if the time grows
    // linearly, the rates for 200 and 2000 stay close.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Arrange)
    ->Name(
        "arrange a tree of N controls (side strips, a 4-column grid with spans, a corner layout) at 800 x "
        "600")
    ->Arg(200)
    ->Arg(2000);

void BM_MeasureMinimal(benchmark::State& state)
{
    BenchTree bench(int32_t(state.range(0)));
    for (auto _ : state) {
        bench.window->ComputeMinimalSize();
        benchmark::DoNotOptimize(bench.window->MinimalSize);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeasureMinimal)->Name("measure its minimal size")->Arg(200)->Arg(2000);

void BM_Invalidate(benchmark::State& state)
{
    RTest::RBitmapWindowService service;
    RTest::RTestStyle style;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {800, 600};
    window->Set(RControl::AutoSize, false);
    service.Open(window.get());
    std::vector<RControl*> controls;
    for (int32_t i = 0; i < 50; ++i) {
        RControl* c = new RControl(window.get(), RString("Item"));
        // Ten columns and five rows of 80 x 120 tile the window exactly: i = 37 lands at (560,
        // 360).
        c->Position = {(i % 10) * 80, (i / 10) * 120};
        c->Size = {80, 120};
        controls.push_back(c);
    }
    window->Set(RControl::LayoutEnabled, true);
    window->LayoutTree();
    RWindowPainter painter;
    // The seed is fixed and the numbers are reduced with %, not with a library distribution, so
    // every run adds the same rectangles in the same order.
    std::mt19937 random(115);
    std::vector<std::pair<RControl*, RRect>> rects;
    for (int32_t i = 0; i < 10000; ++i) {
        // The start lies inside the 80 x 120 control, but the far edges add up to 19 more, so
        // right can reach 98 and bottom 138, past the control's own area.
        const int32_t x = int32_t(random() % 80), y = int32_t(random() % 120);
        rects.push_back(
            {controls[random() % 50], RRect{x, y, x + int32_t(random() % 20), y + int32_t(random() % 20)}});
    }
    for (auto _ : state) {
        // Each pass starts from empty rectangles (right below left); otherwise later passes would
        // add to areas already grown by earlier ones. The reset is timed as well, at one control
        // per 200 rectangles added.
        for (RControl* c : controls) {
            c->HasDirtyRect = false;
            c->DirtyRect = RRect{0, 0, -1, -1};
        }
        window->DirtyRect = RRect{0, 0, -1, -1};
        for (const auto& [control, rect] : rects)
            benchmark::DoNotOptimize(painter.AddDirtyRect(control, rect));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Invalidate)->Name("invalidate 10 000 random rectangles on 50 controls");

void BM_PanelOfStatics(benchmark::State& state)
{
    RFont::InitLibrary();
    {
        // The inner block ends before DoneLibrary, so the font is destroyed while the font library
        // is still up.
        RFont font;
        LoadDejaVu(font);
        if (!font.GetFace()) {
            // The timed loop sits in the other branch, so a skipped run still goes through Clear
            // and DoneLibrary below.
            state.SkipWithError("DejaVu Sans is not installed");
        } else {
            RTest::RBitmapWindowService service(800, 600);
            RTest::RTestStyle style;
            style.colors[0] = RColor::FromRGB(230, 230, 230);
            for (RFont*& f : style.fonts)
                f = &font;
            RControl root;
            root.Set(RControl::IsRoot, true);
            auto window = std::make_unique<RControl>(&root, RString("Main"));
            window->Style = &style;
            window->Size = {800, 600};
            window->Set(RControl::AutoSize, false);
            window->Set(RControl::NoResizabilityClamp, true);
            window->Set(RControl::MoveToScreenCenter, false);
            service.Open(window.get());
            window->WindowDrawer = std::make_unique<RWindowPainter>();
            window->Set(RControl::RepaintAll, true);
            RPanel* panel = new RPanel(window.get(), RString("Panel"), true);
            window->SetClientControl(panel);
            RGridLayout* grid = new RGridLayout(panel, 8);
            // The labels run from "1000 Hz" to "1199 Hz", so no two statics show the same text,
            // and every second one also fills its background.
            for (int32_t i = 0; i < 200; ++i) {
                RStaticText* text = new RStaticText(
                    panel, RString("Text"),
                    RContentRef::MakeText(RString::FromInteger(1000 + i) + RString(" Hz"), 24), true);
                text->FillBackground = i % 2 == 0;
                text->ControlType = 1;
                grid->AttachControl(text);
            }
            window->RelayoutWindow();
            window->Set(RControl::LayoutEnabled, true);
            for (auto _ : state) {
                window->LayoutTree();
                window->PerformPaintDispatch();
                benchmark::DoNotOptimize(service.bitmap.PixelAt(400, 300));
            }
            // The time of one pass over a 60 Hz frame: below 1 it fits.
            state.counters["frame share"] = benchmark::Counter(
                16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        }
        // The style and the window that point to this font live in the branch above and are gone
        // by now.
        font.Clear();
    }
    RFont::DoneLibrary();
}
BENCHMARK(BM_PanelOfStatics)
    ->Name("layout pass and software paint of an 800 x 600 panel of 200 statics")
    ->Unit(benchmark::kMillisecond);

}  // namespace
