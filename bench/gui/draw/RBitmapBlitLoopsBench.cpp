// The stretched, strip, rotated and arc blit loops, each against the plainest loop that does the
// same sampling, so the cost of the mode step, the clipping and the per-pixel atan2 shows.

#include <benchmark/benchmark.h>

#include <random>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RBlendKernels.h"
#include "gui/draw/RDrawerToRBitmap.h"

namespace {

RBitmap MakeImage(int32_t width, int32_t height)
{
    RBitmap bitmap(width, height);
    // The seed is fixed, so images of equal size are identical, source and target included. Alpha
    // runs from 128 to 255 along x, so there are no fully transparent pixels; the colour casts
    // wrap, as with 3 * y + x = 310 giving 54.
    std::mt19937 random(11);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.PixelAt(x, y) = RColor::FromRGB(static_cast<uint8_t>(x + random() % 8), static_cast<uint8_t>(3 * y + x),
                                                   static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(128 + (x & 127)));
    return bitmap;
}

// An alpha of 230 is about 0.9 of full. It goes to the loop templates called directly here, while
// the knob benchmark passes 255 through the drawer.
const RColor kOpacity = RColor::FromRGB(255, 255, 255, 230);

// Stretches a square source over a square target in one mode. The target is not restored between
// passes, so a blending mode works on its own earlier output.
template <DrawingMode Mode>
void StretchBilinear(benchmark::State& state)
{
    const int32_t from = static_cast<int32_t>(state.range(0)), to = static_cast<int32_t>(state.range(1));
    const RBitmap source = MakeImage(from, from);
    RBitmap target = MakeImage(to, to);
    for (auto _ : state) {
        RRect rect{0, 0, to - 1, to - 1};
        // The source corners are the centres of the first and last pixels, so a 256-pixel side
        // ends at 255 and not at 256.
        target.StretchBltLoop<Mode>(rect, source, 0, 0, float(from - 1), float(from - 1), kOpacity, RBitmap::kBilinear);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * to * to);
}
// The pairs are source and target side: 256 to 512 roughly doubles the image, 128 to 512 enlarges
// it about four times.
BENCHMARK(StretchBilinear<DrawingMode::AlphaBlend>)->Args({256, 512})->Args({128, 512});
BENCHMARK(StretchBilinear<DrawingMode::Color>)->Args({256, 512});
BENCHMARK(StretchBilinear<DrawingMode::Copy>)->Args({256, 512})->Args({128, 512});
BENCHMARK(StretchBilinear<DrawingMode::Lighten>)->Args({256, 512});

// The bound: the same bilinear samples stored without a mode step, clipping or limits.
void PlainBilinearResample(benchmark::State& state)
{
    const RBitmap source = MakeImage(256, 256);
    RBitmap target(512, 512);
    // Maps the last target pixel onto the last source pixel: the step is about 0.499, so x = 511
    // samples near 255. A plain 0.5 would reach 255.5.
    const float step = 255.0f / 511.0f;
    for (auto _ : state) {
        for (int32_t y = 0; y < 512; ++y) {
            RColor* row = target.GetRow(y);
            for (int32_t x = 0; x < 512; ++x)
                row[x] = source.SampleBilinear(static_cast<float>(x) * step, static_cast<float>(y) * step);
        }
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(PlainBilinearResample);

template <DrawingMode Mode>
void Rotated256At30Degrees(benchmark::State& state)
{
    const RBitmap source = MakeImage(256, 256);
    RBitmap target = MakeImage(256, 256);
    for (auto _ : state) {
        RRect rect{0, 0, 255, 255};
        // The angle is in radians; 0.5235988 is pi / 6, the 30 degrees of the name.
        target.RotatedBltLoop<Mode>(rect, source, 0, 0, 255, 255, 0.5235988f, kOpacity);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    // The rate covers the whole 256 x 256 rectangle, whatever share of it the rotated image fills.
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(Rotated256At30Degrees<DrawingMode::AlphaBlend>);
BENCHMARK(Rotated256At30Degrees<DrawingMode::Copy>);

// A 128 x 128 ring, sector 0.5 .. 5.8, against the plain stretch of the same size: the
// difference is one atan2 per pixel.
void ArcRing128(benchmark::State& state)
{
    const RBitmap source = MakeImage(128, 128);
    RBitmap target = MakeImage(128, 128);
    for (auto _ : state) {
        RRect rect{0, 0, 127, 127};
        target.StretchBltArcLoop<DrawingMode::AlphaBlend>(rect, source, 0, 0, 127, 127, 0.5, 5.8, kOpacity);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    // All 16,384 pixels of the square count, although the sector spans 5.3 of 6.28 radians, about
    // 84 percent of the circle. That keeps the rate comparable with StretchSameSize128.
    state.SetItemsProcessed(state.iterations() * 128 * 128);
}
BENCHMARK(ArcRing128);

// The partner of ArcRing128: same images, rectangle, mode and opacity, without the sector test.
// Change both together or the difference loses its meaning.
void StretchSameSize128(benchmark::State& state)
{
    const RBitmap source = MakeImage(128, 128);
    RBitmap target = MakeImage(128, 128);
    for (auto _ : state) {
        RRect rect{0, 0, 127, 127};
        target.StretchBltLoop<DrawingMode::AlphaBlend>(rect, source, 0, 0, 127, 127, kOpacity, RBitmap::kBilinear);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * 128 * 128);
}
BENCHMARK(StretchSameSize128);

// A 4-pixel strip over 1024 x 64: state.range(0) 0 stretches along x (StretchBltH), 1 along y.
void Strip4Over1024x64(benchmark::State& state)
{
    const bool vertical = state.range(0) != 0;
    // The source is 4 pixels across and 64 long in both cases, 4 x 64 or 64 x 4. The last corners
    // passed below follow suit, (3, 63) or (63, 3).
    const RBitmap source = vertical ? MakeImage(4, 64) : MakeImage(64, 4);
    RBitmap target = MakeImage(1024, 64);
    for (auto _ : state) {
        RRect rect{0, 0, 1023, 63};
        if (vertical)
            target.StretchBltVLoop<DrawingMode::AlphaBlend>(rect, source, 0, 0, 3, 63, kOpacity);
        else
            target.StretchBltHLoop<DrawingMode::AlphaBlend>(rect, source, 0, 0, 63, 3, kOpacity);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 64);
}
BENCHMARK(Strip4Over1024x64)->Arg(0)->Arg(1);

// The frame bound: sixty 64 x 64 knob rings through the drawer must fit well inside one 60 Hz
// frame (16.7 ms).
void SixtyKnobRings(benchmark::State& state)
{
    RBitmap ring = MakeImage(64, 64);
    // Ten columns and six rows of 64-pixel knobs fill 640 x 384 exactly, so no knob needs
    // clipping.
    RBitmap window = MakeImage(640, 384);
    RDrawerToRBitmap drawer(&window);
    RRect part{0, 0, 63, 63};
    for (auto _ : state) {
        for (int32_t k = 0; k < 60; ++k) {
            // Knob 37 sits in column 7, row 3, and so covers 448 to 511 across and 192 to 255
            // down.
            RRect dest{(k % 10) * 64, (k / 10) * 64, (k % 10) * 64 + 63, (k / 10) * 64 + 63};
            // The end angle grows with k, from an empty sector at k = 0 to 5.81 radians at k = 59,
            // so the frame mixes short and nearly full rings.
            drawer.StretchBltArc(dest, ring, part, 0.5, 0.5 + 0.09 * k, 255, DrawingMode::AlphaBlend);
        }
        benchmark::DoNotOptimize(window.GetPixels());
    }
    // The rate flag divides by the running time and the invert flag flips the result, which leaves
    // time per pass over 16.7 ms. A pass of 1.67 ms shows as 0.1; values below 1 fit in a frame.
    state.counters["frame share"] =
        benchmark::Counter(double(state.iterations()) * 0.0167, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SixtyKnobRings)->Unit(benchmark::kMillisecond);

}  // namespace
