// The information viewer (a scroller container around a long wrapping text): layout and paint of a
// 500 x 400 window with a scrolled viewer, as frame time and as a share of a 16.7 ms frame, once
// with a full layout before each paint and once scrolled by the bar (its change re-lays out the
// container only).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "gui/controls/RScrollerContainer.h"
#include "gui/window/RWindowPainter.h"

namespace {

// range(0): 1 lays the whole window out before each paint, 0 scrolls the bar by a step.
void BM_InformationViewer(benchmark::State& state)
{
    RTest::RBitmapWindowService service(500, 400);
    RTest::RTestStyle style;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {500, 400};
    window->Set(RControl::NoResizabilityClamp, true);
    window->Set(RControl::MoveToScreenCenter, false);
    service.Open(window.get());
    window->WindowDrawer = std::make_unique<RWindowPainter>();
    window->Set(RControl::RepaintAll, true);
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "A line of module information that wraps in the viewer. ";
    auto* viewer = new RScrollerContainer(window.get(), RString("viewer"),
                                          RContentRef::MakeText(RString(text.c_str()), 24), false);
    window->SetClientControl(viewer);
    window->Set(RControl::LayoutEnabled, true);
    window->RelayoutWindow();
    RScrollBar& bar = *viewer->GetVerticalBar();
    const bool full = state.range(0) != 0;
    int32_t step = 0;
    for (auto _ : state) {
        if (full)
            window->RelayoutWindow();
        else
            bar.SetPosition((++step * bar.GetStep()) % (bar.maximum - bar.pageSize + 1), true);
        window->PerformPaintDispatch();
        benchmark::DoNotOptimize(service.bitmap.PixelAt(250, 200));
    }
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InformationViewer)
    ->Name("layout and paint a 500 x 400 information viewer")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("full layout")
    ->Unit(benchmark::kMillisecond);

}  // namespace
