// The global section of a style description read by RBaseStyle: the metric table, the standard
// bitmaps, the eight fonts and the text shadows of the element types, with the loaders of the
// style's images and masks that the element readers share.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RException.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "gui/styles/RBaseStyle.h"
#include "gui/styles/RStyleElement.h"
#include "io/RResourceLibrary.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

using namespace RXmlAttributes;

namespace {

// How a metric follows the zoom.
enum class MetricZoom : uint8_t { None, X, Y };

// The fallback is an unzoomed value: ReadGlobalSection scales it by the same rule as a value
// written in the description, so a missing metric still follows the zoom.
struct MetricRule {
    int32_t fallback;
    MetricZoom zoom;
};

constexpr MetricZoom N = MetricZoom::None, X = MetricZoom::X, Y = MetricZoom::Y;

// Defaults and zoom kinds in RStyleMetric order.
constexpr MetricRule kMetricRules[RStyle::kMetricCount] = {
    {4, X},   {2, N},   {2, X},  {0, N},   {1, N},   {8, X},   {1, X},   {0, X},   {14, N},  {8, N},
    {14, N},  {8, N},   {12, N}, {12, N},  {0, N},   {4, N},   {4, N},   {0, N},   {16, X},  {16, Y},
    {48, X},  {48, Y},  {6, Y},  {6, X},   {3, X},   {3, X},   {255, N}, {128, N}, {255, N}, {0, N},
    {0, N},   {0, N},   {0, N},  {32, N},  {40, N},  {200, N}, {50, N},  {0, N},   {70, N},  {35, N},
    {140, N}, {230, N}, {25, N}, {255, N}, {255, N}, {255, N}, {255, N}, {0, N},   {0, N},   {0, N}};

// The element type names in RStyleElementType order: the children of "contentrendering".
constexpr const char* kElementTypeNames[RStyle::kElementTypeCount] = {
    "empty",       "nobackground", "window",        "panel",    "control",  "display",  "editor",
    "static",      "button",       "captionbutton", "checkbox", "tracker",  "vtracker", "rotator",
    "knob",        "hscrollbar",   "vscrollbar",    "edit",     "switcher", "value",    "selector",
    "progressbar", "tabset",       "menu",          "menubar"};

// The faces tried, in order, when a slot's own faces and font file fail.
constexpr const char* kFallbackFaces[4] = {"Roboto", "D-Din", "Arial", "Tahoma"};

// Works byte by byte, so neither the host's byte order nor the alignment of p matters; the bytes
// 00 01 00 00 give 256.
int32_t ReadLittleInt32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

// Reads up to `count` bytes from the stream's start; how many arrived.
int64_t Peek(RStream& stream, uint8_t* bytes, int64_t count)
{
    int64_t done = 0;
    // Read may deliver fewer bytes than asked for, so the loop goes on until it returns 0 or less.
    // A result below count tells the header checks that the header is incomplete, and they then
    // leave the data to the loader.
    while (done < count) {
        const int64_t got = stream.Read(bytes + done, count - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

void CheckImageSize(int64_t width, int64_t height)
{
    // The product is formed in 64 bits, so two large 32-bit sides cannot wrap round to a small
    // number. A size exactly at the limit passes.
    if (width * height > kMaxStyleImagePixels)
        throw RException("Style image is too large.");
}

// A crafted header cannot make the readers allocate far more than a style image can hold.
void CheckTGAHeader(RResource& entry)
{
    uint8_t header[18];
    if (Peek(*entry.GetStream(), header, sizeof header) == sizeof header)
        CheckImageSize(header[12] | (header[13] << 8), header[14] | (header[15] << 8));
}

void CheckMaskHeader(RResource& entry)
{
    uint8_t header[12];
    // Negative sides count as 0; otherwise -5000 by -5000 would multiply to a positive 25 million.
    // Data without the tag is not measured here.
    if (Peek(*entry.GetStream(), header, sizeof header) == sizeof header &&
        std::memcmp(header, "MASK", 4) == 0)
        CheckImageSize(std::max(0, ReadLittleInt32(header + 4)), std::max(0, ReadLittleInt32(header + 8)));
}

RFontRequest Request(const RString& name, bool bold, bool italic, float width, float height)
{
    RFontRequest request;
    request.name = name;
    request.bold = bold;
    request.italic = italic;
    request.styleFallback = true;
    request.height = height;
    request.width = width;
    return request;
}

// Turns a failed face into false so that ReadFont can go on to its next candidate. Exceptions of
// other types still pass through.
bool TrySetFace(RFont& font, const RFontRequest& request)
{
    try {
        font.SetFace(request);
        return true;
    } catch (const RException&) {
        return false;
    }
}

}  // namespace

void RBaseStyle::LoadBitmap(RBitmap& target, const RString& id, bool scale)
{
    // The lookup comes before Free: without resources GetResources raises, and the target then
    // keeps its old picture.
    RResource* entry = GetResources().FindResource(RTextRef(id));
    target.Free();
    if (!entry) {
        target.Create(1, 1);
        target.Fill(RColor{});
    } else {
        // Stands outside the try, so an oversized image is reported to the caller instead of being
        // tried again as JPEG.
        CheckTGAHeader(*entry);
        try {
            target.LoadTGA(*entry->GetStream());
        } catch (const RException&) {
            // Drops whatever the failed TGA read left behind. An error from the JPEG reader is not
            // caught and reaches the caller.
            target.Free();
            target.LoadJPEG(*entry->GetStream());
        }
    }
    if (!scale)
        return;
    const double z = GetZoom();
    // Zoom 0.8 and 1.5 resample, 1.25 does not. The small tolerances absorb rounding in the zoom:
    // 0.99999999995 still counts as 1, and 1.49999999995 already counts as 1.5.
    if (z < 0.9999999999 || z + 1e-10 >= 1.5)
        ResizeStyleBitmap(target, ScaleX(target.GetWidth()), ScaleY(target.GetHeight()), 0);
}

void RBaseStyle::LoadAlphaMask(RAlphaMask& target, const RString& id, bool scale)
{
    RResource* entry = GetResources().FindResource(RTextRef(id));
    if (!entry) {
        target.Clear();
    } else {
        // An oversized mask raises, whereas a read error in Load below is swallowed.
        CheckMaskHeader(*entry);
        try {
            target.Load(*entry->GetStream());
        } catch (const RException&) {
        }
    }
    if (!scale)
        return;
    // The header check saw only the native size. At zoom 2 a mask has four times the pixels, so
    // the scaled size is checked again before Resize allocates it.
    const int32_t width = ScaleX(target.GetWidth()), height = ScaleY(target.GetHeight());
    if (width > 0 && height > 0)
        CheckImageSize(width, height);
    target.Resize(width, height, 2);
}

void RBaseStyle::ReadFontSize(const RXmlElement& element, double factor, float& width, float& height) const
{
    // Height decides: a width without a height is ignored, and both values keep what the caller
    // passed in.
    const RAttributeNode* h = Find(element, "height");
    if (!h)
        return;
    double newHeight = h->GetValue().GetDouble() * factor;
    double newWidth = ReadReal(element, "width", 0.0) * factor;
    // Negated so that NaN also takes this branch. With height 12, no width and factor 3, both
    // become 36 before zooming.
    if (!(newWidth >= 1.0))
        newWidth = newHeight;
    // A damaged description cannot ask for a size outside the integers.
    auto whole = [](double v) {
        // NaN becomes 0, and the clamp comes before the cast because converting an out-of-range
        // double to an integer is undefined. 12.9 gives 12, cut before the zoom is applied.
        return static_cast<int32_t>(std::clamp(std::trunc(v == v ? v : 0.0), -1e6, 1e6));
    };
    width = static_cast<float>(ScaleX(whole(newWidth)));
    height = static_cast<float>(ScaleY(whole(newHeight)));
}

void RBaseStyle::ReadFont(int32_t slot, const RXmlElement& element, double factor)
{
    RFont& font = Fonts[slot];
    // This start size holds only while neither the element nor a face gives a height; it is
    // neither multiplied by the factor nor zoomed.
    float width = 0, height = 12;
    ReadFontSize(element, factor, width, height);

    const RXmlElement* firstFace = nullptr;
    bool done = false;
    for (RXmlElement* face = element.GetFirstChild(); face && !done; face = face->GetNextSibling()) {
        if (CompareFolded(RTextRef(face->GetName()), RTextRef("face")) != 0)
            continue;
        const RString name = ReadText(*face, "name");
        if (name.IsEmpty())
            continue;
        // Remembered even if it fails to load, because the fallback faces take their size, bold
        // and italic from it.
        if (!firstFace)
            firstFace = face;
        // The size carries over from face to face: after a failed face of height 14, a following
        // face without a height is also tried at 14.
        ReadFontSize(*face, factor, width, height);
        done = TrySetFace(font, Request(name, ReadInt(*face, "bold", 0) != 0,
                                        ReadInt(*face, "italic", 0) != 0, width, height));
    }
    // The font file is tried only after every named face has failed. A missing or unreadable file
    // leaves done false, so the fallbacks follow.
    if (!done && Find(element, "id")) {
        try {
            RResource& file = GetResources().GetResource(RTextRef(ReadText(element, "id")));
            font.LoadFromStream(file.GetMemoryStream(), ReadInt(element, "bold", 0) != 0,
                                ReadInt(element, "italic", 0) != 0, height, width);
            done = true;
        } catch (const RException&) {
        }
    }
    if (!done) {
        // Without a named face, the empty element yields regular style and leaves the size
        // unchanged.
        const RXmlElement empty;
        const RXmlElement& source = firstFace ? *firstFace : empty;
        ReadFontSize(source, factor, width, height);
        const bool bold = ReadInt(source, "bold", 0) != 0;
        const bool italic = ReadInt(source, "italic", 0) != 0;
        done = TrySetFace(font, Request(RString("Roboto"), bold, italic, width, height));
        for (int32_t i = 0; i < 4 && !done; ++i)
            done = TrySetFace(font, Request(RString(kFallbackFaces[i]), bold, italic, width, height));
        if (!done) {
            RFont::EnsureSystemFonts();
            const auto& fonts = RFont::GetSystemFonts();
            if (fonts.empty())
                throw RException("No fonts are available on the system.");
            // Asks for the first system font with its own bold and italic flags. This call is not
            // wrapped in TrySetFace, so a failure here reaches the caller.
            font.SetFace(
                Request(fonts.front()->Face, fonts.front()->bold, fonts.front()->italic, width, height));
        }
    }
    const double spacing = ReadReal(element, "spacebetweenchars", 0.0);
    // Stored in 64ths: 1.5 becomes 96 and -0.5 becomes -32. The clamp keeps the product within 64
    // million, which fits the integer.
    font.letterSpacing =
        static_cast<int32_t>(std::lrint(std::clamp(spacing == spacing ? spacing : 0.0, -1e6, 1e6) * 64.0));
    font.verticalShift = ReadInt(element, "verticalshift", 0);
    font.verticalSpace = ReadInt(element, "verticalspace", 0);
}

// The zoom must be set before this runs, since metrics, bitmaps and font sizes are stored already
// scaled.
void RBaseStyle::ReadGlobalSection(RXmlElement& root)
{
    // Metrics, zoomed by their kind, and the two adjustments.
    const RKeywordTable<kMetricCount>& metricNames = GetStyleMetricKeywords();
    for (int32_t i = 0; i < kMetricCount; ++i) {
        const int32_t value = ReadInt(root, metricNames.GetName(i), kMetricRules[i].fallback);
        Metrics[i] = kMetricRules[i].zoom == MetricZoom::X   ? ScaleX(value)
                     : kMetricRules[i].zoom == MetricZoom::Y ? ScaleY(value)
                                                             : value;
    }
    // Adds only what the zoom adds to 2 pixels: nothing when ScaleX(2) is 2, and 2 when it is 4.
    Metrics[int32_t(RStyleMetric::DefLayoutSpace)] += ScaleX(2) - 2;
    int32_t& invertLimit = Metrics[int32_t(RStyleMetric::AutoColorInvertLimit)];
    // A limit written as 0 is treated like a missing one.
    if (invertLimit == 0)
        invertLimit = 128;

    const bool invertBitmaps = ReadInt(root, "invertbitmaps", 0) != 0;
    const RKeywordTable<kStandardBitmapCount>& bitmapNames = GetContentImageKeywords();
    for (int32_t i = 0; i < kStandardBitmapCount; ++i) {
        LoadBitmap(StandardBitmaps[i], RString("bitmap") + RString(bitmapNames.GetName(i)), true);
        if (invertBitmaps)
            StandardBitmaps[i].Invert();
    }

    RXmlElement& fonts = *root.GetSubItem(RTextRef("fonts"));
    const RKeywordTable<kFontCount>& fontNames = GetContentFontKeywords();
    for (int32_t k = 0; k < kFontCount - 1; ++k)
        ReadFont(k, *fonts.GetSubItem(RTextRef(fontNames.GetName(k))), 1.0);
    // The last slot is optional. Without it, the element of the slot before is read again at three
    // times its written sizes, so a height of 20 becomes 60 before zooming.
    if (const RXmlElement* large4 = fonts.FindSubItem(RTextRef(fontNames.GetName(kFontCount - 1))))
        ReadFont(kFontCount - 1, *large4, 1.0);
    else
        ReadFont(kFontCount - 1, *fonts.GetSubItem(RTextRef(fontNames.GetName(kFontCount - 2))), 3.0);

    // Missing entries are added to the description tree itself, so an element type that is not
    // mentioned reads as shadow alpha 0 instead of raising.
    RXmlElement& rendering = *root.GetOrAddSubItem(RTextRef("contentrendering"));
    for (int32_t i = 0; i < kElementTypeCount; ++i)
        TextShadowAlphas[i] =
            ReadByte(*rendering.GetOrAddSubItem(RTextRef(kElementTypeNames[i])), "textshadowalpha", 0);
}
