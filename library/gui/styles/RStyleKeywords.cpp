/*
 * Maps the words of a style description to the small integers the style records store, and back by
 * position. Each getter wraps one constant name array in a function-local static table, so a table
 * is built on its first call, exactly once even with several threads, and the same object is
 * returned afterwards. The arrays carry the meaning: a name's position is its stored value.
 */
#include "gui/styles/RStyleKeywords.h"

namespace {

// Append new names at the end only, since inserting one shifts the values after it. "AlphaBlend"
// at 1 is the default a rectangle starts with, and "Copy" lands at 12.
constexpr const char* kDrawingModeNames[27] = {"None",
                                               "AlphaBlend",
                                               "Combine",
                                               "Modulate",
                                               "Screen",
                                               "ModulateScreen",
                                               "ScreenModulate",
                                               "Color",
                                               "ColorWithSaturation",
                                               "ColorMulSaturation",
                                               "CopyS",
                                               "CopyV",
                                               "Copy",
                                               "Overlay",
                                               "Invert",
                                               "Add",
                                               "Subtract",
                                               "Average",
                                               "Min",
                                               "Max",
                                               "Lighten",
                                               "Darken",
                                               "Difference",
                                               "IncContrast",
                                               "DecContrast",
                                               "LightenByContrast",
                                               "DarkenByContrast"};
// The order is regular: add 1 for inverted, 2 for double and 4 for horizontal, so "Horizontal
// double" is 4 + 2 = 6.
constexpr const char* kGradientTypeNames[8] = {
    "Vertical",   "Vertical inverted",   "Vertical double",   "Vertical double inverted",
    "Horizontal", "Horizontal inverted", "Horizontal double", "Horizontal double inverted"};
// Position 1, "Round", is what RStyleRectangle::cornerType starts with, so it must keep its place.
constexpr const char* kCornerTypeNames[11] = {"Normal",
                                              "Round",
                                              "Round exterior",
                                              "Round left line",
                                              "Round right line",
                                              "Round left & right line",
                                              "Round top line",
                                              "Round bottom line",
                                              "Round top & bottom line",
                                              "Triangle",
                                              "Triangle exterior"};
// "Automatic" at 3 is the starting value of RStyleRectangle::inversion.
constexpr const char* kInversionNames[4] = {"Not inverted", "Inverted", "By the parent", "Automatic"};
// Shared by the horizontal, vertical and centre fill settings, which hold the position in a byte.
constexpr const char* kFillModeNames[5] = {"Stretch", "HPattern", "VPattern", "Pattern", "Disabled"};

}  // namespace

const RKeywordTable<27>& GetDrawingModeKeywords()
{
    // The count here, in the array and in the return type must change together; an array declared
    // longer than its list would end in null pointers.
    static const RKeywordTable<27> table(kDrawingModeNames);
    return table;
}

const RKeywordTable<8>& GetGradientTypeKeywords()
{
    static const RKeywordTable<8> table(kGradientTypeNames);
    return table;
}

const RKeywordTable<11>& GetCornerTypeKeywords()
{
    static const RKeywordTable<11> table(kCornerTypeNames);
    return table;
}

const RKeywordTable<4>& GetInversionKeywords()
{
    static const RKeywordTable<4> table(kInversionNames);
    return table;
}

const RKeywordTable<5>& GetFillModeKeywords()
{
    static const RKeywordTable<5> table(kFillModeNames);
    return table;
}
