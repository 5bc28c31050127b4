/*
 * Turns a style's resource tree and the user's settings into the colours, metrics, fonts, icons
 * and cursors that controls ask for, and computes the geometry of their frames. Resources come
 * first: LoadStyle writes the settings into the root of the loaded tree, and LoadDescription then
 * derives the working values from that root. SaveSettings and MatchesSettings use those derived
 * values, so they reflect new settings only after LoadDescription has run. Icons and cursors are
 * decoded on first request and dropped by each LoadDescription.
 */
#include "gui/styles/RBaseStyle.h"

#include <algorithm>
#include <cmath>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RLibraryGlobals.h"
#include "core/RSaturated.h"
#include "core/RStringArray.h"
#include "gui/draw/RDrawer.h"
#include "gui/styles/RStyleColors.h"
#include "gui/styles/RStyleImages.h"
#include "gui/window/RControl.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "io/RFileFilter.h"
#include "io/RMemoryStream.h"
#include "io/RResourceLibrary.h"
#include "io/RXmlElement.h"
#include "io/RZLIBStream.h"

namespace {

// One loader shared by all styles. While it is null, ApplyColorScheme treats a requested scheme as
// not found.
RColorSchemeLoader colorSchemeLoader = nullptr;

// Tag under which a decoded cursor holder carries its cursor number.
constexpr uint32_t kCursorNumberTag = RAttachment::MakeTag("CRSN");

// A key's position is the index of its colour in SetMainColors, so the order must not change.
const char* const kMainColorKeys[5] = {"MainColor0", "MainColor1", "MainColor2", "MainColor3", "MainColor4"};

int32_t MetricOf(const int32_t* metrics, RStyleMetric metric)
{
    return metrics[static_cast<int32_t>(metric)];
}

// The value of the HSV model is the largest channel: (200, 120, 40) gives 200.
uint8_t ValueOf(RColor color)
{
    return std::max({color.red, color.green, color.blue});
}

// "ColorScheme" as written by hand: an optional '-', then the digits up to the first other
// character; no digits read as 0.
int32_t ParseSchemeNumber(const RString& text)
{
    // "-12abc" reads as -12, and a leading space gives 0. The number is capped after each digit,
    // so a long run of digits ends at the int32 maximum instead of overflowing.
    int32_t i = 0;
    const bool negative = text.GetLength() > 0 && text[0] == u'-';
    if (negative)
        ++i;
    int64_t value = 0;
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), 0x7FFFFFFF);
    return static_cast<int32_t>(negative ? -value : value);
}

bool ReadFlag(const RXmlElement& element, const char* key)
{
    const RAttributeNode* node = element.FindAttribute(key);
    return node && node->GetValue().GetInt32() != 0;
}

float ReadFactor(const RXmlElement* element, const char* key)
{
    // A missing element or attribute gives 1, which leaves an alpha unchanged when multiplied by
    // it.
    const RAttributeNode* node = element ? element->FindAttribute(key) : nullptr;
    return node ? node->GetValue().GetFloat() : 1.0f;
}

// Per channel (out x (255 - a) + m x a) >> 8 with a = m's alpha; out keeps its alpha.
void MixOver(RColor& out, RColor m)
{
    // Channel 200 mixed with 100 at alpha 128 gives (200 x 127 + 100 x 128) >> 8 = 149. The
    // weights add up to 255 but the shift divides by 256, so even alpha 0 turns 200 into 199;
    // callers skip the mix when no tint is wanted.
    const int32_t a = m.alpha;
    auto mix = [a](uint8_t o, uint8_t c) { return static_cast<uint8_t>((o * (255 - a) + c * a) >> 8); };
    out = RColor::FromRGB(mix(out.red, m.red), mix(out.green, m.green), mix(out.blue, m.blue), out.alpha);
}

// The colour rebuilt from its hue with saturation and value raised to at least the minimums.
void RaiseSaturationAndValue(RColor& color, uint8_t minimumSaturation, uint8_t minimumValue)
{
    uint8_t h = 0, s = 0, v = 0;
    RGBToHSV(color, h, s, v);
    HSVToRGB(color, h, std::max(s, minimumSaturation), std::max(v, minimumValue));
}

// The colour with its hue and saturation and the given value.
RColor WithValueOf(RColor color, RColor valueSource)
{
    // Callers pass the result to MixOver, which reads its alpha as the strength of the tint, so
    // the conversion back must leave the alpha as it was.
    uint8_t h = 0, s = 0, v = 0;
    RGBToHSV(color, h, s, v);
    HSVToRGB(color, h, s, ValueOf(valueSource));
    return color;
}

// Inflates a compressed image block into memory; the image readers then read it there.
void Inflate(const RStyleImageData& image, RMemoryStream& out)
{
    // GetIcon and GetCursorImage catch this and carry on with an empty image.
    if (!image.data || image.size <= 0)
        throw RException("Style image is missing.");
    RMemoryStream packed;
    packed.AttachData(image.data, image.size);
    RZLIBStream inflater;
    inflater.Initialize(&packed, false, 100);
    uint8_t chunk[4096];
    for (;;) {
        const int64_t count = inflater.Read(chunk, sizeof chunk);
        if (count <= 0)
            break;
        out.Write(chunk, count);
    }
    inflater.Terminate();
    // The image readers start at the current position, which is the end after writing.
    out.Seek(0, 0);
}

}  // namespace

RBaseStyle::RBaseStyle()
{
    // Until a description is loaded, the colours are opaque white and the text shadows have full
    // alpha.
    for (RColor& color : Colors)
        color = RColor::FromRGB(255, 255, 255, 255);
    std::fill(std::begin(TextShadowAlphas), std::end(TextShadowAlphas), uint8_t(255));
}

RBaseStyle::~RBaseStyle() = default;

void RBaseStyle::SetColorSchemeLoader(RColorSchemeLoader loader)
{
    colorSchemeLoader = loader;
}

// ---- Resources

void RBaseStyle::LoadResources(RStream& stream)
{
    // The old library is dropped first and the new one is stored only after it has loaded
    // completely. If loading raises, no resources are left and GetResources raises, so nobody
    // reads a half-loaded tree.
    Resources.reset();
    auto library = std::make_shared<RResourceLibrary>();
    library->Load(stream);
    Resources = std::move(library);
}

void RBaseStyle::SetResources(std::unique_ptr<RResourceLibrary> library)
{
    Resources = std::move(library);
    ResourcesGiven = true;
}

void RBaseStyle::SaveResources(RStream& stream) const
{
    GetResources().Save(stream);
}

RResourceLibrary& RBaseStyle::GetResources() const
{
    if (!Resources)
        throw RException("Style resources have not been loaded.");
    return *Resources;
}

RString RBaseStyle::GetStylesFolder() const
{
    // A style that comes from a module file is looked up beside that file; otherwise the general
    // styles folder is used.
    if (module && !module->GetFilePath().IsEmpty())
        return RFile::GetParentPath(module->GetFilePath());
    return RStyle::GetStylesFolder();
}

void RBaseStyle::ListStyles(RStringArray& names) const
{
    RFileFilterList filter;
    filter.Add(RString("Style files"), RString("rstyle"));
    const RString folder = GetStylesFolder();
    RStringArray files;
    RFile::GetFileList(false, true, folder, folder, false, files, &filter, nullptr);
    for (int32_t i = 0; i < files.GetCount(); ++i)
        names.Append(RFile::GetFileNameWithoutExtension(files[i]));
    // Sorts the whole array, including names the caller had already put into it.
    names.SortNoCase();
}

void RBaseStyle::LoadBuiltInResources()
{
    RResource& resource = GetLibraryGlobals().resources.GetResource(RString("rstyle"));
    LoadResources(*resource.GetStream());
}

// ---- Settings

void RBaseStyle::LoadStyle(const RXmlElement& source)
{
    RXmlElement& root = GetResources();
    const RAttributeNode* resize = source.FindAttribute("Resize");
    RVariant value;
    if (resize) {
        value = resize->GetValue();
        // A size the style configuration does not offer is held at the nearest one it does.
        const double asked = value.GetDouble();
        const double bounded = BoundResize(asked);
        // The value is replaced only when bounding changes it, so a permitted size keeps the form
        // it was written in. Sizes below 0.1 are passed on as they are here and are bounded later
        // by LoadDescription.
        if (!(bounded == asked) && asked >= 0.1)
            value.SetDouble(bounded);
    } else {
        value.SetText(RString("1"));
    }
    root.SetAttribute("Resize", value);

    const RAttributeNode* scheme = source.FindAttribute("ColorScheme");
    ColorScheme = scheme ? ParseSchemeNumber(scheme->GetValue().GetString()) : 0;

    // The scheme is applied to a copy, since it may add or remove attributes and the caller's
    // settings must stay as they were.
    RXmlElement settings;
    settings.CopyFrom(source);
    ApplyColorScheme(settings);

    // These flags are written even when the settings lack them, as 0, so a value from an earlier
    // load cannot linger. The main colours below are treated differently: one that is absent
    // leaves the root's own colour in place.
    for (const char* key : {"InvertColors", "EnableUpperCase"}) {
        const RAttributeNode* node = settings.FindAttribute(key);
        RVariant flag;
        flag.SetInt32(node ? node->GetValue().GetInt32() : 0);
        root.SetAttribute(key, flag);
    }
    for (const char* key : kMainColorKeys)
        if (const RAttributeNode* node = settings.FindAttribute(key))
            root.SetAttribute(key, node->GetValue());
}

void RBaseStyle::SaveSettings(RXmlElement& target) const
{
    // Called only for its exception: without resources there are no settings worth saving.
    GetResources();
    // The colours are saved as they were set, before inversion. InvertColors is saved next to
    // them, so storing the inverted MainColors would invert them a second time on loading.
    for (int32_t i = 0; i < 5; ++i)
        target.SetAttribute(kMainColorKeys[i], RVariant()).SetString(FormatColorHex(SetMainColors[i]));
    target.SetAttribute("InvertColors", RVariant()).SetBool(InvertColors);
    target.SetAttribute("EnableUpperCase", RVariant()).SetBool(EnableUpperCase);
    target.SetAttribute("Resize", RVariant()).SetDouble(Resize);
    if (ColorScheme >= 0)
        target.SetAttribute("ColorScheme", RVariant()).SetInt32(ColorScheme);
}

bool RBaseStyle::MatchesSettings(const RXmlElement& source) const
{
    // Follows the same steps as LoadStyle (default size 1, bounding, colour scheme), so settings
    // compare equal when loading them would give the present state.
    const RAttributeNode* resize = source.FindAttribute("Resize");
    const double wanted = resize ? BoundResize(resize->GetValue().GetDouble()) : 1.0;
    // Written as a negated test so that a size that is not a number counts as a difference.
    if (!(std::fabs(wanted - Resize) < 1e-10))
        return false;
    RXmlElement settings;
    settings.CopyFrom(source);
    ApplyColorScheme(settings);
    if (ReadFlag(settings, "InvertColors") != InvertColors ||
        ReadFlag(settings, "EnableUpperCase") != EnableUpperCase)
        return false;
    for (int32_t i = 0; i < 5; ++i) {
        const RAttributeNode* node = settings.FindAttribute(kMainColorKeys[i]);
        // A colour missing from the settings is not compared, because LoadStyle would not change
        // it either.
        if (node && !(ParseHex(node->GetValue().GetString()) == SetMainColors[i]))
            return false;
    }
    return true;
}

void RBaseStyle::ApplyColorScheme(RXmlElement& settings) const
{
    const RAttributeNode* enabled = settings.FindAttribute("SetDefaultColors");
    const RAttributeNode* scheme = settings.FindAttribute("ColorScheme");
    // A scheme replaces the colours only when SetDefaultColors is set to a non-zero number and a
    // ColorScheme is given; otherwise the settings keep their own.
    if (!enabled || enabled->GetValue().GetInt32() == 0 || !scheme)
        return;
    RString styleName = settings.GetAttributeText("Style");
    if (styleName.IsEmpty())
        styleName = RString("Neon");
    const int32_t number = ParseSchemeNumber(scheme->GetValue().GetString());
    RXmlElement preset;
    try {
        // A missing loader and a negative number take the same path as a preset that cannot be
        // found.
        if (!colorSchemeLoader || number < 0)
            throw RException("Preset hasn't been found.");
        colorSchemeLoader(styleName, number, preset);
    } catch (const RException&) {
        // Without the preset, the colour settings are removed so that the style's own colours
        // apply. EnableUpperCase is no colour setting and stays.
        settings.RemoveAttribute("InvertColors");
        for (const char* key : kMainColorKeys)
            settings.RemoveAttribute(key);
        return;
    }
    // The preset was loaded into an element of its own, so a loader that failed halfway has not
    // touched the settings.
    settings.CopyAttributesAndChildren(preset);
}

// ---- Description

void RBaseStyle::LoadDescription(RWindowsModule* owner)
{
    RStyle::LoadDescription(owner);
    if (!Resources) {
        try {
            LoadBuiltInResources();
        } catch (const RException&) {
            LoadStyle(RXmlElement());
        }
    }
    RXmlElement& root = GetResources();

    // A description read without settings (a style file's own root) asks for its size itself:
    // it is held to the sizes a configuration may ask for, as LoadStyle holds the settings'.
    const RAttributeNode* resize = root.FindAttribute("Resize");
    const double described = resize ? resize->GetValue().GetDouble() : 1.0;
    // The bounds apply to the size without VariantFactor, so it is divided out and multiplied back
    // in. With a factor of 1.5, a described size of 3 is checked as 2; if the bound is 1.5, Resize
    // becomes 2.25. A size within bounds keeps the described number, free of rounding from the
    // division.
    const double configured = described / VariantFactor;
    const double bounded = BoundResize(configured);
    Resize = std::fabs(bounded - configured) < 1e-9 ? described : bounded * VariantFactor;
    zoom = Resize * RWindows::Get().GetGlobalScale();

    InvertColors = ReadFlag(root, "InvertColors");
    EnableUpperCase = ReadFlag(root, "EnableUpperCase");
    ReadMainColors(root, SetMainColors);
    // SetMainColors keeps the colours as configured, for saving and comparing; MainColors holds
    // what is painted with.
    for (int32_t i = 0; i < 5; ++i)
        MainColors[i] = InvertColors ? InvertMainColor(SetMainColors[i]) : SetMainColors[i];

    ReadGlobalSection(root);

    // A new size or zoom decodes the icons again, from the set that suits the size.
    IconSize[0] = IconSize[1] = ScaleY(13);
    IconSet = &GetStandardIconSet(IconSize[1] >= 18);
    for (RAlphaMask& icon : Icons)
        icon.Clear();
    for (RStyleCursorImage& cursor : CursorImages)
        cursor.Reset();

    // The returned reference goes into the signal colours below, so this call has to come first.
    const uint8_t reference = DeriveTextAndShapeColors(
        MetricOf(Metrics, RStyleMetric::NoColor2ForTextAndShapes) != 0, MainColors[2], Colors);
    const RXmlElement* colors = root.FindSubItem(RTextRef("colors"));
    const char* const signalKeys[3] = {"red", "green", "blue"};
    for (int32_t i = 0; i < 3; ++i) {
        const RAttributeNode* node = colors ? colors->FindAttribute(signalKeys[i]) : nullptr;
        const RColor read = node ? ParseHex(node->GetValue().GetString()) : RColor::FromRGB(0, 0, 0, 255);
        // Fills a pair of entries five apart: base colours 2 to 4 and their contrast variants 7 to
        // 9. GetColor relies on this distance. A signal colour that is not described starts from
        // black.
        DeriveSignalColor(read, reference, Colors[2 + i], Colors[7 + i]);
    }
    DisabledAlpha = ReadFactor(colors, "disabledalpha");
    FocusedAlpha = ReadFactor(colors, "focusedalpha");
    HighlightedAlpha = ReadFactor(colors, "highlightedalpha");
    ClickedAlpha = ReadFactor(colors, "clickedalpha");
}

// ---- Queries

RAlphaMask& RBaseStyle::GetIcon(int32_t n)
{
    if (n < 0 || n >= kIconCount)
        return RStyle::GetIcon(n);
    RAlphaMask& icon = Icons[n];
    // An empty mask means "not decoded yet". After a failure the icon stays empty, so the next
    // request tries again; before the first LoadDescription there is no set to decode from.
    if ((icon.GetWidth() == 0 || icon.GetHeight() == 0) && IconSet) {
        try {
            RMemoryStream bytes;
            Inflate(IconSet->icons[n], bytes);
            icon.Load(bytes);
            icon.Resize(IconSize[0], IconSize[1], 2);
        } catch (const RException&) {
            icon.Clear();
        }
    }
    return icon;
}

RBitmap& RBaseStyle::GetStandardBitmap(int32_t n)
{
    if (n < 0 || n >= kStandardBitmapCount)
        return RStyle::GetStandardBitmap(n);
    return StandardBitmaps[n];
}

RFont& RBaseStyle::GetFont(int32_t kind, const RControl* control)
{
    if (kind < 0 || kind >= kFontCount)
        return RStyle::GetFont(kind, control);
    RFont& font = Fonts[kind];
    // The flag is rewritten on the shared font at each request, so it holds for this control only
    // until the same kind of font is asked for again.
    font.upperCase = EnableUpperCase && (!control || control->Has(RControl::UpperCase));
    return font;
}

RStyleCursorImage* RBaseStyle::GetCursorImage(int32_t n, const RControl*, uint8_t)
{
    if (n < 0 || n >= kCursorCount)
        return nullptr;
    RStyleCursorImage& holder = CursorImages[n];
    if (!holder.bitmap) {
        try {
            const RStyleCursorData& data = GetStandardCursor(n);
            RMemoryStream bytes;
            Inflate(data.image, bytes);
            // The bitmap is decoded into a local first, and the holder is filled only once that
            // has succeeded.
            auto bitmap = std::make_unique<RBitmap>();
            bitmap->LoadTGA(bytes);
            holder.DropAttachments();
            holder.bitmap = std::move(bitmap);
            holder.hotSpotX = data.hotSpotX;
            holder.hotSpotY = data.hotSpotY;
            holder.state = 50;
            // The cursor number itself is stored in the pointer field; it is not an address to
            // follow.
            holder.attachments[0] =
                RAttachment{kCursorNumberTag, 1, reinterpret_cast<void*>(intptr_t(n)), nullptr};
            // The cursor points at the bitmap the holder owns, so it must not be used after
            // LoadDescription has reset the holder.
            holder.cursor = RStyleCursor{holder.bitmap.get(), holder.hotSpotX, holder.hotSpotY, 128};
        } catch (const RException&) {
            holder.Reset();
        }
    }
    // After a failed decode the holder is still returned, reset and without a bitmap. Only a
    // number out of range gives null.
    return &holder;
}

bool RBaseStyle::UsesInvertedColors(const RControl& control, uint8_t) const
{
    // The two flags cancel each other: a control with both set is drawn in the normal colours.
    return control.Has(RControl::InvertColors) != control.Has(RControl::InvertOwnColors);
}

uint8_t RBaseStyle::ScaleAlpha(uint8_t alpha, uint8_t paintState) const
{
    // The factors of all states that apply are multiplied: with DisabledAlpha 0.5 and
    // HighlightedAlpha 1.2, alpha 200 on a disabled, highlighted control becomes 120.
    float a = alpha;
    a *= (paintState & PaintStateEnabled) ? 1.0f : DisabledAlpha;
    a *= (paintState & PaintStateFocused) ? FocusedAlpha : 1.0f;
    a *= (paintState & PaintStateHighlighted) ? HighlightedAlpha : 1.0f;
    a *= (paintState & PaintStateClicked) ? ClickedAlpha : 1.0f;
    // The negated test also catches a factor that is not a number, which could not be converted to
    // a byte.
    if (!(a > 0.0f))
        return 0;
    return static_cast<uint8_t>(std::min(a, 255.0f));
}

void RBaseStyle::GetColor(RColor& out, int32_t n, const RControl* control, uint8_t paintState) const
{
    // With a control only the five base entries are asked for: the control picks the contrast
    // variant itself.
    if (n < 0 || n >= kColorCount || (control && n >= 5)) {
        RStyle::GetColor(out, n, control, paintState);
        return;
    }
    // Without a control the entry is returned as stored, with no inversion and no state alpha.
    out = Colors[n];
    if (!control)
        return;
    if (UsesInvertedColors(*control, paintState))
        out = Colors[n + 5];
    out.alpha = ScaleAlpha(out.alpha, paintState);
}

void RBaseStyle::AdjustColor(RColor& out, RColor color, const RControl* control, uint8_t paintState) const
{
    out = color;
    bool inverted = false;
    if (control) {
        out.alpha = ScaleAlpha(out.alpha, paintState);
        inverted = UsesInvertedColors(*control, paintState);
    }
    // The aim is light when Colors[1] is light, and dark otherwise; an inverted control swaps the
    // two.
    const int32_t target = ((ValueOf(Colors[1]) >= 129) != inverted) ? 255 : 0;
    // A colour already near the wanted brightness is kept. Towards dark, a value of 120 stays
    // (distance 120) while 200 is lowered to 96; towards light, 100 is 155 away and is raised to
    // 255. In the adjusted cases saturation is limited to 128.
    if (std::abs(ValueOf(out) - target) < 140)
        return;
    uint8_t h = 0, s = 0, v = 0;
    RGBToHSV(out, h, s, v);
    HSVToRGB(out, h, std::min<uint8_t>(s, 128), target == 255 ? 255 : 96);
}

int32_t RBaseStyle::GetMetric(int32_t n) const
{
    return n >= 0 && n < kMetricCount ? Metrics[n] : RStyle::GetMetric(n);
}

uint8_t RBaseStyle::GetTextShadowAlpha(const RControl& control) const
{
    const int32_t type = control.ControlType;
    return type >= 0 && type < kElementTypeCount ? TextShadowAlphas[type]
                                                 : RStyle::GetTextShadowAlpha(control);
}

RColor RBaseStyle::GetBaseColor(const RControl&) const
{
    return MainColors[4];
}

void RBaseStyle::ComputeValueColor(RColor& out, const RControl& control, uint8_t paintState,
                                   bool alwaysAlpha) const
{
    // A negative ColorizeAmount means the control has no amount of its own and takes the style's
    // metric.
    const int32_t k = control.ColorizeAmount < 0 ? MetricOf(Metrics, RStyleMetric::ValueButtonColorize)
                                                 : control.ColorizeAmount;
    GetColor(out, 1, &control, paintState);
    if (k > 0) {
        // The tint below takes over the value of this colour, so on a black base it would be black
        // too. Raising the minimums first lets it show.
        RaiseSaturationAndValue(out, 64, 64);
        RColor m = MainColors[3];
        // Adding 1 lets an alpha of 255 act as a full factor: with k = 128 it gives 256 x 128 >> 8
        // = 128.
        m.alpha = static_cast<uint8_t>(std::min(((m.alpha + 1) * k) >> 8, 255));
        MixOver(out, WithValueOf(m, out));
    }
    if (control.Colorize.alpha > 0) {
        uint8_t h = 0, s = 0, v = 0, outH = 0, outS = 0, outV = 0;
        RGBToHSV(control.Colorize, h, s, v);
        RGBToHSV(out, outH, outS, outV);
        RColor tint = control.Colorize;
        // The control's own tint gives the hue but keeps the brightness reached so far, and its
        // saturation is scaled by the present one: 127 on a base of 80 gives 128 x 80 >> 8 = 40.
        HSVToRGB(tint, h, static_cast<uint8_t>(((s + 1) * outS) >> 8), outV);
        MixOver(out, tint);
    }
    const int32_t v =
        control.AlphaOverride < 0 ? MetricOf(Metrics, RStyleMetric::ValueButtonAlpha) : control.AlphaOverride;
    // An amount of 0 is where the two callers differ: for a value button it leaves the alpha
    // alone, for a list value button it makes the colour fully transparent.
    if (v != 0 || alwaysAlpha)
        out.alpha = static_cast<uint8_t>(std::clamp(((out.alpha + 1) * v) >> 8, 0, 255));
}

void RBaseStyle::GetValueButtonColor(RColor& out, const RControl& control, uint8_t paintState) const
{
    ComputeValueColor(out, control, paintState, false);
}

void RBaseStyle::GetListValueButtonColor(RColor& out, const RControl& control, uint8_t paintState) const
{
    ComputeValueColor(out, control, paintState, true);
}

void RBaseStyle::GetBarMeterColor(RColor& out, const RControl& control) const
{
    GetColor(out, 1, &control, const_cast<RControl&>(control).GetPaintState());
    const int32_t z = MetricOf(Metrics, RStyleMetric::BarMeterColorize);
    if (z == 0)
        return;
    // Clamped before the conversion to a byte, where 300 would wrap round to 44.
    const int32_t minimum = std::clamp(MetricOf(Metrics, RStyleMetric::BarMeterMinLightness), 0, 255);
    RaiseSaturationAndValue(out, 64, static_cast<uint8_t>(minimum));
    RColor m = MainColors[0];
    m.alpha = static_cast<uint8_t>(std::clamp(((m.alpha + 1) * z) >> 8, 0, 255));
    MixOver(out, WithValueOf(m, out));
}

// ---- Frame geometry (a client size may stand at the int32 limit: frames add to it saturated)

RPoint RBaseStyle::GetBorders(const RControl& control, int32_t which) const
{
    // With an outer frame the window's border metrics apply to both kinds of border, so `which`
    // has no effect. Otherwise 0 selects the border around the content rectangle and 1 the one
    // around the client rectangle.
    if (control.Has(RControl::OuterFrame))
        return {MetricOf(Metrics, RStyleMetric::WindowBorderSizeX),
                MetricOf(Metrics, RStyleMetric::WindowBorderSizeY)};
    return GetElementBorders(control.ControlType, which);
}

int32_t RBaseStyle::GetControlCaptionHeight(const RControl& control) const
{
    return GetCaptionHeight(control.ControlType, control.CaptionType, control.Has(RControl::OuterFrame));
}

void RBaseStyle::SetCaptionTop(const RControl& control, RRect& rect) const
{
    // The caption height replaces the top border instead of adding to it; GetTotalSize counts in
    // the same way.
    if (control.CaptionType != 0)
        rect.top = GetControlCaptionHeight(control);
}

int32_t RBaseStyle::AddBorders(const RControl& control, int32_t axis, int32_t extent) const
{
    const RPoint b = GetBorders(control, 0);
    const int32_t border = axis != 0 ? b.y : b.x;
    return SaturatedAdd(extent, border, border);
}

int32_t RBaseStyle::GetClientExtent(const RControl& control, int32_t axis, int32_t extent) const
{
    const RPoint b = GetBorders(control, 0);
    const int32_t border = axis != 0 ? b.y : b.x;
    // The reverse of AddBorders, as long as neither of them reaches the int32 limit.
    return SaturatedSubtract(extent, SaturatedAdd(border, border));
}

void RBaseStyle::GetClientRects(const RControl& control, RRect& content, RRect& client) const
{
    const RPoint size = control.GetEffectiveSize();
    const RPoint outer = GetBorders(control, 0);
    // Right and bottom edges are inclusive, hence the extra 1: a width of 100 with a border of 3
    // gives 3 to 96, which is 94 pixels.
    content = RRect{outer.x, outer.y, SaturatedSubtract(size.x, SaturatedAdd(outer.x, 1)),
                    SaturatedSubtract(size.y, SaturatedAdd(outer.y, 1))};
    SetCaptionTop(control, content);
    const RPoint inner = GetBorders(control, 1);
    client = RRect{inner.x, inner.y, SaturatedSubtract(size.x, SaturatedAdd(inner.x, 1)),
                   SaturatedSubtract(size.y, SaturatedAdd(inner.y, 1))};
    SetCaptionTop(control, client);
}

bool RBaseStyle::IsInCaption(const RControl& control, RPoint point) const
{
    // The caption height is asked for as if there were no outer frame, even when the control has
    // one. Without a caption, the strip of the top border takes its place.
    if (control.CaptionType != 0)
        return point.y < GetCaptionHeight(control.ControlType, control.CaptionType, false);
    return point.y < GetBorders(control, 1).y;
}

RPoint RBaseStyle::GetBorderOverhang(const RControl& control) const
{
    if (control.ControlType < 0 || control.ControlType >= kElementTypeCount)
        return {};
    const RPoint b = GetBorders(control, 0);
    // Only negative borders reach outside the control: -3 gives an overhang of 6 for both sides
    // together, and a positive border gives 0.
    return {std::max(0, -2 * b.x), std::max(0, -2 * b.y)};
}

RPoint RBaseStyle::GetLayoutBorder(const RControl& control) const
{
    const int32_t type = control.ControlType;
    return type >= 0 && type < kElementTypeCount ? DefaultLayoutBorders[type] : RPoint{};
}

RPoint RBaseStyle::GetCaptionSize(const RControl& control) const
{
    if (control.CaptionType != 0)
        return {0, GetControlCaptionHeight(control)};
    // Without a caption the height is that of the top and bottom borders together. The width is 0
    // in both cases.
    const int32_t border = GetBorders(control, 1).y;
    return {0, SaturatedAdd(border, border)};
}

RPoint RBaseStyle::GetTotalSize(const RControl& control, RPoint size, int32_t which) const
{
    const RPoint b = GetBorders(control, which);
    // A caption stands in for the top border: a height of 100 with a caption of 20 and a border of
    // 3 gives 123, and 106 without the caption.
    const int32_t height = control.CaptionType != 0
                               ? SaturatedAdd(size.y, GetControlCaptionHeight(control), b.y)
                               : SaturatedAdd(size.y, b.y, b.y);
    return {SaturatedAdd(size.x, b.x, b.x), height};
}

void RBaseStyle::ResetWindowExtent(RControl& window)
{
    // Clears the height together with its minimum; the width is left as it is.
    window.Size.y = 0;
    window.MinimalSize.y = 0;
}
