// The product editor's image knobs on the GUI thread, where they repaint on every value change of
// a drag: 64 knobs of a 128 x 12800 strip with blend on at zoom 1.25 painted in software into a
// 1280 x 800 window, against 64 plain BitBlt calls of the same frames (the bound: one copy of a
// frame per knob); and 500 moves of a drag on a knob that another knob follows, each move
// repainting both, as a share of a 16.7 ms frame. At zoom 1.25 the knobs draw from the strip
// kept at the drawn size (made during the first iterations), at zoom 1 from the strip itself.

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "core/RException.h"
#include "gui/controls/RImageKnob.h"
#include "gui/draw/RFont.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RValue.h"

namespace {

constexpr int32_t kFrames = 100, kSide = 128;

// The strip: frame k a shaded disc of its own colour, so blending mixes real pixels.
void AddStrip(RImageMap& library)
{
    auto* image = new RImage;
    RBitmap& bitmap = image->PeekBitmap();
    bitmap.Create(kSide, kSide * kFrames);
    for (int32_t y = 0; y < kSide * kFrames; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const int32_t k = y / kSide, dx = x - kSide / 2, dy = y % kSide - kSide / 2;
            const bool inside = dx * dx + dy * dy < (kSide / 2 - 2) * (kSide / 2 - 2);
            bitmap.PixelAt(x, y) = inside ? RColor::FromRGB(uint8_t(k * 2), uint8_t(200 - k), uint8_t(x), 255)
                                          : RColor::FromRGB(0, 0, 0, 0);
        }
    image->MarkLoaded();
    library.Set(RString("strip"), image);
}

std::unique_ptr<RXmlElement> Element(std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    auto element = std::make_unique<RXmlElement>(RTextRef("control"));
    for (const auto& [key, text] : attributes) {
        RVariant value;
        value.SetString(RString(text));
        element->SetAttribute(RAttributeKey(key), value);
    }
    return element;
}

// A software window of 1280 x 800 over the in-memory window service.
struct Screen {
    Screen()
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Editor"));
        window->Style = &style;
        window->Size = {1280, 800};
        window->Set(RControl::AutoSize, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::MoveToScreenCenter, false);
        service.Open(window.get());
        window->WindowDrawer = std::make_unique<RWindowPainter>();
        for (RControl* c = window.get(); c; c = c->Parent)
            c->Set(RControl::Visible, true);
    }
    RImageKnob* AddKnob(RDoubleValue& value, RImageMap& library, RXmlElement& element, RPoint at, double zoom)
    {
        auto* knob = new RImageKnob(window.get(), RString("Knob"), &value);
        knob->LoadTemplate(element, &library);
        knob->scale = {zoom, zoom};
        knob->Position = knob->WindowPosition = at;
        knob->Size = {int32_t(knob->Size.x * zoom), int32_t(knob->Size.y * zoom)};
        knob->Set(RControl::Visible, true);
        return knob;
    }
    void Paint(RControl* control)
    {
        window->WindowDrawer->PaintControl(control, RRect{0, 0, control->Size.x - 1, control->Size.y - 1});
    }

    RTest::RBitmapWindowService service{1280, 800};
    RTest::RTestStyle style;
    RControl root;
    std::unique_ptr<RControl> window;
};

// The zoom in percent: at 125 every frame is stretched, at 100 the strip's frames are blitted.
void BM_PaintKnobs(benchmark::State& state)
{
    const double zoom = state.range(0) / 100.0;
    RImageMap library;
    AddStrip(library);
    Screen screen;
    auto element = Element({{"image", "strip"}, {"blend", "1"}});
    std::vector<std::unique_ptr<RDoubleValue>> values;
    std::vector<RImageKnob*> knobs;
    for (int32_t i = 0; i < 64; ++i) {
        values.push_back(std::make_unique<RDoubleValue>(nullptr, 0.0, 1.0, 0.0));
        // Eight columns of 160 pixels; eight rows overlap to fit the 800 pixels.
        knobs.push_back(
            screen.AddKnob(*values.back(), library, *element, {(i % 8) * 160, (i / 8) * 91}, zoom));
    }
    int32_t round = 0;
    for (auto _ : state) {
        ++round;
        for (int32_t i = 0; i < 64; ++i) {
            values[size_t(i)]->SetNormalized(((i * 7 + round) % 997) / 997.0);
            screen.Paint(knobs[size_t(i)]);
        }
        benchmark::DoNotOptimize(screen.service.bitmap.PixelAt(640, 400));
    }
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    for (RImageKnob* knob : knobs)
        knob->SetValue(nullptr, false);
}
BENCHMARK(BM_PaintKnobs)
    ->Name("paint 64 knobs with a 128 x 12800 strip, blend on, at zoom 1.25 into 1280 x 800")
    ->Arg(125)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintKnobs)
    ->Name("paint 64 knobs with a 128 x 12800 strip, blend on, at zoom 1 into 1280 x 800")
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);

void BM_PlainBlits(benchmark::State& state)
{
    RImageMap library;
    AddStrip(library);
    RBitmap& strip = RImage::Find(library, RString("strip"))->GetBitmap();
    RTest::RBitmapWindowService service(1280, 800);
    RDrawer& drawer = *service.GetDrawer(nullptr);
    int32_t round = 0;
    for (auto _ : state) {
        ++round;
        for (int32_t i = 0; i < 64; ++i) {
            const int32_t frame = ((i * 7 + round) % 997) * (kFrames - 1) / 996;
            RRect dest{(i % 8) * 160, (i / 8) * 91, (i % 8) * 160 + kSide - 1, (i / 8) * 91 + kSide - 1};
            drawer.BitBlt(dest, strip, RPoint{0, frame * kSide}, 255, DrawingMode::AlphaBlend);
        }
        benchmark::DoNotOptimize(service.bitmap.PixelAt(640, 400));
    }
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainBlits)
    ->Name("64 plain BitBlt calls of the same frames (the bound)")
    ->Unit(benchmark::kMicrosecond);

void BM_DragFollowedKnob(benchmark::State& state)
{
    RFont::InitLibrary();
    {
        RImageMap library;
        AddStrip(library);
        Screen screen;
        RDoubleValue first(nullptr, 0.0, 1.0, 0.5), second(nullptr, 0.0, 1.0, 0.25);
        auto leaderElement = Element({{"image", "strip"}});
        auto followerElement = Element({{"image", "strip"},
                                        {"unitsinside", "1"},
                                        {"unitsinsidewhendragging", "1"},
                                        {"font", "DejaVu Sans"},
                                        {"fontheight", "14"}});
        RImageKnob* leader = screen.AddKnob(first, library, *leaderElement, {100, 100}, 1.0);
        RImageKnob* follower = screen.AddKnob(second, library, *followerElement, {300, 100}, 1.0);
        follower->previousControl = leader;
        leader->nextControl = follower;
        auto move = [&](int32_t type, int32_t y) {
            RControlEvent event;
            event.type = type;
            event.x = leader->WindowPosition.x + 64;
            event.y = leader->WindowPosition.y + y;
            leader->HandleEvent(event);
        };
        try {
            screen.Paint(follower);  // selects the follower's face once
            for (auto _ : state) {
                move(kLeftPress, 64);
                for (int32_t i = 0; i < 500; ++i) {
                    move(kMouseMove, 64 + (i % 2 ? 3 : -3));
                    screen.Paint(leader);
                    screen.Paint(follower);
                }
                move(kLeftRelease, 64);
                benchmark::DoNotOptimize(screen.service.bitmap.PixelAt(364, 164));
            }
        } catch (const RException& e) {
            state.SkipWithError(e.GetMessageUTF8().c_str());
        }
        state.counters["per move"] = benchmark::Counter(
            500, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        leader->SetValue(nullptr, false);
        follower->SetValue(nullptr, false);
        screen.window.reset();
    }
    RFont::DoneLibrary();
}
BENCHMARK(BM_DragFollowedKnob)
    ->Name("drag a knob that another knob follows through 500 moves")
    ->Unit(benchmark::kMillisecond);

}  // namespace
