// Painting a stereo level bar: two vertical bars of 10 x 400 pixels side by side with segments
// of pitch 4, each a two-zone layer at 0.5 over its background bar, against one plain
// FillRectangle of the same 20 x 400 area (the bound).

#include <benchmark/benchmark.h>

#include <memory>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "gui/controls/RLevelBar.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RWindowPainter.h"

namespace {

struct StereoBar {
    StereoBar()
    {
        style.metrics[int32_t(RStyleMetric::BarMeterAlpha)] = 255;
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Style = &style;
        window->Size = {20, 400};
        service.Open(window.get());
        window->WindowDrawer = std::make_unique<RWindowPainter>();
        for (int32_t i = 0; i < 2; ++i) {
            bars[i] = new RLevelBar(window.get(), RString(i ? "Right" : "Left"));
            bars[i]->Size = {10, 400};
            // Both positions are set by hand because only the bar itself is laid out below, not
            // the whole window. The second bar starts at x = 10, directly beside the first.
            bars[i]->Position = bars[i]->WindowPosition = {10 * i, 0};
            bars[i]->SegmentSize = 4;
            bars[i]->Layout();
            layers[i].EndValue = 0.5;
            layers[i].ColorIndex1 = 2;
            layers[i].ColorIndex2 = 3;
            // The bar receives the address of a member, so the layers have to stay in place for as
            // long as the bars are painted.
            bars[i]->Layers.push_back(&layers[i]);
        }
    }
    RTest::RBitmapWindowService service{20, 400};
    RTest::RTestStyle style;
    RControl root;
    std::unique_ptr<RControl> window;
    RLevelBar* bars[2] = {};
    RTwoZoneBarLayer layers[2];
};

void BM_PaintStereoLevelBar(benchmark::State& state)
{
    StereoBar stereo;
    for (auto _ : state) {
        // The rectangle is relative to each bar, so the same 10 x 400 area serves both.
        for (RLevelBar* bar : stereo.bars)
            stereo.window->WindowDrawer->PaintControl(bar, RRect{0, 0, 9, 399});
        benchmark::DoNotOptimize(stereo.service.bitmap.PixelAt(5, 300));
    }
    // The inverted rate is the time of one iteration divided by 16.7 ms: 167 microseconds for both
    // bars would show as 0.01.
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PaintStereoLevelBar)
    ->Name("paint a stereo segmented level bar 20 x 400 with pitch 4")
    ->Unit(benchmark::kMicrosecond);

void BM_FillLevelBarArea(benchmark::State& state)
{
    // Only the bitmap and the drawer of this object are used; the bars are not painted.
    StereoBar stereo;
    RDrawer& drawer = stereo.service.drawer;
    // No window painter runs here, so the clip is set directly, to the full 20 x 400.
    drawer.SetClipRect(RRect{0, 0, 19, 399});
    for (auto _ : state) {
        // Built anew on each pass, so every fill starts from the full area whatever the call does
        // with its argument.
        RRect area{0, 0, 19, 399};
        drawer.FillRectangle(area, RColor::FromRGB(200, 40, 40, 255), DrawingMode::AlphaBlend);
        benchmark::DoNotOptimize(stereo.service.bitmap.PixelAt(5, 300));
    }
}
BENCHMARK(BM_FillLevelBarArea)
    ->Name("one FillRectangle of the level bar's 20 x 400 (the bound)")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
