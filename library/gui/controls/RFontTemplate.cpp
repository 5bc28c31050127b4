/*
 * Turns the attributes of image control elements into text styles, fonts, colours, points and
 * picture sets, and settles how these look while a control is disabled. A style is filled once by
 * Load; a paint then passes its text through TransformText and calls UpdateFont with the zoom
 * before it draws with the font. Style keys are sought on the element, then on its template, then
 * replaced by a default. The embedded font bytes, kept in static storage, are the one state that
 * styles share.
 */
#include "gui/controls/RFontTemplate.h"

#include <cmath>
#include <string>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RLibraryGlobals.h"
#include "core/RStringCompare.h"
#include "gui/window/RControl.h"
#include "io/RMemoryStream.h"
#include "io/RResourceLibrary.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RValue.h"

using namespace RXmlAttributes;

namespace {

// The value of a key: the element's own attribute, else its font template's, else none.
const RAttributeNode* FindStyleKey(const RXmlElement& element, const RXmlElement* templ, const char* key)
{
    // Presence decides, not content: an own attribute with an empty text still hides the
    // template's.
    if (const RAttributeNode* own = Find(element, key))
        return own;
    return templ ? Find(*templ, key) : nullptr;
}

int32_t StyleInt(const RXmlElement& element, const RXmlElement* templ, const char* key, int32_t fallback)
{
    const RAttributeNode* node = FindStyleKey(element, templ, key);
    return node ? node->GetValue().GetInt32() : fallback;
}

double StyleReal(const RXmlElement& element, const RXmlElement* templ, const char* key, double fallback)
{
    const RAttributeNode* node = FindStyleKey(element, templ, key);
    return node ? node->GetValue().GetDouble() : fallback;
}

RString StyleText(const RXmlElement& element, const RXmlElement* templ, const char* key,
                  const RString& fallback)
{
    const RAttributeNode* node = FindStyleKey(element, templ, key);
    return node ? node->GetValue().GetString() : fallback;
}

uint8_t AlignmentOf(const RString& layout)
{
    if (CompareFolded(RTextRef(layout), RTextRef("Left")) == 0)
        return 8;
    if (CompareFolded(RTextRef(layout), RTextRef("Right")) == 0)
        return 10;
    return 9;
}

// The bytes of one of the Roboto files the framework embeds with its built-in style, read once;
// empty when the framework carries none.
const std::string& EmbeddedRoboto(int32_t index)
{
    static const char* const kIds[3] = {"fontRobotoRegular", "fontRobotoBold", "fontRobotoItalic"};
    static std::string files[3];
    static bool read[3] = {};
    if (!read[index]) {
        // Set before the attempt, so a failed read is not repeated at the next font change; the
        // empty string then stands for the failure.
        read[index] = true;
        try {
            if (RResource* block = GetLibraryGlobals().resources.FindResource(RTextRef("rstyle"))) {
                RResourceLibrary style;
                style.Load(*block->GetStream());
                RStream& stream = *style.GetResource(RTextRef(kIds[index])).GetStream();
                char chunk[65536];
                for (int64_t got; (got = stream.Read(chunk, sizeof chunk)) > 0;)
                    files[index].append(chunk, size_t(got));
            }
        } catch (const RException&) {
            // An exception can come after some chunks were appended, and a partial font file must
            // not pass for a whole one.
            files[index].clear();
        }
    }
    return files[index];
}

// The requested family, else "Roboto" of the system, else the Roboto the framework embeds (what
// a machine without the font still has). Raises when none of them can be had.
void SelectFace(RFont& font, RFontRequest& request)
{
    try {
        font.SetFace(request);
        return;
    } catch (const RException&) {
    }
    request.name = RString::Literal("Roboto");
    try {
        font.SetFace(request);
    } catch (const RException&) {
        // Bold goes before italic: a request for both takes the bold file, while both flags still
        // go to LoadFromStream.
        const std::string& file = EmbeddedRoboto(request.bold ? 1 : request.italic ? 2 : 0);
        if (file.empty())
            throw;
        RMemoryStream stream;
        stream.AttachData(file.data(), int64_t(file.size()));
        font.LoadFromStream(stream, request.bold, request.italic, request.height, request.width);
        if (!font.GetFace())
            throw;
    }
}

}  // namespace

// Load leaves font and cachedScale alone, so it has to run before the first UpdateFont: a face
// already selected stays until the zoom changes.
void RFontTemplate::Load(const RXmlElement& element)
{
    const RXmlElement* templ = nullptr;
    if (const RAttributeNode* name = Find(element, "fonttemplate")) {
        // A "fonttemplate" of "title" looks for a sibling named "fonttitle". Without a parent or
        // such a sibling, templ stays null and only own attributes and defaults count.
        RString templateName = RString::Literal("font");
        templateName += name->GetValue().GetString();
        if (const RXmlElement* parent = element.GetParent())
            templ = parent->FindSubItem(RTextRef(templateName));
    }
    family = StyleText(element, templ, "font", RString::Literal("Roboto"));
    height = StyleReal(element, templ, "fontheight", 20.0);
    width = StyleReal(element, templ, "fontwidth", 0.0);
    bold = uint8_t(StyleInt(element, templ, "fontbold", 0)) != 0;
    italic = uint8_t(StyleInt(element, templ, "fontitalic", 0)) != 0;
    letterSpacing = StyleReal(element, templ, "fontspacebetweenchars", 0.0);
    verticalShift = StyleInt(element, templ, "fontverticalshift", 0);
    verticalSpace = StyleInt(element, templ, "fontverticalspace", 0);
    const RAttributeNode* shift = FindStyleKey(element, templ, "fontshift");
    offset = ReadPointText(shift ? shift->GetValue().GetString() : RString());
    upperCase = uint8_t(StyleInt(element, templ, "uppercase", 0)) != 0;
    removeUnits = uint8_t(StyleInt(element, templ, "removeunits", 0)) != 0;
    removeDecimals = uint8_t(StyleInt(element, templ, "removedecimals", 0)) != 0;
    spaceIsNewLine = uint8_t(StyleInt(element, templ, "spaceisnewline", 0)) != 0;
    spaceChars = StyleText(element, templ, "spacechars", RString::Literal(" "));
    alignment = AlignmentOf(StyleText(element, templ, "fontlayout", RString()));
    colour = ParseHex(StyleText(element, templ, "color", RString::Literal("000000FF")));
    disabledAlpha = ReadDisabledAlpha(templ ? *templ : element);
}

void RFontTemplate::UpdateFont(RPointF scale)
{
    // The face test covers the first call and also a selection that failed before any face was
    // set, so the next call tries again even at the same zoom.
    if (!font.GetFace() || std::fabs(scale.x - cachedScale.x) >= 1e-10 ||
        std::fabs(scale.y - cachedScale.y) >= 1e-10) {
        cachedScale = scale;
        RFontRequest request;
        request.name = family;
        request.bold = bold;
        request.italic = italic;
        request.styleFallback = true;
        // Height 20 at scale.y 1.5 asks for 30. A width of 0 stays 0 at any zoom and so keeps the
        // face's own proportions.
        request.height = height * scale.y;
        request.width = width * scale.x;
        SelectFace(font, request);
    }
    // Letter spacing is handed over in sixty-fourths of a pixel: 0.75 at scale.x 2 is 1.5 pixels,
    // stored as 96. These three values are set outside the zoom test, so a changed field takes
    // effect without selecting a face again.
    font.letterSpacing = int32_t(std::lrint(double(float(scale.x * letterSpacing)) * 64.0));
    font.verticalShift = RoundPixel(verticalShift * scale.y);
    font.verticalSpace = RoundPixel(verticalSpace * scale.y);
}

RString RFontTemplate::TransformText(RString text) const
{
    // The search resumes after the inserted space, so that space cannot start another separator:
    // "A # B # C" becomes "A B C".
    for (int32_t at = text.Find(RTextRef(" # ")); at >= 0; at = text.Find(RTextRef(" # "), at + 1))
        text.Replace(at, 3, RTextRef(" "));
    text.ReplaceChar(u'^', u'\n');
    if (upperCase)
        text.MakeUpperAscii();
    if (spaceIsNewLine)
        ReplaceEachChar(text, RTextRef(spaceChars), RTextRef("\n"));
    // Cuts at the first space, so "12.50 dB" leaves "12.50". The decimals step below then finds no
    // space after the dot and truncates to "12".
    if (removeUnits) {
        const int32_t space = text.FindChar(u' ');
        if (space >= 0)
            text.Truncate(space);
    }
    if (removeDecimals) {
        const int32_t dot = text.FindChar(u'.');
        if (dot >= 0) {
            // With the units kept, only the part from the dot up to the next space goes: "12.50
            // dB" has its dot at 2 and the space at 5, so 3 characters are deleted and "12 dB"
            // remains.
            const int32_t space = text.FindChar(u' ', dot);
            if (space >= 0)
                text.Delete(dot, space - dot);
            else
                text.Truncate(dot);
        }
    }
    return text;
}

uint8_t ReadDisabledAlpha(const RXmlElement& element)
{
    int32_t alpha = 30;
    if (const RXmlElement* parent = element.GetParent())
        alpha = ReadInt(*parent, "disabledalpha", alpha);
    return uint8_t(ReadInt(element, "disabledalpha", alpha));
}

RColor ReadColorAttribute(const RXmlElement& element, const char* key, RColor fallback)
{
    const RAttributeNode* node = Find(element, key);
    return node ? ParseHex(node->GetValue().GetString()) : fallback;
}

RPoint ReadPointText(const RString& text)
{
    // A scan that does not fill both fields is dropped and the text is tried again with a
    // semicolon, so "12;5" gives (12, 5).
    RScanner scan(RTextRef("{0},{1}"), RTextRef(text));
    if (scan.GetMatched() != 2)
        scan = RScanner(RTextRef("{0};{1}"), RTextRef(text));
    int32_t x = 0, y = 0;
    scan.GetInt32(x).GetInt32(y);
    return RPoint{x, y};
}

RPoint ReadPointAttribute(const RXmlElement& element, const char* key, RPoint fallback)
{
    const RAttributeNode* node = Find(element, key);
    return node ? ReadPointText(node->GetValue().GetString()) : fallback;
}

int32_t ReplaceEachChar(RString& text, RTextRef chars, RTextRef replacement)
{
    int32_t replaced = 0;
    for (int32_t i = 0; i < chars.length; ++i)
        replaced += text.ReplaceAll(chars[i], replacement);
    return replaced;
}

RFormatter& AddPoint(RFormatter& formatter, RPoint point)
{
    // The pair is built in a formatter of its own, so the point takes up one argument of the
    // caller's formatter instead of two.
    RFormatter pair(RTextRef("{0},{1}"));
    pair.AddInteger(point.x).AddInteger(point.y);
    return formatter.AddString(RTextRef(pair.GetText()));
}

int32_t RoundPixel(double value)
{
    const double rounded = RValueMath::RoundHalfEven(value);
    // The comparison is negated so that a NaN, for which it is false, also ends here and does not
    // reach the cast, which would be undefined for it. Values past either end are held at the
    // limits.
    if (!(rounded > -2147483648.0))
        return INT32_MIN;
    return rounded < 2147483647.0 ? int32_t(rounded) : INT32_MAX;
}

void LoadImageSet(RImageList& set, const RXmlElement& element, const char* attribute, RImageMap* library,
                  const RImageAdjustSettings& adjustment)
{
    set.AddSeries(ReadText(element, attribute), library, adjustment, RString());
}

RBitmap* SelectPicture(RImageList& set, int32_t size, bool allowHalf)
{
    try {
        return SelectImageForSize(set, size, allowHalf);
    } catch (const RException&) {
        return nullptr;
    }
}

RImageAdjustSettings ReadImageAdjustments(const RXmlElement& element)
{
    RImageAdjustSettings settings;
    // Loading only reads the element.
    ReadImageAdjustSettings(settings, RStorer{0, const_cast<RXmlElement*>(&element)});
    return settings;
}

RPoint GetImageSetSize(const RImageList& set)
{
    if (set.GetCount() == 0)
        return RPoint{0, 0};
    const RBitmap& last = set.GetImage(set.GetCount() - 1)->PeekBitmap();
    return RPoint{last.GetWidth(), last.GetHeight()};
}

int32_t GetImageSetFrameCount(const RImageList& set)
{
    return set.GetCount() == 0 ? 0 : set.GetImage(set.GetCount() - 1)->GetFrameCount();
}

RImageSetChoice ChooseImageSet(const RControl& control, RImageList& normal, RImageList& disabled,
                               uint8_t disabledAlpha)
{
    if (control.IsEnabled())
        return {&normal, 255};
    if (disabled.GetCount() > 0)
        return {&disabled, 255};
    return {&normal, disabledAlpha};
}

RColor DimWhenDisabled(const RControl& control, RColor colour, uint8_t disabledAlpha)
{
    // The colour's own alpha stays in play: 128 with a disabled alpha of 30 gives 129 x 30 / 256,
    // which is 15.
    if (!control.IsEnabled())
        colour.alpha = CombineAlpha(colour.alpha, disabledAlpha);
    return colour;
}
