// The drawer comparison's test card (600 x 440) painted in full into a real window of the X11
// window service, once per iteration, with each drawer: the software drawer (back buffer, then
// put on the window), and the OpenGL drawer on Mesa's software rasteriser with ("Enable" 1) and
// without ("Enable" 2) its kept framebuffer. Times are ms per frame, up to the X server having
// the picture (XSync). The OpenGL rows count per frame the GL state calls the drawer made and
// the texture uploads: once warm a frame uploads nothing (every image of the card is unchanged),
// and the drawer's state cache never sets a state equal to the one set last.
// Runs on its own Xvfb (the OpenGL drawer benchmark's), so it needs no display of the machine.

#include <benchmark/benchmark.h>

#include <memory>

#include "../../../tests/gui/draw/ROpenGLTestWindow.h"
#include "../../../tests/gui/window/RDrawerComparisonScene.h"
#include "gui/draw/ROpenGLTexture.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"

// Xlib last: its macros (None, Bool, ...) would clash with the framework's names.
#include <X11/Xlib.h>

using namespace RPlatform;

namespace {

struct CardControl : RControl {
    CardControl(RControl* parent, RTest::RDrawerComparisonScene& scene)
        : RControl(parent, RString("Card")), scene(scene)
    {
        Size = {RTest::RDrawerComparisonScene::kWidth, RTest::RDrawerComparisonScene::kHeight};
    }
    void PaintContent() override { scene.Paint(*RWindowPainter::GetCurrentDrawer(), WindowPosition); }
    RTest::RDrawerComparisonScene& scene;
};

// A shown window of the card, made with the drawer that "Enable" chooses.
struct CardWindow {
    explicit CardWindow(int32_t enable)
    {
        if (!RTest::RXvfbServer::Start() || !GetX11Display())
            return;
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        root.Set(RControl::IsRoot, true);
        const int32_t saved = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = enable;
        const RPoint size{RTest::RDrawerComparisonScene::kWidth, RTest::RDrawerComparisonScene::kHeight};
        window = std::make_unique<RControl>(&root, RString("Bench"));
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->CreateWindowWithOwner(RString("Card"), true, {0, 0}, size, nullptr, false);
        RGlobalGUISettings::enable = saved;
        window->Size = size;
        card = new CardControl(window.get(), scene);
        window->Set(RControl::Visible, true);
        window->Set(RControl::Active, true);
        window->RelayoutWindow();
        service.Show(window.get());
        XSync(GetX11Display(), False);
        data = RWin32WindowSystemX11::FindData(window.get());
        ok = data && data->window != 0 &&
             (enable == 0 || (data->openGLDrawer && data->openGLDrawer->HasContext()));
    }
    ~CardWindow()
    {
        window.reset();
        RWindows::Get().SetWindowService(nullptr);
    }
    // One full frame, on the window when the call returns.
    void Frame()
    {
        card->InvalidateAll();
        const RPoint size = window->GetPaintSize();
        service.PaintNativeWindow(window.get(), RRect{0, 0, size.x, size.y});
        XSync(GetX11Display(), False);
    }
    int64_t StateChanges() const
    {
        return data->openGLDrawer ? data->openGLDrawer->GetStateChangeCount() : 0;
    }

    RWin32WindowSystemX11 service;
    RControl root;
    RTest::RDrawerComparisonScene scene;
    std::unique_ptr<RControl> window;
    CardControl* card = nullptr;
    RWin32WindowData* data = nullptr;
    bool ok = false;
};

void BM_TestCardFrame(benchmark::State& state)
{
    CardWindow w(static_cast<int32_t>(state.range(0)));
    if (!w.ok) {
        state.SkipWithError("no window with this drawer (X server or OpenGL missing)");
        return;
    }
    // Warm: textures uploaded, masks made, work arrays grown.
    w.Frame();
    w.Frame();
    const int64_t states = w.StateChanges(), uploads = ROpenGLTexture::GetUploadCount();
    for (auto _ : state)
        w.Frame();
    state.counters["GLStateChangesPerFrame"] =
        benchmark::Counter(double(w.StateChanges() - states), benchmark::Counter::kAvgIterations);
    state.counters["TextureUploadsPerFrame"] = benchmark::Counter(
        double(ROpenGLTexture::GetUploadCount() - uploads), benchmark::Counter::kAvgIterations);
}
// Enable 0: software drawer; 1: OpenGL with its framebuffer; 2: OpenGL straight to the window.
BENCHMARK(BM_TestCardFrame)->Arg(0)->Arg(1)->Arg(2)->ArgName("Enable")->Unit(benchmark::kMillisecond);

}  // namespace
