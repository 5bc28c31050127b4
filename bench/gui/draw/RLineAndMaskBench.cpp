// The anti-aliased Overlay line, the AlphaBlend blit and stretch, and the alpha-mask copy: 10,000
// random segments in 1024 x 768; a 512 x 512 blit and a 256 -> 512 stretch, nearest against
// bilinear; a 512 x 512 mask in Copy mode with and without a span list on a sparse mask (one row
// in sixteen covered), where the span path visits only the covered bytes.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawingMode.h"

namespace {

// Times template members of the bitmap directly, with the drawing mode fixed at compile time and
// no drawer between. MakeImage fills a bitmap with random colour and alpha from a given seed, so
// blending meets varied pixels and a rerun sees the same ones. Each benchmark prepares its images,
// end points or mask first and then repeats one operation on the same target, where earlier
// results stay in place.
RBitmap MakeImage(int32_t width, int32_t height, uint32_t seed)
{
    RBitmap bitmap(width, height);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.PixelAt(x, y) =
                RColor::FromRGB(uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random()));
    return bitmap;
}

void OverlayLines(benchmark::State& state)
{
    RBitmap target = MakeImage(1024, 768, 3);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> x(-50.0, 1074.0), y(-50.0, 818.0);
    // Two consecutive entries form one segment, so 20,000 ends make 10,000 lines; the count has to
    // stay even because the loop below reads i + 1.
    std::vector<RPointF> ends(20000);
    for (RPointF& p : ends)
        p = RPointF{x(random), y(random)};
    const RColor colour = RColor::FromRGB(240, 120, 30, 200);
    for (auto _ : state) {
        for (size_t i = 0; i < ends.size(); i += 2) {
            // Local copies, so the stored ends are the same in every iteration whatever the call
            // does to its arguments.
            RPointF a = ends[i], b = ends[i + 1];
            target.LineF<DrawingMode::Overlay>(a, b, colour);
        }
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(OverlayLines)
    ->Name("LineF<Overlay> of 10,000 random segments in 1024 x 768")
    ->Unit(benchmark::kMillisecond);

void AlphaBlendBlit(benchmark::State& state)
{
    const RBitmap source = MakeImage(512, 512, 7);
    RBitmap target = MakeImage(512, 512, 8);
    const RColor opacity = RColor::FromRGB(255, 255, 255, 200);
    for (auto _ : state) {
        RRect rect{0, 0, 511, 511};
        target.BitBlt<DrawingMode::AlphaBlend>(rect, source, RPoint{0, 0}, opacity);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(AlphaBlendBlit)->Name("AlphaBlend blit 512 x 512");

// range(0): the sampling (0 nearest, 1 bilinear).
void AlphaBlendStretch(benchmark::State& state)
{
    const RBitmap source = MakeImage(256, 256, 9);
    RBitmap target = MakeImage(512, 512, 10);
    const RColor opacity = RColor::FromRGB(255, 255, 255, 200);
    const int32_t sampling = int32_t(state.range(0));
    for (auto _ : state) {
        RRect rect{0, 0, 511, 511};
        // The source range ends at 255, the last column and row of the 256 x 256 image, just as
        // the target rectangle ends at 511.
        target.StretchBltLoop<DrawingMode::AlphaBlend>(rect, source, 0.0f, 0.0f, 255.0f, 255.0f, opacity,
                                                       sampling);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(AlphaBlendStretch)
    ->Name("AlphaBlend stretch 256 to 512 x 512")
    ->Arg(0)
    ->Arg(1)
    ->ArgName("bilinear");

// range(0): 1 with the span list.
void MaskCopy(benchmark::State& state)
{
    RAlphaMask mask;
    mask.SetBytes(512, 512);
    auto spans = std::make_unique<RBitmapSpanList>();
    // Visits rows 0, 16 and so on up to 496. That makes 32 rows of 200 bytes, or 6,400 of the
    // 262,144 in the mask.
    for (int32_t y = 0; y < 512; y += 16) {
        // The cast wraps at 256: column 255 stores 255, column 256 stores 0 and column 299 stores
        // 43, so coverage varies along the row.
        for (int32_t x = 100; x < 300; ++x)
            mask.GetBytes()[y * 512 + x] = uint8_t(x);
        // The span's last column is inclusive, so 100 to 299 matches the loop that stops before
        // 300. Span list and bytes must be changed together.
        spans->spans.push_back(RBitmapSpan{y, 100, 299});
    }
    // The list is built in both variants but handed over only for argument 1, which moves it into
    // the mask and leaves spans empty.
    if (state.range(0))
        mask.SetSpanList(std::move(spans));
    RBitmap target = MakeImage(512, 512, 11);
    const RColor colour = RColor::FromRGB(20, 200, 90, 255);
    for (auto _ : state) {
        RRect rect{0, 0, 511, 511};
        target.AlphaMask<DrawingMode::Copy>(rect, mask, RPoint{0, 0}, colour);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    // Counts the whole area in both variants, so their rates compare directly although the covered
    // bytes are few.
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(MaskCopy)
    ->Name("mask copy 512 x 512, one row in sixteen covered")
    ->Arg(0)
    ->Arg(1)
    ->ArgName("spans");

}  // namespace
