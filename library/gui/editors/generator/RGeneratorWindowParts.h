#pragma once

// What the signal generator editor's secondary windows share: text captions, framed panels and
// the value objects of their knobs and value buttons.
// Threads: the user-interface thread.

#include <memory>

#include "gui/window/RCaptionItem.h"
#include "gui/window/RStatic.h"
#include "plugin/parameters/RValue.h"

namespace RGeneratorWindowParts {

inline RContentRef Caption(const char* text)
{
    return RContentRef::MakeText(RString(text), RControlContent::kValueTextOptions);
}

// A framed panel with a caption (type 2) and, when given, a help text.
inline RPanel* Framed(RControl* parent, const char* name, const char* caption, const char16_t* help)
{
    auto* panel = new RPanel(parent, RString(name), true);
    panel->SetCaption(RString(caption), 2);
    if (help)
        panel->SetHelpText(RString(help));
    return panel;
}

// The "Random" caption item of a preset bar: new settings made of randomly chosen presets (the
// preset randomizer, RGeneratorPresetHooks). The caller connects its action.
inline std::unique_ptr<RCaptionItem> RandomizerItem()
{
    auto random = std::make_unique<RCaptionItem>();
    random->name = RString(u"Random");
    random->content = Caption("Random");
    random->order = 159;
    random->helpText =
        RString(u"<name>Random</name> button creates new settings by combining randomly chosen presets.");
    return random;
}

// A value object over the bound double: the range, steps of a 4000th of it (1 when the range is
// empty), the default and the origin of the value bar. The bound double is held in the range and
// marked changed when that moved it.
template <typename Value>
std::unique_ptr<RDoubleValue> MakeValue(double* bound, double minimum, double maximum, double initial,
                                        double origin = 0.0)
{
    auto value = std::make_unique<Value>(bound, minimum, maximum, initial);
    double step = (maximum - minimum) * 2.5e-4;
    if (!(step > 0.0))
        step = 1.0;
    value->increment = step;
    value->maximumIncrement = 10.0 * step;
    value->defaultValue = initial;
    value->referenceFraction = origin;
    const double before = value->GetValue();
    value->Clamp();
    if (value->GetValue() != before)
        value->SetChanged();
    return value;
}

}  // namespace RGeneratorWindowParts
