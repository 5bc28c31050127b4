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
