// One 64 x 16 label mask drawn 1,000 times in one colour into a software bitmap: fitted into a
// smaller box (the coloured bitmap is made once for the colour and stretched each time) against
// the unscaled path (the mask painted at its own size).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RDrawerToRBitmap.h"

namespace {

constexpr RColor kInk = RColor::FromRGB(230, 230, 230, 255);

struct Label {
    Label()
    {
        mask.SetBytes(64, 16);
        for (int32_t i = 0; i < 64 * 16; ++i)
            mask.GetBytes()[i] = uint8_t((i * 37) & 255);
        drawer.SetClipRect(RRect{0, 0, 255, 255});
    }
    RAlphaMask mask;
    RBitmap target{256, 256};
    RDrawerToRBitmap drawer{&target};
};

void BM_FittedMask(benchmark::State& state)
{
    Label label;
    const bool scaled = state.range(0) != 0;
    // 48 x 12 shrinks the label; 80 x 20 holds it at its own size.
    const RRect box = scaled ? RRect{10, 10, 57, 21} : RRect{10, 10, 89, 29};
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(label.drawer.DrawAlphaMaskFitted(box, label.mask, RRect{0, 0, 63, 15}, 0,
                                                                      kInk, DrawingMode::AlphaBlend));
    }
}
BENCHMARK(BM_FittedMask)
    ->Name("draw one 64 x 16 label mask fitted 1,000 times in one colour (0 unscaled, 1 shrunk)")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
