// Painting and measuring of control contents through a drawer, which answers the style
// questions (font, colours, metrics, icons) for the painting control. A measured content may
// stand at the largest int32 (a rich text of huge attribute values, a measure without width
// limit): borders, spacing and positions are added to it saturated.

#include <algorithm>

#include "core/RSaturated.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RClipGuard.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RTextLayout.h"
#include "gui/window/RControlContent.h"

namespace {

constexpr int32_t kMetricSpaceSideBySide = 0;
constexpr int32_t kMetricSpaceStacked = 1;
constexpr int32_t kMetricBorderX = 2;
constexpr int32_t kMetricBorderY = 3;

}  // namespace

struct RControlContent::Measure
{
    RString text;
    RFont* font = nullptr;
    bool hasText = false;
    RBitmapBase* image = nullptr;
    int32_t iw = 0;
    int32_t ih = 0;
    bool stacked = false;
    int32_t spacing = 0;
    int32_t bx = 0;
    int32_t by = 0;
};

namespace {

// The rich text's elements stacked at their natural heights, and its widest word.
int32_t NaturalHeight(RRichText* rich, RDrawer& drawer, int32_t font)
{
    int32_t sum = 0;
    for (int32_t i = 0; rich && i < rich->GetElementCount(); ++i) {
        int32_t width = 0, height = 0;
        rich->GetElementSize(i, drawer, font, width, height);
        sum = SaturatedAdd(sum, height);
    }
    return sum;
}

int32_t MinimumWidth(RRichText* rich, RDrawer& drawer, int32_t font)
{
    int32_t widest = 0;
    for (int32_t i = 0; rich && i < rich->GetElementCount(); ++i)
        widest = std::max(widest, rich->GetElementMinWidth(i, drawer, font));
    return widest;
}

}  // namespace

RString RControlContent::ReplaceSeparators(const RString& source)
{
    RString out;
    const int32_t length = source.GetLength();
    for (int32_t i = 0; i < length; ++i) {
        if (i + 2 < length && source[i] == u' ' && source[i + 1] == u'#' && source[i + 2] == u' ') {
            out += u' ';
            i += 2;
        } else {
            out += source[i];
        }
    }
    return out;
}

int32_t RControlContent::GetBorderX(RDrawer& drawer) const
{
    return (flags & kBorderX) ? borderX : drawer.GetStyleMetric(kMetricBorderX, 0, 0);
}

int32_t RControlContent::GetBorderY(RDrawer& drawer) const
{
    return (flags & kBorderY) ? borderY : drawer.GetStyleMetric(kMetricBorderY, 0, 0);
}

bool RControlContent::IsMultiLine(int32_t argument) const
{
    if ((flags & kCustomPainter) && !paintCallback && painter)
        return painter->IsMultiLine(argument);
    if (flags & kRichText)
        return richText && richText->IsMultiLine();
    if (flags & kText)
        return (textFlags & kTextSingleLine) == 0;
    return false;
}

RBitmapBase* RControlContent::GetImage(const RContentRef& handle, RDrawer& drawer) const
{
    switch (imageKind) {
    case kImageBitmap:
    case kImageMask:
        return imagePointer;
    case kImageIcon:
        return drawer.GetStyleBitmap(imageNumber);
    case kImageStyle:
        return drawer.GetStyleElement(imageNumber);
    case kImageCallback:
        return imageCallback ? imageCallback(handle) : nullptr;
    default:
        return nullptr;
    }
}

RControlContent::Measure RControlContent::Prepare(const RContentRef& handle, RDrawer& drawer)
{
    Measure m;
    m.bx = GetBorderX(drawer);
    m.by = GetBorderY(drawer);
    if (flags & kText) {
        m.hasText = true;
        m.text = ReplaceSeparators(GetText(handle));
        m.font = drawer.GetStyleFont(font);
    }
    if (flags & kImage) {
        m.image = GetImage(handle, drawer);
        if (m.image) {
            m.iw = m.image->GetWidth();
            m.ih = m.image->GetHeight();
            if (m.image->GetFlags() & RBitmapBase::kFlagScalable) {
                const int32_t density = std::max<int32_t>(1, m.image->GetDensity());
                m.iw = drawer.ScaleX(m.iw, 0, 0) / density;
                m.ih = drawer.ScaleY(m.ih, 0, 0) / density;
            }
        }
    }
    m.stacked = imagePosition == kImageBelow || imagePosition == kImageAbove;
    m.spacing = std::max(imageSpacing, drawer.GetStyleMetric(m.stacked ? kMetricSpaceStacked : kMetricSpaceSideBySide, 0, 0));
    return m;
}

void RControlContent::GetSize(const RContentRef& handle, RDrawer& drawer, int32_t& outWidth, int32_t& outHeight)
{
    Measure m = Prepare(handle, drawer);
    int32_t w = 0, h = 0;
    if (flags & kCustomPainter) {
        if (!paintCallback && painter)
            painter->GetSize(handle, drawer, w, h);
    } else if (flags & kRichText) {
        h = NaturalHeight(richText.get(), drawer, font);
        w = GetRichTextWidth(drawer, h);
    } else if (m.hasText) {
        int32_t tw = 0, th = 0;
        if (m.font && m.font->GetFace()) {
            if (m.text.IsEmpty()) {
                th = m.font->GetFace()->GetLineHeight();
            } else {
                const RTextSize size = MeasureText(*m.font, m.text);
                tw = size.width;
                th = size.height;
            }
        }
        if (m.image) {
            if (m.stacked) {
                w = std::max(m.iw, tw);
                h = SaturatedAdd(m.ih, th, m.spacing);
            } else {
                w = SaturatedAdd(m.iw, tw, m.spacing);
                h = std::max(m.ih, th);
            }
        } else {
            w = tw;
            h = th;
        }
    } else if (m.image) {
        w = m.iw;
        h = m.ih;
    }
    outWidth = w > 0 ? SaturatedAdd(w, m.bx, m.bx) : w;
    outHeight = SaturatedAdd(h, m.by, m.by);
}

int32_t RControlContent::GetHeightForWidth(const RContentRef& handle, RDrawer& drawer, int32_t width, int32_t* outWidth)
{
    Measure m = Prepare(handle, drawer);
    const int32_t w = SaturatedSubtract(width, SaturatedAdd(m.bx, m.bx));
    int32_t result = 0;
    int32_t widest = 0;
    if (flags & kCustomPainter) {
        if (paintCallback || !painter)
            return 0;
        result = painter->GetHeightForWidth(handle, drawer, w, &widest);
    } else if (flags & kRichText) {
        if (richText) {
            for (int32_t i = 0; i < richText->GetElementCount(); ++i) {
                int32_t ew = 0;
                result = SaturatedAdd(result, richText->GetElementHeightForWidth(i, drawer, font, w, ew));
                widest = std::max(widest, ew);
            }
        }
    } else {
        widest = m.image ? m.iw : 0;
        result = m.image ? m.ih : 0;
        if (m.hasText && !m.text.IsEmpty() && m.font) {
            RStringTextSource source(m.text, m.font);
            int32_t tw = 0;
            if (!m.image) {
                result = MeasureTextHeight(source, w, tw, textFlags);
                widest = tw;
            } else if (m.stacked) {
                result = SaturatedAdd(MeasureTextHeight(source, w, tw, textFlags), m.ih, m.spacing);
                widest = std::max(m.iw, tw);
            } else {
                const int32_t th = MeasureTextHeight(
                    source, SaturatedSubtract(w, SaturatedAdd(m.iw, m.spacing)), tw, textFlags);
                result = std::max(m.ih, th);
                widest = SaturatedAdd(m.iw, m.spacing, tw);
            }
        }
    }
    if (outWidth)
        *outWidth = SaturatedAdd(widest, m.bx, m.bx);
    return SaturatedAdd(result, m.by, m.by);
}

int32_t RControlContent::GetWidth(const RContentRef& handle, RDrawer& drawer, int32_t height)
{
    Measure m = Prepare(handle, drawer);
    const int32_t h = SaturatedSubtract(height, SaturatedAdd(m.by, m.by));
    int32_t result = 0;
    if (flags & kCustomPainter) {
        if (paintCallback || !painter)
            return 0;
        result = painter->GetWidth(handle, drawer, h);
    } else if (flags & kRichText) {
        result = GetRichTextWidth(drawer, h);
    } else if (m.hasText) {
        if (m.text.IsEmpty() || !m.font) {
            result = m.iw;
        } else {
            RStringTextSource source(m.text, m.font);
            if (!m.image)
                result = MeasureWidthForHeight(source, h, textFlags);
            else if (m.stacked)
                result = std::max(
                    m.iw, MeasureWidthForHeight(source, SaturatedSubtract(h, SaturatedAdd(m.ih, m.spacing)),
                                                textFlags));
            else
                result = SaturatedAdd(m.iw, m.spacing, MeasureWidthForHeight(source, h, textFlags));
        }
    } else {
        result = m.iw;
    }
    return SaturatedAdd(result, m.bx, m.bx);
}

int32_t RControlContent::GetNaturalWidth(const RContentRef& handle, RDrawer& drawer)
{
    Measure m = Prepare(handle, drawer);
    int32_t result = 0;
    if (flags & kCustomPainter) {
        if (paintCallback || !painter)
            return 0;
        result = painter->GetNaturalWidth(handle, drawer);
    } else if (flags & kRichText) {
        result = MinimumWidth(richText.get(), drawer, font);
    } else {
        result = m.iw;
        if (m.hasText && !m.text.IsEmpty() && m.font) {
            RStringTextSource source(m.text, m.font);
            const int32_t word = MeasureLongestWord(source);
            if (m.stacked)
                result = std::max(m.iw, word);
            else
                result = SaturatedAdd(m.iw, word, m.image ? m.spacing : 0);
        }
    }
    return SaturatedAdd(result, m.bx, m.bx);
}

int32_t RControlContent::GetHeight(const RContentRef& handle, RDrawer& drawer)
{
    Measure m = Prepare(handle, drawer);
    int32_t result = 0;
    if (flags & kCustomPainter) {
        if (paintCallback || !painter)
            return 0;
        result = painter->GetHeight(handle, drawer);
    } else if (flags & kRichText) {
        result = NaturalHeight(richText.get(), drawer, font);
    } else {
        result = m.ih;
        if (m.hasText && !m.text.IsEmpty() && m.font) {
            const int32_t th = MeasureText(*m.font, m.text).height;
            if (m.stacked)
                result = SaturatedAdd(m.ih, th, m.image ? m.spacing : 0);
            else
                result = std::max(m.ih, th);
        }
    }
    return SaturatedAdd(result, m.by, m.by);
}

int32_t RControlContent::GetRichTextWidth(RDrawer& drawer, int32_t height)
{
    if (!richText)
        return 0;
    const int32_t count = richText->GetElementCount();
    int32_t low = MinimumWidth(richText.get(), drawer, font);
    int32_t high = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t ew = 0, eh = 0;
        richText->GetElementSize(i, drawer, font, ew, eh);
        high = std::max(high, ew);
    }
    while (high - low > 1) {
        const int32_t mid = low + (high - low) / 2;
        int32_t sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            int32_t ew = 0;
            sum = SaturatedAdd(sum, richText->GetElementHeightForWidth(i, drawer, font, mid, ew));
        }
        if (height < sum)
            low = mid;
        else
            high = mid;
    }
    return high;
}

void RRichText::Paint(RDrawer& drawer, const RRect& rect, bool, int32_t font, RColor color)
{
    if (color.alpha == 0)
        drawer.GetStyleColor(color, 0);
    const int32_t number = font < 0 ? 0 : font;
    int32_t top = rect.top;
    for (int32_t i = 0; i < GetElementCount(); ++i) {
        int32_t ew = 0;
        const int32_t h = GetElementHeightForWidth(i, drawer, number, rect.GetWidth(), ew);
        PaintElement(i, drawer, RRect{rect.left, top, rect.right, SaturatedAdd(top, h, -1)}, number, color);
        top = SaturatedAdd(top, h);
    }
}

void RControlContent::PaintRichText(RDrawer& drawer, const RRect& rect, int32_t fontNumber, RColor textColour)
{
    if (richText)
        richText->Paint(drawer, rect, false, fontNumber, textColour);
}

void RControlContent::PaintImage(RDrawer& drawer, const RRect& rect, RBitmapBase& image, uint8_t alpha)
{
    // The image sits at its own size in the middle of its rectangle; a scalable bitmap at the size
    // it is measured with (the GUI scale divided by its density). The style's masks and icons keep
    // their pixel size.
    const int32_t ownW = image.GetWidth();
    const int32_t ownH = image.GetHeight();
    if (ownW <= 0 || ownH <= 0)
        return;
    const bool mask = imageKind == kImageMask || imageKind == kImageIcon;
    int32_t w = ownW, h = ownH;
    if (!mask && (image.GetFlags() & RBitmapBase::kFlagScalable)) {
        const int32_t density = std::max<int32_t>(1, image.GetDensity());
        w = std::max(1, drawer.ScaleX(ownW, 0, 0) / density);
        h = std::max(1, drawer.ScaleY(ownH, 0, 0) / density);
    }
    RRect dest;
    dest.left = SaturatedAdd(rect.left, SaturatedSubtract(rect.GetWidth(), w) / 2);
    dest.top = SaturatedAdd(rect.top, SaturatedSubtract(rect.GetHeight(), h) / 2);
    dest.right = SaturatedAdd(dest.left, w, -1);
    dest.bottom = SaturatedAdd(dest.top, h, -1);
    if (mask) {
        RColor c = color;
        if (maskColor != -1)
            drawer.GetStyleColor(c, maskColor);
        c.alpha = static_cast<uint8_t>(alpha * (c.alpha + 1) / 256);
        drawer.AlphaMask(dest, static_cast<RAlphaMask&>(image), RPoint{0, 0}, c, DrawingMode::AlphaBlend);
    } else {
        RColor style1;
        drawer.GetStyleColor(style1, 1);
        const uint8_t a = static_cast<uint8_t>(alpha * (style1.alpha + 1) / 256);
        if (w == ownW && h == ownH) {
            drawer.BitBlt(dest, static_cast<RBitmap&>(image), RPoint{0, 0}, a, DrawingMode::AlphaBlend);
        } else {
            RRect part{0, 0, ownW - 1, ownH - 1};
            drawer.StretchBlt(dest, static_cast<RBitmap&>(image), part, a, DrawingMode::AlphaBlend);
        }
    }
}

void RControlContent::Paint(const RContentRef& handle, RDrawer& drawer, const RRect& R, const uint8_t* alignmentOverride,
                            uint8_t alpha)
{
    RColor colour = color;
    if (textColor != -1)
        drawer.GetStyleColor(colour, textColor);
    colour.alpha = static_cast<uint8_t>(((((colour.alpha + 1) * textAlpha) / 256) + 1) * alpha / 256);
    RFont* textFont = drawer.GetStyleFont(font);

    const uint8_t align = alignmentOverride ? *alignmentOverride : alignment;
    RRect P = R;
    if (align != 5) {
        const int32_t h = GetHeightForWidth(handle, drawer, R.GetWidth(), nullptr);
        const int32_t w = GetWidth(handle, drawer, h);
        if (w >= 1 && h >= 1) {
            const int32_t w2 = std::min(w, R.GetWidth());
            if (align & 2) {
                P.left = SaturatedAdd(SaturatedSubtract(R.right, w2), 1);
            } else if (!(align & 1)) {
                P.left = SaturatedAdd(R.left, SaturatedSubtract(R.GetWidth(), w2) / 2);
                P.right = SaturatedAdd(P.left, w2, -1);
            }
            const int32_t h2 = std::min(h, R.GetHeight());
            if (align & 8) {
                P.top = SaturatedAdd(SaturatedSubtract(R.bottom, h2), 1);
            } else if (!(align & 4)) {
                P.top = SaturatedAdd(R.top, SaturatedSubtract(R.GetHeight(), h2) / 2);
                P.bottom = SaturatedAdd(P.top, h2, -1);
            }
        }
    }
    const int32_t bx = GetBorderX(drawer);
    const int32_t by = GetBorderY(drawer);
    P = RRect{SaturatedAdd(P.left, bx), SaturatedAdd(P.top, by), SaturatedSubtract(P.right, bx),
              SaturatedSubtract(P.bottom, by)};

    RClipGuard guard(drawer, R, true);
    if (guard.IsNothingVisible())
        return;

    if (flags & kCustomPainter) {
        if (paintCallback)
            paintCallback(handle, drawer, P, colour.alpha);
        else if (painter)
            painter->Paint(handle, drawer, P, colour.alpha);
        return;
    }
    if (flags & kRichText) {
        PaintRichText(drawer, P, font, textColor == -1 ? colour : RColor{});
        return;
    }
    const uint8_t imageOpacity = static_cast<uint8_t>(((alpha + 1) * imageAlpha) / 256);
    RBitmapBase* image = (flags & kImage) ? GetImage(handle, drawer) : nullptr;
    const RString shown = (flags & kText) ? ReplaceSeparators(GetText(handle)) : RString();
    if ((flags & kText) && image) {
        const int32_t iw = image->GetWidth();
        const int32_t ih = image->GetHeight();
        const bool stacked = imagePosition == kImageBelow || imagePosition == kImageAbove;
        const int32_t s = std::max(imageSpacing, drawer.GetStyleMetric(stacked ? kMetricSpaceStacked : kMetricSpaceSideBySide, 0, 0));
        RRect textRect = P, imageRect = P;
        switch (imagePosition) {
        case kImageRight:
            textRect.right = SaturatedSubtract(P.right, SaturatedAdd(s, iw));
            imageRect.left = SaturatedAdd(SaturatedSubtract(P.right, iw), 1);
            break;
        case kImageBelow:
            textRect.bottom = SaturatedSubtract(P.bottom, SaturatedAdd(ih, s));
            imageRect.top = SaturatedAdd(SaturatedSubtract(P.bottom, ih), 1);
            break;
        case kImageAbove:
            textRect.top = SaturatedAdd(P.top, ih, s);
            imageRect.bottom = SaturatedAdd(P.top, ih, -1);
            break;
        default:
            textRect.left = SaturatedAdd(P.left, iw, s);
            imageRect.right = SaturatedAdd(P.left, iw, -1);
            break;
        }
        if (textFont)
            drawer.AlignedTextOut(*textFont, textRect, shown, textFlags, colour, DrawingMode::AlphaBlend);
        PaintImage(drawer, imageRect, *image, imageOpacity);
    } else if (flags & kText) {
        if (textFont)
            drawer.AlignedTextOut(*textFont, P, shown, textFlags, colour, DrawingMode::AlphaBlend);
    } else if (image) {
        PaintImage(drawer, P, *image, imageOpacity);
    }
}
