// The sonogram: ring and bitmaps sized by the plot, the pending queue between paints, rows
// rendered against a numpy model of the palette and of single-colour mode, what a resize or a
// palette change does, and a feed that never allocates or waits.

#include "gui/editors/RSonogramLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "gui/editors/RGraphLayerFixture.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

// The numpy model below slices its input at 1024 and divides by 1023, so those literals have to
// change with this constant.
constexpr int32_t kN = RSpectrumLayerBase::kPoints;

// Frames whose every point is the frame's number (from 1).
struct CountingSonogram : Sonogram {
    // The counter rises only when a curve is really fetched, so it also shows whether a dropped
    // frame was read at all. Numbering from 1 leaves 0 to mean a row that was never written.
    void FetchCurve(float* out) override { std::fill(out, out + kN, float(++frames)); }
    int32_t frames = 0;
};

struct Plot : RTest::GraphLayerEditor {
    Plot() : canvas(*editor) { Take(layer); }
    // Members die before the base that brings the editor, so the layer has to leave the editor
    // first.
    ~Plot() { editor->RemoveLayer(&layer); }
    void SetPlot(int32_t width, int32_t height)
    {
        // The rectangle's edges are inclusive: 200 by 100 gives 20..219 and 30..129.
        editor->GraphRect = RRect{20, 30, 20 + width - 1, 30 + height - 1};
        layer.UpdateMapping(*editor);
    }
    void Paint() { layer.Paint(*editor, canvas.drawer); }
    void Frames(int32_t n)
    {
        for (int32_t k = 0; k < n; ++k)
            layer.OnSpectrumFrame(source);
    }
    RSpectrumSource source;
    CountingSonogram layer;
    RTest::LayerCanvas canvas;
};

// Flattens one bitmap line to red, green, blue, alpha per pixel, the order in which the numpy
// model emits its values; 300 pixels give 1200 numbers.
std::vector<double> PixelsOf(const RBitmap& bitmap, int32_t line)
{
    std::vector<double> out;
    for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
        const RColor c = bitmap.PixelAt(x, line);
        out.insert(out.end(), {double(c.red), double(c.green), double(c.blue), double(c.alpha)});
    }
    return out;
}

}  // namespace

TEST(SonogramLayerTest, TheRingHoldsOneRowPerPlotLineAndKeepsTheFirst256FramesOfAPaint)
{
    Plot t;
    t.SetPlot(200, 100);
    t.Frames(5);  // before the first paint: ignored
    EXPECT_EQ(t.layer.frames, 0);
    t.Paint();
    ASSERT_EQ(t.layer.GetRowCount(), 100);
    // 100 rows at 64 to a bitmap need two, and the second keeps the full 64 lines although only 36
    // are used.
    ASSERT_EQ(t.layer.GetBitmapCount(), 2);
    EXPECT_EQ(t.layer.GetBitmap(1).GetHeight(), 64);
    EXPECT_EQ(t.layer.GetBitmap(0).GetWidth(), 200);
    EXPECT_EQ(t.layer.RowsRendered, 100);

    // The last 44 frames find the queue full and are dropped without a fetch, so the frame counter
    // stops at 256 too.
    t.Frames(300);
    EXPECT_EQ(t.layer.frames, 256);
    EXPECT_EQ(t.layer.GetPendingCount(), 256);
    t.layer.RowsRendered = 0;
    t.Paint();
    EXPECT_EQ(t.layer.GetPendingCount(), 0);
    // 256 rows went through a ring of 100: the newest (frame 256) just before the write index,
    // the oldest kept (frame 157) at it; each row was overwritten, so each is rendered once.
    const int32_t w = t.layer.GetWriteIndex();
    EXPECT_EQ(w, 256 % 100);
    // With the write index at 56, the newest row is at 55: adding 99 modulo 100 steps back by one
    // without going negative.
    EXPECT_EQ(t.layer.GetRow((w + 99) % 100)[0], 256.0f);
    EXPECT_EQ(t.layer.GetRow(w)[0], 157.0f);
    EXPECT_EQ(t.layer.RowsRendered, 100);
    t.Frames(3);
    t.layer.RowsRendered = 0;
    t.Paint();
    EXPECT_EQ(t.layer.RowsRendered, 3);
    EXPECT_EQ(t.layer.GetRow((t.layer.GetWriteIndex() + 99) % 100)[0], 259.0f);

    // A steady paint renders nothing.
    t.layer.RowsRendered = 0;
    t.Paint();
    EXPECT_EQ(t.layer.RowsRendered, 0);

    // A width change re-renders the kept history; a height change clears it.
    t.SetPlot(150, 100);
    t.Paint();
    EXPECT_EQ(t.layer.RowsRendered, 100);
    EXPECT_EQ(t.layer.GetBitmap(0).GetWidth(), 150);
    EXPECT_EQ(t.layer.GetRow((t.layer.GetWriteIndex() + 99) % 100)[0], 259.0f);
    t.SetPlot(150, 70);
    t.Paint();
    EXPECT_EQ(t.layer.GetRowCount(), 70);
    EXPECT_EQ(t.layer.GetWriteIndex(), 0);
    EXPECT_EQ(t.layer.GetRow(0)[0], 0.0f);

    // A palette change renders every row again.
    RSpectrumAnalyzer analyzer;
    t.layer.Analyzer = &analyzer;
    // This paint takes up any redraw caused by attaching the analyzer, so that the count below
    // comes from the colour change alone.
    t.Paint();
    t.layer.RowsRendered = 0;
    // The stop is changed in place and nobody is told, so the paint itself has to notice that the
    // palette differs.
    analyzer.SonogramPalette[2] = RColor::FromRGB(1, 2, 3, 255);
    t.Paint();
    EXPECT_EQ(t.layer.RowsRendered, 70);
}

TEST(SonogramLayerTest, RowsMatchANumpyModelOfThePaletteAndOfSingleColourMode)
{
    R_REQUIRE_PYTHON("numpy");
    Plot t;
    RSpectrumAnalyzer analyzer;
    // The model's (db + 60) / 60 has this floor built in; the two must change together.
    analyzer.ResolutiondB = -60;
    t.layer.Analyzer = &analyzer;  // no prefilter: nothing shows; no chain pointers bound
    t.SetPlot(300, 64);
    t.Paint();
    // One frame of levels from -70 to +5 dB along the curve.
    std::vector<double> levels(kN);
    // The range overshoots both ends on purpose: points up to 136 lie below the -60 dB floor and
    // clip to 0, points from 955 lie above 0 dB and clip to 1.
    for (int32_t i = 0; i < kN; ++i)
        levels[size_t(i)] = std::pow(10.0, (-70.0 + 75.0 * i / 1023.0) / 20.0);
    struct Fixed : Sonogram {
        // Narrows the doubles to float, as the model does with astype(np.float32). The vector is
        // borrowed and must be set before the first frame.
        void FetchCurve(float* out) override { std::copy(values->begin(), values->end(), out); }
        const std::vector<double>* values = nullptr;
    };
    Fixed layer;
    layer.values = &levels;
    layer.Analyzer = &analyzer;
    t.editor->RemoveLayer(&t.layer);
    t.Take(layer);
    std::vector<double> palette;
    for (const RColor& c : analyzer.SonogramPalette)
        palette.insert(palette.end(), {double(c.red), double(c.green), double(c.blue), double(c.alpha)});
    // Each column shows the loudest point around its own: 1024 / 300 gives h = 1, so three points.
    // The palette's stops lie 0.2 apart, so 0.4 meets stop 2 and anything from 0.8 up is stop 4.
    // Blend weights sum to 255 but are divided by 256, which would turn a full 255 into 254; hence
    // the exact cases for f = 0 and f = 255. In single mode the level scales alpha only: v = 0.5
    // gives a = 127, and 201 * 127 // 256 = 99.
    const std::string model =
        "lv = data[:1024]; pal = data[1024:1044].reshape(5, 4); mode = args[0]; W = 300\n"
        "db = 20 * np.log10(np.maximum(lv.astype(np.float32), 1e-10))\n"
        "d = np.clip((db + 60) / 60, 0, 1).astype(np.float32)\n"
        "r = 1024 / W; h = int(r) // 2\n"
        "out = []\n"
        "for j in range(W):\n"
        "    i = min(max(int(j / (W - 1) * 1023), 0), 1022)\n"
        "    v = float(d[max(i - h, 0):min(i + h, 1023) + 1].max())\n"
        "    if mode == 'single':\n"
        "        a = min(int(v * 255), 255); c = data[1044:1048].copy()\n"
        "        c[3] = 0 if a < 1 else (int(c[3]) + 1) * a // 256; out.extend(c); continue\n"
        "    t = min(max(v * 5, 0), 4); s = min(int(t), 3); f = int(np.rint((t - s) * 255))\n"
        "    p0 = pal[s].astype(int); p1 = pal[s + 1].astype(int)\n"
        "    out.extend(p0 if f == 0 else p1 if f == 255 else (p1 * f + p0 * (255 - f)) // 256)\n"
        "emit(out)\n";
    const RColor single = RColor::FromRGB(10, 200, 30, 200);
    for (const char* mode : {"palette", "single"}) {
        layer.SingleColor = std::string(mode) == "single";
        layer.OwnColour = single;
        // Frames before a layer's first paint are ignored, so it is painted once to set up the
        // ring, then fed, then painted again to render the new row.
        layer.Paint(*t.editor, t.canvas.drawer);
        layer.OnSpectrumFrame(t.source);
        layer.Paint(*t.editor, t.canvas.drawer);
        // The plot is 64 lines high, so the whole ring fits in bitmap 0 and the ring row is also
        // the bitmap line.
        const int32_t row = (layer.GetWriteIndex() + 63) % 64;
        std::vector<double> input = levels;
        input.insert(input.end(), palette.begin(), palette.end());
        input.insert(input.end(),
                     {double(single.red), double(single.green), double(single.blue), double(single.alpha)});
        const std::vector<double> expected = RTest::RunNumpy(model, input, {mode});
        const std::vector<double> got = PixelsOf(layer.GetBitmap(0), row % 64);
        ASSERT_EQ(got.size(), expected.size()) << mode;
        int off = 0;
        for (size_t i = 0; i < got.size(); ++i)
            off += std::fabs(got[i] - expected[i]) > 1.0;  // float32 decibels against float64
        EXPECT_EQ(off, 0) << mode;
    }
    t.editor->RemoveLayer(&layer);
    // Puts back the layer taken out above, because Plot's destructor removes it.
    t.Take(t.layer);
}

TEST(SonogramLayerTest, TheStopColoursAreMetExactly)
{
    const RColor* p = kDefaultSonogramPalette;
    EXPECT_EQ(RSpectrumLayerBase::PaletteColor(p, 0.0), p[0]);
    EXPECT_EQ(RSpectrumLayerBase::PaletteColor(p, 1.0), p[4]);
    EXPECT_EQ(RSpectrumLayerBase::PaletteColor(p, 0.4), p[2]);
    const RColor white[2] = {RColor::FromRGB(255, 255, 255, 255), RColor::FromRGB(255, 255, 255, 255)};
    const RColor palette[5] = {white[0], white[0], white[0], white[0], white[1]};
    // 0.95 lies past the last stop's 0.8. With every stop white, a blend that lost one step to
    // rounding would show as 254.
    EXPECT_EQ(RSpectrumLayerBase::PaletteColor(palette, 0.95), white[0]);
}

TEST(SonogramLayerTest, TheAnalyzersFrameNoticeNeverAllocatesOrWaits)
{
    RTest::GraphLayerEditor t;
    RSpectrumAnalyzer analyzer;
    analyzer.Setup(48000.0, true);
    RAnalyzerSonogram layer;
    layer.Analyzer = &analyzer;
    layer.Source = &analyzer.SourceA;
    t.editor->GraphRect = RRect{0, 0, 99, 99};
    t.Take(layer);
    RTest::LayerCanvas canvas(*t.editor);
    layer.Paint(*t.editor, canvas.drawer);
    layer.OnSpectrumFrame(analyzer.SourceA);  // warm-up
    {
        RTest::RAllocationCounter counter;
        for (int k = 0; k < 10; ++k)
            layer.OnSpectrumFrame(analyzer.SourceA);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    // The warm-up frame and the ten counted ones are all still queued, as nothing has painted
    // since.
    EXPECT_EQ(layer.GetPendingCount(), 11);

    // While another thread reads source B the frame is dropped at once.
    std::atomic<int> state{0};
    // The reader lets go of the lock only once state is 2, which is set after the frame call
    // below. A feed that waited for the lock would therefore hang this test rather than fail an
    // expectation.
    std::thread reader([&] {
        RLockGuard held(analyzer.SourceB.Lock);
        state = 1;
        while (state != 2)
            std::this_thread::yield();
    });
    // Waits until the lock is surely held; otherwise the frame could slip in first and be queued.
    while (state != 1)
        std::this_thread::yield();
    // The notice names source A, yet the lock on B alone is enough to drop the frame.
    layer.OnSpectrumFrame(analyzer.SourceA);
    EXPECT_EQ(layer.GetPendingCount(), 11);
    state = 2;
    reader.join();
    // With the lock free again the next frame is queued, so a drop costs that one frame and leaves
    // the feed working.
    layer.OnSpectrumFrame(analyzer.SourceA);
    EXPECT_EQ(layer.GetPendingCount(), 12);
    t.editor->RemoveLayer(&layer);
}
