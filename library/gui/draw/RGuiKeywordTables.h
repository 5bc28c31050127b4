#pragma once

// The enumerations of the drawing and layout code that settings and layouts store by name, each
// an RKeywordTable built on first use. Names are stored as written here.

#include "core/RKeywordTable.h"

// "ColorizeAlgorithm" of image adjustments and of the style's colourising: "Full brightness",
// "Linear brightness", "Brightness only saturated".
const RKeywordTable<3>& GetColorizeAlgorithmKeywords();
// Horizontal alignment of a skinned control's font template ("fontlayout"): "Left", "Center",
// "Right".
const RKeywordTable<3>& GetFontLayoutAlignmentKeywords();
// "align" of rich-text elements and the layout language's alignment value: "Left", "Center",
// "Right" (a table object of its own).
const RKeywordTable<3>& GetAlignmentKeywords();
// "valign" of rich-text elements and table cells: "Top", "Center", "Bottom".
const RKeywordTable<3>& GetVerticalAlignmentKeywords();
// The layout language's three-state value: "off", "on", "grayed".
const RKeywordTable<3>& GetThreeStateKeywords();
// Thread priorities: "Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical".
const RKeywordTable<7>& GetThreadPriorityKeywords();
// The 50 style metric names a layout size value may give in place of a number
// ("XSpaceInRContent" = 0 ... "UnitColorizeTracker" = 49).
const RKeywordTable<50>& GetStyleMetricKeywords();
// The control types of layouts ("controltype" and the control-type value), the style element
// types of RControl::ControlType: "empty" = 0, "nobackground", "window", ... "menubar" = 24.
// Readers map -1 (an empty text or an unknown name) to 2, "window".
const RKeywordTable<25>& GetControlTypeKeywords();
// Names a content reads from a layout element: the style's 139 icons ("left" = 0 ...
// "controlitem" = 138), its five standard images ("yes", "no", "notice", "question",
// "exclamation"), its eight fonts ("normal", "bold", "italic", "small", "large1" .. "large4") and
// the eleven content alignments ("center,center" = 0 ... "right,bottom" = 10; entries 3 and 7
// are no alignment name).
const RKeywordTable<139>& GetContentIconKeywords();
const RKeywordTable<5>& GetContentImageKeywords();
const RKeywordTable<8>& GetContentFontKeywords();
const RKeywordTable<11>& GetContentAlignmentKeywords();
