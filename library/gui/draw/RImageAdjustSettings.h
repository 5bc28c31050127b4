#pragma once

// RImageAdjustSettings: how an image is recoloured (colourise with one colour, then contrast and
// brightness, then hue and saturation), as skinned controls, styles and image lists keep it.
// Stored in settings trees under fixed attribute names; GetKey names an adjusted copy in image
// caches. Plain values, any thread.

#include <cstdint>

#include "core/RColor.h"
#include "core/RString.h"

struct RStorer;

// How colourising combines brightness when `colorizeBrightness` is set.
enum ColorizeAlgorithm : int32_t
{
    FullBrightness = 0,
    LinearBrightness = 1,
    BrightnessOnlySaturated = 2
};

struct RImageAdjustSettings
{
    static constexpr RColor kDefaultColor = RColor::FromRGB(128, 0, 0, 255);

    bool enabled = false;
    // The colourising colour; its alpha is the strength of the colourising.
    RColor color = kDefaultColor;
    double brightness = 0;   // added to every channel, in units of 255
    double contrast = 1;     // around the middle grey 127
    double saturation = 0;   // in units of 255: -1 removes all, +1 doubles
    double hue = 0;          // in full turns
    bool colorizeSaturation = false;
    bool colorizeBrightness = false;
    int32_t algorithm = FullBrightness;

    // True when brightness, contrast, saturation and hue are all neutral (within 1e-10).
    bool HasNeutralValues() const;
    // Enabled and changing something: the colour has some alpha, or a value is not neutral.
    bool IsActive() const { return enabled && (color.alpha != 0 || !HasNeutralValues()); }
    // "RRGGBBAA" of the colour, then (enabled only) the four values with 4 decimals when any is
    // not neutral, the two flags when either is set, and the algorithm when it is not 0.
    void GetKey(RString& out) const;
};

// Stores the settings into the storer's element or loads them, by its mode. Only values that
// differ from the defaults are written; missing attributes load as the defaults.
void ReadImageAdjustSettings(RImageAdjustSettings& settings, const RStorer& storer);
