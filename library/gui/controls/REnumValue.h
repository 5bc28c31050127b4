#pragma once

// REnumValue: an enumeration of fixed keywords whose selected index lives in an int32 of its
// owner (or in its own storage). It is the choice value of the parameters, named "value", with
// the owner's variable clamped into the list at once; a selector shows it through
// REnumValueSource.
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/window/RValueEntryDialog.h"
#include "plugin/parameters/RDiscreteParameters.h"

class REnumValue : public RChoiceValue {
public:
    // The keywords stay the caller's and must outlive the value; `bound` (null: own storage) is
    // clamped into 0 .. count - 1 (written only when it differs). The default is the index then.
    REnumValue(const char* const* keywords, int32_t count, int32_t* bound)
    {
        SetChoices(keywords, count);
        Bind(bound);
        Clamp();
        defaultIndex = GetIndex();
        SetChanged();
    }

    // Tells the owner that the bound index was written from outside the value.
    void AnnounceChange() { SetChanged(); }
};

// The keywords of an enumeration value as a selector's items.
class REnumValueSource : public RSelectorSource {
public:
    explicit REnumValueSource(const REnumValue& value) : value(value) {}
    int32_t GetItemCount() const override { return value.GetValueCount(); }
    RString GetItemText(int32_t index) const override { return value.GetChoiceText(index); }

private:
    const REnumValue& value;
};
