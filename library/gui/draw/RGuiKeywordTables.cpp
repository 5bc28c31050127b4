/*
 * Holds the word lists behind the keyword tables and hands out one shared table per list. A word's
 * position in its list is its numeric value, so the order of the lists is part of their meaning:
 * inserting or moving a word renumbers those after it. Each getter builds its table from the list
 * on the first call and returns a reference to that same object from then on.
 */
#include "gui/draw/RGuiKeywordTables.h"

namespace {

constexpr const char* kColorizeAlgorithmNames[3] = {"Full brightness", "Linear brightness",
                                                    "Brightness only saturated"};
// Two tables are built from this list, so a change to a word shows in both. Here "Left" is 0,
// whereas the combined content alignments below count "center" as 0 and "left" as 1; the two
// numberings can't be exchanged.
constexpr const char* kLeftCenterRightNames[3] = {"Left", "Center", "Right"};
constexpr const char* kTopCenterBottomNames[3] = {"Top", "Center", "Bottom"};
// The first two positions agree with false and true; "grayed" is 2.
constexpr const char* kThreeStateNames[3] = {"off", "on", "grayed"};
constexpr const char* kThreadPriorityNames[7] = {"Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical"};
// The bound and the list must change together, along with the table size in the getter. A list
// shorter than its bound still compiles and leaves null pointers at the end, while a longer one is
// a compile error.
constexpr const char* kStyleMetricNames[50] = {
    "XSpaceInRContent",        "YSpaceInRContent",        "XBorderInRContent",      "YBorderInRContent",
    "DefLayoutSpace",          "DefGridLayoutSpace",      "ScrollerLayoutSpace",    "LabelSpace",
    "DefaultListBoxItemHeight", "ListBoxItemCheckBoxSize", "DefaultTreeItemHeight", "TreeItemCheckBoxSize",
    "TabSetLeftSize",          "TabSetRightSize",         "TabSetOverlapSize",      "MenuBarLeftSize",
    "MenuBarRightSize",        "MenuBarOverlapSize",      "MaxStdIconSizeX",        "MaxStdIconSizeY",
    "MaxStdBitmapSizeX",       "MaxStdBitmapSizeY",       "HSplitterSize",          "VSplitterSize",
    "WindowBorderSizeX",       "WindowBorderSizeY",       "NoColor2ForTextAndShapes", "AutoColorInvertLimit",
    "AutoColorInvertPhysical", "BarMeterLineSize",        "BarMeterAlpha",          "BarMeterBackgroundAlpha",
    "BarMeterColorize",        "BarMeterMinLightness",    "SelectorGradient",       "SelectorAlpha",
    "ValueButtonAlpha",        "ValueButtonColorize",     "GraphGridAlpha",         "GraphGridSmallAlpha",
    "GraphUnitsAlpha",         "PointGraphAlpha",         "PointGraphAxisAlpha",    "UnitAlphaValueButton",
    "UnitAlphaSwitcher",       "UnitAlphaTracker",        "UnitAlphaProgressBar",   "UnitColorizeValueButton",
    "UnitColorizeSwitcher",    "UnitColorizeTracker"};

// The list is laid out eight to a row, so a value is the row times eight plus the column, both
// from 0: "play" is in row 8, column 1, which gives 65.
constexpr const char* kContentIconNames[139] = {
    "left", "right", "up", "down", "leftthin", "rightthin", "upthin", "downthin",
    "righttriangle", "lefttriangle", "uptriangle", "downtriangle", "add", "delete", "duplicate", "report",
    "list", "eye", "rotate-left", "rotate-right", "reorder", "sort", "sortdown", "minus",
    "mul", "div", "close", "maximize", "unmaximize", "minimize", "help", "collapse",
    "collapseh", "fullscreen", "showpopup", "load", "save", "saveas", "download", "upload",
    "export", "import", "directory", "directoryup", "drive", "ok", "cancel", "enable",
    "pencil", "selector", "eraser", "hand", "aim", "arrow", "undo", "redo",
    "snaphorizontal", "snapvertical", "grid", "fadeout", "fadein", "lock", "unlock", "clipboardcopy",
    "clipboardpaste", "play", "mute", "pause", "record", "start", "stop", "repeat",
    "rewindleft", "rewindright", "nextsong", "prevsong", "input", "sidechain", "output", "invertphase",
    "panic", "sound", "zoomin", "zoomout", "zoomdefault", "parallel", "serial", "swap",
    "feedback", "bullet1", "bullet2", "bullet3", "checkboxoff", "checkboxon", "checkboxgrayed", "www",
    "mail", "message", "phone", "video", "audio", "midi", "facebook", "twitter",
    "youtube", "thumbup", "thumbdown", "starfull", "starempty", "heartfull", "heartempty", "presets",
    "randomize", "process", "settings", "menu", "reset", "meters", "metervu", "analyse",
    "normalize", "search", "dragndrop", "keyboard", "tap", "eq", "graph", "clock",
    "layout", "morphing", "network", "link", "bypass", "user", "signal", "pin",
    "bell", "stepsequencer", "controlitem",
};
// The style element types of the control base, by ControlType.
constexpr const char* kControlTypeNames[25] = {
    "empty",       "nobackground", "window",        "panel",    "control",  "display",  "editor",
    "static",      "button",       "captionbutton", "checkbox", "tracker",  "vtracker", "rotator",
    "knob",        "hscrollbar",   "vscrollbar",    "edit",     "switcher", "value",    "selector",
    "progressbar", "tabset",       "menu",          "menubar"};
constexpr const char* kContentImageNames[5] = {"yes", "no", "notice", "question", "exclamation"};
// The four large sizes follow each other, so "large1" is 4 and "large4" is 7.
constexpr const char* kContentFontNames[8] = {"normal", "bold", "italic", "small", "large1", "large2", "large3", "large4"};
// Slots 3 and 7 would be "left and right at once": they hold words no layout writes.
constexpr const char* kContentAlignmentNames[11] = {"center,center", "left,center", "right,center", "(3)",
                                                    "center,top",    "left,top",    "right,top",    "(7)",
                                                    "center,bottom", "left,bottom", "right,bottom"};

}  // namespace

// The table is a local static, so C++ builds it once even when threads make the first call
// together. It is also ready for code that runs while other statics are still being initialised,
// which a table at namespace level in another source file could not promise.
const RKeywordTable<3>& GetColorizeAlgorithmKeywords()
{
    static const RKeywordTable<3> table(kColorizeAlgorithmNames);
    return table;
}

const RKeywordTable<3>& GetFontLayoutAlignmentKeywords()
{
    static const RKeywordTable<3> table(kLeftCenterRightNames);
    return table;
}

// Built from the same words as the font layout table but a separate object, so the addresses of
// the two tables differ.
const RKeywordTable<3>& GetAlignmentKeywords()
{
    static const RKeywordTable<3> table(kLeftCenterRightNames);
    return table;
}

const RKeywordTable<3>& GetVerticalAlignmentKeywords()
{
    static const RKeywordTable<3> table(kTopCenterBottomNames);
    return table;
}

const RKeywordTable<3>& GetThreeStateKeywords()
{
    static const RKeywordTable<3> table(kThreeStateNames);
    return table;
}

const RKeywordTable<7>& GetThreadPriorityKeywords()
{
    static const RKeywordTable<7> table(kThreadPriorityNames);
    return table;
}

const RKeywordTable<50>& GetStyleMetricKeywords()
{
    static const RKeywordTable<50> table(kStyleMetricNames);
    return table;
}

const RKeywordTable<139>& GetContentIconKeywords()
{
    static const RKeywordTable<139> table(kContentIconNames);
    return table;
}

// Words are unique within a table but not across tables: "menu" is a control type here and also an
// icon name, with different values. A lookup has to go to the table that fits the attribute being
// read.
const RKeywordTable<25>& GetControlTypeKeywords()
{
    static const RKeywordTable<25> table(kControlTypeNames);
    return table;
}

const RKeywordTable<5>& GetContentImageKeywords()
{
    static const RKeywordTable<5> table(kContentImageNames);
    return table;
}

const RKeywordTable<8>& GetContentFontKeywords()
{
    static const RKeywordTable<8> table(kContentFontNames);
    return table;
}

// A value is the horizontal part (0 center, 1 left, 2 right) plus 4 for top or 8 for bottom. So
// "left,top" is 1 + 4 = 5 and "right,bottom" is 2 + 8 = 10. The filler words at 3 and 7 keep the
// later entries at these sums.
const RKeywordTable<11>& GetContentAlignmentKeywords()
{
    static const RKeywordTable<11> table(kContentAlignmentNames);
    return table;
}
