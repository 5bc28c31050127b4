#pragma once

// The named values of a style description, each an RKeywordTable built on first use: the drawing
// modes of "op", the fill gradients, corner shapes, inversion rules and nine-slice fill modes of a
// state variant. Names as the description spells them; the index is the stored value.

#include "core/RKeywordTable.h"

// "None" = 0, "AlphaBlend" = 1 ... "DarkenByContrast" = 26 (DrawingMode).
const RKeywordTable<27>& GetDrawingModeKeywords();
// "Vertical" = 0 ... "Horizontal double inverted" = 7.
const RKeywordTable<8>& GetGradientTypeKeywords();
// "Normal" = 0, "Round" = 1 ... "Triangle exterior" = 10.
const RKeywordTable<11>& GetCornerTypeKeywords();
// "Not inverted" = 0, "Inverted", "By the parent", "Automatic" = 3.
const RKeywordTable<4>& GetInversionKeywords();
// "Stretch" = 0, "HPattern", "VPattern", "Pattern", "Disabled" = 4.
const RKeywordTable<5>& GetFillModeKeywords();
