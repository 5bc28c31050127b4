/*
 * Presents an integer value as a choice from a list of content items, converting between index,
 * item text and normalized position. The list is read through a pointer, so it must outlive this
 * object, and Clamp brings the held index back inside after the list has shrunk. Lookups by index
 * go through ItemAt, which answers an empty text when the index is outside.
 */
#include "plugin/links/RItemListValue.h"

#include <algorithm>
#include <cmath>

namespace {

bool SameText(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

}  // namespace

RItemListValue::RItemListValue(const std::vector<RContentRef>* items, int32_t selected, int32_t defaultIndex)
    : items(items)
{
    SetRange(0, std::max(GetItemCount() - 1, 0));
    defaultValue = defaultIndex;
    SetValue(std::clamp(selected, 0, std::max(GetItemCount() - 1, 0)));
}

RContentRef RItemListValue::ItemAt(int32_t index) const
{
    if (index < 0 || index >= GetItemCount())
        return RContentRef::MakeText(RString(), 0);
    return (*items)[static_cast<size_t>(index)];
}

int32_t RItemListValue::FindItem(const RString& text) const
{
    for (int32_t i = 0; i < GetItemCount(); ++i)
        if ((*items)[static_cast<size_t>(i)] && SameText((*items)[static_cast<size_t>(i)]->GetText(), text))
            return i;
    return -1;
}

RString RItemListValue::FormatValue() const
{
    const RContentRef item = ItemAt(GetValue());
    return item ? item->GetText() : RString();
}

RContentRef RItemListValue::GetDisplayContent() const
{
    return ItemAt(GetValue());
}

bool RItemListValue::ParseValue(const RString& text)
{
    const int32_t found = FindItem(text);
    if (found < 0)
        return false;
    // False means either an unknown text or the item already selected.
    const bool moved = found != GetValue();
    SetValue(found);
    return moved;
}

RContentRef RItemListValue::FormatNormalizedContent(double normalized) const
{
    const int32_t n = GetItemCount();
    // Splits 0 to 1 into n equal bands: with 4 items, 0.3 gives 0.7, which rounds to index 1.
    const double position = std::nearbyint(n * normalized - 0.5);
    return ItemAt(static_cast<int32_t>(std::clamp(position, 0.0, static_cast<double>(std::max(n - 1, 0)))));
}

RString RItemListValue::FormatNormalized(double normalized) const
{
    const RContentRef item = FormatNormalizedContent(normalized);
    return item ? item->GetText() : RString();
}

double RItemListValue::ParseNormalized(const RString& text) const
{
    const int32_t found = FindItem(text);
    // Index 0 and an unknown text both give 0, which also avoids dividing by zero for a single
    // item.
    return found > 0 ? static_cast<double>(found) / (GetItemCount() - 1) : 0.0;
}

RContentRef RItemListValue::FormatIndexContent(int32_t index) const
{
    return ItemAt(index);
}

void RItemListValue::Clamp()
{
    const int32_t held = std::clamp(GetValue(), 0, std::max(GetItemCount() - 1, 0));
    if (held != GetValue())
        SetValue(held);
}
