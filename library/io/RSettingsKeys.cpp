#include "io/RSettingsKeys.h"

#include <cmath>

#include "io/REqualizerStoreKeys.h"

namespace RSettingsKeys {

const RVariant* FindLoaded(const RStorer& storer, const RAttributeKey& key)
{
    return REqualizerStore::FindLoaded(storer, key);
}

void SaveText(const RStorer& storer, const RAttributeKey& key, RTextRef text)
{
    RVariant value;
    value.SetText(text);
    storer.element->SetAttribute(key, value);
}

namespace {

void SaveDouble(const RStorer& storer, const RAttributeKey& key, double number)
{
    RVariant value;
    value.SetDouble(number);
    storer.element->SetAttribute(key, value);
}

void SaveByte(const RStorer& storer, const RAttributeKey& key, bool on)
{
    RVariant value;
    value.SetInt8(on ? 1 : 0);
    storer.element->SetAttribute(key, value);
}

void SaveInt32(const RStorer& storer, const RAttributeKey& key, int32_t number)
{
    RVariant value;
    value.SetInt32(number);
    storer.element->SetAttribute(key, value);
}

}  // namespace

// A real that is no number is not written (the equalizer records' rule writes it).
void StoreReal(const RStorer& storer, const RAttributeKey& key, double& field, double usual)
{
    REqualizerStore::StoreKeyedValue(
        storer, key, field, usual, [](double a, double b) { return std::fabs(a - b) >= 1e-10; },
        [](RVariant& v, double x) { v.SetDouble(x); }, [](const RVariant& v) { return v.GetDouble(); });
}

// Switches are written as 8-bit integers, as the dynamics settings have always been saved.
void StoreSwitch(const RStorer& storer, const RAttributeKey& key, bool& field, bool usual)
{
    REqualizerStore::StoreKeyedValue(
        storer, key, field, usual, [](bool a, bool b) { return a != b; },
        [](RVariant& v, bool x) { v.SetInt8(x ? 1 : 0); }, [](const RVariant& v) { return v.GetBool(); });
}

void StoreSwitch(const RStorer& storer, const RAttributeKey& key, uint8_t& field, bool usual)
{
    bool on = field != 0;
    StoreSwitch(storer, key, on, usual);
    if (storer.IsLoading())
        field = on ? 1 : 0;
}

void StoreSwitchAlways(const RStorer& storer, const RAttributeKey& key, bool& field)
{
    if (storer.IsStoring()) {
        SaveByte(storer, key, field);
        return;
    }
    if (const RVariant* value = FindLoaded(storer, key))
        field = value->GetBool();
}

void StoreRealAlways(const RStorer& storer, const RAttributeKey& key, double& field)
{
    if (storer.IsStoring()) {
        SaveDouble(storer, key, field);
        return;
    }
    if (const RVariant* value = FindLoaded(storer, key))
        field = value->GetDouble();
}

void StoreInt32Always(const RStorer& storer, const RAttributeKey& key, int32_t& field)
{
    if (storer.IsStoring()) {
        SaveInt32(storer, key, field);
        return;
    }
    if (const RVariant* value = FindLoaded(storer, key))
        field = value->GetInt32();
}

void StoreInt32(const RStorer& storer, const RAttributeKey& key, int32_t& field, int32_t usual)
{
    REqualizerStore::StoreInt32(storer, key, field, usual);
}

void StoreTextAlways(const RStorer& storer, const RAttributeKey& key, RString& field)
{
    if (storer.IsStoring()) {
        SaveText(storer, key, field);
        return;
    }
    if (const RVariant* value = FindLoaded(storer, key))
        field = value->GetString();
}

}  // namespace RSettingsKeys
