// The envelope editors: building and destroying the envelope graph menu with its 13 curve-type
// icons, randomizing a 1000-point envelope through the menu, and the layout and paint of the
// envelope edit dialog, of the menu and of the level analyzer window with 10 s of audio (first
// paint and full repaint), as frame time and as a share of a 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "core/RLock.h"
#include "dsp/envelope/REnvelope.h"
#include "gui/editors/REnvelopeEditDialog.h"
#include "gui/editors/REnvelopeGraphLayer.h"
#include "gui/editors/REnvelopeGraphMenu.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RSampleLevelAnalyzerWindow.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindowsModule.h"
#include "io/RXmlElement.h"

namespace {

// Times building, changing and painting the envelope windows and relates each time to one display
// frame. EnvelopeScreen supplies a module, an owner window and a graph editor whose layer shows a
// generated envelope; the menus and dialogs are opened on top of it. The paint benchmarks share
// one path: a lambda builds the window, Prepare attaches it to the bitmap service, and Paint runs
// layout and painting. Argument 1 repeats that whole path in every iteration, while argument 0
// repeats Paint on a window already painted once. FrameShare turns the time per iteration into a
// fraction of 16.7 ms, so 8.35 ms gives 0.5.
void FrameShare(benchmark::State& state)
{
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A module with its GUI root (popups live there), an owner window with a graph of an envelope.
struct EnvelopeScreen {
    // The order matters: the GUI must exist before the owner is created under its root control,
    // and the envelope must be filled and given to the layer before the target points are read.
    // The count must be at least 2, because the positions divide by points - 1.
    explicit EnvelopeScreen(int32_t points)
    {
        module.InitGUI(RXmlElement(), new RTest::RTestStyle, &service);
        owner.reset(new RControl(module.GetRootControl(), RString("Owner")));
        owner->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
        owner->Size = {600, 400};
        owner->Set(RControl::NoResizabilityClamp, true);
        owner->Set(RControl::LayoutEnabled, true);
        // Created with the owner as parent and kept as a plain pointer that this struct doesn't
        // delete; don't use it once the owner is gone.
        editor = new RGraphEditor(owner.get(), RString("Graph"));
        editor->Size = {600, 400};
        owner->LayoutTree();
        envelope.Lock = &lock;
        // X runs evenly from 0 to 1. Y hops between 0.1 and 0.9 in a fixed pattern that repeats
        // every 13 points: the remainder is 0 for point 0, giving 0.1, and 2 for point 1, giving
        // about 0.23.
        for (int32_t i = 0; i < points; ++i)
            envelope.AddPoint(
                new REnvelopePoint(double(i) / (points - 1), 0.5 + 0.4 * ((i * 7919) % 13 - 6) / 6.0, 0.0));
        envelope.Update();
        layer.SetEnvelope(&envelope);
        editor->AddLayer(&layer, true);
        layer.GetTargetPoints(targets);
    }
    // Drops the owner window first, while the layer, envelope, lock and window service are still
    // alive.
    ~EnvelopeScreen() { owner.reset(); }
    // Makes a window paintable into the service's bitmap.
    void Prepare(RControl& window, RPoint size)
    {
        window.Size = size;
        window.Set(RControl::NoResizabilityClamp, true);
        window.Set(RControl::MoveToScreenCenter, false);
        service.Open(&window);
        window.Set(RControl::Visible, true);
        // A window that already has a drawer keeps it; only one without gets the painter that
        // Paint relies on.
        if (!window.WindowDrawer)
            window.WindowDrawer = std::make_unique<RWindowPainter>();
        window.Set(RControl::LayoutEnabled, true);
    }
    // Marks the whole window as dirty, lays it out and only then dispatches the paint, so even a
    // plain repaint includes the layout cost.
    static void Paint(RControl& window)
    {
        window.Set(RControl::RepaintAll, true);
        window.InvalidateAll();
        window.RelayoutWindow();
        window.PerformPaintDispatch();
    }

    // Declared before the module that receives its address, so it is destroyed after it. Its 1000
    // x 600 bitmap holds the largest window opened here, the 960 x 500 menu.
    RTest::RBitmapWindowService service{1000, 600};
    RWindowsModule module;
    // Stands before the envelope, which keeps a pointer to it, so the lock outlives the envelope.
    RCriticalSection lock;
    REnvelope envelope;
    REnvelopeGraphLayer layer;
    std::vector<int32_t> targets;
    std::unique_ptr<RControl> owner;
    RGraphEditor* editor = nullptr;
};

void BM_EnvelopeMenuBuild(benchmark::State& state)
{
    EnvelopeScreen screen(16);
    for (auto _ : state) {
        // The menu lives for one pass of the loop, so its destructor is timed along with its
        // construction.
        REnvelopeGraphMenu menu(screen.editor, &screen.layer, RPoint{100, 100}, &screen.targets, true);
        benchmark::DoNotOptimize(menu.CurveTypeIcons[12].GetBytes()[0]);
    }
    FrameShare(state);
}
BENCHMARK(BM_EnvelopeMenuBuild)
    ->Name("construct and destroy a menu with its 13 icons")
    ->Unit(benchmark::kMicrosecond);

void BM_EnvelopeMenuRandomize(benchmark::State& state)
{
    EnvelopeScreen screen(1000);
    REnvelopeGraphMenu menu(screen.editor, &screen.layer, RPoint{100, 100}, &screen.targets, true);
    for (auto _ : state) {
        // Works on the one menu built before the loop, and each pass starts from the values the
        // last one left.
        menu.OnRandomize();
        benchmark::DoNotOptimize(screen.envelope.GetPoint(500).Y);
    }
    FrameShare(state);
}
BENCHMARK(BM_EnvelopeMenuRandomize)->Name("Randomize a 1000-point envelope")->Unit(benchmark::kMicrosecond);

// range(0): 1 the first paint (a new window laid out and painted), 0 a full repaint.
void BM_EnvelopeEditDialogPaint(benchmark::State& state)
{
    EnvelopeScreen screen(64);
    const auto open = [&] {
        auto dialog = std::make_unique<REnvelopeEditDialog>(screen.owner.get(), RString("Envelope"),
                                                            RString("Edit"), &screen.envelope);
        screen.Prepare(*dialog, {500, 520});
        return dialog;
    };
    std::unique_ptr<REnvelopeEditDialog> dialog = open();
    // Paints once before timing, so that with argument 0 the loop measures repaints only.
    EnvelopeScreen::Paint(*dialog);
    for (auto _ : state) {
        // The new dialog is complete before the assignment destroys the old one, so two exist for
        // a moment and the old one's destruction counts towards the first-paint time.
        if (state.range(0))
            dialog = open();
        EnvelopeScreen::Paint(*dialog);
        benchmark::DoNotOptimize(screen.service.bitmap.PixelAt(250, 260));
    }
    FrameShare(state);
    // Destroys the dialog while the owner, envelope and service it was opened with still exist.
    dialog.reset();
}
BENCHMARK(BM_EnvelopeEditDialogPaint)
    ->Name("layout and paint the envelope edit dialog")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("first paint")
    ->Unit(benchmark::kMillisecond);

void BM_EnvelopeMenuPaint(benchmark::State& state)
{
    EnvelopeScreen screen(64);
    const auto open = [&] {
        auto menu = std::make_unique<REnvelopeGraphMenu>(screen.editor, &screen.layer, RPoint{100, 100},
                                                         &screen.targets, true);
        screen.Prepare(*menu, {960, 500});
        return menu;
    };
    std::unique_ptr<REnvelopeGraphMenu> menu = open();
    EnvelopeScreen::Paint(*menu);
    for (auto _ : state) {
        if (state.range(0))
            menu = open();
        EnvelopeScreen::Paint(*menu);
        benchmark::DoNotOptimize(screen.service.bitmap.PixelAt(480, 250));
    }
    FrameShare(state);
    menu.reset();
}
BENCHMARK(BM_EnvelopeMenuPaint)
    ->Name("layout and paint the envelope graph menu")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("first paint")
    ->Unit(benchmark::kMillisecond);

// range(0): 1 the first paint (a new window whose waveform cache is rendered), 0 a full repaint.
void BM_LevelAnalyzerPaint(benchmark::State& state)
{
    // Two points are the fewest the constructor's position formula allows; the work here lies in
    // the waveform.
    EnvelopeScreen screen(2);
    const auto open = [&] {
        auto window = std::make_unique<RSampleLevelAnalyzerWindow>(screen.owner.get(), &screen.layer);
        window->Sample.SetSize(1, 480000);
        float* data = window->Sample.GetChannel(0);
        // A sawtooth with a period of 997 samples, rising from -0.5 to just under 0.5, so the
        // waveform has content over its whole length.
        for (int32_t i = 0; i < 480000; ++i)
            data[i] = float((i % 997) / 997.0 - 0.5);
        // The samples are written straight into the window's buffer, so this call has to come
        // after the loop and before the window is shown.
        window->TakeSample();
        screen.Prepare(*window, {600, 400});
        return window;
    };
    std::unique_ptr<RSampleLevelAnalyzerWindow> window = open();
    EnvelopeScreen::Paint(*window);
    for (auto _ : state) {
        // Opening also fills the 480,000 samples, so the first-paint figure includes that work and
        // the repaint figure doesn't.
        if (state.range(0))
            window = open();
        EnvelopeScreen::Paint(*window);
        benchmark::DoNotOptimize(screen.service.bitmap.PixelAt(300, 200));
    }
    FrameShare(state);
    window.reset();
}
BENCHMARK(BM_LevelAnalyzerPaint)
    ->Name("layout and paint the level analyzer window with 10 s of audio")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("first paint")
    ->Unit(benchmark::kMillisecond);

}  // namespace
