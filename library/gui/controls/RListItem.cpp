/*
 * Supplies the fallback behaviour of list items and the measuring and text of the standard one.
 * The click, colour and paint hooks all answer false, which leaves the work to the list. Ordering
 * goes from Compare through CompareText to the virtual GetText, so a derived item changes its
 * order by changing its text.
 */
#include "gui/controls/RListItem.h"

#include <algorithm>

#include "gui/window/RControl.h"
#include "gui/window/RControlDrawer.h"

bool RListBoxItem::GetColors(RControl&, uint8_t, const RRect&, RColor& fill, RColor& frame)
{
    fill = RColor::FromRGB(0, 0, 0, 0);
    frame = RColor::FromRGB(0, 0, 0, 0);
    return false;
}

bool RListBoxItem::Paint(RControl&, RDrawer&, const RRect&, uint8_t, int32_t)
{
    return false;
}

bool RListBoxItem::OnClick(RControl&)
{
    return false;
}

bool RListBoxItem::OnDoubleClick(RControl&)
{
    return false;
}

bool RListBoxItem::OnRightClick(RControl&)
{
    return false;
}

int32_t RListBoxItem::Compare(const RListBoxItem& other) const
{
    return CompareText(other.GetText());
}

int32_t RListBoxItem::CompareText(const RString& text) const
{
    const RString own = GetText();
    // Passing the longer length brings the tail of the longer text into the comparison: for "menu"
    // against "menubar" the length is 7, not 4.
    const int32_t order = own.CompareRangeNoCase(0, text, 0, std::max(own.GetLength(), text.GetLength()));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

RString RListItem::GetText() const
{
    return content ? content->GetText(content) : RString();
}

int32_t RListItem::MeasureItemContent(RDrawer& drawer, int32_t width) const
{
    if (!content)
        return 0;
    // Measuring changes nothing a holder sees (at most the rich text's own layout), and every
    // holder lives on the user-interface thread: measure the shared block in place.
    RControlContent& shared = const_cast<RControlContent&>(*content);
    return width < 1 ? shared.GetHeight(content, drawer)
                     : shared.GetHeightForWidth(content, drawer, width, nullptr);
}

uint8_t RListItem::GetStateBits() const
{
    // The mask keeps higher bits of the state byte from running into the flag bits. A new item
    // gives 0 + 4 + 32 = 36.
    uint8_t bits = static_cast<uint8_t>(stateByte & 3);
    for (int32_t i = 0; i < 4; ++i)
        if (stateFlags[i])
            bits |= static_cast<uint8_t>(4 << i);
    return bits;
}

int32_t RListItem::GetHeight(RControl& list, int32_t width, bool)
{
    RControlDrawer drawer(list);
    return MeasureItemContent(drawer, width);
}

RContentRef RListItem::GetContent(RControl&, uint8_t)
{
    return content;
}
