// The envelope layer: painting a 1000-pixel-wide layer of a 256-point envelope (one ramp call per
// segment run) against evaluating the same columns one by one with REnvelope::GetValueAt, and the
// hit tests over a 1000-point envelope (a point that is not there: the whole scan; a segment: one
// evaluation at the pointer's X).

#include <benchmark/benchmark.h>

#include <memory>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "dsp/envelope/REnvelope.h"
#include "gui/draw/RBitmap.h"
#include "gui/editors/REnvelopeGraphLayer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RControlDrawer.h"

namespace {

struct LayerBench {
    explicit LayerBench(int32_t points)
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Style = &style;
        window->Size = {1000, 300};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::MoveToScreenCenter, false);
        service.Open(window.get());
        editor = new RGraphEditor(window.get(), RString("Graph"));
        editor->Options[0] = 0;
        editor->Options[1] = 0;
        editor->Position = {0, 0};
        editor->Size = {1000, 300};
        window->Set(RControl::LayoutEnabled, true);
        window->LayoutTree();
        for (int32_t i = 0; i < points; ++i) {
            auto* p =
                new REnvelopePoint(double(i) / (points - 1), 0.5 + 0.4 * ((i * 7919) % 13 - 6) / 6.0, 0.0);
            p->Type = i % kCurveTypeCount;
            p->Curvature = 0.3;
            envelope.AddPoint(p);
        }
        envelope.Update();
        // A counter of 0 makes every evaluator rebuild; the random start lands there after one
        // bump for half the draws, which would time rebuilds instead of the hit tests.
        if (envelope.GetChangeCount() == 0)
            envelope.BumpChangeCount();
        layer.SetEnvelope(&envelope);
        layer.Options &= uint8_t(~REnvelopeGraphLayer::kFillArea);
        editor->AddLayer(&layer, true);
        bitmap.Create(1000, 300);
    }

    RTest::RBitmapWindowService service{1000, 300};
    RTest::RTestStyle style;
    RControl root;
    std::unique_ptr<RControl> window;
    RGraphEditor* editor = nullptr;
    REnvelope envelope;
    REnvelopeGraphLayer layer;
    RBitmap bitmap;
};

// range(0): 0 the layer's paint, 1 the same columns through GetValueAt (no drawing at all).
void BM_EnvelopeLayerPaint(benchmark::State& state)
{
    LayerBench bench(256);
    RControlDrawer drawer(*bench.editor);
    drawer.SetTarget(&bench.bitmap);
    drawer.SetClipRect({0, 0, 999, 299});
    const RRect g = bench.editor->GraphRect;
    double sum = 0.0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            bench.layer.Paint(*bench.editor, drawer);
        } else {
            for (int32_t x = g.left; x <= g.right; ++x)
                sum += bench.envelope.GetValueAt(bench.layer.ValueOfX(x));
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * (g.right - g.left + 1));
}
BENCHMARK(BM_EnvelopeLayerPaint)
    ->Name("paint a 1000-pixel-wide layer of a 256-point envelope")
    ->Arg(0)
    ->Arg(1)
    ->ArgName("per-column GetValueAt")
    ->Unit(benchmark::kMicrosecond);

// range(0): 0 a point hit test that finds nothing, 1 a segment hit test.
void BM_EnvelopeLayerHitTest(benchmark::State& state)
{
    LayerBench bench(1000);
    const RRect g = bench.editor->GraphRect;
    int32_t hits = 0, x = g.left;
    for (auto _ : state) {
        x = x >= g.right ? g.left : x + 7;
        if (state.range(0) == 0)
            hits += bench.layer.HitTestPoint(*bench.editor, false, x, g.top - 50);
        else
            hits += bench.layer.HitTestSegment(*bench.editor, false, x, (g.top + g.bottom) / 2);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_EnvelopeLayerHitTest)
    ->Name("hit-test a 1000-point envelope")
    ->Arg(0)
    ->Arg(1)
    ->ArgName("segment")
    ->Unit(benchmark::kNanosecond);

}  // namespace
