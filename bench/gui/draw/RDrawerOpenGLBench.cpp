// The OpenGL drawer on Mesa's llvmpipe under a private Xvfb: a whole 1200 x 800 frame of cached
// bitmaps, captions and rounded rectangles with the framebuffer on and off, the first (upload)
// against the cached draw of a 512 x 512 bitmap, and 1000 small filled round shapes. Timings
// include the software rasteriser, so they compare the drawer's own choices, not GPUs.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../../../tests/gui/draw/ROpenGLTestWindow.h"
#include "../RBenchFonts.h"
#include "gui/draw/RFont.h"
#include "gui/draw/ROpenGLTexture.h"

namespace {

// Fills a bitmap with an opaque pattern that varies with the seed, so the cached bitmaps of a
// frame differ in content.
void Paint(RBitmap& bitmap, int32_t seed)
{
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
            bitmap.PixelAt(x, y) = RColor::FromRGB(uint8_t(x * 7 + seed), uint8_t(y * 5 + seed), uint8_t(seed), 255);
    // The pixels were written directly, so the bitmap has to be told; the upload benchmark below
    // uses the same call to force a new upload.
    bitmap.SetChanged();
}

void BM_Frame(benchmark::State& state)
{
    RTest::ROpenGLTestWindow w(1200, 800, static_cast<int32_t>(state.range(0)));
    // Without a window there is nothing to measure. Leaving here, before the font library starts,
    // means there is nothing to shut down.
    if (!w.Ready()) {
        state.SkipWithError("no OpenGL window under Xvfb");
        return;
    }
    RFont::InitLibrary();
    RFont font;
    LoadDejaVu(font);
    // Declared after the window, so the bitmaps are destroyed while the window still exists.
    std::vector<std::unique_ptr<RBitmap>> bitmaps;
    for (int32_t i = 0; i < 300; ++i) {
        bitmaps.push_back(std::make_unique<RBitmap>());
        // Widths run from 24 to 39, so the frame uses textures of 16 different sizes.
        bitmaps.back()->Create(24 + i % 16, 24);
        Paint(*bitmaps.back(), i);
    }
    const RString caption("Gain 12.5 dB");
    // Bitmaps fill the upper 400 rows in 40-pixel cells and captions the lower 400. The rounded
    // boxes start at row 700, on top of the last captions, so they have to be drawn after them.
    const auto frame = [&](RDrawer& d) {
        RRect all{0, 0, 1199, 799};
        d.FillRectangle(all, RColor::FromRGB(30, 30, 40), DrawingMode::Copy);
        for (int32_t i = 0; i < 300; ++i)
            d.BitBlt(RRect{(i % 30) * 40, (i / 30) * 40, (i % 30) * 40 + 39, (i / 30) * 40 + 39}, *bitmaps[size_t(i)],
                     RPoint{0, 0}, 255, DrawingMode::AlphaBlend);
        for (int32_t i = 0; i < 200; ++i)
            d.AlignedTextOut(font, RRect{(i % 10) * 120, 400 + (i / 10) * 20, (i % 10) * 120 + 119, 419 + (i / 10) * 20},
                             caption, 1, RColor::FromRGB(230, 230, 230), DrawingMode::AlphaBlend);
        for (int32_t i = 0; i < 100; ++i) {
            // Box 45 falls in column 5, row 2, and covers 302 to 356 across and 740 to 757 down.
            RRect box{(i % 20) * 60 + 2, 700 + (i / 20) * 20, (i % 20) * 60 + 56, 700 + (i / 20) * 20 + 17};
            d.FillRoundRectangle(box, 6, RColor::FromRGB(90, 140, 200, 200), DrawingMode::AlphaBlend);
        }
    };
    w.Paint(frame);  // uploads every texture and grows the work arrays
    for (auto _ : state) {
        w.Paint(frame);
        // Waits until the drawing is finished; otherwise the loop would time little more than
        // handing over the commands.
        glFinish();
    }
    // The font is emptied by hand because its destructor runs only at the end of the function,
    // after the library has been shut down.
    font.Clear();
    RFont::DoneLibrary();
}
BENCHMARK(BM_Frame)->Arg(1)->Arg(2)->ArgName("Enable")->Unit(benchmark::kMillisecond);

void BM_BitmapUploadVersusCached(benchmark::State& state)
{
    RTest::ROpenGLTestWindow w(600, 600, 1);
    if (!w.Ready()) {
        state.SkipWithError("no OpenGL window under Xvfb");
        return;
    }
    RBitmap bitmap;
    bitmap.Create(512, 512);
    Paint(bitmap, 3);
    const bool upload = state.range(0) != 0;
    for (auto _ : state) {
        // Marking the bitmap as changed makes the next draw upload it again. No warm-up frame
        // comes before this loop, so the cached run still carries one upload in its first pass.
        if (upload)
            bitmap.SetChanged();
        w.Paint([&](RDrawer& d) { d.BitBlt(RRect{0, 0, 511, 511}, bitmap, RPoint{0, 0}, 255, DrawingMode::Copy); });
        glFinish();
    }
}
BENCHMARK(BM_BitmapUploadVersusCached)->Arg(1)->Arg(0)->ArgName("upload")->Unit(benchmark::kMillisecond);

void BM_SmallRoundShapes(benchmark::State& state)
{
    RTest::ROpenGLTestWindow w(800, 600, 1);
    if (!w.Ready()) {
        state.SkipWithError("no OpenGL window under Xvfb");
        return;
    }
    const auto shapes = [](RDrawer& d) {
        for (int32_t i = 0; i < 1000; ++i) {
            // Rows are 14 pixels apart but the boxes are 41 high, so they overlap and blend over
            // each other. The 40 rows end at 586, inside the 600-pixel window.
            RRect box{(i % 25) * 32, (i / 25) * 14, (i % 25) * 32 + 30, (i / 25) * 14 + 40};
            d.FillRoundRectangle(box, 12, RColor::FromRGB(200, 120, 40, 180), DrawingMode::AlphaBlend);
            // With radius 40 the circles reach far over their neighbours and, at the edges, out of
            // the window: the first spans -24 to 56 across.
            d.FillCircle(RPoint{(i % 25) * 32 + 16, (i / 25) * 14 + 20}, 40, RColor::FromRGB(40, 120, 200, 120),
                         DrawingMode::AlphaBlend);
        }
    };
    // An untimed first frame, so that one-time setup in the drawer does not count.
    w.Paint(shapes);
    for (auto _ : state) {
        w.Paint(shapes);
        glFinish();
    }
}
BENCHMARK(BM_SmallRoundShapes)->Unit(benchmark::kMillisecond);

}  // namespace
