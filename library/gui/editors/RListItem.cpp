#include "gui/editors/RListItem.h"

#include <compare>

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

int32_t RListItem::CompareText(const RString& text) const
{
    const std::strong_ordering order = GetText() <=> text;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

uint8_t RListItem::GetStateBits() const
{
    uint8_t bits = static_cast<uint8_t>(stateByte & 3);
    for (int32_t i = 0; i < 4; ++i)
        if (stateFlags[i])
            bits |= static_cast<uint8_t>(4 << i);
    return bits;
}
