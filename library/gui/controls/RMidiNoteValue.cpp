/*
 * Turns a note number into text and typed text back into a number, with one formatter serving both
 * the current value and the item list.
 */
#include "gui/controls/RMidiNoteValue.h"

#include <algorithm>

#include "core/RValueFormatting.h"
#include "gui/window/RValueEntryDialog.h"

RMidiNoteValue::RMidiNoteValue(int32_t* note) : RIntValue(note)
{
    // The order matters: Clamp needs the range, and the default is read after it, so an owner's
    // 200 becomes 127 in both.
    SetRange(-1, 127);
    Clamp();
    defaultValue = GetValue();
}

RString RMidiNoteValue::FormatNote(int32_t note)
{
    if (note < 0)
        return RString::Literal("Off");
    RString text = RString::FromInteger(note);
    text += RString::Literal(" (");
    text += FormatNoteName(note);
    text += RString::Literal(")");
    return text;
}

RString RMidiNoteValue::FormatValue() const
{
    return FormatNote(GetValue());
}

RContentRef RMidiNoteValue::FormatIndexContent(int32_t index) const
{
    // Item 0 is note -1, "Off", and item 41 is note 40.
    return RContentRef::MakeText(FormatNote(minimum + index), RControlContent::kValueTextOptions);
}

bool RMidiNoteValue::ParseValue(const RString& text)
{
    RString trimmed = text;
    trimmed.Trim();
    if (trimmed.GetLength() == 3 && trimmed.CompareRangeNoCase(0, RString::Literal("Off"), 0, 3) == 0) {
        const int32_t before = GetValue();
        SetValue(-1);
        // Retyping "Off" reports no change.
        return before != -1;
    }
    return RIntValue::ParseValue(text);
}

void RMidiNoteValue::AddHelperControls(RValueEntryDialog* dialog)
{
    if (dialog)
        dialog->AddNoteNumberPicker();
}
