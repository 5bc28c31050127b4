// The textured style's element painting and the controls' teardown:
// - the layout pass and a software paint of a 1200 x 800 window of 200 controls (framed panels,
//   buttons, check boxes, scroll bars and value fields painted by the style into one bitmap),
//   one iteration is one frame, to be held against a 16.7 ms frame;
// - PaintStateVariant of an image variant colourised, a cache hit against a miss (a miss makes
//   and recolours a copy), with the uncolourised paint as the floor a hit should meet;
// - deleting a window of 1000 controls, over control counts, to show it linear.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gui/controls/RCheckBox.h"
#include "gui/controls/RScrollBar.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RFont.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "io/RResourceLibrary.h"

#include "RBenchStyle.h"

namespace {

using RBench::ReadyStyle;

RString T(const char* text)
{
    return RString(text);
}

// A framed variant with a gradient and an outline, as the description's elements have.
void Framed(RStyleElementState& v, RColor fill, RColor outline)
{
    v.present = 1;
    v.op = int32_t(DrawingMode::AlphaBlend);
    v.color = fill;
    v.rectangleColor = outline;
    v.gradient = 24;
    v.gradientType = 2;
    v.cornerType = 1;
    v.cornerSize = 4;
    v.lineWidth = 1;
}

void PaintTree(RTexturedStyle& style, RControl& control, RDrawer& target, RPoint origin)
{
    ROffsetDrawer drawer(target, origin);
    style.PaintBackground(control, drawer);
    for (RControl* child : control.Children)
        PaintTree(style, *child, target,
                  RPoint{origin.x + child->Position.x + control.ClientRect.left,
                         origin.y + child->Position.y + control.ClientRect.top});
}

void LayoutAndSoftwarePaintOf200Controls(benchmark::State& state)
{
    ReadyStyle style;
    Framed(style.WindowElement.image.Normal(), RColor::FromRGB(40, 44, 52, 255),
           RColor::FromRGB(90, 90, 90, 255));
    Framed(style.PanelElement.image.Normal(), RColor::FromRGB(50, 54, 62, 255),
           RColor::FromRGB(80, 80, 80, 255));
    Framed(style.Button.image.Normal(), RColor::FromRGB(70, 90, 120, 255), RColor::FromRGB(20, 20, 20, 255));
    Framed(style.CheckBox.image.Normal(), RColor::FromRGB(60, 60, 60, 128), RColor::FromRGB(0, 0, 0, 0));
    Framed(style.VScrollBar.image.Normal(), RColor::FromRGB(30, 30, 30, 255), RColor::FromRGB(0, 0, 0, 0));
    Framed(style.VScrollBar.locator.Normal(), RColor::FromRGB(120, 120, 120, 255),
           RColor::FromRGB(0, 0, 0, 0));
    Framed(style.ValueElement->Normal(), RColor::FromRGB(20, 20, 24, 255),
           RColor::FromRGB(100, 100, 100, 255));

    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, T("Main"));
    window->ControlType = int32_t(RStyleElementType::Window);
    window->Size = {1200, 800};
    window->Set(RControl::NoResizabilityClamp, true);
    window->Style = &style;
    auto* rows = new RStackLayout(window, 1);
    for (int32_t p = 0; p < 10; ++p) {
        RPanel* panel = new RPanel(window, T("Panel"), true);
        rows->AddItem(panel);
        auto* row = new RStackLayout(panel, 0);
        for (int32_t i = 0; i < 19; ++i) {
            RControl* control = nullptr;
            switch (i % 4) {
                case 0:
                    control = new RButton(panel, T("Button"), RContentRef::MakeText(T("Push"), 0));
                    break;
                case 1:
                    control = new RCheckBox(panel, T("Check"), RContentRef::MakeText(T("Check"), 0), 1);
                    break;
                case 2:
                    control = new RScrollBar(panel, T("Bar"), 2, 0, 999, 100, 50);
                    break;
                default:
                    control = new RControl(panel, T("Value"));
                    control->ControlType = int32_t(RStyleElementType::Value);
                    break;
            }
            control->MinimalClientSize = {56, 60};
            row->AddItem(control);
        }
    }
    window->Set(RControl::LayoutEnabled, true);
    RBitmap bitmap(1200, 800);
    RDrawerToRBitmap drawer(&bitmap);
    drawer.SetClipRect(RRect{0, 0, 1199, 799});
    for (auto _ : state) {
        window->Set(RControl::MinimalSizeValid, false);
        window->LayoutTree();
        PaintTree(style, *window, drawer, RPoint{0, 0});
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    window->Style = nullptr;
    delete window;
}
BENCHMARK(LayoutAndSoftwarePaintOf200Controls)->Unit(benchmark::kMillisecond);

// arg 0: uncolourised; 1: colourised, the same colour every time (a cache hit); 2: a new colour
// every time (a miss: a copy made and recoloured, the cache trimmed).
void PaintStateVariantColourised(benchmark::State& state)
{
    ReadyStyle style;
    RStyleElementState variant;
    variant.present = 1;
    variant.op = int32_t(DrawingMode::AlphaBlend);
    variant.color = RColor::FromRGB(0, 0, 0, 0);
    variant.rectangleColor = RColor::FromRGB(0, 0, 0, 0);
    variant.colorization.colorByColorize = 255;
    RStyleImage& image = variant.images.Append();
    image.bitmap.Create(48, 48);
    image.bitmap.Fill(RColor::FromRGB(128, 128, 128, 255));
    image.hcorner = image.vcorner = 8;
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* control = new RControl(&root, T("Main"));
    const int64_t mode = state.range(0);
    control->Colorize = mode == 0 ? RColor::FromRGB(0, 0, 0, 0) : RColor::FromRGB(200, 40, 40, 255);
    RBitmap bitmap(120, 40);
    RDrawerToRBitmap drawer(&bitmap);
    drawer.SetClipRect(RRect{0, 0, 119, 39});
    uint32_t n = 0;
    for (auto _ : state) {
        if (mode == 2)
            control->Colorize = RColor::FromRGB(uint8_t(n), uint8_t(n >> 8), 40, 255);
        ++n;
        style.PaintStateVariant(variant, *control, drawer, RRect{0, 0, 119, 39}, 255, true);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    delete control;
}
BENCHMARK(PaintStateVariantColourised)->ArgName("uncolourised0_hit1_miss2")->Arg(0)->Arg(1)->Arg(2);

void DeleteAWindowOfControls(benchmark::State& state)
{
    const int32_t count = int32_t(state.range(0));
    RControl root;
    root.Set(RControl::IsRoot, true);
    for (auto _ : state) {
        state.PauseTiming();
        RControl* window = new RControl(&root, T("Main"));
        auto* column = new RStackLayout(window, 1);
        RControl* panel = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            if (i % 50 == 0) {
                panel = new RPanel(window, T("Panel"), true);
                column->AddItem(panel);
            }
            new RStatic(panel, T("Static"), RContentRef::MakeText(T("Text"), 0));
        }
        state.ResumeTiming();
        delete window;
    }
    state.SetComplexityN(count);
}
BENCHMARK(DeleteAWindowOfControls)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Complexity(benchmark::oN);

}  // namespace
