// The X11 window service: software paint and put, translation and dispatch of motion events, and
// the bounded pump. Needs an X server ($DISPLAY, for example under xvfb-run); without one each
// benchmark reports the error and skips.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gui/draw/RDrawer.h"
#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"

// Xlib last: its macros (None, Bool, ...) would clash with the framework's names.
#include <X11/Xlib.h>

using namespace RPlatform;

namespace {

// A control that fills itself.
struct Tile : RControl {
    Tile(RControl* parent, RPoint position, RPoint size, RColor color) : RControl(parent, RString("Tile")), color(color)
    {
        Position = position;
        Size = size;
    }
    // Runs inside a paint pass: the drawer comes from the painter at work and is used without a
    // null check.
    void PaintContent() override
    {
        // Rectangle edges are inclusive, hence the - 1: a 48 x 38 tile at (48, 40) covers x 48 to
        // 95 and y 40 to 77.
        RRect all{WindowPosition.x, WindowPosition.y, WindowPosition.x + Size.x - 1, WindowPosition.y + Size.y - 1};
        RWindowPainter::GetCurrentDrawer()->FillRectangle(all, color, DrawingMode::Copy);
    }
    RColor color;
};

// A shown 1200 x 800 window of 500 controls (the window and 499 tiles of 48 x 38).
struct X11BenchWindow {
    // Without a display this returns early with window null and ok false, so each benchmark has to
    // test ok before it touches anything else.
    X11BenchWindow()
    {
        if (!GetX11Display())
            return;
        // The service is registered and attached before the window is created, since the native
        // window comes from it.
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->CreateWindowWithOwner(RString("Bench"), true, {0, 0}, {1200, 800}, nullptr, false);
        window->Size = {1200, 800};
        // 25 columns of 48 fill the 1200 pixels; the rows are 40 apart for tiles 38 high, which
        // leaves two rows of window between them. The last tile, i = 498, sits at (1104, 760). The
        // colour casts wrap at 256, so neighbours differ.
        for (int32_t i = 0; i < 499; ++i)
            new Tile(window.get(), {(i % 25) * 48, (i / 25) * 40}, {48, 38},
                     RColor::FromRGB(uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29)));
        window->Set(RControl::Visible, true);
        window->RelayoutWindow();
        service.Show(window.get());
        // Waits until the server has handled the requests so far; False keeps the events that
        // arrived in the queue.
        XSync(GetX11Display(), False);
        native = RWin32WindowSystemX11::FindData(window.get())->window;
        ok = native != 0;
    }
    // The window has to go while its service is still registered. Left to member destruction, it
    // would go after this body, with the service already unset.
    ~X11BenchWindow()
    {
        window.reset();
        RWindows::Get().SetWindowService(nullptr);
    }
    RWin32WindowSystemX11 service;
    RControl root;
    std::unique_ptr<RControl> window;
    RNativeWindow native = 0;
    bool ok = false;
};

void BM_SoftwarePaintAndPut(benchmark::State& state)
{
    X11BenchWindow bench;
    if (!bench.ok) {
        state.SkipWithError("no X display");
        return;
    }
    const bool partial = state.range(0) != 0;
    RControl& window = *bench.window;
    window.Set(RControl::RepaintAll, !partial);
    // 10 % of the area: a band of 1200 x 80 pixels.
    const RRect dirty = partial ? RRect{0, 200, 1199, 279} : RRect{0, 0, 1199, 799};
    bench.service.PaintNativeWindow(&window, RRect{0, 0, 1200, 800});  // sizes the back buffer
    for (auto _ : state) {
        // The dirty area is added anew before each paint and has inclusive edges, while the paint
        // call takes exclusive ones: the band {0, 200, 1199, 279} is passed on as {0, 200, 1200,
        // 280}.
        window.AddDirtyRect(dirty);
        bench.service.PaintNativeWindow(&window, RRect{dirty.left, dirty.top, dirty.right + 1, dirty.bottom + 1});
    }
    // Lets the server finish what is still queued before the window is torn down; this falls
    // outside the timed loop.
    XSync(GetX11Display(), False);
    state.SetLabel(partial ? "10 % dirty" : "full");
}
BENCHMARK(BM_SoftwarePaintAndPut)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TranslateAndDispatchMotion(benchmark::State& state)
{
    X11BenchWindow bench;
    if (!bench.ok) {
        state.SkipWithError("no X display");
        return;
    }
    Display* display = GetX11Display();
    bench.window->Set(RControl::Active, true);
    for (auto _ : state) {
        // Sending is not timed, only pumping. The XSync before ResumeTiming brings the sent events
        // back into the client's queue, so the timed loop does not wait for the server.
        state.PauseTiming();
        for (int i = 0; i < 10000; ++i) {
            XEvent event{};
            event.xmotion.type = MotionNotify;
            event.xmotion.display = display;
            event.xmotion.window = Window(bench.native);
            event.xmotion.x = i % 1200;
            // The pointer sweeps whole rows across the tiles, 50 pixels further down after each
            // 1200 events; the last event is at (399, 400).
            event.xmotion.y = (i / 1200) * 50 % 800;
            XSendEvent(display, Window(bench.native), False, PointerMotionMask, &event);
        }
        XSync(display, False);
        state.ResumeTiming();
        int32_t dispatched = 0;
        while (PumpNativeOnce())
            ++dispatched;
        benchmark::DoNotOptimize(dispatched);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TranslateAndDispatchMotion)->Unit(benchmark::kMillisecond);

void BM_ProcessPendingMessages(benchmark::State& state)
{
    X11BenchWindow bench;
    if (!bench.ok) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Drops whatever is left in the queue, so that each pass handles its own 5000 messages.
        ClearNativeMessages();
        for (int i = 0; i < 5000; ++i)
            PostNativeMessage(bench.native, WM_MOUSEMOVE, 0, MakePointParam(i % 1200, i % 800));
        state.ResumeTiming();
        int32_t total = 0;
        // One call handles a limited batch and returns its size, so it is repeated until a call
        // returns 0.
        while (const int32_t count = bench.service.ProcessPendingMessages())
            total += count;
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_ProcessPendingMessages)->Unit(benchmark::kMillisecond);

}  // namespace
