#include "gui/controls/RMidiNoteValue.h"

#include <algorithm>

#include "core/RValueFormatting.h"

RMidiNoteValue::RMidiNoteValue(int32_t* note) : RIntValue(note)
{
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
    return RContentRef::MakeText(FormatNote(minimum + index), RControlContent::kValueTextOptions);
}
