#pragma once

// Save-or-load helpers for the attribute keys of the dynamics settings, the side-chain equalizer
// and the coloured areas. Each runs in the storer's mode: saving writes the attribute only when
// its saved-when rule holds (a key that is not written leaves an attribute already there in
// place); loading reads the attribute through the RVariant conversions, or applies the key's
// missing-on-load rule.

#include <cstdint>

#include "core/RKeywordTable.h"
#include "io/RXmlElement.h"

namespace RSettingsKeys {

// A real saved when it differs from `usual` by 1e-10 or more; a missing one loads `usual`.
void StoreReal(const RStorer& storer, const RAttributeKey& key, double& field, double usual);
// A switch (8-bit 0 or 1) saved when it differs from `usual`; a missing one loads `usual`.
void StoreSwitch(const RStorer& storer, const RAttributeKey& key, bool& field, bool usual);
void StoreSwitch(const RStorer& storer, const RAttributeKey& key, uint8_t& field, bool usual);
// A switch written every time; a missing one leaves the field as it is.
void StoreSwitchAlways(const RStorer& storer, const RAttributeKey& key, bool& field);
// A real written every time; a missing one leaves the field as it is.
void StoreRealAlways(const RStorer& storer, const RAttributeKey& key, double& field);
// A 32-bit integer written every time; a missing one leaves the field as it is.
void StoreInt32Always(const RStorer& storer, const RAttributeKey& key, int32_t& field);
// A 32-bit integer saved when it differs from `usual`; a missing one loads `usual`.
void StoreInt32(const RStorer& storer, const RAttributeKey& key, int32_t& field, int32_t usual);
// A text written every time; a missing one leaves the field as it is.
void StoreTextAlways(const RStorer& storer, const RAttributeKey& key, RString& field);

// A choice stored by its name in `names`. Saving writes the name unless the index equals
// `unsaved` (-1: always). Loading reads the whole text and looks it up without regard to case;
// an empty or unknown name gives `fallback`. A missing attribute loads `missing`, or leaves the
// field alone when `missing` is -1. An index outside the table is saved as the fallback's name.
template <int32_t N>
void StoreChoice(const RStorer& storer, const RAttributeKey& key, int32_t& field,
                 const RKeywordTable<N>& names, int32_t unsaved, int32_t fallback, int32_t missing);

// The text of a loaded attribute, or null when the key is absent (loading only).
const RVariant* FindLoaded(const RStorer& storer, const RAttributeKey& key);
void SaveText(const RStorer& storer, const RAttributeKey& key, RTextRef text);

template <int32_t N>
void StoreChoice(const RStorer& storer, const RAttributeKey& key, int32_t& field,
                 const RKeywordTable<N>& names, int32_t unsaved, int32_t fallback, int32_t missing)
{
    if (storer.IsStoring()) {
        if (field == unsaved)
            return;
        const char* name = names.GetName(field);
        SaveText(storer, key, RTextRef(name ? name : names.GetName(fallback)));
        return;
    }
    const RVariant* value = FindLoaded(storer, key);
    if (value == nullptr) {
        if (missing >= 0)
            field = missing;
        return;
    }
    const RString text = value->GetString();
    const int32_t found = text.IsEmpty() ? -1 : names.Find(text);
    field = found >= 0 ? found : fallback;
}

}  // namespace RSettingsKeys
