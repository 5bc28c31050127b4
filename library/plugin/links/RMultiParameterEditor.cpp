// A multi-parameter in the editor: what the editor builder asks of it (continuous or stepped,
// help and description), the item list and selector binding of item-style controls, the states
// of the bound controls, and the handlers of presses and selections.

#include <algorithm>
#include <cmath>

#include "core/RHelpText.h"
#include "gui/window/RControl.h"
#include "plugin/links/RMultiParameter.h"

namespace {

constexpr double kTiny = 1e-10;

}  // namespace

RString RMultiParameterValue::GetHelpText() const
{
    return multi ? multi->GetHelpText() : RString();
}

RString RMultiParameterValue::GetDescription(bool pathForm) const
{
    if (!multi || multi->Name.IsEmpty())
        return RString();
    const RMultiParameter& m = *multi;
    if (pathForm)
        return m.Group.IsEmpty() ? m.Name : m.Group + RString::Literal(" -> ") + m.Name;
    if (m.Name.CharAt(0) == u'*')
        return RString();
    return m.Group.IsEmpty() ? m.Name : m.Name + RString::Literal(" (") + m.Group + RString::Literal(")");
}

// ---- RMultiParameter: editor

bool RMultiParameter::IsContinuous() const
{
    return !(mode == kSwitch || mode == kTrigger || (mode == kBanks && GUIEditorMode >= 9 && GUIEditorMode <= 15));
}

RString RMultiParameter::GetHelpText() const
{
    RString text = Info;
    if (GUIEditorMode == 31 || GUIEditorMode == 32)
    {
        const int32_t markup = text.FindChar(u'<');
        text = markup < 0 ? RString() : text.Mid(markup, text.GetLength());
    }
    if (!text.IsEmpty() && text.CharAt(0) == u'#')
        text = ::GetHelpText(text.Mid(1, text.GetLength()));
    if (text.FindChar(u'<') >= 0 && text.FindChar(u'>') >= 0)
        return text;
    text.ReplaceAll(u'\n', RTextRef("<p>"));
    return text;
}

void RMultiParameter::PressFromEditor()
{
    const bool randomizer = (mode == kTrigger && Randomizer) || ActLikeRandomizer;
    if (randomizer && switchTimeParameter.GetParameterValue() < kTiny)
    {
        PressRandomizer();
        return;
    }
    const double value = mode == kTrigger ? 1.0 : (valueParameter.GetParameterValue() < 0.5 ? 1.0 : 0.0);
    SetValueAndProcessing(value);
    if (mode == kSwitch || mode == kTrigger)
    {
        ramping = true;
        rampDirection = valueParameter.GetParameterValue() >= 0.5 ? 1.0 : -1.0;
    }
    PropagateValue(false, false);
    valueParameter.Refresh(true, false, true);
}

RItemListValue* RMultiParameter::FillItemList(std::unique_ptr<RItemListValue>& binding)
{
    if (!itemList.empty())
        return binding.get();
    const RDoubleValue& v = valueParameter.GetValue();
    int32_t selected = 0;
    int32_t defaultIndex = 0;
    if (mode != kBanks)
    {
        const int32_t steps = stepCountParameter.GetValue().GetValue();
        const int32_t count = steps >= 3 ? steps : 2;
        for (int32_t i = 0; i < count; ++i)
            itemList.push_back(RContentRef::MakeText(GetValueText(static_cast<double>(i) / (count - 1)),
                                                     RControlContent::kValueTextOptions));
        selected = static_cast<int32_t>(std::nearbyint(GetQuantizedValue() * (count - 1)));
        defaultIndex = static_cast<int32_t>(std::nearbyint((count - 1) * v.defaultValue));
    }
    else
    {
        for (int32_t i = 0; i < bankCount; ++i)
        {
            RString text = ValueMode == 7 ? RString::FromInteger(i + 1)
                                          : (bankCheckNames[i]->IsEmpty() ? *bankNames[i] : *bankCheckNames[i]);
            // Markup items ("~" and the markup) show their text until the rich-text service
            // renders them.
            if (!text.IsEmpty() && text.CharAt(0) == u'~')
                text = text.Mid(1, text.GetLength());
            itemList.push_back(RContentRef::MakeText(text, text.IsEmpty() ? 0 : RControlContent::kValueTextOptions));
        }
        selected = GetSelectedBank();
        defaultIndex = static_cast<int32_t>(std::nearbyint((bankCount - 1) * v.defaultValue));
    }
    binding = std::make_unique<RItemListValue>(&itemList, selected, defaultIndex);
    selectorBinding = binding.get();
    return selectorBinding;
}

int32_t RMultiParameter::GetSelectedBank() const
{
    const int32_t position = static_cast<int32_t>(std::nearbyint(GetBankDivisor() * valueParameter.GetParameterValue()));
    return ((position % bankCount) + bankCount) % bankCount;
}

void RMultiParameter::OnItemSelected()
{
    if (!selectorBinding)
        return;
    const int32_t divisor = mode == kBanks ? GetBankDivisor() : static_cast<int32_t>(itemList.size()) - 1;
    const double value = divisor > 0 ? static_cast<double>(selectorBinding->GetValue()) / divisor : 0.0;
    SetValueAndProcessing(value);
    PropagateValue(false, false);
    valueParameter.Refresh(true, false, true);
}

void RMultiParameter::UpdateControlStates()
{
    const bool advancedShown = !GUIAdvanced || (owner && owner->advancedView);
    bool enabled = enabledParameter.GetState() && advancedShown;
    if (enabled && groupHeader)
        enabled = groupHeader->GetQuantizedValue() >= 0.5;
    const bool shown = visibleParameter.GetState() && advancedShown;
    const bool bypassed = hideOnBypass && owner && owner->bypassOn;
    for (RControl* control : boundControls)
    {
        control->SetEnabled(enabled);
        control->SetVisible(shown && !bypassed);
    }
    if (selectorBinding)
    {
        const int32_t count = static_cast<int32_t>(itemList.size());
        selectorBinding->SetValue(mode == kBanks ? GetSelectedBank()
                                                 : static_cast<int32_t>(std::nearbyint((count - 1) * GetQuantizedValue())));
        selectorBinding->Clamp();
    }
}

void RMultiParameter::ClearEditorBindings()
{
    boundControls.clear();
    selectorBinding = nullptr;
    groupHeader = nullptr;
    itemList.clear();
}
