#pragma once

// The enumerations of the drawing and layout code that settings and layouts store by name, each
// an RKeywordTable built on first use. Names are stored as written here. The tables of the
// layout language (object layouts, check-box states, thread priorities, control types, the
// content names and everything from the standard icons on) match without regard to ASCII case
// alone: an accented letter never matches a plain one. The others fold accents as well.

#include "core/RKeywordTable.h"

// "ColorizeAlgorithm" of image adjustments and of the style's colourising: "Full brightness",
// "Linear brightness", "Brightness only saturated".
const RKeywordTable<3>& GetColorizeAlgorithmKeywords();
// Horizontal alignment of a skinned control's font template ("fontlayout"): "Left", "Center",
// "Right".
const RKeywordTable<3>& GetFontLayoutAlignmentKeywords();
// "align" of rich-text elements and the layout language's horizontal object layout: "Left",
// "Center", "Right" (a table object of its own).
const RKeywordTable<3>& GetAlignmentKeywords();
// "valign" of rich-text elements and table cells: "Top", "Center", "Bottom".
const RKeywordTable<3>& GetVerticalAlignmentKeywords();
// The layout language's three-state value (the check-box states): "off", "on", "grayed".
const RKeywordTable<3>& GetThreeStateKeywords();
// Thread priorities: "Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical".
const RKeywordTable<7>& GetThreadPriorityKeywords();
// The style's standard colours by name: "text", "shape", "red", "green", "blue".
const RKeywordTable<5>& GetStandardColorKeywords();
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
// are no alignment name). The images, fonts and alignments are also the standard bitmaps, the
// standard fonts and the layout placements of the layout language (placement = horizontal
// 0 centre, 1 left, 2 right, plus 4 x vertical 0 centre, 1 top, 2 bottom).
const RKeywordTable<139>& GetContentIconKeywords();
const RKeywordTable<5>& GetContentImageKeywords();
const RKeywordTable<8>& GetContentFontKeywords();
const RKeywordTable<11>& GetContentAlignmentKeywords();

// The standard names and enumerations of the layout language: the named value types and the
// common control properties turn these names into numbers and back. Each list is written as the
// names are stored and shown; a name's number is its position.
//
// The 138 standard icons ("left" = 0 ... "stepsequencer" = 137: the content icons without the
// style's own last one) and their look-up, -1 for a text that is no icon name.
const RKeywordTable<138>& GetStdIconKeywords();
int32_t FindStdIconByName(RTextRef name);
// The 16 standard cursor numbers, of which 0 to 13 have names ("arrow", "wait", "cross",
// "ibeam", "link", "no", "pen", "eraser", "selection", "move", "size", "arrowud", "arrowlr",
// "hollow"); 14 and 15 have none, so no look-up returns them.
const RKeywordTable<16>& GetStdCursorKeywords();
// "text", "shape", "red", "green", "blue".
const RKeywordTable<5>& GetStdColorKeywords();
// Caption types of controls: "none", "small", "normal", "large".
const RKeywordTable<4>& GetCaptionTypeKeywords();
// Modal results of windows and dialog buttons: "none", "ok", "cancel", "yes", "no".
const RKeywordTable<5>& GetModalResultKeywords();
// Languages ("Default", "C", "Abkhazian" ... "English" = 31 ... "Nynorsk" = 141) and countries
// ("Default", "Afghanistan" ... "Zimbabwe" = 240).
const RKeywordTable<142>& GetLanguageKeywords();
const RKeywordTable<241>& GetCountryKeywords();
