/*
 * Each typed helper hands the shared keyed store routine three small functions: a test against the
 * missing value, a variant setter and a variant getter. The storer's mode decides which are used:
 * test and setter when saving, FindLoaded and the getter when loading.
 */
#include "io/REqualizerStoreKeys.h"

#include <cmath>

namespace REqualizerStore {

RVariant* FindLoaded(const RStorer& storer, const RAttributeKey& key)
{
    RXmlElement& element = *storer.element;
    // HasAttribute must run first: GetCachedAttribute takes no key and depends on that lookup.
    return element.HasAttribute(key) ? &element.GetCachedAttribute() : nullptr;
}


void StoreReal(const RStorer& storer, const RAttributeKey& key, double& field, double missing)
{
    // The negated comparison also holds for NaN, so a NaN field is written rather than mistaken
    // for the default.
    StoreKeyedValue(
        storer, key, field, missing, [](double a, double b) { return !(std::fabs(a - b) < 1e-10); },
        [](RVariant& v, double x) { v.SetDouble(x); }, [](const RVariant& v) { return v.GetDouble(); });
}

void StoreFloat(const RStorer& storer, const RAttributeKey& key, float& field, float missing)
{
    // Near 1 neighbouring floats are much further apart than 1e-10, so there any change counts.
    StoreKeyedValue(
        storer, key, field, missing, [](float a, float b) { return !(std::fabs(a - b) < 1e-10f); },
        [](RVariant& v, float x) { v.SetFloat(x); }, [](const RVariant& v) { return v.GetFloat(); });
}

void StoreBool(const RStorer& storer, const RAttributeKey& key, bool& field, bool missing)
{
    StoreKeyedValue(
        storer, key, field, missing, [](bool a, bool b) { return a != b; },
        [](RVariant& v, bool x) { v.SetBool(x); }, [](const RVariant& v) { return v.GetBool(); });
}

void StoreInt32(const RStorer& storer, const RAttributeKey& key, int32_t& field, int32_t missing)
{
    StoreKeyedValue(
        storer, key, field, missing, [](int32_t a, int32_t b) { return a != b; },
        [](RVariant& v, int32_t x) { v.SetInt32(x); }, [](const RVariant& v) { return v.GetInt32(); });
}

}  // namespace REqualizerStore
