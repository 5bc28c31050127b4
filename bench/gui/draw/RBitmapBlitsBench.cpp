// The software drawer's blits: a 256 x 256 BitBlt in every mode, with Copy measured against a
// plain row memcpy of the same pixels (the bound), and 10,000 glyph-sized alpha masks painted at
// random places of a 1024 x 768 bitmap.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RDrawerToRBitmap.h"

namespace {

constexpr int32_t kSide = 256;

// Fills a bitmap with noise that depends only on the seed. The pixels are written as one run,
// which relies on rows without padding.
RBitmap RandomBitmap(int32_t width, int32_t height, uint32_t seed)
{
    RBitmap bitmap(width, height);
    std::mt19937 rng(seed);
    RColor* p = bitmap.GetPixels();
    // Widening before the multiplication keeps the pixel count from overflowing 32 bits.
    for (int64_t i = 0; i < int64_t(width) * height; ++i) {
        const uint32_t v = rng();
        // One 32-bit draw supplies all four channels, lowest byte first: 0x04030201 gives 1, 2, 3
        // and alpha 4.
        p[i] = RColor::FromRGB(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24));
    }
    return bitmap;
}

// Copies 256 rows of 1024 bytes, four per pixel, with no blending or clipping, which is the least
// work a Copy blit can do.
void RowMemcpy(benchmark::State& state)
{
    RBitmap target(kSide, kSide);
    const RBitmap source = RandomBitmap(kSide, kSide, 1);
    for (auto _ : state) {
        for (int32_t y = 0; y < kSide; ++y)
            std::memcpy(target.GetRow(y), source.GetRow(y), kSide * 4);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(RowMemcpy)->Name("BitBlt 256 x 256 bound: row memcpy");

void BitBltEveryMode(benchmark::State& state)
{
    // Source and target use different seeds, so a mode does not meet equal pixels throughout. The
    // target keeps its result from pass to pass.
    RBitmap target = RandomBitmap(kSide, kSide, 2);
    RBitmap source = RandomBitmap(kSide, kSide, 3);
    RDrawerToRBitmap drawer(&target);
    // The argument is the mode's numeric value; the registered range starts at 1 and so leaves out
    // 0.
    const DrawingMode mode = DrawingMode(state.range(0));
    for (auto _ : state) {
        drawer.BitBlt(RRect{0, 0, kSide - 1, kSide - 1}, source, RPoint{0, 0}, 200, mode);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BitBltEveryMode)->Name("BitBlt 256 x 256 in every mode")->DenseRange(1, 26);

void AlphaMaskGlyphs(benchmark::State& state)
{
    RBitmap target = RandomBitmap(1024, 768, 4);
    RDrawerToRBitmap drawer(&target);
    RAlphaMask mask;
    mask.SetBytes(9, 12);
    // The cast wraps, so coverage jumps from byte to byte: i = 8 gives 232 and i = 9 gives 261,
    // stored as 5.
    for (int32_t i = 0; i < 9 * 12; ++i)
        mask.GetBytes()[i] = uint8_t(i * 29);
    std::mt19937 rng(5);
    // The ranges let masks hang over all four edges, so clipping is part of the work. At x = 1020
    // a 9-pixel mask would end at 1028, past the last column 1023.
    std::uniform_int_distribution<int32_t> x(-4, 1020), y(-6, 764);
    std::vector<RPoint> places(10000);
    for (RPoint& p : places)
        p = RPoint{x(rng), y(rng)};
    const RColor colour = RColor::FromRGB(230, 220, 200, 255);
    for (auto _ : state) {
        for (const RPoint& p : places)
            drawer.AlphaMask(RRect{p.x, p.y, p.x + 8, p.y + 11}, mask, RPoint{0, 0}, colour,
                             DrawingMode::AlphaBlend);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    // Items are masks, not pixels: 10,000 per pass.
    state.SetItemsProcessed(state.iterations() * int64_t(places.size()));
}
BENCHMARK(AlphaMaskGlyphs)->Name("AlphaMask of 10,000 glyph-sized masks")->Unit(benchmark::kMicrosecond);

}  // namespace
