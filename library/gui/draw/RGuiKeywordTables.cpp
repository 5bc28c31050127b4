#include "gui/draw/RGuiKeywordTables.h"

namespace {

constexpr const char* kColorizeAlgorithmNames[3] = {"Full brightness", "Linear brightness",
                                                    "Brightness only saturated"};
constexpr const char* kLeftCenterRightNames[3] = {"Left", "Center", "Right"};
constexpr const char* kTopCenterBottomNames[3] = {"Top", "Center", "Bottom"};
constexpr const char* kThreeStateNames[3] = {"off", "on", "grayed"};
constexpr const char* kThreadPriorityNames[7] = {"Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical"};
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

}  // namespace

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
