// The second page of image controls of the product editor painted by the software drawer into a
// 1280 x 800 window: 8 rows of slider, switch, order control, needle, arrow selector and XY pad
// (48 controls) at zoom 1 and 1.25, the full repaint as a share of a 16.7 ms frame, against one
// plain BitBlt per control of the same pictures at their own size (the bound); and drags of an XY
// pad and of a slider through 500 moves, each move repainting the control as the editor does.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../../tests/gui/controls/RImageTestPictures.h"
#include "../../../tests/gui/window/RBitmapWindowService.h"
#include "../../../tests/gui/window/RTestStyle.h"
#include "gui/controls/RImageArrowSelector.h"
#include "gui/controls/RImageNeedle.h"
#include "gui/controls/RImageOrderControl.h"
#include "gui/controls/RImageSlider.h"
#include "gui/controls/RImageSwitch.h"
#include "gui/controls/RImageXYPad.h"
#include "gui/draw/RFont.h"
#include "gui/window/RWindowPainter.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/links/RItemListValue.h"
#include "plugin/parameters/RValue.h"

namespace {

// One row of the page as a template that PageHost reads once and repeats eight times. The order of
// the six elements is also their index within a row, and the drag benchmarks rely on it: the
// slider is 0 and the XY pad 5. The picture names must match those PageHost adds to its library.
const char* const kRow = R"(<page>
    <control type="slider" x="10" y="10" size="24,90" image="grip" imagebg="track" imagehighlight="lit"
             bgcorner="3,3" border="2" start="3" color="30A0FF40"/>
    <control type="switch" x="50" y="10" image="states" count="3"/>
    <control type="order" x="50" y="50" size="300,40" image="modules" count="5"/>
    <control type="needle" x="370" y="10" size="80,80" center="410,90" min="380,60" max="440,60" linewidth="3"/>
    <control type="menu" x="470" y="30" image="plate" corner="4,4" arrowwidth="16" showarrows="1"
             arrowfillcolor="E8E8E8" arrowx="4" arroww="6" arrowh="4" hidecategory="1"/>
    <control type="xypad" x="620" y="5" size="90,90" image="padhandle" imagebg="padground" corner="6,6"
             border="2,2"/>
</page>)";

std::unique_ptr<RXmlElement> Xml(const char* text)
{
    RMemoryStream stream;
    stream.Write(text, int64_t(std::char_traits<char>::length(text)));
    // The write leaves the position at the end of the text, so the stream has to be rewound before
    // ReadXML can find anything to parse.
    stream.Seek(0, 0);
    auto element = std::make_unique<RXmlElement>();
    element->ReadXML(stream);
    return element;
}

// The window and its controls refer to the style, the library, the values and the service held
// here, so the destructor deletes the window in its body, while these members still exist.
struct PageHost {
    explicit PageHost(double zoom) : service(1280, 800)
    {
        RFont::InitLibrary();
        // Three frames of 40 rows, matching the switch's count of 3. The integer division y / 40
        // gives each frame its own red: 60, 140 and 220.
        RTest::AddImage(library, "states", 120, 120, [](int32_t x, int32_t y) {
            return RColor::FromRGB(uint8_t(60 + 2 * (y / 40) * 40), uint8_t(x), 200, 255);
        });
        // Both pictures have the 24 x 90 size of the slider and a frame three pixels wide. They
        // differ only inside it, where the green is 150 for "lit" and 44 for "track".
        for (const char* name : {"track", "lit"})
            RTest::AddImage(library, name, 24, 90, [name](int32_t x, int32_t y) {
                return x < 3 || x > 20 || y < 3 || y > 86
                           ? RColor::FromRGB(120, 124, 136, 255)
                           : RColor::FromRGB(40, name[0] == 'l' ? 150 : 44, 56, 255);
            });
        RTest::AddImage(library, "grip", 24, 10,
                        [](int32_t, int32_t) { return RColor::FromRGB(250, 210, 60, 255); });
        // Both gradients fit a byte without wrapping: y ends at 199 and x * 4 at 236.
        RTest::AddImage(library, "modules", 60, 200, [](int32_t x, int32_t y) {
            return RColor::FromRGB(uint8_t(y), uint8_t(x * 4), 120, 255);
        });
        RTest::AddImage(library, "plate", 130, 30, [](int32_t x, int32_t y) {
            return x < 2 || y < 2 || x > 127 || y > 27 ? RColor::FromRGB(150, 160, 180, 255)
                                                       : RColor::FromRGB(50, 56, 70, 255);
        });
        RTest::AddImage(library, "padground", 90, 90, [](int32_t x, int32_t y) {
            return x % 16 == 2 || y % 16 == 2 ? RColor::FromRGB(56, 60, 76, 255)
                                              : RColor::FromRGB(36, 40, 52, 255);
        });
        // The centre 7.5 is the middle of pixels 0 to 15. Outside the disc the picture is fully
        // transparent, so the handle does not cover the ground as a square.
        RTest::AddImage(library, "padhandle", 16, 16, [](int32_t x, int32_t y) {
            return std::hypot(x - 7.5, y - 7.5) < 7.5 ? RColor::FromRGB(250, 210, 60, 255)
                                                      : RColor::FromRGB(0, 0, 0, 0);
        });
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Window"));
        window->Style = &style;
        window->Size = {1280, 800};
        window->Set(RControl::NoResizabilityClamp, true);
        service.Open(window);
        window->WindowDrawer = std::make_unique<RWindowPainter>();

        auto row = Xml(kRow);
        // Each pass walks the same parsed row again and moves it down by 100 unscaled pixels,
        // which gives 8 x 6 = 48 controls.
        for (int32_t r = 0; r < 8; ++r)
            for (RXmlElement* e = row->GetFirstChild(); e; e = e->GetNextSibling()) {
                const std::string type = e->GetAttributeText(RAttributeKey("type")).ToUTF8String();
                const RPoint at{e->GetAttribute(RAttributeKey("x")).GetInt32(),
                                e->GetAttribute(RAttributeKey("y")).GetInt32()};
                // Five controls of each row share one value, the pad takes the second value as
                // well, and the menu uses the list entry. A type not named in the chain becomes an
                // XY pad.
                RControl* c = nullptr;
                if (type == "slider")
                    c = new RImageSlider(window, RString("Slider"), &value);
                else if (type == "switch")
                    c = new RImageSwitch(window, RString("Switch"), &value);
                else if (type == "order")
                    c = new RImageOrderControl(window, RString("Order"), &value);
                else if (type == "needle")
                    c = new RImageNeedle(window, RString("Needle"), &value);
                else if (type == "menu")
                    c = new RImageArrowSelector(window, RString("Menu"), &entry);
                else
                    c = new RImageXYPad(window, RString("Pad"), &value, &second);
                // The control stands at its unscaled place while the template is loaded, in the
                // same page coordinates as attributes such as the needle's center of 410,90.
                c->Position = at;
                // The cast result is used unchecked, so a class added to the chain above must also
                // be an RImageControl.
                dynamic_cast<RImageControl*>(c)->LoadTemplate(*e, &library);
                // Read only after loading, because the switch and the menu have no size attribute
                // in the template.
                const RPoint natural = c->Size;
                // The row offset is added before the zoom, so the gaps between rows grow too. At
                // zoom 1.25 the slider of the second row gets y = (10 + 100) * 1.25 = 137.5, which
                // lround turns into 138.
                c->Position = {int32_t(std::lround(at.x * zoom)),
                               int32_t(std::lround((at.y + 100 * r) * zoom))};
                c->Size = {int32_t(std::lround(natural.x * zoom)), int32_t(std::lround(natural.y * zoom))};
                dynamic_cast<RImageControl*>(c)->scale = {zoom, zoom};
                c->Set(RControl::NoResizabilityClamp, true);
                controls.push_back(c);
            }
        // Layout is enabled only once every control has its final place and size, so one
        // LayoutTree call handles the finished page. Send and the plain blits read WindowPosition
        // afterwards, which is not set by hand here.
        window->Set(RControl::LayoutEnabled, true);
        window->LayoutTree();
    }
    ~PageHost()
    {
        delete window;
        RFont::DoneLibrary();
    }
    void Paint(RControl* c)
    {
        // The rectangle is in the control's own coordinates with inclusive edges, so a 24 x 90
        // slider is painted as 0,0 to 23,89.
        window->WindowDrawer->PaintControl(c, RRect{0, 0, c->Size.x - 1, c->Size.y - 1});
    }
    // Takes a point relative to the control and adds its window position, as events carry window
    // coordinates: 45,45 on a pad at 620,5 is sent as 665,50. The event goes straight to the
    // control, with no search for the control under the pointer.
    int32_t Send(RControl* c, int32_t type, RPoint at, uint8_t keys)
    {
        RControlEvent event;
        event.control = c;
        event.type = type;
        event.x = c->WindowPosition.x + at.x;
        event.y = c->WindowPosition.y + at.y;
        event.keys = keys;
        return c->HandleEvent(event);
    }

    RTest::RBitmapWindowService service;
    RTest::RTestStyle style;
    RControl root;
    RControl* window = nullptr;
    RImageMap library;
    RDoubleValue value{nullptr, 0.0, 1.0, 0.6};
    RDoubleValue second{nullptr, 0.0, 1.0, 0.4};
    // Declared before the list value that takes its address, so it is built earlier and destroyed
    // later.
    std::vector<RContentRef> entries{RContentRef::MakeText(RString("Drums # Kick"), 0),
                                     RContentRef::MakeText(RString("Bass # Sub"), 0)};
    RItemListValue entry{&entries, 0, 0};
    std::vector<RControl*> controls;
};

void BM_PaintImageControlPage(benchmark::State& state)
{
    PageHost host(double(state.range(0)) / 100.0);
    for (RControl* c : host.controls)  // the first paint decodes and makes the half-size copies
        host.Paint(c);
    for (auto _ : state) {
        for (RControl* c : host.controls)
            host.Paint(c);
        benchmark::DoNotOptimize(host.service.bitmap.GetPixels());
    }
    state.counters["controls"] = double(host.controls.size());
    // The inverted rate is elapsed time divided by iterations * 0.0167 s, so a repaint of 5 ms
    // shows as about 0.3.
    state.counters["share of 16.7 ms"] = benchmark::Counter(
        double(state.iterations()) * 0.0167, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PaintImageControlPage)
    ->Name("paint 48 image controls into 1280 x 800 (zoom %)")
    ->Arg(100)
    ->Arg(125)
    ->Unit(benchmark::kMicrosecond);

// One BitBlt per control of a picture of its size: what painting costs at the least.
void BM_PlainBlitsOfThePage(benchmark::State& state)
{
    // The page is built only for the positions and sizes of its controls; none of them is painted
    // here.
    PageHost host(1.0);
    RBitmap picture;
    picture.Create(90, 90);
    picture.Fill(RColor::FromRGB(90, 90, 90, 255));
    for (auto _ : state) {
        for (RControl* c : host.controls) {
            // Sizes are capped at 90 so that the copy never reads past the 90 x 90 picture. The
            // order control of 300 x 40 therefore counts as 90 x 40.
            RRect dest{c->WindowPosition.x, c->WindowPosition.y,
                       c->WindowPosition.x + std::min(c->Size.x, 90) - 1,
                       c->WindowPosition.y + std::min(c->Size.y, 90) - 1};
            host.service.drawer.BitBlt(dest, picture, RPoint{0, 0}, 255, DrawingMode::AlphaBlend);
        }
        benchmark::DoNotOptimize(host.service.bitmap.GetPixels());
    }
}
BENCHMARK(BM_PlainBlitsOfThePage)
    ->Name("48 plain BitBlt calls of 90 x 90 (the bound)")
    ->Unit(benchmark::kMicrosecond);

// 500 moves of a drag, each repainting the dragged control.
void DragThrough500Moves(benchmark::State& state, int32_t index, RPoint from, RPoint step)
{
    PageHost host(1.0);
    RControl* c = host.controls[size_t(index)];
    // Painted once before timing, so that work done only on a first paint stays out of the loop.
    host.Paint(c);
    for (auto _ : state) {
        // Every pass starts from the same values, otherwise a drag would begin where the previous
        // one ended.
        host.value.SetNormalized(0.5);
        host.second.SetNormalized(0.5);
        host.Send(c, kLeftPress, from, kKeyLeftButton);
        RPoint at = from;
        for (int32_t i = 0; i < 500; ++i) {
            // The direction flips every 50 moves, so the 500 moves make five trips out and back
            // and end at the starting point. From 45,45 with step 1,-1 the pointer turns at 95,-5,
            // just beyond the pad's edge.
            const int32_t sign = (i / 50) % 2 ? -1 : 1;
            at = {at.x + sign * step.x, at.y + sign * step.y};
            host.Send(c, kMouseMove, at, kKeyLeftButton);
            host.Paint(c);
        }
        // The release ends the drag, so the next pass can begin with a fresh press.
        host.Send(c, kLeftRelease, at, 0);
        benchmark::DoNotOptimize(host.value.GetNormalized());
    }
    state.SetItemsProcessed(state.iterations() * 500);
}

void BM_DragXYPad(benchmark::State& state)
{
    // Index 5 is the pad of the first row, pressed at the middle of its 90 x 90 and moved right
    // and up together.
    DragThrough500Moves(state, 5, {45, 45}, {1, -1});
}
BENCHMARK(BM_DragXYPad)->Name("drag an image XY pad through 500 moves")->Unit(benchmark::kMillisecond);

void BM_DragSlider(benchmark::State& state)
{
    // Index 0 is the slider of the first row, pressed at its middle; only y changes.
    DragThrough500Moves(state, 0, {12, 45}, {0, -1});
}
BENCHMARK(BM_DragSlider)->Name("drag an image slider through 500 moves")->Unit(benchmark::kMillisecond);

}  // namespace
