// The edit control and the layout language on the GUI thread, with DejaVu Sans 12 in software:
//   - 1000 characters typed into a wrapped multi-line edit that already holds 10 000 (each
//     keystroke breaks the whole text again, so it is linear in the text; reported per keystroke);
//   - painting a 500-line edit scrolled to its middle (bounded by the visible lines);
//   - building, laying out and painting a 300-element layout description, as a frame time.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "../RBenchFonts.h"
#include "gui/draw/RFont.h"
#include "gui/window/REdit.h"
#include "gui/window/RWindowPainter.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"

namespace {

// A window painted in software with DejaVu Sans 12 for every font number.
struct RBenchWindow {
    // If the font has no face, this returns early with ready still false and window still null, so
    // callers must test ready before they touch the window.
    explicit RBenchWindow(benchmark::State& state) : service(800, 600)
    {
        RFont::InitLibrary();
        LoadDejaVu(font);
        if (!font.GetFace()) {
            state.SkipWithError("DejaVu Sans is not installed");
            return;
        }
        // Every slot points at the one font member, so the style is usable only while this object
        // lives.
        for (RFont*& f : style.fonts)
            f = &font;
        style.colors[0] = RColor::FromRGB(230, 230, 230);
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Style = &style;
        window->Size = {800, 600};
        window->Set(RControl::AutoSize, false);
        window->Set(RControl::NoResizabilityClamp, true);
        service.Open(window.get());
        window->WindowDrawer = std::make_unique<RWindowPainter>();
        window->Set(RControl::RepaintAll, true);
        window->Set(RControl::LayoutEnabled, true);
        ready = true;
    }
    // Runs after an early return from the constructor too, which keeps InitLibrary and DoneLibrary
    // paired. The window goes first because it points at the style member. The font is cleared
    // explicitly because members are destroyed only after this body, when the library is already
    // shut down.
    ~RBenchWindow()
    {
        window.reset();
        font.Clear();
        RFont::DoneLibrary();
    }
    // Needs a window, so call it only when ready is true. Position and size are set before Layout
    // so that the text is laid out for the final width. The edit gets the window as its parent,
    // and the benchmarks do not delete the returned pointer.
    REdit* MakeMultiLineEdit(const std::string& text, RPoint size)
    {
        auto* edit = new REdit(window.get(), RString("Edit"), RString(text.c_str()));
        edit->SetFlag(REdit::kMultiLine, true);
        edit->Position = {10, 10};
        edit->Size = size;
        edit->Layout();
        return edit;
    }

    RTest::RBitmapWindowService service;
    RTest::RTestStyle style;
    RFont font;
    RControl root;
    std::unique_ptr<RControl> window;
    bool ready = false;
};

// Appends whole 44-character phrases until the length is reached, then cuts the excess, possibly
// inside a word: 10,000 characters take 228 copies (10,032) and end in "the quick br". Zero gives
// an empty string; the count must not be negative, since resize would see a huge size.
std::string Prose(int32_t characters)
{
    const std::string words = "the quick brown fox jumps over the lazy dog ";
    std::string text;
    while (int32_t(text.size()) < characters)
        text += words;
    text.resize(size_t(characters));
    return text;
}

void BM_TypeIntoWrappedEdit(benchmark::State& state)
{
    RBenchWindow bench(state);
    if (!bench.ready)
        return;
    const std::string start = Prose(10000);
    REdit* edit = bench.MakeMultiLineEdit(start, {400, 300});
    for (auto _ : state) {
        state.PauseTiming();
        // Restored outside the timed part; otherwise the text would grow by 1000 characters per
        // iteration and later iterations would measure a longer edit. The cursor goes back to the
        // middle, so about half the text follows each insertion.
        edit->SetText(RString(start.c_str()));
        edit->SetCursorPos(5000);
        state.ResumeTiming();
        for (int32_t i = 0; i < 1000; ++i) {
            RControlEvent event;
            event.type = kCharacter;
            // Every seventh character is a space, so the typed text forms six-letter words with
            // places to wrap: i = 0 to 5 gives "abcdef", 6 a space and 7 an "h".
            event.character = uint16_t(i % 7 == 6 ? ' ' : 'a' + i % 26);
            edit->HandleEvent(event);
        }
        benchmark::DoNotOptimize(edit->GetLines().size());
    }
    // The inverted rate is time / (1000 × iterations), in seconds: an iteration of 20 ms reports
    // 20 µs per keystroke. Paused time is not counted.
    state.counters["per keystroke"] =
        benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeIntoWrappedEdit)
    ->Name("type 1000 characters into a wrapped multi-line edit holding 10 000 characters")
    ->Unit(benchmark::kMillisecond);

void BM_PaintScrolledEdit(benchmark::State& state)
{
    RBenchWindow bench(state);
    if (!bench.ready)
        return;
    std::string text;
    for (int32_t i = 0; i < 500; ++i)
        text += "line " + std::to_string(i) + " of the edit, long enough to fill a row\n";
    REdit* edit = bench.MakeMultiLineEdit(text, {400, 300});
    // The cursor is put at half the character count and scrolled into view before the loop, so
    // only painting is timed.
    edit->SetCursorPos(edit->GetText().GetLength() / 2);
    edit->ScrollToCursor();
    for (auto _ : state) {
        // The rectangle's far edges are inclusive, hence the minus one: a 400 × 300 edit is
        // painted from 0, 0 to 399, 299.
        bench.window->WindowDrawer->PaintControl(edit, RRect{0, 0, edit->Size.x - 1, edit->Size.y - 1});
        benchmark::DoNotOptimize(bench.service.bitmap.PixelAt(20, 20));
    }
    // Lets the reader confirm that the edit really was scrolled away from its top.
    state.counters["first visible line"] = double(edit->firstVisibleLine);
    // Inverting the rate gives time per iteration divided by 16.7 ms, so a paint of 1.67 ms
    // reports 0.1 of a frame.
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PaintScrolledEdit)
    ->Name("paint a 500-line edit scrolled to its middle")
    ->Unit(benchmark::kMicrosecond);

void BM_BuildLayOutAndPaintDescription(benchmark::State& state)
{
    RBenchWindow bench(state);
    if (!bench.ready)
        return;
    const char* const kinds[] = {"static",      "button", "checkbox",    "edit",     "knob",
                                 "valuebutton", "label",  "progressbar", "switcher", "comboedit"};
    // The text is put together once, outside the loop, while parsing it is part of every timed
    // iteration. The ten kinds take turns, giving 30 elements of each.
    std::string xml = "<window><grid columns=\"10\">";
    for (int32_t i = 0; i < 300; ++i)
        xml += std::string("<") + kinds[i % 10] + " text=\"Item " + std::to_string(i) + "\"/>";
    xml += "</grid></window>";
    for (auto _ : state) {
        auto panel = std::make_unique<RControl>(bench.window.get(), RString("Panel"));
        panel->Size = {800, 600};
        RMemoryStream stream;
        stream.Write(xml.data(), int64_t(xml.size()));
        // Writing leaves the position at the end of the data, so the stream is rewound before
        // ReadXML reads it.
        stream.Seek(0, 0);
        RXmlElement description;
        description.ReadXML(stream);
        panel->ApplyLayoutElement(description);
        bench.window->SetClientControl(panel.get());
        bench.window->RelayoutWindow();
        bench.window->PerformPaintDispatch();
        benchmark::DoNotOptimize(bench.service.bitmap.PixelAt(400, 300));
        // Detaches the panel before its unique_ptr destroys it at the end of the iteration, so the
        // window is not left with a pointer to a deleted client. This teardown is inside the timed
        // loop as well.
        bench.window->SetClientControl(nullptr);
    }
    // Here a value above 1 means that the whole rebuild does not fit in one frame: 33.4 ms reports
    // 2.
    state.counters["frame share"] = benchmark::Counter(
        16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildLayOutAndPaintDescription)
    ->Name("build, lay out and paint a 300-element layout description")
    ->Unit(benchmark::kMillisecond);

}  // namespace
