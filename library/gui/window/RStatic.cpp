/*
 * Implements controls that show a shared, copy-on-write content, together with labels, a colour
 * swatch and a plain container built on the same base. Measuring and painting follow one path
 * under `lock`: render pending text into the mask, fetch the content through the virtual
 * GetContent, then ask that content for its size or have it paint itself. Style loss or new text
 * only clears the mask, and the next measuring or painting fills it again. The painting methods
 * take their drawer from RWindowPainter and draw nothing when there is none.
 */
#include "gui/window/RStatic.h"

#include <algorithm>

#include "gui/draw/RDrawer.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RTextLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RLayout.h"
#include "gui/window/RWindowPainter.h"

namespace {

// Measuring and painting leave a content as it is, though its operations are not const: a
// content shared with other controls is read through the handle without being copied.
RControlContent& Shown(const RContentRef& handle)
{
    return const_cast<RControlContent&>(*handle);
}

}  // namespace

// ---- RStatic

RStatic::RStatic(RControl* parent, const RString& name, const RContentRef& content)
    : RControl(parent, name), content(content)
{
}

RColor RStatic::GetContrastColor(RColor color)
{
    const int32_t m = std::max({color.red, color.green, color.blue});
    if (m == 0) {
        color.red = color.green = color.blue = 255;
    } else if (m < 128) {
        // The zero case above keeps this division valid, and no channel exceeds m, so the result
        // stays within 255. For example, (64, 32, 0) has m = 64 and becomes (255, 127, 0). Alpha
        // passes through unchanged in every branch.
        color.red = uint8_t(color.red * 255 / m);
        color.green = uint8_t(color.green * 255 / m);
        color.blue = uint8_t(color.blue * 255 / m);
    } else {
        color.red = color.green = color.blue = 0;
    }
    return color;
}

void RStatic::ApplyLayoutElement(RXmlElement& element)
{
    RControl::ApplyLayoutElement(element);
    RLockGuard guard(lock);
    content.Write().Load(element);
}

void RStatic::ReleaseWindowResources()
{
    {
        // The inner scope releases the lock before the base class frees its own resources.
        RLockGuard guard(lock);
        renderedMask.Clear();
    }
    RControl::ReleaseWindowResources();
}

RContentRef RStatic::GetContent(RDrawer*, RPoint)
{
    // Measuring and painting call this while already holding `lock`, so the lock has to allow
    // re-entry by the same thread.
    RLockGuard guard(lock);
    return content;
}

void RStatic::SetContent(const RContentRef& newContent)
{
    {
        // The lock covers only the handle swap; OnContentChanged and Invalidate run after this
        // scope has released it.
        RLockGuard guard(lock);
        content = newContent;
    }
    OnContentChanged(newContent);
    Invalidate();
}

void RStatic::SetRenderedText(const RString& text, int32_t quality)
{
    RLockGuard guard(lock);
    renderedText = text;
    // An empty mask is the signal for PrepareRenderedText to render again. No repaint is requested
    // here, unlike in SetContent.
    renderedMask.Clear();
    renderQuality = quality;
}

void RStatic::SetSingleLineCentred()
{
    LayoutRatio.x = 100;
    LayoutPlacement = 0;
    RLockGuard guard(lock);
    // Write gives this control its own content first, so others sharing the old one keep their
    // flags.
    content.Write().textFlags = 25;
}

// Callers hold `lock` and call this before GetContent, because it may replace `content`. Without a
// font face or a measurable size it returns early and leaves the content as it was, so a later
// call tries again.
void RStatic::PrepareRenderedText(RDrawer& drawer)
{
    if (renderedText.IsEmpty() || (renderedMask.GetWidth() > 0 && renderedMask.GetHeight() > 0))
        return;
    RFont* font = drawer.GetStyleFont(-1);
    if (!font || !font->GetFace())
        return;
    const RTextSize size = MeasureText(*font, renderedText);
    if (size.width < 1 || size.height < 1)
        return;
    renderedMask.SetBytes(size.width, size.height);
    renderedMask.Fill(0);
    // The rectangle's right and bottom are inclusive: a 10 by 4 text is drawn into 0..9 by 0..3.
    renderedMask.DrawText(RRect{0, 0, size.width - 1, size.height - 1}, renderedText, *font, 0x10, 255);
    // A fresh content is built instead of writing to the current one, and it is given the address
    // of this control's own mask.
    RContentRef shown;
    RControlContent& mask = shown.Write();
    mask.SetAlphaMask(&renderedMask, 0);
    mask.textFlags = 1;
    content = shown;
}

void RStatic::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    if ((autoSize & 3) == 0)
        return;
    RLockGuard guard(lock);
    RMeasuringDrawer measuring(*this);
    RDrawer& drawer = measuring.Get();
    PrepareRenderedText(drawer);
    RContentRef shown = GetContent(&drawer, RPoint{0, 0});
    // Without a content these zeros are what the axes chosen by `autoSize` receive.
    int32_t w = 0, h = 0;
    if (shown) {
        RControlContent& c = Shown(shown);
        if (Has(Plastic)) {
            w = c.GetNaturalWidth(shown, drawer);
            h = c.GetHeight(shown, drawer);
        } else {
            c.GetSize(shown, drawer, w, h);
        }
    }
    if (autoSize & 1)
        width = w;
    if (autoSize & 2)
        height = h;
}

int32_t RStatic::ComputePlasticSize(int32_t axis, int32_t value)
{
    RLockGuard guard(lock);
    // A drawer on the stack: layouts ask this while they arrange, which allocates nothing.
    RControlDrawer drawer(*this);
    PrepareRenderedText(drawer);
    RContentRef shown = GetContent(&drawer, RPoint{0, 0});
    if (!shown)
        return 0;
    RControlContent& c = Shown(shown);
    // Any axis other than 0 is answered as a width.
    return axis == 0 ? c.GetHeightForWidth(shown, drawer, value, nullptr) : c.GetWidth(shown, drawer, value);
}

bool RStatic::PaintBackground()
{
    // Returning true without a fill is the normal result for types 0 and 1 when FillBackground is
    // off.
    if (ControlType > 1)
        return RControl::PaintBackground();
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!FillBackground || !drawer)
        return true;
    RColor shape;
    drawer->GetStyleColor(shape, 1);
    const RPoint size = GetPaintSize();
    RRect all{0, 0, size.x - 1, size.y - 1};
    drawer->FillRectangle(all, GetContrastColor(shape), DrawingMode::AlphaBlend);
    return true;
}

void RStatic::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    const RPoint size = GetPaintSize();
    RRect previous;
    drawer->GetClipRect(previous);
    // Intersecting with the clip already in force keeps the content from painting outside an area
    // the caller had limited. The early return below comes before the clip is changed, so it has
    // nothing to restore.
    const RRect visible = RRect{0, 0, size.x - 1, size.y - 1}.Intersected(previous);
    if (visible.IsEmpty())
        return;
    drawer->SetClipRect(visible);
    {
        RLockGuard guard(lock);
        PrepareRenderedText(*drawer);
        RContentRef shown = GetContent(drawer, size);
        if (shown)
            Shown(shown).Paint(shown, *drawer, RRect{0, 0, size.x - 1, size.y - 1}, nullptr, contentOpacity);
    }
    // The drawer is shared with whatever paints next, so the earlier clip must be put back.
    drawer->SetClipRect(previous);
}

// ---- RStaticText, RLabel

RStaticText::RStaticText(RControl* parent, const RString& name, const RContentRef& content, bool stretch)
    : RStatic(parent, name, content)
{
    Set(TabStop, false);
    Set(CursorFromParent, true);
    ControlType = 7;
    contentOpacity = 180;
    if (!stretch)
        LayoutRatio.x = 0;
}

RLabel::RLabel(RControl* parent, const RString& name, const RContentRef& content)
    : RStaticText(parent, name, content, false)
{
    LayoutPlacement = 1;
    LayoutRatio = {0, 0};
}

void RLabel::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    // The base overwrites the width when bit 0 is set, so the metric is added to a fresh value and
    // repeated measuring does not accumulate: content 40 with metric 6 gives 46 each time.
    const int32_t before = width;
    RStatic::GetContentMinimalSize(width, height);
    if (autoSize & 1)
        width += GetStyles().GetMetric(7);
    else
        width = before;
}

RLabel* AddLabelledControl(RControl* parent, const RContentRef& caption, RControl* control)
{
    RLayout* layout = parent->Layouts.empty() ? new RGridLayout(parent, 2) : parent->Layouts.back();
    RLabel* label = new RLabel(parent, control->Id + RString::Literal("Label"), caption);
    label->LayoutRatio = {0, 0};
    control->LayoutRatio.x = 100;
    // The label is attached first so that it precedes its control in the layout.
    layout->AttachControl(label);
    layout->AttachControl(control);
    control->Label = label;
    return label;
}

// ---- RColorBox

RColorBox::RColorBox(RControl* parent, const RString& name)
    : RStatic(parent, name, RContentRef::MakeText(RString(), RControlContent::kValueTextOptions))
{
    Set(TabStop, false);
    Set(CursorFromParent, true);
    ControlType = 1;
}

void RColorBox::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    bool shows = false;
    {
        RLockGuard guard(lock);
        shows = content && ((content->flags & RControlContent::kImage) ||
                            ((content->flags & RControlContent::kText) && !content->GetText().IsEmpty()));
    }
    if (shows) {
        RStatic::GetContentMinimalSize(width, height);
        return;
    }
    // With nothing to show, both axes become 1 whatever `autoSize` says.
    width = 1;
    height = 1;
}

void RColorBox::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    const RPoint size = GetPaintSize();
    // The inset applies on both sides: width 20 with inset 2 spans 2..17, which is 16 pixels.
    RRect box{inset, inset, size.x - 1 - inset, size.y - 1 - inset};
    RColor source = color;
    if (color.alpha == 0)
        drawer->GetStyleColor(source, styleColorIndex);
    RColor shape;
    drawer->GetStyleColor(shape, 1);
    RColor fill = source;
    // Multiplies three alphas in 8-bit steps; adding 1 before each product lets 255 act as a full
    // factor. Source 255, opacity 128 and shape 255 give 128, then 129 * 255 >> 8 = 128. The
    // result cannot exceed 255.
    fill.alpha = uint8_t(((((source.alpha + 1) * opacity) >> 8) + 1) * shape.alpha >> 8);
    if (cornerRadius != 0)
        drawer->FillRoundRectangle(box, cornerRadius, fill, DrawingMode::AlphaBlend);
    else
        drawer->FillRectangle(box, fill, DrawingMode::AlphaBlend);
    bool shows = false;
    {
        RLockGuard guard(lock);
        shows = content && ((content->flags & RControlContent::kImage) ||
                            ((content->flags & RControlContent::kText) && !content->GetText().IsEmpty()));
    }
    // The content is painted after the fill so that it lies on top.
    if (shows)
        RStatic::PaintContent();
}

// ---- RPanel

RPanel::RPanel(RControl* parent, const RString& name, bool framed) : RControl(parent, name)
{
    Set(TabStop, false);
    Set(CursorFromParent, true);
    ControlType = framed ? 3 : 0;
    if (!framed) {
        Set(UseParentHelp, true);
        Set(HelpRoot, true);
    }
}

void RPanel::CollapseChanged(bool)
{
    // A panel outside a window has nobody to notify. Otherwise the event is posted as pending,
    // with the window itself as the payload's control.
    if (Window) {
        RControlPayload payload;
        payload.control = Window;
        Window->ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
    }
}
