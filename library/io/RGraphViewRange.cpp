/*
 * Moves a view range to or from one keyed sub-element, while Limit pulls each axis back into a
 * usable interval, the minimum before its maximum because the maximum's lower bound is derived
 * from it.
 */
#include "io/RGraphViewRange.h"

#include <algorithm>
#include <cmath>

#include "io/RStoreKeys.h"

namespace {

const RAttributeKey kMinX = RAttributeKey::Literal("MinX");
const RAttributeKey kMaxX = RAttributeKey::Literal("MaxX");
const RAttributeKey kMinY = RAttributeKey::Literal("MinY");
const RAttributeKey kMaxY = RAttributeKey::Literal("MaxY");
const RAttributeKey kLockX = RAttributeKey::Literal("LX");
const RAttributeKey kLockY = RAttributeKey::Literal("LY");

// A stored NaN must not survive into the view: it would pass every comparison below.
void Limit(double& minimum, double& maximum, bool storing)
{
    if (std::isnan(minimum))
        minimum = 0.0;
    // Staying 1e-10 below 1 leaves room for a maximum above it: a loaded minimum of 2 with a
    // maximum of 0.5 ends as 0.9999999999 and about 1.
    minimum = std::min(minimum, 0.9999999999);
    if (!storing) {
        if (std::isnan(maximum))
            maximum = 1.0;
        maximum = std::max(std::min(maximum, 1.0), minimum + 1e-10);
    }
}

}  // namespace

void StoreViewRange(RGraphViewRange& range, const RStorer& storer, RTextRef key)
{
    using namespace RStoreKeys;
    RXmlElement* element = storer.element->GetOrAddSubItem(key);
    const RStorer sub = storer.With(element);
    const bool storing = storer.IsStoring();
    StoreDouble(sub, kMinX, range.MinX, 0.0);
    Limit(range.MinX, range.MaxX, true);
    StoreDouble(sub, kMaxX, range.MaxX, 1.0);
    StoreDouble(sub, kMinY, range.MinY, 0.0);
    Limit(range.MinY, range.MaxY, true);
    StoreDouble(sub, kMaxY, range.MaxY, 1.0);
    if (!storing) {
        Limit(range.MinX, range.MaxX, false);
        Limit(range.MinY, range.MaxY, false);
    }
    StoreBool(sub, kLockX, range.LockX, false);
    StoreBool(sub, kLockY, range.LockY, false);
    // The lookup above adds the sub-element when it is absent, on loading too, so a range with
    // only default values would otherwise leave an empty one behind.
    if (element->GetAttributeCount() == 0 && element->GetSubItemCount() == 0)
        storer.element->UnlinkSubItem(element, false);
}
