/*
 * Writes a graph's visible X and Y range and its two logarithm switches to an XML sub-element, or
 * reads them back, the storer choosing the direction. Values at their defaults are not written,
 * and a missing attribute reads as its default, so the two directions agree. After loading, the
 * limits are corrected as pairs, once both ends are known.
 */
#include "gui/editors/RGraphViewRange.h"

#include <algorithm>
#include <cmath>

#include "io/RXmlElement.h"

namespace {

const RAttributeKey kMinX = RAttributeKey::Literal("MinX");
const RAttributeKey kMaxX = RAttributeKey::Literal("MaxX");
const RAttributeKey kMinY = RAttributeKey::Literal("MinY");
const RAttributeKey kMaxY = RAttributeKey::Literal("MaxY");
const RAttributeKey kLogX = RAttributeKey::Literal("LX");
const RAttributeKey kLogY = RAttributeKey::Literal("LY");

void StoreLimit(RXmlElement& element, bool storing, const RAttributeKey& key, double& value,
                double usual)
{
    if (storing) {
        // A NaN fails this comparison as well, so it is never written.
        if (std::fabs(value - usual) >= 1e-10) {
            RVariant v;
            v.SetDouble(value);
            element.SetAttribute(key, v);
        }
    } else {
        const RAttributeNode* node = element.FindAttribute(key);
        value = node ? node->GetValue().GetDouble() : usual;
    }
}

void StoreSwitch(RXmlElement& element, bool storing, const RAttributeKey& key, bool& value)
{
    if (storing) {
        if (value) {
            RVariant v;
            v.SetBool(true);
            element.SetAttribute(key, v);
        }
    } else {
        const RAttributeNode* node = element.FindAttribute(key);
        value = node ? node->GetValue().GetBool() : false;
    }
}

// A stored NaN must not survive into the view: it would pass every comparison below.
void Limit(double& minimum, double& maximum, bool storing)
{
    if (std::isnan(minimum))
        minimum = 0.0;
    // Kept below 1 so that a maximum 1e-10 higher still fits into the range.
    minimum = std::min(minimum, 0.9999999999);
    if (!storing) {
        if (std::isnan(maximum))
            maximum = 1.0;
        // The maximum ends at most 1 and above the minimum: a loaded pair 0.7 and 0.5 becomes 0.7
        // and 0.7000000001, so the view never has zero width.
        maximum = std::max(std::min(maximum, 1.0), minimum + 1e-10);
    }
}

}  // namespace

void StoreViewRange(RGraphViewRange& range, const RStorer& storer, RTextRef key)
{
    RXmlElement* element = storer.element->GetOrAddSubItem(key);
    const bool storing = storer.IsStoring();
    StoreLimit(*element, storing, kMinX, range.MinX, 0.0);
    Limit(range.MinX, range.MaxX, true);
    StoreLimit(*element, storing, kMaxX, range.MaxX, 1.0);
    StoreLimit(*element, storing, kMinY, range.MinY, 0.0);
    Limit(range.MinY, range.MaxY, true);
    StoreLimit(*element, storing, kMaxY, range.MaxY, 1.0);
    if (!storing) {
        Limit(range.MinX, range.MaxX, false);
        Limit(range.MinY, range.MaxY, false);
    }
    StoreSwitch(*element, storing, kLogX, range.LogX);
    StoreSwitch(*element, storing, kLogY, range.LogY);
    // With everything at its default the element is empty and is taken out again, also when
    // loading has just added it.
    if (element->GetAttributeCount() == 0 && element->GetSubItemCount() == 0)
        storer.element->UnlinkSubItem(element, false);
}
