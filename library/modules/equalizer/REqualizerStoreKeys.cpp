#include "modules/equalizer/REqualizerStoreKeys.h"

#include <cmath>

namespace REqualizerStore {

RVariant* FindLoaded(const RStorer& storer, const RAttributeKey& key)
{
    RXmlElement& element = *storer.element;
    return element.HasAttribute(key) ? &element.GetCachedAttribute() : nullptr;
}

void StoreReal(const RStorer& storer, const RAttributeKey& key, double& field, double missing)
{
    if (storer.IsStoring())
    {
        if (!(std::fabs(field - missing) < 1e-10))
        {
            RVariant value;
            value.SetDouble(field);
            storer.element->SetAttribute(key, value);
        }
        return;
    }
    const RVariant* value = FindLoaded(storer, key);
    field = value ? value->GetDouble() : missing;
}

void StoreFloat(const RStorer& storer, const RAttributeKey& key, float& field, float missing)
{
    if (storer.IsStoring())
    {
        if (!(std::fabs(field - missing) < 1e-10f))
        {
            RVariant value;
            value.SetFloat(field);
            storer.element->SetAttribute(key, value);
        }
        return;
    }
    const RVariant* value = FindLoaded(storer, key);
    field = value ? value->GetFloat() : missing;
}

void StoreBool(const RStorer& storer, const RAttributeKey& key, bool& field, bool missing)
{
    if (storer.IsStoring())
    {
        if (field != missing)
        {
            RVariant value;
            value.SetBool(field);
            storer.element->SetAttribute(key, value);
        }
        return;
    }
    const RVariant* value = FindLoaded(storer, key);
    field = value ? value->GetBool() : missing;
}

void StoreInt32(const RStorer& storer, const RAttributeKey& key, int32_t& field, int32_t missing)
{
    if (storer.IsStoring())
    {
        if (field != missing)
        {
            RVariant value;
            value.SetInt32(field);
            storer.element->SetAttribute(key, value);
        }
        return;
    }
    const RVariant* value = FindLoaded(storer, key);
    field = value ? value->GetInt32() : missing;
}

}  // namespace REqualizerStore
