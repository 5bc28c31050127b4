// The value controls on the GUI thread: 1000 mouse moves of a drag on a knob bound to a real
// plug-in parameter (each move must stay well under the 1 ms between moves of a 1000 Hz mouse),
// and rebuilding the display of 100 tinted value buttons and painting them in software, as a share
// of a 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "../../../tests/plugin/RTestPlugin.h"
#include "../RBenchFonts.h"
#include "gui/controls/RKnob.h"
#include "gui/draw/RFont.h"
#include "gui/window/RLayout.h"
#include "gui/window/RWindowPainter.h"
#include "plugin/parameters/RValue.h"

namespace {

// Takes a point relative to the control and shifts it by WindowPosition, so the event carries
// window coordinates. The control must therefore be laid out before an event is built for it.
// Fields not set here keep the defaults of RControlEvent.
RControlEvent Mouse(RControl& control, int32_t type, int32_t x, int32_t y)
{
    RControlEvent event;
    event.type = type;
    event.x = control.WindowPosition.x + x;
    event.y = control.WindowPosition.y + y;
    return event;
}

void BM_KnobDragMoves(benchmark::State& state)
{
    RPluginTest::RRecordingInterface host;
    host.AttachPlugin(new RPluginTest::RTestPlugin(), "VST");
    // The cast holds because the plug-in attached just above is exactly this type; it gives access
    // to gain1.
    auto* plugin = static_cast<RPluginTest::RTestPlugin*>(host.GetPlugin());
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    window->Size = {200, 100};
    window->Set(RControl::NoResizabilityClamp, true);
    window->Set(RControl::LayoutEnabled, true);
    RKnob* knob = new RKnob(window.get(), RString("Gain"), plugin->gain1.GetValueObject(), false);
    knob->Position = {10, 10};
    knob->Size = {80, 40};
    plugin->gain1.AttachControl(knob);
    // Mouse reads the knob's WindowPosition, so the layout has to come before the press.
    window->LayoutTree();
    // One press starts the drag and the release comes after the loop, so the timed part holds
    // moves only, all within the same drag.
    RControlEvent press = Mouse(*knob, kLeftPress, 20, 20);
    knob->HandleEvent(press);
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000; ++i) {
            // Even moves go to y = 18 and odd ones to y = 22. Each move is thus 4 pixels from the
            // one before, also across iterations (the last, i = 999, ends at 22), and the pointer
            // never drifts away however long the run.
            RControlEvent move = Mouse(*knob, kMouseMove, 20, 20 + (i % 2 ? 2 : -2));
            knob->HandleEvent(move);
        }
        // Emptying the record each round keeps it from growing with the iteration count. The
        // pending events are run inside the timed loop, so their cost is spread over the 1000
        // moves.
        host.calls.clear();
        GetGlobalEventSender().ExecutePendingEvents();
    }
    RControlEvent release = Mouse(*knob, kLeftRelease, 20, 20);
    knob->HandleEvent(release);
    state.SetItemsProcessed(state.iterations() * 1000);
    // The time of one move, against the 1 ms between two moves of a 1000 Hz mouse.
    state.counters["per move"] =
        benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    knob->SetValue(nullptr, false);
}
BENCHMARK(BM_KnobDragMoves)
    ->Name("1000 drag moves on a knob bound to a real parameter")
    ->Unit(benchmark::kMicrosecond);

void BM_ValueButtons(benchmark::State& state)
{
    RFont::InitLibrary();
    {
        // The inner block ends the lives of the window, style and font before DoneLibrary. The
        // font is declared outside the branch because the style keeps plain pointers to it.
        RFont font;
        LoadDejaVu(font);
        // Without a face the benchmark is skipped, but control still reaches Clear and
        // DoneLibrary.
        if (!font.GetFace()) {
            state.SkipWithError("DejaVu Sans is not installed");
        } else {
            RTest::RBitmapWindowService service(800, 600);
            struct TintStyle : RTest::RTestStyle {
                void GetValueButtonColor(RColor& out, const RControl&, uint8_t) const override
                {
                    out = RColor::FromRGB(230, 160, 30, 200);
                }
            } style;
            style.metrics[43] = 220;  // text opacity of value buttons
            style.metrics[47] = 128;  // their tint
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
            RGridLayout* grid = new RGridLayout(window.get(), 10);
            std::vector<std::unique_ptr<RDoubleValue>> values;
            std::vector<RValueButton*> buttons;
            for (int32_t i = 0; i < 100; ++i) {
                // Each value is allocated on its own, so the pointer its button keeps stays valid
                // when the vector grows.
                values.push_back(std::make_unique<RDoubleValue>(nullptr, 0.0, 100.0, i));
                RValueButton* button =
                    new RValueButton(window.get(), RString("Value"), values.back().get(), false);
                button->MinimalClientSize = {60, 20};
                grid->AttachControl(button);
                buttons.push_back(button);
            }
            window->RelayoutWindow();
            window->Set(RControl::LayoutEnabled, true);
            int32_t round = 0;
            for (auto _ : state) {
                ++round;
                for (int32_t i = 0; i < 100; ++i) {
                    // Each value differs from the round before and stays within 0 to 99: button 98
                    // shows 99 in round 1 and 0 in round 2. No display can be reused unchanged.
                    values[size_t(i)]->SetValue((i + round) % 100);
                    buttons[size_t(i)]->Actualise();
                    buttons[size_t(i)]->UpdateDisplay();
                }
                window->PerformPaintDispatch();
                benchmark::DoNotOptimize(service.bitmap.PixelAt(400, 300));
            }
            // The inverted rate is the CPU time of one iteration divided by 16.7 ms, so a pass of
            // 8.35 ms reads 0.5.
            state.counters["frame share"] = benchmark::Counter(
                16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
            // The values are declared after the window and so are destroyed before it; the buttons
            // must let go of them first.
            for (RValueButton* button : buttons)
                button->SetValue(nullptr, false);
        }
        font.Clear();
    }
    RFont::DoneLibrary();
}
BENCHMARK(BM_ValueButtons)
    ->Name("UpdateDisplay and software paint of 100 value buttons with tint")
    ->Unit(benchmark::kMillisecond);

}  // namespace
