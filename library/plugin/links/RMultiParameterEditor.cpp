// A multi-parameter in the editor: what the editor builder asks of it (continuous or stepped,
// help and description), the item list and selector binding of item-style controls, the states
// of the bound controls, and the handlers of presses and selections.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/RHelpText.h"
#include "gui/window/RControl.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/links/ROrderEditorBinding.h"

namespace {

// Switch times below this count as zero in PressFromEditor, so a rounding error does not turn a
// zero time into a ramp.
constexpr double kTiny = 1e-10;

// Empty text is refused, which sends an item without a colour text on to the position colour
// instead of to ParseHex. The length is not tested: "F" passes just as "FF8000" does.
bool IsHexText(const RString& text)
{
    if (text.IsEmpty())
        return false;
    for (int32_t i = 0; i < text.GetLength(); ++i)
    {
        const char16_t c = text.CharAt(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

// An order item's colour: a category's, a hexadecimal one, else one that differs per position.
RColor OrderItemColor(const RString& text, int32_t position)
{
    const RColor category = GetCategoryColor(text);
    // The default colour doubles as the answer for an unknown category. A text that is both a
    // category and hexadecimal digits takes the category's colour.
    if (!(category == kDefaultCategoryColor))
        return category;
    if (IsHexText(text))
        return ParseHex(text);
    RColor color = RColor::FromRGB(0, 0, 0, 255);
    // The cast keeps the low byte: position 0 gives 255, position 1 gives 47 ^ 255 = 208, and
    // position 6 gives 282 ^ 255 = 485, kept as 229. As 47 is odd, a value comes back only after
    // 256 positions.
    HSVToRGB(color, static_cast<uint8_t>((std::max(position, 0) * 47) ^ 255), 128, 128);
    return color;
}

// The multi-parameter number after "*": its leading decimal digits, 0 without any.
int32_t ReadItemNumber(const RString& text)
{
    int64_t number = 0;
    // The product is formed in 64 bits and held at INT32_MAX after each digit, so a long run of
    // digits cannot overflow. "12ab" gives 12.
    for (int32_t i = 0; i < text.GetLength() && text.CharAt(i) >= u'0' && text.CharAt(i) <= u'9'; ++i)
        number = std::min<int64_t>(number * 10 + (text.CharAt(i) - u'0'), INT32_MAX);
    return static_cast<int32_t>(number);
}

}  // namespace

RString RMultiParameterValue::GetHelpText() const
{
    return multi ? multi->GetHelpText() : RString();
}

bool RMultiParameterValue::HasName() const
{
    return multi && !multi->Name.IsEmpty();
}

RString RMultiParameterValue::GetDescription(bool pathForm) const
{
    if (!multi || multi->Name.IsEmpty())
        return RString();
    const RMultiParameter& m = *multi;
    if (pathForm)
        return m.Group.IsEmpty() ? RString(m.Name) : m.Group + RString::Literal(" -> ") + m.Name;
    // Outside the path form a name starting with "*" has no description; the path form has already
    // returned it unchanged. Reading character 0 relies on the empty-name test above.
    if (m.Name.CharAt(0) == u'*')
        return RString();
    return m.Group.IsEmpty() ? RString(m.Name) : m.Name + RString::Literal(" (") + m.Group + RString::Literal(")");
}

// ---- RMultiParameter: editor

bool RMultiParameter::IsContinuous() const
{
    // Styles 9 to 15 run from "Check-boxes" to "Selector (big)" in the style table. With them a
    // banks parameter is stepped, while with other styles it stays continuous.
    return !(mode == kSwitch || mode == kTrigger || (mode == kBanks && GUIEditorMode >= 9 && GUIEditorMode <= 15));
}

RString RMultiParameter::GetHelpText() const
{
    RString text = Info;
    // The two order styles keep their item list in Info before the first "<". FillOrderEditor
    // splits at the same character, so both places must change together.
    if (GUIEditorMode == 31 || GUIEditorMode == 32)
    {
        const int32_t markup = text.FindChar(u'<');
        text = markup < 0 ? RString() : text.Mid(markup, text.GetLength());
    }
    // After a leading "#" the rest is a key for the global GetHelpText. The "::" is needed because
    // the member of the same name hides it.
    if (!text.IsEmpty() && text.CharAt(0) == u'#')
        text = ::GetHelpText(text.Mid(1, text.GetLength()));
    // Text holding both "<" and ">" passes for markup and keeps its line feeds; in other text each
    // one becomes a paragraph mark.
    if (text.FindChar(u'<') >= 0 && text.FindChar(u'>') >= 0)
        return text;
    text.ReplaceAll(u'\n', RTextRef("<p>"));
    return text;
}

void RMultiParameter::PressFromEditor()
{
    const bool randomizer = (mode == kTrigger && Randomizer) || ActLikeRandomizer;
    // A randomizer with a real switch time does not count as a randomizer press: it takes the
    // value path below and may ramp.
    const bool randomizerPress = randomizer && switchTimeParameter.GetParameterValue() < kTiny;
    if (randomizerPress)
        PressRandomizer();
    else
    {
        // A trigger goes to 1 whatever it held. Other modes flip around the middle: 0.3 becomes 1,
        // while 0.5 becomes 0.
        const double value = mode == kTrigger ? 1.0 : (valueParameter.GetParameterValue() < 0.5 ? 1.0 : 0.0);
        SetValueAndProcessing(value);
        if (mode == kSwitch || mode == kTrigger)
        {
            ramping = true;
            // The direction is read back from the value just set, so this has to follow
            // SetValueAndProcessing.
            rampDirection = valueParameter.GetParameterValue() >= 0.5 ? 1.0 : -1.0;
        }
        PropagateValue(false, false);
    }
    // A press may enable a group or change what other multi-parameters show.
    for (int32_t i = 0; owner && i < owner->multiParameters.GetCount(); ++i)
        if (RMultiParameter* multi = MultiAt(i))
            multi->UpdateControlStates();
    if (owner)
        owner->InvalidateEditor();
    if (!randomizerPress)
        valueParameter.Refresh(true, false, true);
}

// While itemList holds items, the caller's binding is returned as it stands; ClearEditorBindings
// empties the list to allow a rebuild. The caller owns the binding, and selectorBinding only
// points to it. The binding in turn points to itemList.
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
        // At least two items keep the divisor count - 1 above zero. Five steps give texts at 0,
        // 0.25, 0.5, 0.75 and 1, and a value of 0.75 selects item 3.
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
            // Value mode 7, "By bank number", shows numbers from 1. Otherwise the check name wins,
            // and the bank name fills in for an empty one.
            RString text = ValueMode == 7 ? RString::FromInteger(i + 1)
                                          : (bankCheckNames[i].IsEmpty() ? bankNames[i] : bankCheckNames[i]);
            if (!text.IsEmpty() && text.CharAt(0) == u'~')
            {
                // A markup item: the rest of the name as single-line rich text.
                RContentRef item = RContentRef::MakeText(RString(), RControlContent::kValueTextOptions);
                item.Write().SetMarkup(text.Mid(1, text.GetLength()));
                itemList.push_back(item);
                continue;
            }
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
    // The double remainder brings each position into 0..bankCount - 1: with 4 banks, position 4
    // gives 0 and -1 gives 3. It needs a bank count above zero.
    const int32_t position = static_cast<int32_t>(std::nearbyint(GetBankDivisor() * valueParameter.GetParameterValue()));
    return ((position % bankCount) + bankCount) % bankCount;
}

void RMultiParameter::OnItemSelected()
{
    if (!selectorBinding)
        return;
    // The reverse of the rounding in FillItemList and GetSelectedBank, so the divisors must agree:
    // item 3 of 5 gives 3 / 4 = 0.75. A single item has divisor 0 and gives value 0.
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
    // A group header that is off only disables the controls. Bypass only hides them, and a closed
    // advanced view does both.
    if (enabled && groupHeader)
        enabled = groupHeader->GetQuantizedValue() >= 0.5;
    const bool shown = visibleParameter.GetState() && advancedShown;
    const bool bypassed = hideOnBypass && owner && owner->bypassOn;
    bool visibilityChanged = false;
    for (RControl* control : boundControls)
    {
        control->SetEnabled(enabled);
        // The |= still calls SetVisible on each control after a change was found; a
        // short-circuiting || would skip the rest.
        visibilityChanged |= control->SetVisible(shown && !bypassed) != 0;
    }
    if (selectorBinding)
    {
        const int32_t count = static_cast<int32_t>(itemList.size());
        selectorBinding->SetValue(mode == kBanks ? GetSelectedBank()
                                                 : static_cast<int32_t>(std::nearbyint((count - 1) * GetQuantizedValue())));
        selectorBinding->Clamp();
    }
    if (visibilityChanged)
    {
        if (editorWindow)
            editorWindow->Relayout();
        if (owner)
            owner->RefreshEditor();
    }
}

// Reads Info as "name#colour*number" items split by ";", with the help from the first "<" on.
// "Low#FF0000*3;High*4" gives two items linked to multi-parameters 3 and 4, the first with its own
// colour. The result tells whether Info held any text.
bool RMultiParameter::FillOrderEditor(ROrderEditorBinding& editor)
{
    const int32_t markup = Info.FindChar(u'<');
    const RString list = markup < 0 ? RString(Info) : Info.Left(markup);
    const RString help = markup < 0 ? RString() : Info.Mid(markup, Info.GetLength());
    std::vector<RString> items;
    for (int32_t start = 0; !list.IsEmpty();)
    {
        const int32_t end = list.FindChar(u';', start);
        items.push_back(list.Mid(start, (end < 0 ? list.GetLength() : end) - start));
        if (end < 0)
            break;
        start = end + 1;
    }

    // An order holds at most 12 elements; items past them could never be placed.
    if (items.size() > static_cast<size_t>(RPermutation::kMaxCount))
        items.resize(RPermutation::kMaxCount);
    editor.GetOrder().Reset(static_cast<int32_t>(items.size()));
    bool linking = false;
    for (size_t i = 0; i < items.size(); ++i)
    {
        RString item = items[i];
        item.Trim();
        const int32_t hash = item.FindChar(u'#');
        const int32_t star = item.FindChar(u'*');
        const int32_t position = static_cast<int32_t>(i);
        RString colorText;
        // The colour ends at a star only if the star follows the hash. In "Low*3#FF0000" it runs
        // to the end of the item.
        if (hash >= 0)
            colorText = item.Mid(hash + 1, (star > hash ? star : item.GetLength()) - hash - 1);
        const RColor color = OrderItemColor(colorText, position);
        // The first item decides for the whole list. Once linking, an item without a star still
        // adds a null value, which keeps linked values and items at the same positions.
        if (i == 0)
            linking = star >= 0;
        if (linking)
        {
            // Numbers in the text count from 1, MultiAt from 0.
            RMultiParameter* target = star >= 0 ? MultiAt(ReadItemNumber(item.Mid(star + 1, item.GetLength())) - 1)
                                                : nullptr;
            RParameter* value = target ? &target->valueParameter : nullptr;
            if (value)
                value->PendingChangeEvent.ConnectOnce(&editor, &ROrderEditorBinding::OnLinkedValueChanged);
            editor.AddLinkedValue(value);
        }
        int32_t nameEnd = item.GetLength();
        if (hash >= 0)
            nameEnd = hash;
        if (star >= 0 && star < nameEnd)
            nameEnd = star;
        editor.AddItem(RContentRef::MakeText(item.Left(nameEnd), RControlContent::kValueTextOptions), color);
    }
    editor.SetHelpText(help);
    editor.UpdateFromValue();
    return !Info.IsEmpty();
}

// Drops the pointers without deleting what they point to. Afterwards OnItemSelected returns at
// once and UpdateControlStates has no control left to touch.
void RMultiParameter::ClearEditorBindings()
{
    boundControls.clear();
    selectorBinding = nullptr;
    groupHeader = nullptr;
    editorWindow = nullptr;
    itemList.clear();
}
