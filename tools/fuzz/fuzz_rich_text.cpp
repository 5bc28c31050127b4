// Markup texts as captions, help texts and messages bring them (UTF-8): parsed into a rich-text
// document, every element measured at a narrow, an ordinary and the unbounded width as the
// contents measure them, and the document painted into a small bitmap, with the built-in style's
// Roboto as every font. Then the markup as a control shows it: a markup text in a window of the
// built-in style, once as the window's client and once in a stacking layout beside a second
// one, measured bottom-up (the contents' borders, the layouts' spacing and the style's frames
// added to the rich text's sizes), laid out at that size and painted, by itself and through the
// window's painter at its position in the window; then a page of an ordinary size placed away
// from its window's corner, painted through the painter.

#include <memory>
#include <string>

#include "RFuzzStyle.h"
#include "RFuzzSupport.h"
#include "core/RTextCodec.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RFont.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RControl.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RLayout.h"
#include "gui/window/RRichTextDocument.h"
#include "gui/window/RWindowPainter.h"

namespace {

// The software drawer over a bitmap, answering the style's fonts with one face.
class FuzzDrawer : public RDrawerToRBitmap {
public:
    FuzzDrawer(RBitmap* target, RFont* font) : RDrawerToRBitmap(target), font(font) {}
    RFont* GetStyleFont(int32_t) override { return font; }
    RColor& GetStyleColor(RColor& out, int32_t index) override
    {
        out = RColor::FromRGB(200, uint8_t(40 * (index & 3)), 90, 255);
        return out;
    }

private:
    RFont* font;
};

RFont& TestFont()
{
    static RFont* font = [] {
        auto* loaded = new RFont;
        loaded->LoadFromStream(
            *LoadBuiltInStyleDescription()->GetResource(RTextRef("fontRobotoRegular")).GetStream(), false,
            false, 11, 0);
        return loaded;
    }();
    return *font;
}

RTexturedStyle& BuiltInStyle()
{
    static RTexturedStyle* style = [] {
        auto* loaded = new RTexturedStyle;
        loaded->SetResources(LoadBuiltInStyleDescription());
        loaded->LoadDescription(nullptr);
        return loaded;
    }();
    return *style;
}

// Paints the window and the shown text as the window does: through the window's painter, each
// control at its position in the window.
void PaintAsTheWindowDoes(RControl& window, RControl& shown, RBitmap& bitmap)
{
    RDrawerToRBitmap windowDrawer(&bitmap);
    RWindowPainter painter;
    for (RControl* control : {&window, &shown})
        painter.PaintControlInto(control, windowDrawer, control->VisibleRect);
}

// Measures, lays out and paints a window of the built-in style whose tree the caller built: the
// shown text's content at its own corner, then the window through its painter.
void LayOutAndPaint(RControl& window, RControl& shown, RBitmap& bitmap)
{
    window.ComputeMinimalSize();
    window.Size = window.MinimalSize;
    window.Set(RControl::LayoutEnabled, true);
    window.LayoutTree();
    RControlDrawer drawer(shown);
    drawer.SetTarget(&bitmap);
    auto* text = static_cast<RMarkupText*>(&shown);
    const RPoint size = shown.GetPaintSize();
    text->Content.Write().Paint(text->Content, drawer, RRect{0, 0, size.x - 1, size.y - 1}, nullptr, 255);
    PaintAsTheWindowDoes(window, shown, bitmap);
}

void ShowInControls(const RString& markup, RBitmap& bitmap)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    {
        RControl window(&root, RString("Client"));
        window.Style = &BuiltInStyle();
        window.ControlType = int32_t(RStyleElementType::Window);
        auto* text = new RMarkupText(&window, markup);
        text->ControlType = int32_t(RStyleElementType::Panel);
        window.SetClientControl(text);
        LayOutAndPaint(window, *text, bitmap);
    }
    {
        RControl window(&root, RString("Stack"));
        window.Style = &BuiltInStyle();
        window.ControlType = int32_t(RStyleElementType::Window);
        auto* stack = new RStackLayout(&window, 0);
        auto* first = new RMarkupText(&window, markup);
        first->ControlType = int32_t(RStyleElementType::Control);
        first->LayoutBorder = {3, 3};
        stack->AddItem(first);
        auto* second = new RMarkupText(&window, markup);
        stack->AddItem(second);
        LayOutAndPaint(window, *second, bitmap);
    }
    // The page away from its window's corner, as a dialog or a scroller places a help text: at an
    // ordinary size inside the bitmap and at its measured size, which may stand at the int32 limit
    // (the page's rectangles and frame then meet its position in the window).
    for (const bool measured : {false, true}) {
        RControl window(&root, RString("Placed"));
        window.Style = &BuiltInStyle();
        window.ControlType = int32_t(RStyleElementType::Window);
        window.Size = {bitmap.GetWidth(), bitmap.GetHeight()};
        window.Set(RControl::NoResizabilityClamp, true);
        window.Set(RControl::AutoSize, false);
        auto* text = new RMarkupText(&window, markup);
        text->ControlType = int32_t(RStyleElementType::Panel);
        window.ComputeMinimalSize();
        text->Position = {10, 12};
        text->Size = measured ? text->MinimalSize : RPoint{bitmap.GetWidth() - 30, bitmap.GetHeight() - 24};
        window.Set(RControl::LayoutEnabled, true);
        window.LayoutTree();
        if (text->WindowPosition.x < 10 || text->WindowPosition.y < 12)
            FuzzFail("the placed page lies at the window's corner");
        PaintAsTheWindowDoes(window, *text, bitmap);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RFont& font = TestFont();
    if (!font.GetFace())
        FuzzFail("the built-in font did not load");
    const RString markup = DecodeUTF8Text(data, static_cast<int64_t>(size));
    RRichTextDocument document;
    RunRefusable([&] { document.Parse(markup); });
    RBitmap bitmap;
    bitmap.Create(160, 80);
    FuzzDrawer drawer(&bitmap, &font);
    RunRefusable([&] {
        for (int32_t i = 0; i < document.GetElementCount(); ++i) {
            int32_t width = 0, height = 0;
            document.GetElementSize(i, drawer, 0, width, height);
            document.GetElementMinWidth(i, drawer, 0);
            for (const int32_t at : {1, 120, INT32_MAX})
                document.GetElementHeightForWidth(i, drawer, 0, at, width);
        }
        document.Paint(drawer, RRect{0, 0, 159, 79}, false, 0, RColor{});
        document.Paint(drawer, RRect{-40, -10, 2000, 30}, true, 0, RColor::FromRGB(10, 10, 10, 255));
    });
    RunRefusable([&] { ShowInControls(markup, bitmap); });
    return 0;
}
