// Markup texts as captions, help texts and messages bring them (UTF-8): parsed into a rich-text
// document, every element measured at a narrow, an ordinary and the unbounded width as the
// contents measure them, and the document painted into a small bitmap, with the built-in style's
// Roboto as every font.

#include <string>

#include "RFuzzSupport.h"
#include "core/RTextCodec.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RFont.h"
#include "gui/styles/RBuiltInStyle.h"
#include "gui/window/RRichTextDocument.h"
#include "io/RResourceLibrary.h"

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
        RFont::InitLibrary();
        const std::span<const unsigned char> block = GetBuiltInResources();
        RMemoryStream image;
        image.AttachData(block.data(), int64_t(block.size()));
        RResourceLibrary framework;
        framework.AttachMemory(image);
        RResourceLibrary style;
        style.Load(*framework.GetResource(RTextRef("rstyle")).GetStream());
        auto* loaded = new RFont;
        loaded->LoadFromStream(*style.GetResource(RTextRef("fontRobotoRegular")).GetStream(), false, false, 11, 0);
        return loaded;
    }();
    return *font;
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
    return 0;
}
