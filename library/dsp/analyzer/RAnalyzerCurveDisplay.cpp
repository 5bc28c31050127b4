/*
 * Holds the drawing settings of a curve and the gradient colours, and moves them to and from
 * attributes of the storer's element. One routine serves both directions, with the storer's mode
 * choosing. Records fall back to defaults for absent keys, while the palette keeps its present
 * colours.
 */
#include "dsp/analyzer/RAnalyzerCurveDisplay.h"

#include "io/RStoreKeys.h"

using namespace RStoreKeys;

namespace {

const RAttributeKey kFill = RAttributeKey::Literal("Fill");
const RAttributeKey kLine = RAttributeKey::Literal("Line");
const RAttributeKey kLineWidth = RAttributeKey::Literal("LineWidth");
const RAttributeKey kPeaks = RAttributeKey::Literal("Peaks");
const RAttributeKey kShowColorValues = RAttributeKey::Literal("ShowColorValues");
const RAttributeKey kShowColorValuesFill = RAttributeKey::Literal("ShowColorValuesFill");
// The first two keys serve both a curve record and the palette, so the two need separate elements
// or they overwrite each other.
const RAttributeKey kColors[kSonogramColorCount] = {
    RAttributeKey::Literal("Color0"), RAttributeKey::Literal("Color1"),
    RAttributeKey::Literal("Color2"), RAttributeKey::Literal("Color3"),
    RAttributeKey::Literal("Color4")};

}  // namespace

// The header's extern declaration gives this const array external linkage.
const RColor kDefaultSonogramPalette[kSonogramColorCount] = {
    RColor::FromRGB(0, 0, 0, 0), RColor::FromRGB(0x14, 0x3C, 0x78), RColor::FromRGB(0xBE, 0x6E, 0x00),
    RColor::FromRGB(0xFF, 0xBE, 0x00), RColor::FromRGB(0xFF, 0xFF, 0xFF)};

void RAnalyzerCurveDisplay::SetColors(RColor color0, RColor color1)
{
    Color0 = DefaultColor0 = color0;
    Color1 = DefaultColor1 = color1;
}

void RAnalyzerCurveDisplay::Store(const RStorer& storer)
{
    StoreFloat(storer, kFill, Fill, 1.0f);
    StoreFloat(storer, kLine, Line, 1.0f);
    StoreInt(storer, kLineWidth, LineWidth, 1);
    StoreBool(storer, kPeaks, Peaks, false);
    StoreBool(storer, kShowColorValues, ShowColorValues, false);
    StoreBool(storer, kShowColorValuesFill, ShowColorValuesFill, false);
    // The colour defaults come from SetColors, so it has to run before a load that may meet absent
    // keys.
    StoreColor(storer, kColors[0], Color0, DefaultColor0, false);
    StoreColor(storer, kColors[1], Color1, DefaultColor1, false);
}

void StoreSonogramPalette(RColor* colors, const RStorer& storer)
{
    for (int32_t i = 0; i < kSonogramColorCount; ++i) {
        // Each colour is passed as its own default and so cannot differ from it; the true flag
        // gets it written regardless.
        if (storer.IsStoring())
            StoreColor(storer, kColors[i], colors[i], colors[i], true);
        else if (Find(*storer.element, kColors[i]))
            StoreColor(storer, kColors[i], colors[i], colors[i], false);
    }
}
