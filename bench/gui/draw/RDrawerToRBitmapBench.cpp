// The software drawer's shapes: a 1024 x 768 fill in four modes against a plain 32-bit store of
// the same pixels (the bound), the same area as a gradient, 10,000 random integer and sub-pixel lines, and
// one mode's fill written as a per-pixel switch on the mode against its template member, which is what
// choosing the member once per call buys.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gui/draw/RBlendKernels.h"
#include "gui/draw/RDrawerToRBitmap.h"

namespace {

// Times fills, gradients and lines on a bitmap of kWidth by kHeight pixels. The benchmarks create
// bitmap, drawer and colours outside the timed loop, repeat the drawing inside it, and pass the
// pixel pointer to DoNotOptimize so that the stores count as used. Fills report pixels as items
// and lines report segments, so rates compare only within one kind. The bitmap isn't cleared
// between iterations, so a blending mode works on the result of the pass before. The last two
// benchmarks go to the bitmap without a drawer, to compare two forms of the same pixel loop.
constexpr int32_t kWidth = 1024, kHeight = 768;

void FillPlain(benchmark::State& state)
{
    RBitmap bitmap(kWidth, kHeight);
    const RColor colour = RColor::FromRGB(10, 20, 30, 255);
    for (auto _ : state) {
        std::fill_n(bitmap.GetPixels(), kWidth * kHeight, colour);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    // The iteration count is 64 bits wide and stands first, so the whole product is computed in 64
    // bits; one iteration adds 786,432 pixels.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(FillPlain);

void FillRectangle(benchmark::State& state, DrawingMode mode, uint8_t alpha)
{
    RBitmap bitmap(kWidth, kHeight);
    RDrawerToRBitmap drawer(&bitmap);
    const RColor colour = RColor::FromRGB(10, 20, 30, alpha);
    for (auto _ : state) {
        // Right and bottom are inclusive, hence the minus one. The rectangle is made anew in each
        // iteration, so every call starts from the full area whatever it does to its argument.
        RRect rect{0, 0, kWidth - 1, kHeight - 1};
        drawer.FillRectangle(rect, colour, mode);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// The second argument only names the variant, as in FillRectangle/Copy; the rest go to the
// function. Copy runs with an opaque colour and the other three with alpha 128.
BENCHMARK_CAPTURE(FillRectangle, Copy, DrawingMode::Copy, 255);
BENCHMARK_CAPTURE(FillRectangle, AlphaBlend128, DrawingMode::AlphaBlend, 128);
BENCHMARK_CAPTURE(FillRectangle, Add, DrawingMode::Add, 128);
BENCHMARK_CAPTURE(FillRectangle, Color, DrawingMode::Color, 128);

// A 1024 x 768 gradient between two opaque colours (every line opaque, so AlphaBlend lines take
// the region fill as Copy does) and towards a translucent one (AlphaBlend blends every inner
// line); argument: direction, 1 across (columns), 2 down (rows).
void FillGradient(benchmark::State& state, DrawingMode mode, uint8_t alpha)
{
    RBitmap bitmap(kWidth, kHeight);
    RDrawerToRBitmap drawer(&bitmap);
    const RColor first = RColor::FromRGB(10, 20, 30, 255), second = RColor::FromRGB(240, 200, 100, alpha);
    const auto direction = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        RRect rect{0, 0, kWidth - 1, kHeight - 1};
        drawer.FillRectangleGradient(rect, first, second, direction, mode);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK_CAPTURE(FillGradient, CopyOpaque, DrawingMode::Copy, 255)->Arg(1)->Arg(2);
BENCHMARK_CAPTURE(FillGradient, AlphaBlendOpaque, DrawingMode::AlphaBlend, 255)->Arg(1)->Arg(2);
BENCHMARK_CAPTURE(FillGradient, AlphaBlendTranslucent, DrawingMode::AlphaBlend, 64)->Arg(1)->Arg(2);

// Shared body of the integer and sub-pixel line benchmarks. Point sets the coordinate type and
// draw picks the drawer method; as draw is a template parameter, the lambda can be inlined and
// adds no indirect call.
template <typename Point, typename Draw>
void Lines(benchmark::State& state, DrawingMode mode, Draw draw)
{
    RBitmap bitmap(kWidth, kHeight);
    RDrawerToRBitmap drawer(&bitmap);
    // The fixed seed gives every mode the same segments. Line and LineF also draw the same random
    // values, so the integer segments are the truncated sub-pixel ones.
    std::mt19937 rng(87);
    // End points reach 50 pixels past each edge, so some segments lie partly or wholly outside and
    // clipping is part of the measured work.
    std::uniform_real_distribution<double> x(-50, kWidth + 50), y(-50, kHeight + 50);
    std::vector<std::pair<Point, Point>> segments(10000);
    for (auto& s : segments) {
        // The casts adapt to the field type: for integer points -12.7 becomes -12, for floating
        // ones the fraction stays. Braces evaluate from left to right, so x is drawn before y,
        // which keeps the sequence reproducible.
        s.first = Point{static_cast<decltype(Point::x)>(x(rng)), static_cast<decltype(Point::y)>(y(rng))};
        s.second = Point{static_cast<decltype(Point::x)>(x(rng)), static_cast<decltype(Point::y)>(y(rng))};
    }
    const RPen pen{RColor::FromRGB(200, 100, 50, 160), 1, mode};
    for (auto _ : state) {
        for (const auto& s : segments)
            draw(drawer, s.first, s.second, pen);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(segments.size()));
}

void Line(benchmark::State& state, DrawingMode mode)
{
    Lines<RPoint>(state, mode, [](RDrawerToRBitmap& d, RPoint a, RPoint b, const RPen& pen) { d.Line(a, b, pen); });
}
void LineF(benchmark::State& state, DrawingMode mode)
{
    Lines<RPointF>(state, mode,
                   [](RDrawerToRBitmap& d, RPointF a, RPointF b, const RPen& pen) { d.LineF(a, b, pen); });
}
BENCHMARK_CAPTURE(Line, AlphaBlend, DrawingMode::AlphaBlend);
BENCHMARK_CAPTURE(Line, Copy, DrawingMode::Copy);
BENCHMARK_CAPTURE(LineF, AlphaBlend, DrawingMode::AlphaBlend);
BENCHMARK_CAPTURE(LineF, Copy, DrawingMode::Copy);

// The Add fill with the mode tested per pixel, as a single untemplated routine would.
[[gnu::noinline]] void FillSwitchPerPixel(RBitmap& bitmap, const RRect& rect, const RColor& colour, DrawingMode mode)
{
    // Both loops include their end, as right and bottom name the last pixel: 0 to 1023 covers 1024
    // columns.
    for (int32_t y = rect.top; y <= rect.bottom; ++y) {
        RColor* p = bitmap.GetRow(y);
        for (int32_t x = rect.left; x <= rect.right; ++x) {
            switch (mode) {
            case DrawingMode::AlphaBlend: BlendStep<DrawingMode::AlphaBlend>(p[x], colour, colour.alpha); break;
            case DrawingMode::Add: BlendStep<DrawingMode::Add>(p[x], colour, colour.alpha); break;
            case DrawingMode::Subtract: BlendStep<DrawingMode::Subtract>(p[x], colour, colour.alpha); break;
            case DrawingMode::Min: BlendStep<DrawingMode::Min>(p[x], colour, colour.alpha); break;
            case DrawingMode::Max: BlendStep<DrawingMode::Max>(p[x], colour, colour.alpha); break;
            // A mode without a case leaves the pixel as it was.
            default: break;
            }
        }
    }
}

void AddFillSwitchPerPixel(benchmark::State& state)
{
    RBitmap bitmap(kWidth, kHeight);
    const RColor colour = RColor::FromRGB(10, 20, 30, 128);
    // Volatile makes each call read the mode at run time; otherwise the compiler could see that it
    // is Add and specialise the routine, which would remove the switch being measured.
    volatile DrawingMode mode = DrawingMode::Add;
    for (auto _ : state) {
        FillSwitchPerPixel(bitmap, RRect{0, 0, kWidth - 1, kHeight - 1}, colour, mode);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(AddFillSwitchPerPixel);

// Uses the colour, alpha and area of AddFillSwitchPerPixel and also bypasses the drawer, so the
// cost of dispatching the mode there is in neither figure.
void AddFillTemplateMember(benchmark::State& state)
{
    RBitmap bitmap(kWidth, kHeight);
    const RColor colour = RColor::FromRGB(10, 20, 30, 128);
    for (auto _ : state) {
        RRect rect{0, 0, kWidth - 1, kHeight - 1};
        bitmap.FillRectangle<DrawingMode::Add>(rect, colour);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(AddFillTemplateMember);

}  // namespace
