// Font files as a style or a product brings them: a private face read from the bytes after the
// first, sized by the first byte, its glyphs rendered, a caption measured and rendered into a
// turned alpha mask.

#include "RFuzzSupport.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RTextLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const bool started = (RFont::InitLibrary(), true);
    (void)started;
    RMemoryStream stream;
    stream.AttachData(data + 1, static_cast<int64_t>(size - 1));
    RFont font;
    RunRefusable([&] { font.LoadFromStream(stream, (data[0] & 1) != 0, (data[0] & 2) != 0, 4 + data[0] / 4, 0); });
    if (!font.GetFace())
        return 0;
    const RString caption("Gain -12.5 dB \u00e9\u4e2d");
    RunRefusable([&] {
        font.GetTextWidth(caption);
        RAlphaMask turned;
        RAlphaMask::RenderText(font, caption, turned, (data[0] & 4) != 0);
        RAlphaMask flat;
        flat.SetBytes(64, 32);
        flat.Fill(0);
        flat.DrawText(RRect{0, 0, 63, 31}, caption, font, 0, 255);
    });
    return 0;
}
