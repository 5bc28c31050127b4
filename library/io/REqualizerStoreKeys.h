#pragma once

// Save-or-load helpers for the keyed values of the equalizer band records. Each runs in the
// storer's mode on the storer's element: saving writes the attribute only when the value differs
// from what a missing key loads (so records at their defaults write almost nothing); loading
// converts whatever variant type the attribute holds, and a missing key sets the missing value.

#include <cstdint>

#include "core/RKeywordTable.h"
#include "io/RXmlElement.h"

namespace REqualizerStore {

// Reals differ when they are at least 1e-10 apart.
void StoreReal(const RStorer& storer, const RAttributeKey& key, double& field, double missing);
void StoreFloat(const RStorer& storer, const RAttributeKey& key, float& field, float missing);
void StoreBool(const RStorer& storer, const RAttributeKey& key, bool& field, bool missing);
void StoreInt32(const RStorer& storer, const RAttributeKey& key, int32_t& field, int32_t missing);

// The loaded attribute, or null when the key is absent.
RVariant* FindLoaded(const RStorer& storer, const RAttributeKey& key);

// The one keyed store routine under every helper here and in the dynamics settings' keys: saving
// writes write(variant, field) when differs(field, missing) holds; loading sets read(variant) of
// the attribute, or `missing` when the key is absent.
template <typename T, typename Differs, typename Write, typename Read>
void StoreKeyedValue(const RStorer& storer, const RAttributeKey& key, T& field, T missing, Differs differs,
                     Write write, Read read)
{
    if (storer.IsStoring()) {
        if (differs(field, missing)) {
            RVariant value;
            write(value, field);
            storer.element->SetAttribute(key, value);
        }
        return;
    }
    const RVariant* value = FindLoaded(storer, key);
    field = value ? read(*value) : missing;
}

// A choice stored as its name. Saving writes names[field] unless field equals `missing` (an
// index outside the table writes nothing). Loading: a missing key gives `missing`, an empty text
// `empty`, and a text that is not in the table (compared without regard to case) `unknown`.
template <int32_t N>
void StoreChoice(const RStorer& storer, const RAttributeKey& key, int32_t& field,
                 const RKeywordTable<N>& names, int32_t missing, int32_t empty, int32_t unknown)
{
    if (storer.IsStoring()) {
        const char* name = names.GetName(field);
        if (field != missing && name != nullptr) {
            RVariant value;
            value.SetText(RTextRef(name));
            storer.element->SetAttribute(key, value);
        }
        return;
    }
    const RVariant* value = FindLoaded(storer, key);
    if (value == nullptr) {
        field = missing;
        return;
    }
    const RString text = value->GetString();
    if (text.IsEmpty()) {
        field = empty;
        return;
    }
    const int32_t found = names.Find(text);
    field = found >= 0 ? found : unknown;
}

}  // namespace REqualizerStore
