#pragma once

// RItemListValue: the value of an item-style control (check-boxes, switcher, selector) over a
// list of item contents that its owner keeps: the integer value is the selected index, and the
// texts and contents are the items'. A multi-parameter makes one for its steps or banks
// (RMultiParameter::FillItemList).

#include <cstdint>
#include <vector>

#include "plugin/parameters/RValue.h"

class RItemListValue : public RIntValue
{
public:
    // Over `items` (kept by the owner, it must outlive the value); the selection starts at
    // `selected`, held to the list.
    RItemListValue(const std::vector<RContentRef>* items, int32_t selected, int32_t defaultIndex);

    // The selected item's text; empty without items.
    RString FormatValue() const override;
    // The selected item's content; an empty content without items.
    RContentRef GetDisplayContent() const override;
    // Selects the first item with that text (A-Z without case); false when none has it or the
    // selection stays. A match always sets the changed flag.
    bool ParseValue(const RString& text) override;
    RString FormatNormalized(double normalized) const override;
    // The item at position min(max(rint(n x - 0.5), 0), n - 1).
    RContentRef FormatNormalizedContent(double normalized) const override;
    // i / (n - 1) for the first item i with the text; 0 when none.
    double ParseNormalized(const RString& text) const override;
    RContentRef FormatIndexContent(int32_t index) const override;
    // The selection held to 0..n - 1 (0 without items), the changed flag set when it moves.
    void Clamp() override;

    int32_t GetItemCount() const { return static_cast<int32_t>(items->size()); }

private:
    int32_t FindItem(const RString& text) const;
    RContentRef ItemAt(int32_t index) const;

    const std::vector<RContentRef>* items;
};
