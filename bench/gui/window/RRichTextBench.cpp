// Rich text on the user-interface thread: parsing a 4 KB help text behind the default tag sets
// (against the settings-tree reader over the same text), and laying out and painting a 2 KB help
// text with a table at 400 pixels through the software drawer, reported as a share of a 16.7 ms
// frame. Every paint lays the paragraphs out again, so the paint figure is the whole cost.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "../RBenchFonts.h"
#include "gui/draw/RFont.h"
#include "gui/window/RControl.h"
#include "gui/window/RRichTextDocument.h"
#include "gui/window/RWindowPainter.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"

namespace {

// A help text of about `bytes` bytes in the shape the controls write them: a name, paragraphs
// with references and values, a list and, when asked, a two-column table. Every tag is closed,
// so that the settings-tree reader takes the same body.
std::string HelpBody(size_t bytes, bool table)
{
    std::string text =
        "<name>Stereo delay</name><p>The delay repeats the input after a time set in "
        "<value>milliseconds</value> or in <value>beats</value>.</p>";
    if (table)
        text +=
            "<tr cellspaces=4><td width=30%><b>Time</b></td><td>Delay of the first repeat.</td></tr>"
            "<tr cellspaces=4><td width=30%><b>Feedback</b></td><td>Share of each repeat fed back "
            "into the line, up to <range>0 to 100 %</range>.</td></tr>";
    for (int32_t i = 0; text.size() < bytes; ++i) {
        text += "<p>Paragraph " + std::to_string(i) +
                ": <control>Click and drag using the left mouse button</control> "
                "to change the value; see <reference>Modulation</reference> for the <symbol>LFO</symbol> and "
                "<example>an example of a slow sweep</example>.</p>";
        if (i % 3 == 2)
            text += "<li>A list item with <b>bold</b> and <i>italic</i> words.</li>";
    }
    return text;
}

// The settings-tree reader takes the body in a root element: the tag-set definitions in front
// of a help text leave their tags open, which no XML reader accepts.
constexpr size_t kParsedBytes = 4096;

void BM_ParseHelpText(benchmark::State& state)
{
    const RString text((GetDefaultTagSets().ToUTF8String() + HelpBody(kParsedBytes, false)).c_str());
    for (auto _ : state) {
        RRichTextDocument document;
        document.Parse(text);
        benchmark::DoNotOptimize(document.GetElementCount());
    }
    state.SetBytesProcessed(state.iterations() * text.GetLength());
}
BENCHMARK(BM_ParseHelpText)->Name("parse a 4 KB help text with the default tag sets");

void BM_ReadHelpTextAsSettingsTree(benchmark::State& state)
{
    const std::string text = "<help>" + HelpBody(kParsedBytes, false) + "</help>";
    for (auto _ : state) {
        RMemoryStream in;
        in.Write(text.data(), int64_t(text.size()));
        in.Seek(0, 0);
        RXmlElement root(RString("root"));
        root.ReadXML(in);
        benchmark::DoNotOptimize(root.GetSubItemCount());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ReadHelpTextAsSettingsTree)->Name("the settings-tree reader over the same 4 KB help text");

void BM_LayOutAndPaintHelpText(benchmark::State& state)
{
    RFont::InitLibrary();
    {
        RFont font;
        RFont bold;
        LoadDejaVu(font);
        LoadDejaVu(bold, "DejaVuSans-Bold.ttf");
        if (!font.GetFace() || !bold.GetFace()) {
            state.SkipWithError("DejaVu Sans is not installed");
        } else {
            RTest::RBitmapWindowService service(400, 600);
            RTest::RTestStyle style;
            style.colors[0] = RColor::FromRGB(230, 230, 230);
            for (RFont*& f : style.fonts)
                f = &font;
            style.fonts[1] = &bold;
            RControl root;
            root.Set(RControl::IsRoot, true);
            auto window = std::make_unique<RControl>(&root, RString("Main"));
            window->Style = &style;
            window->Size = {400, 600};
            window->Set(RControl::AutoSize, false);
            window->Set(RControl::NoResizabilityClamp, true);
            window->Set(RControl::MoveToScreenCenter, false);
            service.Open(window.get());
            window->WindowDrawer = std::make_unique<RWindowPainter>();
            window->Set(RControl::RepaintAll, true);
            const std::string text = GetDefaultTagSets().ToUTF8String() + HelpBody(2048, true);
            RMarkupText* page = new RMarkupText(window.get(), RString(text.c_str()));
            window->SetClientControl(page);
            window->RelayoutWindow();
            window->Set(RControl::LayoutEnabled, true);
            for (auto _ : state) {
                window->Set(RControl::RepaintAll, true);
                window->PerformPaintDispatch();
                benchmark::DoNotOptimize(service.bitmap.PixelAt(200, 300));
            }
            // A page that never reached the bitmap would time nothing.
            int32_t inked = 0;
            for (int32_t y = 0; y < 600; ++y)
                for (int32_t x = 0; x < 400; ++x)
                    inked += service.bitmap.PixelAt(x, y) == style.colors[0] ? 1 : 0;
            if (page->Size.y < 100 || inked < 1000)
                state.SkipWithError("the help text was not painted");
            state.counters["text pixels"] = inked;
            // The time of one paint over a 60 Hz frame: below 1 it fits.
            state.counters["frame share"] = benchmark::Counter(
                16.7e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        }
        font.Clear();
        bold.Clear();
    }
    RFont::DoneLibrary();
}
BENCHMARK(BM_LayOutAndPaintHelpText)
    ->Name("lay out and paint a 2 KB help text with a table at 400 pixels with the software drawer")
    ->Unit(benchmark::kMillisecond);

}  // namespace
