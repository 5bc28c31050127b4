// Layout, measuring and painting of rich-text documents. Paragraphs are laid out by RTextLayout,
// which reads them through RRichTextSource; every colour operation works on 8-bit channels with
// integer arithmetic. Every drawing call blends (DrawingMode::AlphaBlend).

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/RSaturated.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RBitmapLayout.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RTextLayout.h"
#include "gui/window/RRichTextDocument.h"
#include "gui/window/RStatic.h"

namespace {

constexpr DrawingMode kBlend = DrawingMode::AlphaBlend;
constexpr int32_t kColorText = 0;
// Of this style colour just the alpha is read, as the opacity of stretched bitmaps. The text
// colour at index 0 feeds highlights, frames, inverted backgrounds and the fills made with
// fillalpha.
constexpr int32_t kColorShape = 1;

// Multiplies two 8-bit opacities. The +1 makes 255 neutral on either side: (255, f) gives f and
// (a, 255) gives a, while 128 with 128 gives 129 * 128 >> 8 = 64. A zero on either side gives
// zero.
uint8_t ScaleAlpha(uint8_t alpha, uint8_t factor)
{
    return static_cast<uint8_t>(((alpha + 1) * factor) >> 8);
}

RColor Inverted(RColor c)
{
    return RColor::FromRGB(255 - c.red, 255 - c.green, 255 - c.blue, c.alpha);
}

RColor InvertedIf(RColor c, bool invert)
{
    return invert ? Inverted(c) : c;
}

// The colour with its largest channel moved 16 towards the middle grey (from 0: all 16).
RColor Shifted(RColor c)
{
    const int32_t m = std::max({c.red, c.green, c.blue});
    // Black has no largest channel to scale by, so it is handled before the divisions by m below.
    if (m == 0)
        return RColor::FromRGB(16, 16, 16, c.alpha);
    // Every channel is scaled by target / m, which keeps their ratios and so the hue: (200, 100,
    // 50) has m = 200 and target 184 and becomes (184, 92, 46). The target stays within 17 to 239,
    // so the results fit in 8 bits.
    const int32_t target = m >= 128 ? m - 16 : m + 16;
    return RColor::FromRGB(static_cast<uint8_t>(c.red * target / m),
                           static_cast<uint8_t>(c.green * target / m),
                           static_cast<uint8_t>(c.blue * target / m), c.alpha);
}

// Two vertical gradients: the colour at the top and bottom rows, the shifted colour in the middle.
void FillGradient(RDrawer& drawer, const RRect& rect, RColor colour)
{
    if (rect.IsEmpty())
        return;
    // Rectangle edges are inclusive here. Rows 0 to 9 give middle 4, so the upper part covers 0 to
    // 4 and the lower part 5 to 9. The parts must not share a row, because a translucent colour
    // would be blended there twice.
    const int32_t middle = SaturateToInt32((int64_t(rect.top) + rect.bottom) / 2);
    const RColor shifted = Shifted(colour);
    RRect upper{rect.left, rect.top, rect.right, middle};
    drawer.FillRectangleGradient(upper, colour, shifted, 2, kBlend);
    // A rectangle of one row has middle equal to bottom and is finished by the upper part. The
    // test also keeps middle + 1 from overflowing.
    if (middle < rect.bottom) {
        RRect lower{rect.left, middle + 1, rect.right, rect.bottom};
        drawer.FillRectangleGradient(lower, shifted, colour, 2, kBlend);
    }
}



// A missing font or face counts as height 0, which callers treat as "no text height" rather than
// as an error.
int32_t FaceLineHeight(RFont* font)
{
    return font && font->GetFace() ? font->GetFace()->GetLineHeight() : 0;
}

// Sizes are measured at widths up to the largest int32 and built from attribute values of any
// size: sums and differences are worked out wide and held to the int32 range (SaturateToInt32).

RRect Shrunk(const RRect& rect, int32_t by)
{
    // Edges are inclusive, so {0, 0, 9, 9} shrunk by 1 becomes {1, 1, 8, 8}. A rectangle too small
    // for the amount ends up with its edges crossed, so code that uses the result has to cope with
    // an empty one.
    return RRect{SaturateToInt32(int64_t(rect.left) + by), SaturateToInt32(int64_t(rect.top) + by),
                 SaturateToInt32(int64_t(rect.right) - by), SaturateToInt32(int64_t(rect.bottom) - by)};
}

// The division drops the fraction: 33 percent of 200 is 66. Shares that add up to 100 percent can
// therefore leave a few pixels unassigned.
int32_t Share(int64_t total, int32_t percent)
{
    return SaturateToInt32(total * percent / 100);
}

// The inverse of Share, rounded up: the total from which `percent` yields at least `width`. For 50
// at 33 percent it gives 5032 / 33 = 152, and Share(152, 33) is 50 again. The percentage must be
// above zero, which callers check first.
int32_t CeilShare(int32_t width, int32_t percent)
{
    return SaturateToInt32((static_cast<int64_t>(width) * 100 + percent - 1) / percent);
}

// A fixed or percentage length of a row or box: a metric and pixels are limited to `space`, a
// percentage is of it.
int32_t ResolveSize(const RRichTextPaintContext& context, const RRichTextSize& size, int32_t space,
                    bool vertical)
{
    switch (size.kind) {
        case RRichTextSize::kMetric:
            return std::min(space, context.Metric(size.value));
        case RRichTextSize::kPercent:
            // Unlike the other kinds, a percentage is not limited to `space`: 150 percent of 100
            // gives 150.
            return Share(space, size.value);
        default:
            return std::min(space, vertical ? context.ScaleY(size.value) : context.ScaleX(size.value));
    }
}

// Reads a paragraph for RTextLayout, run after run, with each run's formatting resolved.
class RRichTextSource : public RTextSource {
public:
    RRichTextSource(RRichTextPaintContext& context, RRichTextParagraph& paragraph)
        : context(context), paragraph(paragraph)
    {
        // A paragraph without runs leaves the source without font or run. IsEnd then reports the
        // end at once, and the other readers, which index the run list, must not be called.
        if (!paragraph.runs.empty())
            SetRun(0);
    }

    // This is also the step that moves the source forward: when the current run is used up, it
    // selects the next run with text, skipping empty ones. It therefore has to be called before
    // IsCharacter, GetChar or GetObjectSize, which index the current run without checking.
    bool IsEnd() override
    {
        const int32_t count = static_cast<int32_t>(paragraph.runs.size());
        if (runIndex < count && position < paragraph.runs[runIndex].text.GetLength())
            return false;
        for (int32_t next = runIndex + 1; next < count; ++next) {
            if (paragraph.runs[next].text.GetLength() > 0) {
                position = 0;
                SetRun(next);
                return false;
            }
        }
        // Past any text length, so a repeated call reports the end again. runIndex stays on the
        // last run entered, which keeps GetRun valid after the end of a paragraph that has runs.
        position = INT_MAX;
        return true;
    }
    bool IsCharacter() override { return !paragraph.runs[runIndex].element; }
    RFont* GetChar(uint16_t& code) override
    {
        code = paragraph.runs[runIndex].text[position++];
        return font;
    }
    // An element takes one position of its run's text. The run must hold at least one character
    // for it, since IsEnd passes over runs whose text is empty.
    void GetObjectSize(int32_t& width, int32_t& height) override
    {
        const RPoint size = paragraph.runs[runIndex].element->GetNaturalSize(context);
        width = size.x;
        height = size.y;
        ++position;
    }
    // The target is an offset from the start of the paragraph, counted through the text of all
    // runs. With runs of 3 and 4 characters, target 5 selects the second run at position 2. SetRun
    // at the end needs at least one run to exist.
    void Seek(int32_t target) override
    {
        const int32_t count = static_cast<int32_t>(paragraph.runs.size());
        int32_t index = 0;
        // A target equal to a run's length stays at the end of that run, and the next IsEnd moves
        // on. A target beyond the whole text lands in the last run past its length, which IsEnd
        // reads as the end.
        while (index + 1 < count && target > paragraph.runs[index].text.GetLength()) {
            target -= paragraph.runs[index].text.GetLength();
            ++index;
        }
        position = target;
        SetRun(index);
    }

    const RRichTextRun& GetRun() const { return paragraph.runs[runIndex]; }
    RColor GetColor() const { return colour; }

private:
    // Resolves colour and font once per run, so that GetChar and GetColor just hand them out. For
    // a run with an element it returns early, and both keep the values of the run selected before.
    void SetRun(int32_t index)
    {
        runIndex = index;
        const RRichTextRun& run = paragraph.runs[index];
        if (run.element)
            return;
        // The value -1 means "not set" for both the colour kind and the font, and selects the
        // context's default.
        RColor base = run.colorKind == -1 ? context.defaultColor : context.StyleColor(run.colorKind);
        base.alpha = ScaleAlpha(base.alpha, run.alpha);
        // An alpha of 0 marks the explicit colour as absent. When one is present, it replaces the
        // style colour including its alpha, and of the style colour just the largest channel is
        // still used.
        if (run.color.alpha != 0) {
            // An explicit colour keeps its hue and takes the brightness of the style colour.
            RColor own = run.color;
            own.alpha = ScaleAlpha(own.alpha, run.alpha);
            RColor adjusted = own;
            context.drawer->AdjustStyleColor(adjusted, own);
            const int32_t baseMax = std::max({base.red, base.green, base.blue});
            const int32_t ownMax = std::max({adjusted.red, adjusted.green, adjusted.blue});
            // Black has no hue to scale and would divide by zero, so it becomes a grey of the
            // style's brightness. Other colours are scaled: with baseMax 200, an adjusted (100,
            // 50, 0) becomes (200, 100, 0).
            if (ownMax == 0) {
                adjusted.red = adjusted.green = adjusted.blue = static_cast<uint8_t>(baseMax);
            } else {
                adjusted.red = static_cast<uint8_t>(adjusted.red * baseMax / ownMax);
                adjusted.green = static_cast<uint8_t>(adjusted.green * baseMax / ownMax);
                adjusted.blue = static_cast<uint8_t>(adjusted.blue * baseMax / ownMax);
            }
            base = adjusted;
        }
        colour = base;
        font = context.Font(run.font == -1 ? context.defaultFont : run.font);
    }

    RRichTextPaintContext& context;
    RRichTextParagraph& paragraph;
    // Offset within the text of the current run, not within the paragraph.
    int32_t position = 0;
    int32_t runIndex = 0;
    RFont* font = nullptr;
    RColor colour;
};

}  // namespace

// ---- The context

int32_t RRichTextPaintContext::ScaleX(int32_t value) const
{
    return drawer->ScaleX(value, 0, 0);
}

int32_t RRichTextPaintContext::ScaleY(int32_t value) const
{
    return drawer->ScaleY(value, 0, 0);
}

int32_t RRichTextPaintContext::Metric(int32_t metric) const
{
    return drawer->GetStyleMetric(metric, 0, 0);
}

RColor RRichTextPaintContext::StyleColor(int32_t index) const
{
    RColor colour;
    drawer->GetStyleColor(colour, index);
    return colour;
}

RFont* RRichTextPaintContext::Font(int32_t number) const
{
    return drawer->GetStyleFont(number);
}

// ---- Elements

bool RRichTextElement::PaintBackground(RRichTextPaintContext& context, RRect rect, bool inverted,
                                       int32_t frames, uint8_t frameAlpha) const
{
    // Draws the background and returns the inversion state that the contents must be painted with.
    // Callers have to pass that result on to their children instead of the state they were given,
    // or text could end up in the colour of its own background.
    RDrawer& drawer = *context.drawer;
    // An element with its own inversion is filled with the text colour and toggles the state for
    // its contents, so one nested in another returns to normal. Frames and the other fills are not
    // drawn in this case.
    if (invert) {
        FillGradient(drawer, rect, InvertedIf(context.StyleColor(kColorText), inverted));
        return !inverted;
    }
    if (frames > 0) {
        RColor frame = InvertedIf(context.StyleColor(kColorText), inverted);
        frame.alpha = ScaleAlpha(frame.alpha, frameAlpha);
        // The rectangle is a local copy that shrinks with each frame, so the fills below stay
        // inside the border. Two frames on 0 to 9 are drawn at 0 to 9 and 1 to 8, and the fill
        // covers 2 to 7.
        for (int32_t i = 0; i < frames; ++i) {
            drawer.Rectangle(rect, frame, kBlend);
            rect = Shrunk(rect, 1);
        }
    }
    // A fill derived from the text colour takes precedence over an explicit one. It follows the
    // current inversion, so the contents keep the state they came with.
    if (fillalpha > 0) {
        RColor colour = InvertedIf(context.StyleColor(kColorText), inverted);
        colour.alpha = ScaleAlpha(colour.alpha, fillalpha);
        FillGradient(drawer, rect, colour);
        return inverted;
    }
    // The explicit fill has already been swapped for its contrast colour when inverted. The
    // contents therefore start again from the normal state.
    if (fill.alpha > 0) {
        FillGradient(drawer, rect, inverted ? RStatic::GetContrastColor(fill) : fill);
        return false;
    }
    return inverted;
}

// ---- Groups

int32_t RRichTextGroup::Layout(RRichTextPaintContext& context, int32_t width, int32_t availableHeight)
{
    // Each child gets the height the ones above it left.
    int64_t used = 0;
    for (const auto& child : children) {
        // The remainder turns negative once the children overflow, and later children are still
        // laid out with it. With 100 available and children of 60 and 70, the second is offered 40
        // and a third would be offered -30. The lower limit keeps the cast in range.
        const int64_t left = std::max<int64_t>(INT_MIN, availableHeight - used);
        used += child->Layout(context, width, static_cast<int32_t>(left));
    }
    // The group's own height is cut to what was available, while the children keep their full
    // heights: 60 and 70 in 100 give 100. PaintChildren reads the children's heights, so Layout
    // has to run before Paint.
    height = static_cast<int32_t>(std::min<int64_t>(availableHeight, used));
    return height;
}

// Adds up the children and reports the widest one. Unlike Layout, it neither stores a height in
// the group nor limits the sum to an available height.
int32_t RRichTextGroup::MeasureHeight(RRichTextPaintContext& context, int32_t width, int32_t& outWidth)
{
    int64_t sum = 0;
    outWidth = 0;
    for (const auto& child : children) {
        int32_t w = 0;
        sum += child->MeasureHeight(context, width, w);
        outWidth = std::max(outWidth, w);
    }
    return SaturateToInt32(sum);
}

int32_t RRichTextGroup::GetMinWidth(RRichTextPaintContext& context)
{
    int32_t widest = 0;
    for (const auto& child : children)
        widest = std::max(widest, child->GetMinWidth(context));
    return widest;
}

int32_t RRichTextGroup::GetMinHeight(RRichTextPaintContext& context)
{
    int64_t sum = 0;
    for (const auto& child : children)
        sum += child->GetMinHeight(context);
    return SaturateToInt32(sum);
}

void RRichTextGroup::Paint(RRichTextPaintContext& context, const RRect& rect, bool inverted)
{
    PaintChildren(context, rect, rect.top, PaintBackground(context, rect, inverted, 0, 255));
}

// Stacks the children from `top` downwards, each at the height its last Layout stored. The bottom
// edge is inclusive, hence the -1, and a child of height 0 gets an empty rectangle. Children are
// not cut at rect.bottom: one that overflows still receives its full height.
void RRichTextGroup::PaintChildren(RRichTextPaintContext& context, const RRect& rect, int32_t top,
                                   bool inverted)
{
    for (const auto& child : children) {
        child->Paint(context,
                     RRect{rect.left, top, rect.right, SaturateToInt32(int64_t(top) + child->height - 1)},
                     inverted);
        top = SaturateToInt32(int64_t(top) + child->height);
    }
}

bool RRichTextGroup::IsMultiLine() const
{
    return std::any_of(children.begin(), children.end(),
                       [](const auto& child) { return child->IsMultiLine(); });
}

// ---- Paragraphs

int32_t RRichTextParagraph::GetEmptyHeight(RRichTextPaintContext& context) const
{
    if (runs.empty())
        return 0;
    const int32_t font = runs.front().font;
    return FaceLineHeight(context.Font(font == -1 ? context.defaultFont : font));
}

int32_t RRichTextParagraph::Layout(RRichTextPaintContext& context, int32_t width, int32_t availableHeight)
{
    RRichTextSource source(context, *this);
    RTextLayout layout;
    // The layout rectangle has inclusive edges, so a width of 100 becomes 0 to 99. The saturated
    // subtraction keeps a negative available height, which an overflowing group can pass, from
    // wrapping round.
    layout.Start(RRect{0, 0, SaturatedAdd(width, -1), SaturatedAdd(availableHeight, -1)}, source,
                 flags & (3 | kSingleLine));
    // Just the height is kept; the broken lines are lost with the local layout. Paint breaks the
    // text again from its own rectangle, so the stored height fits as long as that rectangle has
    // the width used here.
    height = layout.GetTotalHeight();
    if (height == 0)
        height = GetEmptyHeight(context);
    return height;
}

int32_t RRichTextParagraph::MeasureHeight(RRichTextPaintContext& context, int32_t width, int32_t& outWidth)
{
    RRichTextSource source(context, *this);
    const int32_t h = MeasureTextHeight(source, width, outWidth, flags & (3 | kSingleLine));
    return h == 0 ? GetEmptyHeight(context) : h;
}

int32_t RRichTextParagraph::GetMinWidth(RRichTextPaintContext& context)
{
    RRichTextSource source(context, *this);
    return MeasureTextWidth(source, flags & (3 | kSingleLine));
}

// The height of one line in the tallest font among the runs. Elements set into the text do not add
// their own height to it.
int32_t RRichTextParagraph::GetMinHeight(RRichTextPaintContext& context)
{
    int32_t tallest = 0;
    for (const RRichTextRun& run : runs)
        tallest =
            std::max(tallest, FaceLineHeight(context.Font(run.font == -1 ? context.defaultFont : run.font)));
    return tallest == 0 ? GetEmptyHeight(context) : tallest;
}

void RRichTextParagraph::Paint(RRichTextPaintContext& context, const RRect& rect, bool inverted)
{
    RDrawer& drawer = *context.drawer;
    RRichTextSource source(context, *this);
    RTextLayout layout;
    layout.Start(rect, source, flags & (3 | kSingleLine));
    // Taken from the state outside the paragraph, before PaintBackground decides on the state for
    // the contents.
    const RColor highlight = InvertedIf(context.StyleColor(kColorText), inverted);
    const bool state = PaintBackground(context, rect, inverted, 0, 255);
    RTextLayoutItem item;
    while (layout.NextLine(item)) {
        // The layout reads from this same source object, and the run and colour used for an item
        // are whatever the source stands on right after NextLine. Nothing may move the source
        // between that call and the drawing.
        const RRichTextRun& run = source.GetRun();
        if (run.highlighted) {
            // The bar is filled before the item is drawn because the glyphs are blended on top of
            // it.
            RRect cell = item.cell;
            drawer.FillRectangle(cell, highlight, kBlend);
        }
        // Highlighting and the inverted state cancel each other out: a highlighted run on an
        // inverted background is drawn in its plain colours, and either one alone flips them.
        const bool flipped = run.highlighted != state;
        if (item.isObject) {
            // The element is painted straight into its cell without a call to Layout, so its Paint
            // must work from the rectangle and not from a stored height.
            if (run.element)
                run.element->Paint(context, item.cell, flipped);
        } else if (item.mask) {
            const RColor colour = flipped ? RStatic::GetContrastColor(source.GetColor()) : source.GetColor();
            const RRect glyph = item.GetMaskRect();
            drawer.AlphaMask(glyph, *item.mask, RPoint{0, 0}, colour, kBlend);
        }
    }
}

// ---- Box elements

int32_t RRichTextBoxElement::Layout(RRichTextPaintContext& context, int32_t, int32_t)
{
    // A percentage height only places the box when it is painted.
    height = GetNaturalSize(context).y;
    // A given height can enlarge the box but not make it smaller than its content. With a natural
    // height of 20, a given 30 yields 30 and a given 10 yields 20. The available height is not
    // consulted.
    if (boxHeight.kind == RRichTextSize::kMetric)
        height = std::max(height, context.Metric(boxHeight.value));
    else if (boxHeight.kind == RRichTextSize::kPixels)
        height = std::max(height, context.ScaleY(boxHeight.value));
    return height;
}

int32_t RRichTextBoxElement::MeasureHeight(RRichTextPaintContext& context, int32_t, int32_t& outWidth)
{
    // Measuring reports the natural size alone. A given box width or height has no influence here
    // and takes effect in Layout or Paint.
    const RPoint size = GetNaturalSize(context);
    outWidth = size.x;
    return size.y;
}

int32_t RRichTextBoxElement::GetMinWidth(RRichTextPaintContext& context)
{
    return GetNaturalSize(context).x;
}

int32_t RRichTextBoxElement::GetMinHeight(RRichTextPaintContext& context)
{
    return GetNaturalSize(context).y;
}

void RRichTextBoxElement::Paint(RRichTextPaintContext& context, const RRect& rect, bool inverted)
{
    const RPoint natural = GetNaturalSize(context);
    // The edges are inclusive, so 0 to 99 is 100 pixels wide.
    const int32_t rw = SaturateToInt32(int64_t(rect.right) - rect.left + 1);
    const int32_t rh = SaturateToInt32(int64_t(rect.bottom) - rect.top + 1);
    int32_t w = natural.x;
    if (boxWidth.IsGiven())
        w = std::max(w, ResolveSize(context, boxWidth, rw, false));
    int32_t h = natural.y;
    if (boxHeight.IsGiven())
        h = std::max(h, ResolveSize(context, boxHeight, rh, true));
    int32_t left = rect.left;
    // Alignment applies when there is room to spare. A box of 40 in 0 to 99 goes to 60 to 99 when
    // right-aligned and to (99 - 40 + 1) / 2 = 30, that is 30 to 69, when centred. A box that is
    // too wide starts at the left edge.
    if (w < rw) {
        if (align == 2)
            left = SaturateToInt32(int64_t(rect.right) - w + 1);
        else if (align == 1)
            left = SaturateToInt32((int64_t(rect.left) + rect.right - w + 1) / 2);
    }
    int32_t top = rect.top;
    if (h < rh) {
        if (valign == 2)
            top = SaturateToInt32(int64_t(rect.bottom) - h + 1);
        else if (valign == 1)
            top = SaturateToInt32((int64_t(rect.top) + rect.bottom - h + 1) / 2);
    }
    // Cuts off whatever reaches past the given rectangle on the right or below. PaintContent gets
    // the cut box, so content that fits itself to its box is drawn smaller instead of being
    // clipped.
    const RRect box =
        RRect{left, top, SaturateToInt32(int64_t(left) + w - 1), SaturateToInt32(int64_t(top) + h - 1)}
            .Intersected(rect);
    if (!box.IsEmpty())
        PaintContent(context, box, inverted);
}

// ---- Images

RPoint RRichTextImage::GetNaturalSize(RRichTextPaintContext& context)
{
    RDrawer& drawer = *context.drawer;
    switch (kind) {
        case kBitmap:
            if (RBitmap* bitmap = drawer.GetStyleElement(number))
                return RPoint{bitmap->GetWidth(), bitmap->GetHeight()};
            return RPoint{};
        case kIcon:
            if (RAlphaMask* icon = drawer.GetStyleBitmap(number))
                return RPoint{icon->GetWidth(), icon->GetHeight()};
            return RPoint{};
        case kTable: {
            RBitmap* bitmap = nullptr;
            RAlphaMask* mask = nullptr;
            // A number the document cannot resolve takes no room, and PaintContent then has
            // nothing to draw.
            if (!context.document || !context.document->FindImage(number, bitmap, mask))
                return RPoint{};
            const RBitmapBase* image = bitmap ? static_cast<RBitmapBase*>(bitmap) : mask;
            if (!image)
                return RPoint{};
            if (image->GetFlags() & RBitmapBase::kFlagScalable) {
                // A scalable image is first scaled and then divided by its density: 64 pixels that
                // ScaleX turns into 128 come out as 64 at density 2. Scaling first loses less to
                // rounding, and the lower limit of 1 prevents a division by zero.
                const int32_t density = std::max<int32_t>(1, image->GetDensity());
                return RPoint{context.ScaleX(image->GetWidth()) / density,
                              context.ScaleY(image->GetHeight()) / density};
            }
            return RPoint{image->GetWidth(), image->GetHeight()};
        }
        default:
            return RPoint{};
    }
}

void RRichTextImage::PaintContent(RRichTextPaintContext& context, const RRect& box, bool inverted)
{
    RDrawer& drawer = *context.drawer;
    RBitmap* bitmap = nullptr;
    RAlphaMask* mask = nullptr;
    if (kind == kBitmap)
        bitmap = drawer.GetStyleElement(number);
    else if (kind == kIcon)
        mask = drawer.GetStyleBitmap(number);
    else if (kind == kTable && context.document)
        context.document->FindImage(number, bitmap, mask);
    // A bitmap wins over a mask and keeps its own colours whatever the inversion state. A mask has
    // no colours, so it is drawn in the default colour or in the contrast to it.
    if (bitmap) {
        if (bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0)
            return;
        RRect dest = box;
        // The source part has inclusive edges. An image without width or height would make it run
        // from 0 to -1, which is why such a bitmap is turned away above.
        RRect part{0, 0, bitmap->GetWidth() - 1, bitmap->GetHeight() - 1};
        drawer.StretchBlt(dest, *bitmap, part, context.StyleColor(kColorShape).alpha, kBlend);
    } else if (mask) {
        const RColor colour =
            inverted ? RStatic::GetContrastColor(context.defaultColor) : context.defaultColor;
        drawer.DrawAlphaMaskFitted(box, *mask, RRect{0, 0, mask->GetWidth() - 1, mask->GetHeight() - 1}, 0, colour,
                                   kBlend);
    }
}

// ---- Lines, rectangles and indicators

RPoint RRichTextHLine::GetNaturalSize(RRichTextPaintContext&)
{
    // A line asks for one pixel of length between its side spaces, so it becomes longer through a
    // given box width. With hspace 4, vspace 3 and size 2 the natural size is 9 by 8.
    return RPoint{SaturateToInt32(2 * int64_t(hspace) + 1), SaturateToInt32(2 * int64_t(vspace) + size)};
}

void RRichTextHLine::PaintContent(RRichTextPaintContext& context, const RRect& box, bool inverted)
{
    RColor line = colour == -1 ? context.defaultColor : context.StyleColor(colour);
    line.alpha = ScaleAlpha(line.alpha, alpha);
    if (line.alpha == 0)
        return;
    // Centres the line vertically in the box. In rows 0 to 7 a line of size 2 starts at (7 - 2 +
    // 1) / 2 = 3 and covers rows 3 and 4, with three rows left above and below.
    const int32_t top = SaturateToInt32((int64_t(box.top) + box.bottom - size + 1) / 2);
    RRect rect{SaturateToInt32(int64_t(box.left) + hspace), top, SaturateToInt32(int64_t(box.right) - hspace),
               SaturateToInt32(int64_t(top) + size - 1)};
    context.drawer->FillRectangle(rect, InvertedIf(line, inverted), kBlend);
}

void RRichTextRectangle::PaintContent(RRichTextPaintContext& context, const RRect& box, bool)
{
    RDrawer& drawer = *context.drawer;
    RRect rect = box;
    if (borderColor.alpha != 0) {
        RColor frame;
        drawer.AdjustStyleColor(frame, borderColor);
        drawer.Rectangle(rect, frame, kBlend);
        // The fill starts inside the border, so that a translucent fill is not blended over it.
        // Without a border the fill covers the whole box.
        rect = Shrunk(rect, 1);
    }
    if (fillColor.alpha != 0) {
        RColor colour;
        drawer.AdjustStyleColor(colour, fillColor);
        drawer.FillRectangle(rect, colour, kBlend);
    }
}

void RRichTextIndicator::GetPositions(int32_t span, int32_t& middlePosition, int32_t& valuePosition) const
{
    // An empty range has no position in it: the bar and the mark stay at the left edge.
    if (!(std::fabs(max - min) >= 1e-10)) {
        middlePosition = valuePosition = 0;
        return;
    }
    // The value is held to the range, but the middle is not. With a range of 0 to 100, middle 50,
    // value 75 and a span of 200, the positions are 100 and 150.
    const double clamped = std::min(std::max(value, min), max);
    const double pm = (middle - min) * span / (max - min);
    const double pv = (clamped - min) * span / (max - min);
    // Kept inside what an int holds: a far-away middle only moves its mark off the box.
    middlePosition = static_cast<int32_t>(std::clamp(pm, -1e9, 1e9));
    valuePosition = static_cast<int32_t>(std::clamp(pv, -1e9, 1e9));
}

void RRichTextIndicator::PaintContent(RRichTextPaintContext& context, const RRect& box, bool)
{
    RDrawer& drawer = *context.drawer;
    int32_t pm = 0, pv = 0;
    // The span is the distance between the two edge pixels and not the width, so a value at the
    // maximum lands exactly on the right edge.
    GetPositions(SaturatedSubtract(box.right, box.left), pm, pv);
    if (colour.alpha != 0) {
        // The bar runs between the middle and the value, whichever lies further left, so it grows
        // to the right above the middle and to the left below it. It stays one row clear of the
        // box at the top and bottom.
        const RRect bar{SaturatedAdd(box.left, std::min(pm, pv)), SaturatedAdd(box.top, 1),
                        SaturatedAdd(box.left, std::max(pm, pv)), SaturatedAdd(box.bottom, -1)};
        FillGradient(drawer, bar, colour);
    }
    if (borderColor.alpha != 0) {
        RColor frame;
        drawer.AdjustStyleColor(frame, borderColor);
        RRect inner = Shrunk(box, 1);
        drawer.Rectangle(inner, frame, kBlend);
        // The mark for the middle is three pixels wide, centred on its position. It is drawn last,
        // over the bar and in the colour of the frame.
        const int32_t x = SaturatedAdd(box.left, pm);
        RRect mark{SaturatedAdd(x, -1), SaturatedAdd(box.top, 2), SaturatedAdd(x, 1),
                   SaturatedAdd(box.bottom, -2)};
        drawer.FillRectangle(mark, frame, kBlend);
    }
}

// ---- Cells

// A negative padding or border counts as none: the contents never reach past the cell.
int32_t RRichTextCell::GetInset(RRichTextPaintContext& context) const
{
    // The inset of one side. Callers double it for a full width or height.
    return std::max(0, context.ScaleX(padding)) + std::max(0, context.ScaleX(border));
}

int32_t RRichTextCell::Layout(RRichTextPaintContext& context, int32_t w, int32_t availableHeight)
{
    const int32_t inset = 2 * GetInset(context);
    const int32_t inner = SaturateToInt32(int64_t(availableHeight) - inset);
    const int32_t used = RRichTextGroup::Layout(context, SaturateToInt32(int64_t(w) - inset), inner);
    // Group layout has just stored the height of the contents in the same field; here it becomes
    // the height of the whole cell, which Paint relies on. With 50 available and an inset of 5 per
    // side, contents of 25 give 35, and contents that do not fit give 50.
    height = SaturateToInt32(inset + int64_t(std::min(inner, used)));
    return height;
}

int32_t RRichTextCell::MeasureHeight(RRichTextPaintContext& context, int32_t w, int32_t& outWidth)
{
    const int32_t inset = 2 * GetInset(context);
    const int32_t h = RRichTextGroup::MeasureHeight(context, SaturateToInt32(int64_t(w) - inset), outWidth);
    // The reported width includes the insets on both sides, as the returned height does.
    outWidth = SaturateToInt32(int64_t(outWidth) + inset);
    return SaturateToInt32(int64_t(h) + inset);
}

int32_t RRichTextCell::GetMinWidth(RRichTextPaintContext& context)
{
    int32_t widest = RRichTextGroup::GetMinWidth(context);
    // A given width is a lower limit: wider contents still raise the minimum. A percentage is left
    // out here, because it has no size until the row's width is known.
    if (width.kind == RRichTextSize::kMetric)
        widest = std::max(widest, context.Metric(width.value));
    else if (width.IsFixed())
        widest = std::max(widest, context.ScaleX(width.value));
    return SaturateToInt32(int64_t(widest) + 2 * GetInset(context));
}

int32_t RRichTextCell::GetMinHeight(RRichTextPaintContext& context)
{
    return SaturateToInt32(int64_t(RRichTextGroup::GetMinHeight(context)) + 2 * GetInset(context));
}

void RRichTextCell::Paint(RRichTextPaintContext& context, const RRect& rect, bool inverted)
{
    const bool state = PaintBackground(context, rect, inverted, context.ScaleX(border), borderAlpha);
    const int32_t inset = GetInset(context);
    const RRect inner = Shrunk(rect, inset);
    // Recovers the height of the contents from the cell height that Layout stored. The rectangle
    // is usually no help here, since a row paints all its cells at the height of the tallest.
    const int32_t contents = SaturateToInt32(int64_t(height) - 2 * inset);
    int32_t top = inner.top;
    if (valign == 2)
        top = SaturateToInt32(std::max<int64_t>(inner.top, int64_t(inner.bottom) - contents + 1));
    else if (valign == 1)
        top = SaturateToInt32(
            std::max<int64_t>(inner.top, (int64_t(rect.top) + rect.bottom - contents + 2) / 2));
    PaintChildren(context, inner, top, state);
}

// ---- Rows

int32_t RRichTextRow::GetInset(RRichTextPaintContext& context) const
{
    return std::max(0, context.ScaleX(padding)) + std::max(0, context.ScaleX(border));
}

// Sets the width of every cell that does not take a percentage and returns their sum, and settles
// the percentages of the others. ShareWidth needs both results, so this has to run first.
int32_t RRichTextRow::ComputeCellWidths(RRichTextPaintContext& context)
{
    int64_t fixedTotal = 0;
    int64_t percentSum = 0;
    int32_t unshared = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        RRichTextCell& cell = Cell(i);
        const int64_t inset = 2 * int64_t(cell.GetInset(context));
        if (cell.autosize) {
            int32_t measured = 0;
            cell.MeasureHeight(context, INT_MAX, measured);
            cell.computedWidth = SaturateToInt32(measured + inset);
        } else if (cell.width.kind == RRichTextSize::kMetric) {
            cell.computedWidth = SaturateToInt32(context.Metric(cell.width.value) + inset);
        } else if (cell.width.IsFixed()) {
            cell.computedWidth = SaturateToInt32(context.ScaleX(cell.width.value) + inset);
        } else {
            percentSum += cell.width.value;
            // A percentage of 0 means that none was given. Such cells divide what the others leave
            // of 100.
            if (cell.width.value == 0)
                ++unshared;
            continue;
        }
        fixedTotal += cell.computedWidth;
    }
    if (unshared > 0) {
        int32_t rest = static_cast<int32_t>(std::max<int64_t>(0, 100 - percentSum));
        for (size_t i = 0; i < children.size() && unshared > 0; ++i) {
            RRichTextCell& cell = Cell(i);
            if (!cell.IsShare() || cell.width.value != 0)
                continue;
            // Dividing by the cells still waiting hands the rounding remainder to the later ones:
            // three cells share 100 as 33, 33 and 34.
            const int32_t share = rest / unshared;
            // The share is written into the cell's own width, so it outlasts this call. The next
            // call counts it as a given percentage and reaches the same division.
            cell.width.value = share;
            rest -= share;
            --unshared;
        }
    }
    return SaturateToInt32(fixedTotal);
}

void RRichTextRow::ShareWidth(RRichTextPaintContext&, int32_t inner, int32_t fixedTotal)
{
    const int32_t n = static_cast<int32_t>(children.size());
    // Percentages apply to what remains after the gaps and the fixed cells. An inner width of 300
    // with three cells, gaps of 10 and 80 of fixed width leaves 200, so 50 percent is 100.
    const int64_t free = static_cast<int64_t>(inner) - static_cast<int64_t>(n - 1) * cellspaces - fixedTotal;
    for (size_t i = 0; i < children.size(); ++i) {
        RRichTextCell& cell = Cell(i);
        if (cell.IsShare())
            cell.computedWidth = Share(free, cell.width.value);
    }
}

int32_t RRichTextRow::Layout(RRichTextPaintContext& context, int32_t w, int32_t availableHeight)
{
    const int32_t inset = 2 * GetInset(context);
    // ComputeCellWidths is evaluated as an argument and is therefore finished before ShareWidth
    // reads the percentages it fills in.
    ShareWidth(context, SaturateToInt32(int64_t(w) - inset), ComputeCellWidths(context));
    int32_t tallest = 0;
    for (size_t i = 0; i < children.size(); ++i)
        tallest = std::max(tallest, Cell(i).Layout(context, Cell(i).computedWidth,
                                                   SaturateToInt32(int64_t(availableHeight) - inset)));
    height = SaturateToInt32(int64_t(inset) + tallest);
    if (rowHeight.IsGiven()) {
        const int32_t given = ResolveSize(context, rowHeight, availableHeight, true);
        // A given row height can raise the row above its tallest cell but not cut it. A percentage
        // refers to the available height.
        if (given >= height)
            height = given;
    }
    return height;
}

int32_t RRichTextRow::MeasureHeight(RRichTextPaintContext& context, int32_t w, int32_t& outWidth)
{
    // A fixed row height is reported as it is, without measuring the cells, and the width falls
    // back to the minimum.
    if (rowHeight.IsFixed()) {
        outWidth = GetMinWidth(context);
        return rowHeight.kind == RRichTextSize::kMetric ? context.Metric(rowHeight.value)
                                                        : context.ScaleY(rowHeight.value);
    }
    const int32_t inset = 2 * GetInset(context);
    const int32_t fixedTotal = ComputeCellWidths(context);
    ShareWidth(context, SaturateToInt32(int64_t(w) - inset), fixedTotal);
    int32_t tallest = 0;
    int32_t widestShare = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        RRichTextCell& cell = Cell(i);
        int32_t measured = 0;
        tallest = std::max(tallest, cell.MeasureHeight(context, cell.computedWidth, measured));
        // A cell left with no share at all has no width to scale up from.
        if (cell.IsShare() && cell.width.value > 0)
            widestShare = std::max(widestShare, CeilShare(measured, cell.width.value));
    }
    const int32_t n = static_cast<int32_t>(children.size());
    outWidth =
        SaturateToInt32(int64_t(inset) + int64_t(std::max(0, n - 1)) * cellspaces + fixedTotal + widestShare);
    return SaturateToInt32(int64_t(tallest) + inset);
}

int32_t RRichTextRow::GetMinWidth(RRichTextPaintContext& context)
{
    // Besides giving the sum of the fixed cells, this call settles the missing percentages, which
    // the loop below divides by.
    const int32_t fixedTotal = ComputeCellWidths(context);
    int32_t widestShare = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        RRichTextCell& cell = Cell(i);
        if (cell.IsShare() && cell.width.value > 0)
            widestShare = std::max(widestShare, CeilShare(cell.GetMinWidth(context), cell.width.value));
    }
    const int32_t n = static_cast<int32_t>(children.size());
    return SaturateToInt32(int64_t(fixedTotal) + widestShare + 2 * GetInset(context) +
                           int64_t(std::max(0, n - 1)) * cellspaces);
}

int32_t RRichTextRow::GetMinHeight(RRichTextPaintContext& context)
{
    if (rowHeight.IsFixed())
        return rowHeight.kind == RRichTextSize::kMetric ? context.Metric(rowHeight.value)
                                                        : context.ScaleY(rowHeight.value);
    int32_t tallest = 0;
    for (size_t i = 0; i < children.size(); ++i)
        tallest = std::max(tallest, Cell(i).GetMinHeight(context));
    return SaturateToInt32(int64_t(tallest) + 2 * GetInset(context));
}

void RRichTextRow::Paint(RRichTextPaintContext& context, const RRect& rect, bool inverted)
{
    const bool state = PaintBackground(context, rect, inverted, context.ScaleX(border), borderAlpha);
    const RRect inner = Shrunk(rect, GetInset(context));
    // Adds up the widths that Layout stored instead of computing them again, which would measure
    // autosize cells once more. The percentage cells are shared out anew from the rectangle
    // actually painted, so Layout must have run before.
    int64_t fixedTotal = 0;
    for (size_t i = 0; i < children.size(); ++i)
        if (!Cell(i).IsShare())
            fixedTotal += Cell(i).computedWidth;
    ShareWidth(context, SaturateToInt32(int64_t(inner.right) - inner.left + 1), SaturateToInt32(fixedTotal));
    int32_t x = inner.left;
    for (size_t i = 0; i < children.size(); ++i) {
        RRichTextCell& cell = Cell(i);
        // Every cell gets the full inner height of the row, whatever its own height. That spare
        // room is what a cell's vertical alignment works with.
        cell.Paint(context,
                   RRect{x, inner.top, SaturateToInt32(int64_t(x) + cell.computedWidth - 1), inner.bottom},
                   state);
        x = SaturateToInt32(int64_t(x) + cell.computedWidth + cellspaces);
    }
}

// ---- The document as a content's rich text

RRichTextPaintContext RRichTextDocument::MakeContext(RDrawer& drawer, int32_t font, RColor color) const
{
    // The context holds plain pointers to the document and the drawer, so it must not outlive the
    // call it is made for.
    RRichTextPaintContext context;
    context.document = this;
    context.drawer = &drawer;
    context.defaultFont = font < 0 ? 0 : font;
    // A colour with alpha 0 stands for "none given" and is replaced by the style's text colour. A
    // negative font number likewise becomes font 0.
    if (color.alpha == 0)
        drawer.GetStyleColor(color, kColorText);
    context.defaultColor = color;
    return context;
}

void RRichTextDocument::GetElementSize(int32_t index, RDrawer& drawer, int32_t font, int32_t& w, int32_t& h)
{
    RRichTextPaintContext context = MakeContext(drawer, font, RColor{});
    // With the largest int32 as the width, the result is the size the element takes when nothing
    // limits its width. The index is used unchecked and must lie within the body's children.
    h = body.children[index]->MeasureHeight(context, INT_MAX, w);
}

int32_t RRichTextDocument::GetElementMinWidth(int32_t index, RDrawer& drawer, int32_t font)
{
    RRichTextPaintContext context = MakeContext(drawer, font, RColor{});
    return body.children[index]->GetMinWidth(context);
}

int32_t RRichTextDocument::GetElementHeightForWidth(int32_t index, RDrawer& drawer, int32_t font, int32_t w,
                                                    int32_t& outWidth)
{
    RRichTextPaintContext context = MakeContext(drawer, font, RColor{});
    return body.children[index]->MeasureHeight(context, w, outWidth);
}

void RRichTextDocument::PaintElement(int32_t index, RDrawer& drawer, const RRect& rect, int32_t font,
                                     RColor color)
{
    RRichTextPaintContext context = MakeContext(drawer, font, color);
    RRichTextElement& element = *body.children[index];
    // Layout comes first because Paint reads the heights and cell widths it stores in the
    // elements. Measuring also rewrites cell widths, so a layout from an earlier call cannot be
    // relied on.
    element.Layout(context, rect.GetWidth(), rect.GetHeight());
    element.Paint(context, rect, false);
}

void RRichTextDocument::Paint(RDrawer& drawer, const RRect& rect, bool inverted, int32_t font, RColor color)
{
    RRichTextPaintContext context = MakeContext(drawer, font, color);
    // Lays out the whole body for this rectangle on each call, so a change of size, font or drawer
    // is taken into account before painting.
    body.Layout(context, rect.GetWidth(), rect.GetHeight());
    body.Paint(context, rect, inverted);
}
