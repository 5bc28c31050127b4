// The drawing modes' pixel kernels: a 1024 x 1024 area through each mode's colour kernel at full
// and at mixed coverage (pixels per second), a plain 32-bit store as the memory-bandwidth bound
// of Copy, the blit step of the out-of-line modes, and each column kernel against the same
// column through the colour kernel. The HSV modes (Color .. CopyV) read against AlphaBlend show
// what the two conversions per pixel cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "gui/draw/RBlendKernels.h"

namespace {

// Must remain a power of two, because Column wraps its position with the mask kSize - 1.
constexpr int32_t kSize = 1024;

// Indexed by the numeric value of DrawingMode, so the order has to follow the enumeration. A name
// out of place would label another mode's timing.
const char* const kModeNames[] = {"None",
                                  "AlphaBlend",
                                  "Combine",
                                  "Modulate",
                                  "Screen",
                                  "ModulateScreen",
                                  "ScreenModulate",
                                  "Color",
                                  "ColorWithSaturation",
                                  "ColorMulSaturation",
                                  "CopyS",
                                  "CopyV",
                                  "Copy",
                                  "Overlay",
                                  "Invert",
                                  "Add",
                                  "Subtract",
                                  "Average",
                                  "Min",
                                  "Max",
                                  "Lighten",
                                  "Darken",
                                  "Difference",
                                  "IncContrast",
                                  "DecContrast",
                                  "LightenByContrast",
                                  "DarkenByContrast"};

// Produces the same noise on each call, so in BlendSourceArea source and target start out equal.
RBitmap MakeTarget()
{
    RBitmap bitmap(kSize, kSize);
    std::mt19937 random(11);
    for (int32_t i = 0; i < kSize * kSize; ++i) {
        const uint32_t v = random();
        // The shift binds tighter than the bitwise or, so the lowest bit of alpha is set and alpha
        // is at least 1. No pixel starts fully transparent.
        bitmap.GetPixels()[i] =
            RColor::FromRGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24 | 1));
    }
    return bitmap;
}

const RColor kColour = RColor::FromRGB(200, 120, 40, 255);

// Anti-aliased edges: every coverage from 0 to 255 along a row.
uint32_t MixedCoverage(int32_t x, int32_t y)
{
    // The factor 5 is odd, so 256 neighbouring pixels in a row take 256 different values. At x =
    // 60, y = 3 the sum 303 wraps to 47.
    return static_cast<uint32_t>(x * 5 + y) & 255;
}

// Runs one mode's colour kernel over the whole bitmap. The pixels carry over between passes, so
// later passes blend onto earlier results.
template <DrawingMode Mode>
void BlendArea(benchmark::State& state)
{
    RBitmap bitmap = MakeTarget();
    // Argument 0 passes coverage 255 for each pixel, argument 1 a value that changes from pixel to
    // pixel, so a shortcut for full coverage cannot apply throughout.
    const bool mixed = state.range(0) != 0;
    for (auto _ : state) {
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                BlendPixel<Mode>(kColour, bitmap, x, y, mixed ? MixedCoverage(x, y) : 255);
        // Makes the compiler treat the written pixels as observed; otherwise it could drop or
        // merge stores between passes.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void PlainStore(benchmark::State& state)
{
    RBitmap bitmap = MakeTarget();
    for (auto _ : state) {
        // Writes 4 MiB per pass without reading the target, which a blending kernel has to do.
        std::fill(bitmap.GetPixels(), bitmap.GetPixels() + kSize * kSize, kColour);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

template <DrawingMode Mode>
void BlendSourceArea(benchmark::State& state)
{
    RBitmap bitmap = MakeTarget();
    const RBitmap source = MakeTarget();
    // Alpha 200 asks for a partly opaque blit, so the kernel has a real modulation to apply.
    const RColor modulation = RColor::FromRGB(255, 255, 255, 200);
    for (auto _ : state) {
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                // The kernel gets the address of a local copy, so nothing it does there can alter
                // the source for later passes.
                RColor sample = source.PixelAt(x, y);
                BlendSourcePixel<Mode>(modulation, bitmap, x, y, &sample);
            }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

// One 1024-row column per iteration, the column moving across the bitmap: through the column
// kernel, or pixel by pixel through the colour kernel.
template <DrawingMode Mode, bool ThroughKernel>
void Column(benchmark::State& state)
{
    RBitmap bitmap = MakeTarget();
    const RColor colour = RColor::FromRGB(200, 120, 40, 180);
    int32_t x = 0;
    for (auto _ : state) {
        // The choice is made at compile time, so neither variant pays for a branch. The pixel loop
        // and the column call cover the same rows, as the last row kSize - 1 is inclusive.
        if constexpr (ThroughKernel)
            for (int32_t y = 0; y < kSize; ++y)
                BlendPixel<Mode>(colour, bitmap, x, y, 255);
        else
            bitmap.BlendColumn<Mode>(x, 0, kSize - 1, &colour);
        // Moves on one column and wraps: 1023 + 1 = 1024, and masking with 1023 gives 0. Moving on
        // keeps a single column from being blended over and over in the cache.
        x = (x + 1) & (kSize - 1);
        benchmark::ClobberMemory();
    }
    // One column of 1024 pixels per pass, so the rates are in pixels like those of the area
    // benchmarks.
    state.SetItemsProcessed(state.iterations() * kSize);
}

// The fold registers one benchmark per index, in order. Adding 1 skips None: index 0 becomes
// AlphaBlend and index 25 DarkenByContrast, each with full and mixed coverage.
template <size_t... I>
void RegisterAreas(std::index_sequence<I...>)
{
    (benchmark::RegisterBenchmark((std::string("BlendPixel/") + kModeNames[I + 1]).c_str(),
                                  &BlendArea<static_cast<DrawingMode>(I + 1)>)
         ->ArgName("mixedCoverage")
         ->Arg(0)
         ->Arg(1),
     ...);
}

template <DrawingMode Mode>
void RegisterSource()
{
    benchmark::RegisterBenchmark(
        (std::string("BlendSourcePixel/") + kModeNames[static_cast<int32_t>(Mode)]).c_str(),
        &BlendSourceArea<Mode>);
}

// Registers the column kernel and its pixel-by-pixel counterpart under related names, so the two
// timings of a mode can be read side by side.
template <DrawingMode Mode>
void RegisterColumn()
{
    const std::string name = kModeNames[static_cast<int32_t>(Mode)];
    benchmark::RegisterBenchmark(("BlendColumn/" + name).c_str(), &Column<Mode, false>);
    benchmark::RegisterBenchmark(("BlendColumnThroughKernel/" + name).c_str(), &Column<Mode, true>);
}

// Initialising this constant runs the lambda at program start, so the benchmarks are registered
// before the library runs them. The names are put together at run time, hence function calls in
// place of the macro. Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool kRegistered = [] {
    benchmark::RegisterBenchmark("BlendPixel/PlainStore", &PlainStore);
    // 26 is the number of names without None. A new mode at the end of the table needs this count
    // raised, or its area benchmark is not registered.
    RegisterAreas(std::make_index_sequence<26>());
    RegisterSource<DrawingMode::AlphaBlend>();
    RegisterSource<DrawingMode::Combine>();
    RegisterSource<DrawingMode::Screen>();
    RegisterSource<DrawingMode::ModulateScreen>();
    RegisterSource<DrawingMode::ScreenModulate>();
    RegisterSource<DrawingMode::Color>();
    RegisterSource<DrawingMode::ColorWithSaturation>();
    RegisterSource<DrawingMode::ColorMulSaturation>();
    RegisterColumn<DrawingMode::Modulate>();
    RegisterColumn<DrawingMode::Invert>();
    RegisterColumn<DrawingMode::Average>();
    RegisterColumn<DrawingMode::Min>();
    RegisterColumn<DrawingMode::Max>();
    RegisterColumn<DrawingMode::Difference>();
    RegisterColumn<DrawingMode::DecContrast>();
    RegisterColumn<DrawingMode::LightenByContrast>();
    RegisterColumn<DrawingMode::DarkenByContrast>();
    return true;
}();

}  // namespace
