/*
 * Holds the behaviour shared by the items of a time graph and turns a curve's levels into bar
 * ranges. UpdateBars reads a level and a peak per channel and passes them to the virtual
 * SetBarValues; the gain-reduction view remaps them, lets the base fill the bars and then rewrites
 * the current ones. DisplayMaximum, toggled from the menu and kept by Store, decides which peak is
 * read.
 */
#include "plugin/RGraphItem.h"

#include <algorithm>

#include "io/RXmlElement.h"
#include "plugin/RTimeGraphCurve.h"

// ---- RGraphItem

void RGraphItem::ResetCurve()
{
    if (curve)
        curve->Reset();
}

RString RGraphItem::FormatLevel(double value, bool decibels) const
{
    return curve ? curve->FormatLevel(value, decibels) : RString();
}

void RGraphItem::Store(const RStorer& storer)
{
    // The source is handled before the direction is tested, so this call serves both storing and
    // loading.
    if (curve && curve->AcceptsSource(storer))
        curve->SetSource(storer.With(storer.element->GetOrAddSubItem(RTextRef("Source"))));
    const RAttributeKey key("DisplayMaximum");
    if (storer.IsStoring()) {
        if (displayMaximum != displayMaximumDefault) {
            RVariant value;
            value.SetBool(displayMaximum);
            storer.element->SetAttribute(key, value);
        }
        return;
    }
    const RAttributeNode* node = storer.element->FindAttribute(key);
    // The option is written as a bool but read as a number: anything other than 0 turns it on.
    displayMaximum = node ? node->GetValue().GetDouble() != 0.0 : displayMaximumDefault;
}

void RGraphItem::AddMenuItems(std::vector<RGraphMenuItem>& menu)
{
    if (!curve || !curve->SupportsMaximumDisplay())
        return;
    RGraphMenuItem item;
    item.caption = RString("Maximum value");
    item.description = RString("Displays maximum value instead of current temporary maximum");
    item.icon = displayMaximum ? kIconChecked : kIconUnchecked;
    item.command = kMaximumCommand;
    menu.push_back(item);
}

bool RGraphItem::MenuCommand(std::vector<RGraphMenuItem>&, int64_t command, RControl*)
{
    if (command != kMaximumCommand)
        return false;
    // Only the flag changes here; the bars follow at the next UpdateBars.
    displayMaximum = !displayMaximum;
    return true;
}

// ---- RTimeGraphCurveView

RCurveBarSet& RTimeGraphCurveView::Bars(int32_t set, int32_t channel)
{
    std::vector<RCurveBarSet>& list = bars[set];
    // The list only grows, and growing can move its elements, so a reference from an earlier call
    // must not be kept across a call for a higher channel of the same set.
    if (static_cast<int32_t>(list.size()) <= channel)
        list.resize(static_cast<size_t>(channel) + 1);
    return list[static_cast<size_t>(channel)];
}

void RTimeGraphCurveView::UpdateControl()
{
    // With 6 shown channels and a first display width of 4 the view is 200 wide; with 1 channel,
    // or without a curve, the minimum of 100 applies.
    const int32_t perChannel = curve ? std::min(shownChannels, curve->displayWidths[0]) : 0;
    width = std::max(kMinimumWidth, kChannelWidth * perChannel);
}

void RTimeGraphCurveView::SetBarValues(int32_t channel, double current, double maximum)
{
    for (int32_t set = 0; set < 2; ++set) {
        if (!setEnabled[set])
            continue;
        RCurveBarSet& pair = Bars(set, channel);
        for (RCurveBar* bar : {&pair.current, &pair.maximum}) {
            if (set == 0) {
                bar->marks[0] = marks[1];
                bar->markCount = 1;
            } else {
                bar->marks[0] = marks[0];
                bar->marks[1] = marks[1];
                bar->markCount = 2;
            }
        }
        pair.current.end = current;
        pair.current.endChanged = true;
        pair.maximum.start = maximum;
        // The maximum is a range only 0.00001 long, which makes it a thin mark instead of a bar
        // from 0.
        pair.maximum.end = maximum + 1e-5;
        pair.maximum.startChanged = pair.maximum.endChanged = true;
    }
}

void RTimeGraphCurveView::UpdateBars()
{
    if (!curve)
        return;
    const int32_t count = std::min(shownChannels, curve->GetChannelCount());
    for (int32_t c = 0; c < count; ++c)
        SetBarValues(c, curve->GetChannelLevel(c),
                     displayMaximum ? curve->GetChannelMaximum(c) : curve->GetChannelDisplayPeak(c));
}

// ---- RGainReductionCurveView

void RGainReductionCurveView::SetBarValues(int32_t channel, double current, double maximum)
{
    // Just above full scale, so a gain of 1 lands beyond the visible reduction. The tolerance lets
    // a gain that rounding left slightly below 1 count as none.
    constexpr double kEmpty = 1.01;
    if (current >= 1.0 - 1e-10)
        current = kEmpty;
    if (maximum >= 1.0 - 1e-10)
        maximum = kEmpty;
    static constexpr int32_t kModes[2][3] = {{2, 1, 0}, {2, 4, 1}};
    for (int32_t set = 0; set < 2; ++set) {
        RCurveBarSet& pair = Bars(set, channel);
        for (RCurveBar* bar : {&pair.current, &pair.maximum}) {
            std::copy(kModes[set], kModes[set] + 3, bar->modes);
            bar->modeCount = set == 0 ? 2 : 3;
            bar->modeFlags = 0;
        }
    }
    // The base writes the level into the current bar's end, so the bar can only be turned round
    // afterwards. A gain of 0.5 then spans 0.5 to 1.01, while a gain of 1 spans 1.01 to 1.01 and
    // has no length.
    RTimeGraphCurveView::SetBarValues(channel, current, maximum);
    for (int32_t set = 0; set < 2; ++set) {
        if (!setEnabled[set])
            continue;
        RCurveBar& bar = Bars(set, channel).current;
        bar.start = current;
        bar.end = kEmpty;
        bar.startChanged = bar.endChanged = true;
    }
}
