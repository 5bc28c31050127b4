// The step sequence editor: painting the generator waveform into 600 columns (one period
// rendered, reduced to one point per column, filled and stroked) against the plain bars; building
// the 37 shape icons; and the layout and paint of the whole editor with a generator (first paint
// and full repaint), each as frame time and as a share of a 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <memory>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "dsp/generator/RSignalGenerator.h"
#include "gui/draw/RBitmap.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RStepSequenceEditor.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RWindowPainter.h"

namespace {

// Times a step layer, the shape icons and a whole step editor, all set up over in-memory windows
// and bitmaps. FillSteps gives the layer and editor benchmarks the same eight steps, which the
// layer and the editor then reach through the generator's settings. The editor benchmark first
// paints once untimed and samples the bitmap, using the colour packed here without its alpha, so
// that a blank result stops the run instead of giving a meaningless time.
uint32_t ToRgbOfPixel(RColor c)
{
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

void FrameShare(benchmark::State& state)
{
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Eight shaped steps of a generator.
void FillSteps(RSignalGenerator& generator)
{
    generator.ShapeSettings.StepItemCount = 8;
    for (int32_t i = 0; i < 8; ++i) {
        // Steps of 5 spread the eight types over the range: 0, 5, 10, 15, 20, 25, 30 and 35. The
        // remainder keeps the index below 37 if the step count is raised.
        generator.ShapeSettings.StepTypes[i] = (i * 5) % 37;
        generator.PendingSettings.StepValues[i] = i % 2 ? -0.6 : 0.8;
    }
}

// range(0): 1 the generator waveform, 0 the bars of the same steps.
void BM_StepLayerPaint(benchmark::State& state)
{
    RTest::RBitmapWindowService service(620, 300);
    RTest::RTestStyle style;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Style = &style;
    window->Size = {620, 300};
    window->Set(RControl::NoResizabilityClamp, true);
    window->Set(RControl::MoveToScreenCenter, false);
    service.Open(window.get());
    RGraphEditor* editor = new RGraphEditor(window.get(), RString("Graph"));
    editor->Options[0] = 0;
    editor->Options[1] = 0;
    editor->Size = {620, 300};
    window->Set(RControl::LayoutEnabled, true);
    window->LayoutTree();
    editor->GraphRect = {10, 10, 609, 289};  // 600 columns
    RSignalGenerator generator;
    FillSteps(generator);
    RStepSequenceLayer layer;
    layer.Values = generator.PendingSettings.StepValues;
    // The count is passed by address, so the generator has to outlive the layer's use of it; it is
    // declared first for that reason or any later reordering must keep it so.
    layer.Count = &generator.ShapeSettings.StepItemCount;
    // The lower bound has to be negative because every second step is -0.6; the range then holds
    // both step values.
    layer.ValueMin = -1.0;
    layer.Generator = state.range(0) ? &generator : nullptr;
    editor->AddLayer(&layer, false);
    // The mapping is brought up to date once, after GraphRect and the layer's fields are final.
    // Neither changes in the loop, so only the paint is timed.
    layer.UpdateMapping(*editor);
    RBitmap bitmap(620, 300);
    RControlDrawer drawer(*editor);
    drawer.SetTarget(&bitmap);
    drawer.SetClipRect({0, 0, 619, 299});
    for (auto _ : state) {
        layer.Paint(*editor, drawer);
        benchmark::DoNotOptimize(bitmap.PixelAt(300, 150));
    }
    FrameShare(state);
}
BENCHMARK(BM_StepLayerPaint)
    ->Name("paint the generator waveform into 600 columns")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("generator")
    ->Unit(benchmark::kMicrosecond);

void BM_StepShapeIcons(benchmark::State& state)
{
    RTest::RTestStyle style;
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl control(&root, RString("Editor"));
    control.Style = &style;
    // One iteration builds the complete set, so the reported time and frame share are for all
    // icons together and not for a single one.
    for (auto _ : state)
        for (int32_t j = 0; j < RStepSequenceEditor::kShapeCount; ++j)
            benchmark::DoNotOptimize(RStepSequenceEditor::BuildTypeIcon(control, j));
    FrameShare(state);
}
BENCHMARK(BM_StepShapeIcons)->Name("build the 37 shape icons")->Unit(benchmark::kMicrosecond);

// range(0): 1 the first paint (a new editor laid out and painted), 0 a full repaint.
void BM_StepSequenceEditorPaint(benchmark::State& state)
{
    RTest::RBitmapWindowService service(760, 520);
    RTest::RTestStyle style;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto owner = std::make_unique<RControl>(&root, RString("Owner"));
    owner->Style = &style;
    owner->Size = {100, 100};
    service.Open(owner.get());
    RSignalGenerator generator;
    FillSteps(generator);
    // Creates and opens an editor but neither lays it out nor paints it; the caller has to call
    // RelayoutWindow and PerformPaintDispatch. The editor is given pointers to the style, owner
    // and generator declared above, which therefore have to outlive it.
    const auto open = [&] {
        auto editor = std::make_unique<RStepSequenceEditor>(owner.get(), RString("Steps"), RString("Steps"),
                                                            &generator.ShapeSettings.StepItemCount,
                                                            generator.PendingSettings.StepValues, &generator);
        editor->Style = &style;
        editor->Size = {760, 520};
        editor->Set(RControl::NoResizabilityClamp, true);
        editor->Set(RControl::MoveToScreenCenter, false);
        service.Open(editor.get());
        editor->Set(RControl::Visible, true);
        editor->WindowDrawer = std::make_unique<RWindowPainter>();
        editor->Set(RControl::RepaintAll, true);
        editor->Set(RControl::LayoutEnabled, true);
        return editor;
    };
    std::unique_ptr<RStepSequenceEditor> editor = open();
    editor->RelayoutWindow();
    editor->PerformPaintDispatch();
    int64_t lit = 0;
    // Every fourth pixel in both directions gives 190 x 130 = 24700 samples. At least 1000 of
    // them, about 4 percent, must be other than black; otherwise SkipWithError marks the run as
    // failed and the timed loop does not execute.
    for (int32_t y = 0; y < 520; y += 4)
        for (int32_t x = 0; x < 760; x += 4)
            lit += ToRgbOfPixel(service.bitmap.PixelAt(x, y)) != 0;
    if (lit < 1000)
        state.SkipWithError("the editor painted nothing");
    for (auto _ : state) {
        // The new editor is complete before the assignment destroys the old one, so two exist for
        // a moment. Both the construction and that destruction count towards the first-paint time.
        if (state.range(0))
            editor = open();
        // Both variants request a full repaint, so they differ only in whether the editor is new.
        editor->Set(RControl::RepaintAll, true);
        editor->InvalidateAll();
        editor->RelayoutWindow();
        editor->PerformPaintDispatch();
        benchmark::DoNotOptimize(service.bitmap.PixelAt(380, 260));
    }
    FrameShare(state);
    editor.reset();
}
BENCHMARK(BM_StepSequenceEditorPaint)
    ->Name("layout and paint the step sequence editor with a generator")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("first paint")
    ->Unit(benchmark::kMillisecond);

}  // namespace
