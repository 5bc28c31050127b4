/*
 * Breaks text and inline objects into lines for a rectangle, aligns them and works out where each
 * item goes. Start first measures the text to get the line count and total height, then places the
 * block and calls BeginLine. NextLine takes items from NextItem until the line runs out, then lets
 * BeginLine measure the next line from the item index in consumed. Measuring and handing out share
 * one source position and one set of line fields, so nothing else may move the source between
 * calls. The measuring functions at the end, apart from MeasureLongestWord, run Start on huge or
 * trial rectangles and read its totals.
 */
#include "gui/draw/RTextLayout.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "core/RSaturated.h"
#include "gui/draw/RAlphaMask.h"

namespace {

// Edges are inclusive: a rectangle from 0 to this edge is 2147483646 wide, and one reaching to
// this edge plus 1 has exactly the largest int32 as its width.
constexpr int32_t kHugeEdge = 2147483645;

bool IsBlank(uint16_t code)
{
    return code >= 1 && code <= 32;
}

bool HasFace(const RFont* font)
{
    return font && font->GetFace();
}

// Rounds towards negative infinity where plain division rounds towards zero: -3 gives -((3 + 1) /
// 2) = -2, not -1.
int64_t FloorDiv2(int64_t value)
{
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// Measuring lays text out in rectangles reaching to the largest int32: positions are worked out
// wide and held to the int32 range (SaturateToInt32, SaturatedAdd).

}  // namespace

// Right and bottom are inclusive, hence the -1. The item must have a mask, as it is read without a
// check.
RRect RTextLayoutItem::GetMaskRect() const
{
    return RRect{maskX, maskY, SaturatedAdd(maskX, mask->GetWidth(), -1),
                 SaturatedAdd(maskY, mask->GetHeight(), -1)};
}

// Leaves spareRest, glyph and previousUnit alone: BeginLine clears spareRest, and the other two
// belong to the items being handed out.
void RTextLayout::ResetLine()
{
    ascent = lineWidth = lineHeight = lineAdvance = textHeight = 0;
    itemsLeft = itemsConsumed = 0;
    hardBreak = atEnd = false;
    spaces = gap = 0;
}

// The font must have a face, so callers test HasFace first. Each maximum is kept on its own, so a
// line of mixed fonts has room for the largest of each. verticalSpace goes into lineAdvance only:
// it moves the next line down without making this one taller.
void RTextLayout::TakeFace(const RFont& font)
{
    const RFontFace* face = font.GetFace();
    lineHeight = std::max(lineHeight, face->GetLineHeight());
    lineAdvance = std::max(lineAdvance, face->GetLineHeight() + font.verticalSpace);
    textHeight = std::max(textHeight, face->GetLineHeight());
    ascent = std::max(ascent, face->GetAscender());
}

// Takes items from the source's current position while they fit into rectWidth, and remembers the
// state at the last blank so that a word that overflows moves whole to the next line. itemsLeft is
// how many items will be handed out and itemsConsumed how many the line uses up; they differ by
// the blank or line feed at the break. Both are 0 at the end of the text, or when the very first
// character is too wide.
void RTextLayout::MeasureLine()
{
    ResetLine();
    uint16_t lineUnit = 0;
    const int32_t limit = rectWidth;
    int32_t n = 0;
    int32_t b = 0;
    // The line as it stood at the last blank; b is the index after that blank, and 0 means there
    // has been none.
    int32_t breakWidth = 0, breakAscent = 0, breakHeight = 0, breakAdvance = 0, breakTextHeight = 0;
    bool overflow = false;
    while (!overflow) {
        if (source->IsEnd()) {
            hardBreak = atEnd = true;
            itemsLeft = itemsConsumed = n;
            break;
        }
        if (!source->IsCharacter()) {
            int32_t width = 0, height = 0;
            source->GetObjectSize(width, height);
            const int64_t widened = int64_t(lineWidth) + width;
            // The first item is taken even when it is too wide, or the line would consume nothing
            // and Start would stop there.
            if (widened <= limit || n == 0) {
                // One object alone never makes its line wider than the rectangle.
                lineWidth = widened <= limit ? static_cast<int32_t>(widened) : limit;
                lineHeight = std::max(lineHeight, height);
                // A line of pictures moves the next line down by their height too, or the
                // next line would be drawn over them.
                lineAdvance = std::max(lineAdvance, height);
                ++n;
            } else {
                overflow = true;
            }
            continue;
        }
        uint16_t code = 0;
        RFont* font = source->GetChar(code);
        const uint16_t previous = std::exchange(lineUnit, code);
        if (!HasFace(font)) {
            ++n;
            continue;
        }
        // A character that does not fit leaves the line's heights as they were.
        const int32_t heldAscent = ascent, heldHeight = lineHeight, heldAdvance = lineAdvance,
                      heldTextHeight = textHeight;
        // Done before the line feed test, so a line holding nothing but a line feed still gets the
        // height of its font.
        TakeFace(*font);
        if (code <= 32) {
            // Saved before the blank's own advance is added, so a blank at the break adds nothing
            // to the width that alignment uses.
            breakWidth = lineWidth;
            breakAscent = ascent;
            breakHeight = lineHeight;
            breakAdvance = lineAdvance;
            breakTextHeight = textHeight;
            b = n + 1;
            if (code == 10) {
                hardBreak = true;
                itemsLeft = n;
                itemsConsumed = n + 1;
                break;
            }
            // Other control codes allow a break and count as items, but have no width.
            if (code != 9 && code != 32) {
                ++n;
                continue;
            }
            ++spaces;
        }
        const int32_t advance = font->GetUnitAdvance(previous, code);
        // Added in 64 bits because the limit can be the largest int32.
        if (int64_t(lineWidth) + advance <= limit) {
            lineWidth += advance;
            ++n;
        } else {
            ascent = heldAscent;
            lineHeight = heldHeight;
            lineAdvance = heldAdvance;
            textHeight = heldTextHeight;
            overflow = true;
        }
    }
    if (overflow) {
        // With units 10 wide and a limit of 40, "ab cd" overflows at d: b is 3 and breakWidth 20,
        // so two items are handed out, three are consumed and the next line starts at c.
        if (b > 0) {
            lineWidth = breakWidth;
            ascent = breakAscent;
            lineHeight = breakHeight;
            lineAdvance = breakAdvance;
            textHeight = breakTextHeight;
            itemsLeft = b - 1;
            itemsConsumed = b;
            // The blank at the break is not handed out, so it must not count towards the shares of
            // spareRest.
            spaces = std::max(0, spaces - 1);
        } else {
            itemsLeft = itemsConsumed = n;
        }
    }
    // Without any text the baseline falls on the bottom pixel row of the objects.
    if (textHeight == 0)
        ascent = lineHeight - 1;
}

// Measures up to the first line feed or the end of the text, without looking at rectWidth, so the
// line may come out wider than the rectangle.
void RTextLayout::MeasureSingleLine()
{
    ResetLine();
    uint16_t lineUnit = 0;
    int32_t n = 0;
    bool lastIsBlank = false;
    while (!source->IsEnd()) {
        if (!source->IsCharacter()) {
            int32_t width = 0, height = 0;
            source->GetObjectSize(width, height);
            lineWidth = SaturateToInt32(int64_t(lineWidth) + width);
            lineHeight = std::max(lineHeight, height);
            lineAdvance = std::max(lineAdvance, height);
            lastIsBlank = false;
            ++n;
            continue;
        }
        uint16_t code = 0;
        RFont* font = source->GetChar(code);
        const uint16_t previous = std::exchange(lineUnit, code);
        if (code == 10)
            break;
        ++n;
        lastIsBlank = false;
        if (!HasFace(font))
            continue;
        TakeFace(*font);
        lastIsBlank = code <= 32;
        if (code == 32 || code == 9)
            ++spaces;
        if (code >= 32 || code == 9)
            lineWidth = SaturateToInt32(int64_t(lineWidth) + font->GetUnitAdvance(previous, code));
    }
    hardBreak = true;
    atEnd = source->IsEnd();
    // One blank that ends the text is not handed out, though its width stays in lineWidth: "ab "
    // gives n = 3 and itemsLeft = 2.
    itemsLeft = atEnd && lastIsBlank ? n - 1 : n;
    itemsConsumed = itemsLeft;
    if (textHeight == 0)
        ascent = lineHeight - 1;
}

// The measuring pass overwrites the current line's fields, so BeginLine has to come last, after
// nextTop, consumed and lineIndex are set. The single line's results are kept aside for BeginLine,
// which then need not measure it again.
void RTextLayout::Start(const RRect& area, RTextSource& textSource, uint8_t layoutFlags)
{
    source = &textSource;
    rect = area;
    flags = layoutFlags;
    rectWidth = SaturateToInt32(int64_t(rect.right) - rect.left + 1);
    rectHeight = SaturateToInt32(int64_t(rect.bottom) - rect.top + 1);
    glyph = nullptr;
    previousUnit = 0;
    spaces = spareRest = 0;
    lineCount = totalHeight = maxLineWidth = 0;

    if (flags & kTextSingleLine) {
        source->Seek(0);
        MeasureSingleLine();
        lineCount = 1;
        totalHeight = lineHeight;
        maxLineWidth = lineWidth;
        singleItems = itemsLeft;
        singleWidth = lineWidth;
        singleHeight = lineHeight;
        singleAdvance = lineAdvance;
        singleTextHeight = textHeight;
        singleAscent = ascent;
        singleSpaces = spaces;
    } else {
        int32_t position = 0;
        int32_t lastHeight = 0, lastAdvance = 0;
        for (;;) {
            source->Seek(position);
            MeasureLine();
            // A line that consumes nothing must end the loop, since position would never move on.
            // A line feed at the very end of the text therefore adds no further line.
            if (itemsConsumed == 0)
                break;
            ++lineCount;
            totalHeight = SaturateToInt32(int64_t(totalHeight) + lineAdvance);
            lastHeight = lineHeight;
            lastAdvance = lineAdvance;
            maxLineWidth = std::max(maxLineWidth, lineWidth);
            position += itemsConsumed;
        }
        // The last line counts with its height instead of its advance: two lines of height 16 and
        // advance 20 give 40 + 16 - 20 = 36.
        if (lineCount > 0)
            totalHeight = SaturateToInt32(int64_t(totalHeight) + lastHeight - lastAdvance);
    }

    int64_t offset = 0;
    if (flags & kTextVCenter)
        offset = (int64_t(rectHeight) - totalHeight) / 2;
    else if (flags & kTextBottom)
        offset = int64_t(rectHeight) - totalHeight;
    // A block taller than the rectangle starts at its top, so the first lines stay visible
    // whichever vertical flag is set.
    nextTop = SaturateToInt32(rect.top + std::max<int64_t>(0, offset));
    consumed = 0;
    lineIndex = 0;
    BeginLine();
}

// Measures the line at consumed, sets x and y for its alignment, then seeks back to its first
// item, because measuring has moved the source past it.
void RTextLayout::BeginLine()
{
    source->Seek(consumed);
    if (flags & kTextSingleLine) {
        ResetLine();
        // After the single line has been consumed, the fields stay at zero and the layout ends.
        if (consumed == 0) {
            itemsLeft = itemsConsumed = singleItems;
            lineWidth = singleWidth;
            lineHeight = singleHeight;
            lineAdvance = singleAdvance;
            textHeight = singleTextHeight;
            ascent = singleAscent;
            spaces = singleSpaces;
        }
        hardBreak = atEnd = true;
    } else {
        MeasureLine();
    }
    spareRest = 0;
    if (itemsConsumed == 0)
        return;
    consumed += itemsConsumed;
    y = nextTop;
    x = rect.left;
    const uint8_t horizontal = flags & 3;
    if (horizontal == kTextJustify) {
        if (!atEnd && !hardBreak) {
            const int32_t spare = rectWidth - lineWidth;
            // Whole pixels go after each item and the remainder to the spaces: 10 spare pixels
            // over 8 consumed items give a gap of 10 / 7 = 1 and a spareRest of 3.
            gap = itemsConsumed >= 2 ? spare / (itemsConsumed - 1) : 0;
            spareRest = spare - gap * (itemsConsumed - 1);
        }
    } else if (horizontal == kTextCenter) {
        x = SaturateToInt32(rect.left + FloorDiv2(int64_t(rectWidth) - lineWidth + 1));
    } else if (horizontal == kTextRight) {
        x = SaturateToInt32(int64_t(rect.left) + rectWidth - lineWidth);
    }
    source->Seek(consumed - itemsConsumed);
    nextTop = SaturateToInt32(int64_t(nextTop) + lineAdvance);
}

// Hands out the next item of the current line and moves x past it; false means the line is used
// up. Control codes other than tab and first halves of pairs use up an item of itemsLeft but are
// skipped.
bool RTextLayout::NextItem(RTextLayoutItem& item)
{
    for (;;) {
        if (itemsLeft == 0 || source->IsEnd())
            return false;
        --itemsLeft;
        item.mask = nullptr;
        int32_t advance = 0;
        int32_t advanceY = 0;
        if (source->IsCharacter()) {
            uint16_t code = 0;
            RFont* font = source->GetChar(code);
            item.isObject = false;
            if (HasFace(font)) {
                if (code < 32 && code != 9) {
                    glyph = nullptr;
                    continue;
                }
                const uint32_t character = RFont::CharacterAt(std::exchange(previousUnit, code), code);
                if (character == RFont::kNoCharacter) {
                    // The first half of a pair: the character draws at the second.
                    glyph = nullptr;
                    continue;
                }
                glyph = font->GetFace()->GetGlyph(font->MapCode(character));
                if (glyph->mask) {
                    item.maskX = SaturatedAdd(x, glyph->left);
                    // The glyph's top is measured upwards from the baseline at y + ascent, so a
                    // positive verticalShift raises the character.
                    item.maskY = SaturatedSubtract(SaturatedAdd(y, ascent),
                                                   SaturatedAdd(glyph->top, font->verticalShift));
                    item.mask = glyph->mask.get();
                }
                // The sum is in 64ths of a pixel and is cut to whole pixels: (640 + 32) / 64 = 10.
                advance = (glyph->advanceX + font->letterSpacing) / 64;
                advanceY = glyph->advanceY;
                if ((code == 32 || code == 9) && spaces > 0) {
                    // Dividing what is left by the spaces left uses up the remainder exactly: 3
                    // pixels over 2 spaces give 1, then 2.
                    const int32_t share = spareRest / spaces;
                    advance += share;
                    spareRest -= share;
                    --spaces;
                }
            } else {
                glyph = nullptr;
            }
        } else {
            int32_t width = 0, height = 0;
            source->GetObjectSize(width, height);
            item.isObject = true;
            glyph = nullptr;
            advance = width;
        }
        // The justifying gap stays outside the cell. An item without advance gets a right edge one
        // below its left.
        item.cell = RRect{x, y, SaturatedAdd(SaturatedAdd(x, advance), -1),
                          SaturatedAdd(SaturatedAdd(y, lineHeight), -1)};
        x = SaturatedAdd(SaturatedAdd(x, advance), gap);
        y = SaturatedAdd(y, advanceY);
        return true;
    }
}

// Loops because a line can have nothing to hand out, such as one holding only a line feed; the
// next line is then begun at once.
bool RTextLayout::NextLine(RTextLayoutItem& item)
{
    while (lineIndex < lineCount) {
        if (NextItem(item))
            return true;
        // Only the line's top is tested, so a line that starts inside the rectangle is handed out
        // even if it reaches below it.
        if (nextTop > rect.bottom)
            return false;
        BeginLine();
        ++lineIndex;
    }
    return false;
}

RTextSize MeasureText(RFont& font, const RString& text)
{
    RStringTextSource source(text, &font);
    RTextLayout layout;
    layout.Start(RRect{0, 0, kHugeEdge, kHugeEdge}, source, 0);
    return RTextSize{layout.GetMaxLineWidth(), layout.GetTotalHeight()};
}

int32_t MeasureTextHeight(RTextSource& source, int32_t width, int32_t& outWidth, uint8_t flags)
{
    RTextLayout layout;
    // A share cell whose row's fixed cells take more than the row has a negative width (down to
    // the int32 limit): it is measured as the layout places it, held to the range.
    layout.Start(RRect{0, 0, SaturatedAdd(width, -1), kHugeEdge + 1}, source, flags);
    outWidth = layout.GetMaxLineWidth();
    return layout.GetTotalHeight();
}

int32_t MeasureTextWidth(RTextSource& source, uint8_t flags)
{
    if (!(flags & kTextSingleLine))
        return MeasureLongestWord(source);
    RTextLayout layout;
    layout.Start(RRect{0, 0, kHugeEdge, kHugeEdge}, source, flags);
    return layout.GetMaxLineWidth();
}

// Objects add to the run without ending it, matching MeasureLine, which breaks at blanks and not
// at objects. Characters without a face neither add width nor end a run.
int32_t MeasureLongestWord(RTextSource& source)
{
    source.Seek(0);
    int32_t longest = 0;
    int32_t run = 0;
    uint16_t previousUnit = 0;
    while (!source.IsEnd()) {
        if (!source.IsCharacter()) {
            int32_t width = 0, height = 0;
            source.GetObjectSize(width, height);
            run = SaturateToInt32(int64_t(run) + width);
            continue;
        }
        uint16_t code = 0;
        RFont* font = source.GetChar(code);
        const uint16_t previous = std::exchange(previousUnit, code);
        if (!HasFace(font))
            continue;
        if (IsBlank(code)) {
            longest = std::max(longest, run);
            run = 0;
        } else {
            run = SaturateToInt32(int64_t(run) + font->GetUnitAdvance(previous, code));
        }
    }
    return std::max(longest, run);
}

// Searches by halving between the longest word and the width of the unwrapped text. If no width
// tried meets the height, the unwrapped width is returned.
int32_t MeasureWidthForHeight(RTextSource& source, int32_t height, uint8_t flags)
{
    RTextLayout layout;
    if (flags & kTextSingleLine) {
        layout.Start(RRect{0, 0, kHugeEdge, kHugeEdge}, source, 0);
        return layout.GetMaxLineWidth();
    }
    int32_t low = MeasureLongestWord(source);
    layout.Start(RRect{0, 0, kHugeEdge, kHugeEdge + 1}, source, 0);
    int32_t high = layout.GetMaxLineWidth();
    // low counts as too narrow and high as wide enough. From 40 and 100 the trial is 70; if that
    // fits with a widest line of 66, high becomes 66 and the next trial is 53.
    while (high - low >= 2) {
        const int32_t mid = low + (high - low) / 2;
        layout.Start(RRect{0, 0, mid - 1, kHugeEdge + 1}, source, 0);
        if (layout.GetTotalHeight() > height)
            low = mid;
        else
            high = layout.GetMaxLineWidth();
    }
    return high;
}
