/*
 * Turns colour-adjustment settings into the text that tells adjusted copies apart, and moves the
 * same settings to and from the attributes of an XML element. One function serves both directions,
 * going by the storer's mode and sharing one set of attribute keys. Storing leaves out values at
 * their defaults and loading puts those defaults back, so the two halves have to agree on them.
 * Key text and stored form use the same tolerance for a neutral number.
 */
#include "gui/draw/RImageAdjustSettings.h"

#include <cmath>

#include "gui/draw/RGuiKeywordTables.h"
#include "io/RXmlElement.h"

namespace {
// A contrast of 1.00000000001 is off by 1e-11 and still counts as 1, so rounding noise neither
// lengthens a key nor gets stored.
constexpr double kNeutral = 1e-10;
}

bool RImageAdjustSettings::HasNeutralValues() const
{
    return std::fabs(brightness) < kNeutral && std::fabs(contrast - 1) < kNeutral && std::fabs(saturation) < kNeutral &&
           std::fabs(hue) < kNeutral;
}

void RImageAdjustSettings::GetKey(RString& out) const
{
    out = FormatColorHex(color);
    if (!enabled)
        return;
    // All four go in as soon as one is off neutral: the key carries no names, so position alone
    // tells a brightness of 0.5 from a saturation of 0.5.
    if (!HasNeutralValues())
        for (double value : {brightness, contrast, saturation, hue})
            out += RString::FromDouble(value, 4);
    // Both digits go in together, so saturation alone gives 10 and brightness alone 01.
    if (colorizeSaturation || colorizeBrightness)
    {
        out += RString::FromInteger(colorizeSaturation ? 1 : 0);
        out += RString::FromInteger(colorizeBrightness ? 1 : 0);
    }
    if (algorithm != 0)
        out += RString::FromInteger(algorithm);
}

void ReadImageAdjustSettings(RImageAdjustSettings& settings, const RStorer& storer)
{
    static const RAttributeKey kEnable = RAttributeKey::Literal("ColorizeEnable");
    static const RAttributeKey kColor = RAttributeKey::Literal("Colorize");
    static const RAttributeKey kSaturationFlag = RAttributeKey::Literal("ColorizeSaturation");
    static const RAttributeKey kBrightnessFlag = RAttributeKey::Literal("ColorizeBrightness");
    static const RAttributeKey kBrightness = RAttributeKey::Literal("AdjustBrightness");
    static const RAttributeKey kContrast = RAttributeKey::Literal("AdjustContrast");
    static const RAttributeKey kSaturation = RAttributeKey::Literal("AdjustSaturation");
    static const RAttributeKey kHue = RAttributeKey::Literal("AdjustHue");
    static const RAttributeKey kAlgorithm = RAttributeKey::Literal("ColorizeAlgorithm");
    RXmlElement* element = storer.element;

    if (storer.IsStoring())
    {
        RVariant value;
        auto storeFlag = [&](const RAttributeKey& key, bool flag) {
            if (!flag)
                return;
            value.SetBool(true);
            element->SetAttribute(key, value);
        };
        auto storeDouble = [&](const RAttributeKey& key, double number, double neutral) {
            if (std::fabs(number - neutral) < kNeutral)
                return;
            value.SetDouble(number);
            element->SetAttribute(key, value);
        };
        storeFlag(kEnable, settings.enabled);
        if (!(settings.color == RImageAdjustSettings::kDefaultColor))
        {
            value.SetString(FormatColorHex(settings.color));
            element->SetAttribute(kColor, value);
        }
        storeFlag(kSaturationFlag, settings.colorizeSaturation);
        storeFlag(kBrightnessFlag, settings.colorizeBrightness);
        storeDouble(kBrightness, settings.brightness, 0);
        storeDouble(kContrast, settings.contrast, 1);
        storeDouble(kSaturation, settings.saturation, 0);
        storeDouble(kHue, settings.hue, 0);
        // Stored by name, not number; without a name for the number nothing is written, and the
        // algorithm loads as 0.
        const char* name = GetColorizeAlgorithmKeywords().GetName(settings.algorithm);
        if (settings.algorithm != 0 && name)
        {
            value.SetString(RString(name));
            element->SetAttribute(kAlgorithm, value);
        }
        return;
    }

    // GetCachedAttribute takes no key, so each use must come straight after the HasAttribute that
    // found the attribute.
    auto loadFlag = [&](const RAttributeKey& key) {
        return element->HasAttribute(key) && element->GetCachedAttribute().GetBool();
    };
    // A stored value that is not a finite number loads as the default.
    auto loadDouble = [&](const RAttributeKey& key, double fallback) {
        if (!element->HasAttribute(key))
            return fallback;
        const double number = element->GetCachedAttribute().GetDouble();
        return std::isfinite(number) ? number : fallback;
    };
    settings.enabled = loadFlag(kEnable);
    settings.color = element->HasAttribute(kColor) ? ParseHex(element->GetCachedAttribute().GetString())
                                                    : RImageAdjustSettings::kDefaultColor;
    settings.colorizeSaturation = loadFlag(kSaturationFlag);
    settings.colorizeBrightness = loadFlag(kBrightnessFlag);
    settings.brightness = loadDouble(kBrightness, 0);
    settings.contrast = loadDouble(kContrast, 1);
    settings.saturation = loadDouble(kSaturation, 0);
    settings.hue = loadDouble(kHue, 0);
    // Reset first, so that reused settings do not keep an old algorithm when the attribute is
    // missing.
    settings.algorithm = 0;
    if (element->HasAttribute(kAlgorithm))
    {
        const RString text = element->GetCachedAttribute().GetString();
        // Empty text skips the lookup; it and an unknown name both give a negative index, which
        // becomes 0.
        const int32_t index = text.IsEmpty() ? -1 : GetColorizeAlgorithmKeywords().Find(text);
        settings.algorithm = index < 0 ? 0 : index;
    }
}
