#include "gui/editors/RAreasLayer.h"

#include "io/RSettingsKeys.h"

using namespace RSettingsKeys;

namespace {

const RAttributeKey kColor = RAttributeKey::Literal("Color");
const RAttributeKey kEnabledKey = RAttributeKey::Literal("Enabled");
const RAttributeKey kRow = RAttributeKey::Literal("Row");
const RAttributeKey kHeight = RAttributeKey::Literal("Height");
const RAttributeKey kName = RAttributeKey::Literal("Name");
const RAttributeKey kRowHeight = RAttributeKey::Literal("RowHeight");
const RAttributeKey kFromTop = RAttributeKey::Literal("FromTop");
const RAttributeKey kInvertRows = RAttributeKey::Literal("InvertRows");
const RAttributeKey kMaximizeRows = RAttributeKey::Literal("MaximizeRows");
const RAttributeKey kAlpha = RAttributeKey::Literal("Alpha");
const RAttributeKey kBorderAlpha = RAttributeKey::Literal("BorderAlpha");

constexpr double kLowest = 1.3010299956639813;    // log10 20
constexpr double kHighest = 4.301029995663981;    // log10 20000
constexpr double kA440 = 2.6434526764861874;      // log10 440

void SetupEnd(RDoubleValue& value, double* bound)
{
    value.Bind(bound);
    value.minimum = kLowest;
    value.maximum = kHighest;
    value.defaultValue = kA440;
    value.OnRangeChanged();
    value.increment = 0.00075;
    value.maximumIncrement = 0.0075;
}

void StoreEnd(const RStorer& storer, RTextRef name, RDoubleValue& value)
{
    RXmlElement* child = storer.element->GetOrAddSubItem(name);
    value.Store(storer.With(child));
    value.Clamp();
}

}  // namespace

RArea::RArea() : Minimum(kA440), Maximum(kA440), Color(RColor::FromRGB(255, 0, 0, 100)), Name(RString::Literal("Undefined"))
{
    SetupEnd(MinimumValue, &Minimum);
    SetupEnd(MaximumValue, &Maximum);
}

void RArea::Store(const RStorer& storer)
{
    StoreEnd(storer, "Min", MinimumValue);
    StoreEnd(storer, "Max", MaximumValue);
    if (storer.IsStoring()) {
        SaveText(storer, kColor, FormatColorHex(Color));
        int32_t enabled = Flags;
        StoreInt32Always(storer, kEnabledKey, enabled);
    } else {
        const RVariant* color = FindLoaded(storer, kColor);
        Color = ParseHex(color ? color->GetString() : RString());
        const RVariant* enabled = FindLoaded(storer, kEnabledKey);
        Flags = static_cast<uint8_t>(enabled ? enabled->GetInt32() : kEnabled);
    }
    StoreInt32Always(storer, kRow, Row);
    StoreInt32Always(storer, kHeight, Height);
    StoreTextAlways(storer, kName, Name);
}

void RAreasLayer::Store(const RStorer& storer)
{
    RLockGuard guard(Lock, true);
    StoreItems(storer, "Item", true);
    StoreInt32(storer, kRowHeight, RowHeight, 20);
    StoreSwitch(storer, kFromTop, FromTop, false);
    StoreSwitch(storer, kInvertRows, InvertRows, false);
    StoreSwitch(storer, kMaximizeRows, MaximizeRows, false);
    StoreReal(storer, kAlpha, Alpha, 0.5);
    StoreReal(storer, kBorderAlpha, BorderAlpha, 1.0);
}

void RAreasLayer::StoreItems(const RStorer& storer, RTextRef itemName, bool clear)
{
    RXmlElement* element = storer.element;
    if (storer.IsStoring()) {
        // Saving twice into one element (a preset written over an older one) must not leave the
        // old items in front of the new ones: a load would then create both sets.
        element->RemoveSubItems(itemName);
        for (const std::unique_ptr<RArea>& area : Areas)
            area->Store(storer.With(new RXmlElement(itemName, element)));
        return;
    }
    if (clear)
        Areas.clear();
    RSubItemIterator items(element, itemName);
    while (items.Next()) {
        auto area = std::make_unique<RArea>();
        area->Store(storer.With(items.GetCurrent()));
        Areas.push_back(std::move(area));
    }
}
