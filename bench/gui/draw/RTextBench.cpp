// Text, fonts, contents and frames: laying out and measuring wrapped text, warm glyph look-ups
// below and above code 256, drawing 1,000 characters into a bitmap, measuring a text-and-icon
// caption, and painting every frame shape.
// The fonts are Debian's DejaVu files, loaded straight from their paths.

#include <benchmark/benchmark.h>

#include "../../../tests/gui/draw/RRecordingDrawer.h"
#include "../RBenchFonts.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RFrameStyle.h"
#include "gui/draw/RTextLayout.h"
#include "gui/window/RControlContent.h"

namespace {

// A font on DejaVu Sans at 12 points (a private face read from the file) for one benchmark.
class RBenchFont
{
public:
    // The library has to be initialised before the font is loaded, and the face can be fetched
    // only after that. Benchmarks test the face for null and skip when it is missing.
    RBenchFont()
    {
        RFont::InitLibrary();
        LoadDejaVu(font);
        face = font.GetFace();
    }
    // The font is cleared by hand because members are destroyed only after this body has run,
    // which would be after the library had shut down.
    ~RBenchFont()
    {
        font.Clear();
        RFont::DoneLibrary();
    }
    RFont font;
    // Taken from the font and not released here, so it must not be used after the font is cleared.
    RFontFace* face = nullptr;
};

// Repeats the eight words until the length reaches 10,000. One round has 56 characters, so the
// text ends after 178 rounds and six more words, at 10,008.
RString LongText()
{
    RString text;
    const char* words[] = {"lorem ", "ipsum ", "dolor ", "sit ", "amet, ", "consectetur ", "adipiscing ", "elit "};
    for (int i = 0; text.GetLength() < 10000; ++i)
        text += RTextRef(words[i % 8]);
    return text;
}

void BM_LayOutAndMeasureWrapped(benchmark::State& state)
{
    RBenchFont bench;
    // SkipWithError only marks the run as failed and doesn't leave the function, so the return is
    // needed to keep the null face and the timed loop from being reached.
    if (!bench.face) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    RFont& font = bench.font;
    const RString text = LongText();
    RStringTextSource source(text, &font);
    for (auto _ : state) {
        RTextLayout layout;
        // Columns 0 to 299 give the 300-pixel wrap width. The bottom edge is about a billion
        // pixels down, so the height doesn't cut the text short.
        layout.Start(RRect{0, 0, 299, 1 << 30}, source, 0);
        RTextLayoutItem item;
        int32_t items = 0;
        // The same item is filled anew for each line until none is left; the count gives the loop
        // a result that can't be optimised away.
        while (layout.NextLine(item))
            ++items;
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * text.GetLength());
}
BENCHMARK(BM_LayOutAndMeasureWrapped)->Name("lay out and measure 10 000 characters wrapped at 300 px");

void BM_GetGlyph(benchmark::State& state)
{
    RBenchFont bench;
    if (!bench.face) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const uint16_t base = static_cast<uint16_t>(state.range(0));
    // Looks up each glyph once before timing, so the timed loop finds all 64 cached. The arguments
    // cover codes 64 to 127 and 1024 to 1087, one range on each side of 256.
    for (uint16_t code = base; code < base + 64; ++code)
        bench.face->GetGlyph(code);
    for (auto _ : state)
        for (uint16_t code = base; code < base + 64; ++code)
            benchmark::DoNotOptimize(bench.face->GetGlyph(code));
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_GetGlyph)->Name("GetGlyph below and above code 256, warm cache")->Arg(64)->Arg(0x400);

void BM_AlignedTextOut(benchmark::State& state)
{
    RBenchFont bench;
    if (!bench.face) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    RString text = LongText();
    // The cut leaves exactly 1,000 characters, the number that the item count reads back through
    // GetLength.
    text.Truncate(1000);
    RBitmap target(800, 600);
    RDrawerToRBitmap drawer(&target);
    drawer.SetClipRect(RRect{0, 0, 799, 599});
    const RColor colour = RColor::FromRGB(20, 20, 20, 255);
    // The first call renders the glyphs into the face's cache.
    drawer.AlignedTextOut(bench.font, RRect{0, 0, 799, 599}, text, 0, colour, DrawingMode::AlphaBlend);
    for (auto _ : state) {
        drawer.AlignedTextOut(bench.font, RRect{0, 0, 799, 599}, text, 0, colour, DrawingMode::AlphaBlend);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * text.GetLength());
}
BENCHMARK(BM_AlignedTextOut)->Name("AlignedTextOut of 1,000 characters with a warm glyph cache");

void BM_CaptionHeightForWidth(benchmark::State& state)
{
    RBenchFont bench;
    if (!bench.face) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    RFont& font = bench.font;
    RTest::RRecordingDrawer drawer;
    drawer.styleFont = &font;
    RBitmap icon(16, 16);
    RContentRef caption = RContentRef::MakeText(RString("Open the preset browser"), 0);
    // The caption gets the icon's address; the icon is declared first, so it is destroyed after
    // the caption.
    caption.Write().SetBitmap(&icon);
    for (auto _ : state)
        benchmark::DoNotOptimize(caption.Write().GetHeightForWidth(caption, drawer, 120, nullptr));
}
BENCHMARK(BM_CaptionHeightForWidth)->Name("GetHeightForWidth of a text-and-icon caption");

void BM_PaintFrame(benchmark::State& state)
{
    RTest::RRecordingDrawer drawer;
    RFrameStyle frame;
    frame.rect = RRect{0, 0, 99, 39};
    frame.borderWidth = 3;
    frame.cornerRadius = 5;
    frame.borderColor = RColor::FromRGB(1, 2, 3);
    frame.fillColor = RColor::FromRGB(4, 5, 6);
    frame.fillColor2 = RColor::FromRGB(7, 8, 9);
    for (auto _ : state) {
        // One iteration paints eleven frames, shapes 0 to 10, so the reported time is for the
        // whole set.
        for (int32_t shape = 0; shape <= 10; ++shape) {
            frame.shape = shape;
            // Gradient types repeat after eight: shape 7 gets 7, while shapes 8, 9 and 10 get 0, 1
            // and 2.
            frame.gradientType = shape % 8;
            PaintFrame(drawer, frame);
        }
        // Without this the recorded calls would pile up over the run, and memory growth would
        // distort the timing.
        drawer.log.clear();
    }
}
BENCHMARK(BM_PaintFrame)->Name("PaintFrame of every shape into a recording drawer");

}  // namespace
