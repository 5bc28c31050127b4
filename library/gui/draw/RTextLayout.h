#pragma once

// RTextLayout lays a text out in a rectangle: it breaks it into lines, aligns the lines and the
// block, justifies when asked, and hands out the placed items one by one. Both drawers draw text
// by starting a layout and drawing every item NextLine gives; contents and controls measure
// text with the functions at the end. The text comes from an RTextSource so that plain strings
// and rich content (characters mixed with inline objects) go through the same code.
//
// A layout is a plain value on the stack; it reads its source and the fonts' faces, owns
// nothing and allocates nothing. The source must outlive it.

#include <cstdint>

#include "core/RString.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RRect.h"

class RTextSource
{
public:
    virtual ~RTextSource() = default;
    // No item left at the current position.
    virtual bool IsEnd() = 0;
    // The item at the position is a character (false: an inline object).
    virtual bool IsCharacter() = 0;
    // The character code and its font, and moves on. A font without a face makes the character
    // an empty item.
    virtual RFont* GetChar(uint16_t& code) = 0;
    // The size of the inline object at the position, and moves on.
    virtual void GetObjectSize(int32_t& width, int32_t& height) = 0;
    // Position in items from the start.
    virtual void Seek(int32_t position) = 0;
};

class RStringTextSource : public RTextSource
{
public:
    RStringTextSource(const RString& text, RFont* font) : text(text), font(font) {}
    bool IsEnd() override { return position >= text.GetLength(); }
    bool IsCharacter() override { return true; }
    RFont* GetChar(uint16_t& code) override
    {
        code = text[position++];
        return font;
    }
    void GetObjectSize(int32_t& width, int32_t& height) override
    {
        width = height = 0;
        ++position;
    }
    void Seek(int32_t newPosition) override { position = newPosition; }

private:
    const RString& text;
    RFont* font;
    int32_t position = 0;
};

// Layout flags: bits 0-1 horizontal (0 left, 1 centred, 2 right, 3 justified: the last line of a
// paragraph stays left aligned), 4 bottom, 8 vertically centred (wins over 4), 0x10 single line.
enum : uint8_t {
    kTextCenter = 1,
    kTextRight = 2,
    kTextJustify = 3,
    kTextBottom = 4,
    kTextVCenter = 8,
    kTextSingleLine = 0x10,
};

struct RTextLayoutItem
{
    bool isObject = false;
    // Where the mask's top-left pixel goes (set only with a mask).
    int32_t maskX = 0;
    int32_t maskY = 0;
    RAlphaMask* mask = nullptr;
    // left = x, right = x + advance - 1, top = line top, bottom = top + line height - 1.
    RRect cell;

    // The rectangle the mask covers at (maskX, maskY), held to the int32 range (a line laid out
    // far down a rectangle of unbounded height); only with a mask.
    RRect GetMaskRect() const;
};

class RTextLayout
{
public:
    // Measures the whole text, places the block vertically and begins the first line.
    void Start(const RRect& rect, RTextSource& source, uint8_t flags);
    // The next item; false when the text is done or the next line would begin below the rect.
    bool NextLine(RTextLayoutItem& item);

    int32_t GetLineCount() const { return lineCount; }
    int32_t GetTotalHeight() const { return totalHeight; }
    int32_t GetMaxLineWidth() const { return maxLineWidth; }
    // The glyph of the item handed out last, or null.
    RGlyph* GetGlyph() const { return glyph; }
    int32_t GetGap() const { return gap; }

private:
    void ResetLine();
    void TakeFace(const RFont& font);
    void MeasureLine();
    void MeasureSingleLine();
    void BeginLine();
    bool NextItem(RTextLayoutItem& item);

    RTextSource* source = nullptr;
    RRect rect;
    int32_t rectWidth = 0;
    int32_t rectHeight = 0;
    uint8_t flags = 0;
    int32_t lineCount = 0;
    int32_t lineIndex = 0;
    int32_t totalHeight = 0;
    int32_t maxLineWidth = 0;
    int32_t consumed = 0;
    int32_t nextTop = 0;
    // The current line.
    int32_t x = 0;
    int32_t y = 0;
    int32_t ascent = 0;
    int32_t lineWidth = 0;
    int32_t lineHeight = 0;
    int32_t lineAdvance = 0;
    int32_t textHeight = 0;
    int32_t itemsLeft = 0;
    int32_t itemsConsumed = 0;
    bool hardBreak = false;
    bool atEnd = false;
    int32_t spaces = 0;
    int32_t gap = 0;
    int32_t spareRest = 0;
    RGlyph* glyph = nullptr;
    // The code unit handed out last (a character beyond U+FFFF draws at its second unit).
    uint16_t previousUnit = 0;
    // The single line measured by Start.
    int32_t singleItems = 0;
    int32_t singleWidth = 0;
    int32_t singleHeight = 0;
    int32_t singleAdvance = 0;
    int32_t singleTextHeight = 0;
    int32_t singleAscent = 0;
    int32_t singleSpaces = 0;
};

struct RTextSize
{
    int32_t width = 0;
    int32_t height = 0;
};

// Lines break only at line feeds: the widest line and the total height.
RTextSize MeasureText(RFont& font, const RString& text);
// Laid out width pixels wide: the total height, and the widest line in outWidth.
int32_t MeasureTextHeight(RTextSource& source, int32_t width, int32_t& outWidth, uint8_t flags);
// Single line: the line's width; otherwise the longest word.
int32_t MeasureTextWidth(RTextSource& source, uint8_t flags);
// The widest run of items between blanks (objects count their width).
int32_t MeasureLongestWord(RTextSource& source);
// The narrowest width at which the text fits into the height.
int32_t MeasureWidthForHeight(RTextSource& source, int32_t height, uint8_t flags);
