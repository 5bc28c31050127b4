// The controls of pads, orders and panes: the XY weights the multi-parameter engine computes per
// block on the audio thread (against a plain scalar loop; the weights allocate nothing, which
// tests/gui/controls/RXYPadTest.cpp checks with the counting allocator), the permutation's
// decode and encode at twelve elements, a 16 x 16 splitter's layout, and the software paint of
// an XY pad and an order editor as a share of a 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "gui/controls/ROrderEditor.h"
#include "gui/controls/RSplitter.h"
#include "gui/controls/RXYPad.h"
#include "gui/window/RWindowPainter.h"
#include "plugin/RPermutation.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/parameters/RValue.h"

namespace {

void BM_ComputeWeights(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    const double power = double(state.range(1)) / 10.0;
    double weights[RMultiParameter::kMaxBanks];
    double x = 0.3;
    for (auto _ : state) {
        x = x > 0.9 ? 0.1 : x + 0.001;
        RMultiParameter::ComputeXYWeights(n, x, 0.7, power, weights);
        benchmark::DoNotOptimize(weights[0]);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ComputeWeights)
    ->Name("ComputeWeights for N = 4, 8 and 128 points")
    ->ArgsProduct({{4, 8, 128}, {30, 17}})
    ->ArgNames({"N", "power x10"});

// The same weights written as a plain loop: angles, sine and cosine, hypot and pow per point.
void BM_ComputeWeightsScalar(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    const double power = double(state.range(1)) / 10.0;
    double weights[RMultiParameter::kMaxBanks];
    double x = 0.3;
    for (auto _ : state) {
        x = x > 0.9 ? 0.1 : x + 0.001;
        double sum = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            const double angle = 2.0 * 3.141592653589793 * i / n;
            const double d = std::hypot(0.5 + 0.5 * std::cos(angle) - x, 0.5 + 0.5 * std::sin(angle) - 0.7);
            weights[i] = 1.0 / std::max(std::pow(d, power), 1e-10);
            sum += weights[i];
        }
        for (int32_t i = 0; i < n; ++i)
            weights[i] /= sum;
        benchmark::DoNotOptimize(weights[0]);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ComputeWeightsScalar)
    ->Name("plain scalar weights for N = 8 and 128 points")
    ->ArgsProduct({{8, 128}, {30, 17}})
    ->ArgNames({"N", "power x10"});

void BM_Permutation(benchmark::State& state)
{
    RPermutation p;
    p.Reset(12);
    int32_t index = 0;
    for (auto _ : state) {
        index = (index + 7919) % (RPermutation::kMaxIndex + 1);
        p.index = index;
        p.Decode();
        p.Encode();
        benchmark::DoNotOptimize(p.index);
    }
}
BENCHMARK(BM_Permutation)->Name("RPermutation Decode and Encode at N = 12");

void BM_SplitterLayout(benchmark::State& state)
{
    RTest::RTestStyle style;
    style.metrics[int32_t(RStyleMetric::VSplitterSize)] = 6;
    style.metrics[int32_t(RStyleMetric::HSplitterSize)] = 6;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {1600, 1200};
    window->Set(RControl::NoResizabilityClamp, true);
    RSplitter* splitter = new RSplitter(window.get(), RString("Split"), false);
    splitter->Size = {1600, 1200};
    splitter->SetGridSize(16, 16);
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 16; ++c) {
            RControl* pane = new RControl(splitter, RString("Pane"));
            pane->MinimalSize = {20, 10};
            splitter->SetCellControl(c, r, pane);
        }
    window->Set(RControl::LayoutEnabled, true);
    int32_t round = 0;
    for (auto _ : state) {
        // A changed weight, as after a drag, so that every pass distributes afresh.
        splitter->Column(round % 16).size.Write(40.0 + (round + 1) % 7);
        ++round;
        splitter->LayoutTree();
        benchmark::DoNotOptimize(splitter->Children.back()->Position.x);
    }
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SplitterLayout)->Name("splitter layout of 16 x 16 panes")->Unit(benchmark::kMicrosecond);

// Layout and software paint of a 400 x 400 XY pad with 8 points and of a 12-element order
// editor, each a full repaint of the window.
void BM_PadAndOrderPaint(benchmark::State& state)
{
    RTest::RBitmapWindowService service(800, 500);
    RTest::RTestStyle style;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {800, 500};
    window->Set(RControl::NoResizabilityClamp, true);
    window->Set(RControl::MoveToScreenCenter, false);
    service.Open(window.get());
    window->WindowDrawer = std::make_unique<RWindowPainter>();
    window->Set(RControl::RepaintAll, true);
    RDoubleValue x(nullptr, 0.0, 1.0, 0.3), y(nullptr, 0.0, 1.0, 0.6), order(nullptr, 0.0, 1.0, 0.0);
    RXYPad* pad = new RXYPad(window.get(), RString("Pad"), RString("X"), &x, RString("Y"), &y, 0, false, 8);
    pad->Position = {0, 0};
    pad->Size = {400, 400};
    ROrderEditor* editor = new ROrderEditor(window.get(), RString("Order"), &order);
    editor->Position = {0, 420};
    editor->Size = {780, 40};
    for (int32_t i = 0; i < 12; ++i)
        editor->AddElement(RContentRef(), RColor::FromRGB(uint8_t(20 * i), 120, 200, 255));
    editor->GetOrder().Reset(12);
    window->Set(RControl::LayoutEnabled, true);
    int32_t round = 0;
    for (auto _ : state) {
        x.SetNormalized((round % 100) / 100.0);
        order.SetNormalized((round++ % 1000) / 479001599.0);
        window->RelayoutWindow();
        window->PerformPaintDispatch();
        benchmark::DoNotOptimize(service.bitmap.PixelAt(200, 200));
    }
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    pad->SetValue(nullptr, false);
    pad->SetMaxValue(nullptr, false);
    editor->SetValue(nullptr, false);
}
BENCHMARK(BM_PadAndOrderPaint)
    ->Name("layout and software paint of an XY pad and an order editor")
    ->Unit(benchmark::kMillisecond);

}  // namespace
