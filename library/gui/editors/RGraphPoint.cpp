/*
 * Saves and loads a graph point through one routine whose direction the storer decides. Values
 * equal to their default are left out on saving, and loading puts the default back for a missing
 * attribute, so both branches must agree on it.
 */
#include "gui/editors/RGraphPoint.h"

#include <cmath>

#include "io/RXmlElement.h"

namespace {
// Magnitudes below 1e-10 count as 0 and are not written, so 1e-12 loads back as 0. The negated
// comparison means NaN is still written. On loading, HasAttribute must run first, since
// GetCachedAttribute takes no key.
void StoreCoordinate(const RStorer& storer, const RAttributeKey& key, double& field)
{
    RXmlElement& element = *storer.element;
    if (storer.IsLoading())
        field = element.HasAttribute(key) ? element.GetCachedAttribute().GetDouble() : 0.0;
    else if (!(std::fabs(field) < 1e-10)) {
        RVariant value;
        value.SetDouble(field);
        element.SetAttribute(key, value);
    }
}
}  // namespace

void RGraphPoint::Store(RGraphPoint& point, const RStorer& storer)
{
    static const RAttributeKey kX = RAttributeKey::Literal("X");
    static const RAttributeKey kY = RAttributeKey::Literal("Y");
    static const RAttributeKey kEnabled = RAttributeKey::Literal("Enabled");
    StoreCoordinate(storer, kX, point.X);
    StoreCoordinate(storer, kY, point.Y);
    RXmlElement& element = *storer.element;
    if (storer.IsLoading())
        point.Enabled = element.HasAttribute(kEnabled) ? element.GetCachedAttribute().GetBool() : true;
    else if (!point.Enabled) {
        RVariant value;
        value.SetBool(false);
        element.SetAttribute(kEnabled, value);
    }
}
