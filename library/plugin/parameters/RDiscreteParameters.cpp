/*
 * Turns host positions into a choice index or an on/off state, gives the texts for them, and saves
 * and loads them as XML attributes. An enum or on/off parameter queues a change for the host only
 * when its index or state really moves. Each Store method serves both directions: BeginStore
 * supplies the key or ends the call, then the storer's mode decides between writing and reading.
 * Default values are mostly left out when writing, so reading has to give a missing attribute its
 * default. Set-up must come before use, because it registers the parameter and resets the option
 * bits and state that later calls test.
 */
#include "plugin/parameters/RDiscreteParameters.h"

#include <cmath>

#include "plugin/parameters/RGroupPresetManager.h"

using namespace RParameterFlags;
using namespace RValueMath;

namespace {

const RValueKind kChoiceKind{"choice"};

// The number is narrowed to 8 bits without a check. Callers pass 0, 1 or a collapse state that is
// already 8 bits wide, so nothing is lost.
void SetInt8Attribute(RXmlElement* element, const RString& key, int32_t number)
{
    RVariant variant;
    variant.SetInt8(static_cast<int8_t>(number));
    element->SetAttribute(RAttributeKey(key), variant);
}

void SetInt32Attribute(RXmlElement* element, const RString& key, int32_t number)
{
    RVariant variant;
    variant.SetInt32(number);
    element->SetAttribute(RAttributeKey(key), variant);
}

// Returns null for an absent attribute, which lets the loaders tell "not stored" from a stored
// zero. The pointer leads into the element's own node, so it must not be kept beyond the element.
RVariant* FindAttribute(RXmlElement* element, const RString& key)
{
    RAttributeNode* node = element->FindAttribute(RAttributeKey(key));
    return node ? &node->GetValue() : nullptr;
}

// Works on a copy, so one base key can serve several attributes: "Mix" with "Collapse" gives
// "MixCollapse" and leaves "Mix" as it was.
RString WithSuffix(const RString& key, const char* suffix)
{
    RString text = key;
    text.Append(RTextRef(suffix));
    return text;
}

}  // namespace

// ---- RChoiceValue

RChoiceValue::RChoiceValue()
{
    SetChanged();
}

void RChoiceValue::FromText(const RString& text)
{
    // The result is ignored on purpose of the flow: an unknown text leaves the index where it was,
    // and the clamp then only matters if that index lies outside the list.
    ParseValue(text);
    Clamp();
}

bool RChoiceValue::ResetToDefault()
{
    const int32_t before = *index;
    *index = defaultIndex;
    SetChanged();
    // The default is kept as it was given and may lie beyond the list. A default of 5 with three
    // choices ends at index 2, and the return value compares that final index.
    Clamp();
    return *index != before;
}

void RChoiceValue::LoadDefinition(RXmlElement& definition)
{
    static const RAttributeKey kId = RAttributeKey::Literal("id");
    // The cached attribute is the one this lookup has just found, so no other lookup on the
    // definition may come between the two calls.
    if (definition.HasAttribute(kId))
        name = definition.GetCachedAttribute().GetString();
}

const RValueKind* RChoiceValue::GetKind() const
{
    return &kChoiceKind;
}

RString RChoiceValue::GetChoiceText(int32_t choice) const
{
    if (!choices || choice < 0 || choice >= count || !choices[choice])
        return RString();
    return RString(choices[choice]);
}

RString RChoiceValue::FormatValue() const
{
    return GetChoiceText(*index);
}

int32_t RChoiceValue::FindChoice(const RString& text) const
{
    for (int32_t i = 0; i < count; ++i)
    {
        const RString choice = GetChoiceText(i);
        // The range compare covers only the length of the typed text, so equal lengths are
        // required first; otherwise "Low" could select a choice named "Low Cut".
        if (choice.GetLength() == text.GetLength() &&
            choice.CompareRangeNoCase(0, text, 0, text.GetLength()) == 0)
            return i;
    }
    return -1;
}

bool RChoiceValue::ParseValue(const RString& text)
{
    const int32_t found = FindChoice(text);
    if (found < 0 || found == *index)
        return false;
    *index = found;
    SetChanged();
    return true;
}

void RChoiceValue::Clamp()
{
    // The empty list is tested first, so that the last branch can't produce index -1 from count -
    // 1.
    if (count <= 0 || *index < 0)
    {
        *index = 0;
        SetChanged();
    }
    else if (*index >= count)
    {
        *index = count - 1;
        SetChanged();
    }
}

bool RChoiceValue::StepBy(int32_t steps, int32_t)
{
    const int32_t before = *index;
    *index = SaturateToInt32(static_cast<double>(*index) + steps);
    Clamp();
    return *index != before;
}

bool RChoiceValue::Step(int32_t steps)
{
    if (steps == 0)
        return false;
    return StepBy(static_cast<int32_t>(WheelUnits(steps)), 0);
}

double RChoiceValue::GetNormalized() const
{
    if (count < 2)
        return 0.0;
    // A bound index can be outside the list, and this const method must not correct it, so a local
    // copy is limited instead. With five choices, index 1 gives 1 / 4 = 0.25.
    int32_t selected = *index;
    selected = selected < 0 ? 0 : (selected >= count ? count - 1 : selected);
    return static_cast<double>(selected) / (count - 1);
}

int32_t RChoiceValue::IndexOfPosition(double normalized) const
{
    // Each choice gets a nearly equal share of the range. With four choices, 0.5 gives 1.5, which
    // rounds to index 2, while 1.0 gives 3.5, which rounds to 4 and is limited to 3. Positions
    // made by GetNormalized return to their own index: 1/3 gives about 0.83 and so index 1.
    const int32_t selected = SaturateToInt32(RoundHalfEven(count * normalized - 0.5));
    if (selected >= count)
        return count > 0 ? count - 1 : 0;
    return selected < 0 ? 0 : selected;
}

bool RChoiceValue::SetNormalized(double normalized)
{
    const int32_t before = *index;
    *index = IndexOfPosition(normalized);
    SetChanged();
    Clamp();
    return *index != before;
}

RString RChoiceValue::FormatNormalized(double normalized) const
{
    return GetChoiceText(IndexOfPosition(normalized));
}

double RChoiceValue::ParseNormalized(const RString& text) const
{
    const int32_t found = FindChoice(text);
    // An unknown text gives position 0, the same as the first choice. Fewer than two choices are
    // caught here too, as count - 1 would be zero or negative.
    if (found < 0 || count < 2)
        return 0.0;
    return static_cast<double>(found) / (count - 1);
}

bool RChoiceValue::SetIndex(int32_t newIndex)
{
    const int32_t before = *index;
    *index = newIndex;
    SetChanged();
    Clamp();
    return *index != before;
}

// ---- REnumParameter

void REnumParameter::Setup(RAudioPlugin* plugin, const RString& newName, const RString& newStoreName,
                           const RString& newHelpText, int32_t defaultIndex)
{
    Register(plugin, newName, newStoreName, newHelpText);
    ParameterFlagsA |= kDiscrete;
    value.SetIndexRaw(defaultIndex);
    // The choices must be set before this call: with an empty list the clamp moves any starting
    // index to 0.
    value.Clamp();
    value.defaultIndex = defaultIndex;
    optionBits = static_cast<uint8_t>((optionBits & 0xE0) | 0x15);
    reserved = 0;
}

bool REnumParameter::SetNormalizedValue(double normalized)
{
    // A position that is no number (a host's NaN) selects nothing.
    if (!std::isfinite(normalized))
        return false;
    // Indices are compared, not positions. With three choices, 0.5 and 0.6 both give index 1, so
    // moving between them changes nothing and queues nothing.
    const int32_t selected = value.IndexOfPosition(normalized);
    if (selected == value.GetIndex())
        return false;
    value.SetIndexRaw(selected);
    value.Clamp();
    // The host's own position is queued, not the exact position of the chosen index.
    QueuePendingChange(normalized);
    return true;
}

double REnumParameter::GetDefaultNormalizedValue() const
{
    const int32_t count = value.count;
    if (count < 2)
        return 0.0;
    int32_t selected = value.defaultIndex;
    // The default index is stored unclamped, so it is limited here to keep the result between 0
    // and 1.
    selected = selected < 0 ? 0 : (selected >= count ? count - 1 : selected);
    return static_cast<double>(selected) / (count - 1);
}

void REnumParameter::Store(const RStorer& storer, bool group)
{
    RString key;
    if (!BeginStore(storer, group, key))
        return;
    RXmlElement* element = storer.element;
    const bool byText = (optionBits & kStoreByText) != 0;
    if (storer.IsStoring())
    {
        // Clamping comes before the default test and the write, so an index outside the list is
        // never saved, nor an empty text in its place.
        value.Clamp();
        if (!group && value.GetIndex() == value.defaultIndex)
            return;
        if (byText)
        {
            RVariant text;
            text.SetString(value.FormatValue());
            element->SetAttribute(RAttributeKey(key), text);
        }
        else
        {
            SetInt32Attribute(element, key, value.GetIndex());
        }
        return;
    }

    auto readIndex = [&](const RString& indexKey) {
        const RVariant* stored = FindAttribute(element, indexKey);
        return stored ? stored->GetInt32() : value.defaultIndex;
    };
    int32_t selected = value.defaultIndex;
    // With the marker, the plain key holds either the text or the index, as the option bit says.
    // Without it, the plain key is read as an index and a text is looked for under the key plus
    // "Enum".
    if (storer.mode & kStorerParameterMarker)
    {
        if (byText)
        {
            const RVariant* stored = FindAttribute(element, key);
            // A stored text that matches no choice gives -1, which the clamp below turns into the
            // first choice; only a missing attribute selects the default.
            selected = stored ? value.FindChoice(stored->GetString()) : value.defaultIndex;
        }
        else
        {
            selected = readIndex(key);
        }
    }
    else
    {
        // The text wins over the index when both are present, so a choice is found by name even if
        // its place in the list differs.
        const RVariant* storedText = byText ? FindAttribute(element, WithSuffix(key, "Enum")) : nullptr;
        selected = storedText ? value.FindChoice(storedText->GetString()) : readIndex(key);
    }
    value.SetIndexRaw(selected);
    value.Clamp();
}

// ---- ROnOffParameter

void ROnOffParameter::SetDefaultState(bool on)
{
    defaultState = on;
    *state = on;
    changed.store(true, std::memory_order_release);
}

bool ROnOffParameter::SetStateFromNormalized(double normalized)
{
    // Every comparison with NaN is false, so without this test such a position would switch the
    // state off.
    if (std::isnan(normalized))
        return false;
    const bool on = normalized >= 0.5;
    if (on == *state)
        return false;
    *state = on;
    changed.store(true, std::memory_order_release);
    QueuePendingChange(normalized);
    return true;
}

RString ROnOffParameter::GetValueText() const
{
    return RString::Literal(*state ? "On" : "Off");
}

RString ROnOffParameter::GetValueTextOf(double normalized) const
{
    return RString::Literal(normalized >= 0.5 ? "On" : "Off");
}

double ROnOffParameter::ParseNormalizedValue(const RString& text) const
{
    return text.GetLength() == 1 && text.CharAt(0) == u'0' ? 0.0 : 1.0;
}

void ROnOffParameter::StoreState(const RStorer& storer, const RString& key, bool always)
{
    RXmlElement* element = storer.element;
    if (storer.IsStoring())
    {
        if (always || *state != defaultState)
            SetInt8Attribute(element, key, *state ? 1 : 0);
        return;
    }
    const RVariant* stored = FindAttribute(element, key);
    *state = stored ? stored->GetInt32() != 0 : defaultState;
    // The flag is raised on each load, even when the state stays the same, so the module takes up
    // the loaded state.
    changed.store(true, std::memory_order_release);
}

// ---- RSwitchParameter

void RSwitchParameter::StoreValue(const RStorer& storer, const RString& key, bool defaultValue)
{
    const RAttributeKey attribute(key);
    if (storer.IsStoring())
    {
        if (*state != defaultValue)
        {
            RVariant stored;
            stored.SetBool(*state);
            storer.element->SetAttribute(attribute, stored);
        }
        return;
    }
    const RAttributeNode* node = storer.element->FindAttribute(attribute);
    *state = node ? node->GetValue().GetBool() : defaultValue;
}

RSwitchParameter::~RSwitchParameter()
{
    delete ownedObject;
}

void RSwitchParameter::SetOwnedObject(RParameterAttachment* object)
{
    // Passing the object already held must not delete it, since the pointer is stored again right
    // after. Null deletes the held object and leaves none.
    if (ownedObject != object)
        delete ownedObject;
    ownedObject = object;
}

void RSwitchParameter::Setup(RAudioPlugin* plugin, const RString& newName, const RString& newStoreName,
                             const RString& newHelpText, bool newDefault, int32_t newTag, bool option)
{
    Register(plugin, newName, newStoreName, newHelpText);
    ParameterFlagsA |= kDiscrete;
    SetDefaultState(newDefault);
    optionBits = static_cast<uint8_t>((optionBits & 0xF0) | 0x08 | (option ? 0x01 : 0x04));
    tag = newTag;
    reserved = 0;
}

bool RSwitchParameter::SetNormalizedValue(double normalized)
{
    if (!SetStateFromNormalized(normalized))
        return false;
    // Reached only when the state flipped. The group header shares the same state write but sends
    // no such notification.
    NotifyValueChanged();
    return true;
}

void RSwitchParameter::Store(const RStorer& storer, bool group)
{
    RString key;
    if (!BeginStore(storer, group, key))
        return;
    StoreState(storer, key, group);
}

// ---- RGroupParameter

RGroupParameter::~RGroupParameter()
{
    delete presetManager;
}

void RGroupParameter::AttachPresetManager(RGroupPresetManager* manager)
{
    if (presetManager != manager)
        delete presetManager;
    presetManager = manager;
}

void RGroupParameter::SetupCommon(RAudioPlugin* plugin, const RString& newName, const RString& newStoreName,
                                  const RString& newHelpText, bool option)
{
    // This overwrites the collapse bits and the lines below clear the state and option bits, so a
    // caller that wants a collapsible header has to set those bits after the set-up.
    groupBitsA = 0x50;
    groupBitsB &= 0xC0;
    ParameterFlagsC &= ~kGroupSetupClears;
    collapseState = 0;
    displayHint = 2;
    Register(plugin, newName, newStoreName, newHelpText);
    groupBitsB = static_cast<uint8_t>(option ? (groupBitsB | kOption) : (groupBitsB & ~kOption));
    ParameterFlagsA |= kDiscrete;
}

void RGroupParameter::Setup(RAudioPlugin* plugin, const RString& newName, const RString& newStoreName,
                            const RString& newHelpText, bool option)
{
    SetupCommon(plugin, newName, newStoreName, newHelpText, option);
    SetDefaultState(false);
    ParameterFlagsA |= kGroup;
}

void RGroupParameter::SetupWithSwitch(RAudioPlugin* plugin, const RString& newName,
                                      const RString& newStoreName, const RString& newHelpText, bool option,
                                      bool newDefault)
{
    SetupCommon(plugin, newName, newStoreName, newHelpText, option);
    // Must follow SetupCommon, which clears this bit; without it Store skips the state and the
    // control isn't shown as selected.
    groupBitsB |= kHasState;
    SetDefaultState(newDefault);
}

bool RGroupParameter::SetNormalizedValue(double normalized)
{
    return SetStateFromNormalized(normalized);
}

void RGroupParameter::OnPanelAction()
{
    if (presetManager)
        presetManager->OnPanelAction();
}

void RGroupParameter::Randomize()
{
    if (presetManager)
        presetManager->RandomizeGroup();
}

void RGroupParameter::Store(const RStorer& storer, bool group)
{
    const bool hasState = (groupBitsB & kHasState) != 0;
    const bool collapsible = (groupBitsA & kCollapsible) != 0;
    RString key;
    if (!BeginStore(storer, group, key))
        return;
    if (!hasState && !collapsible && !presetManager)
        return;
    RXmlElement* element = storer.element;

    if (hasState)
        StoreState(storer, key, group);

    if (collapsible)
    {
        const RString collapseKey = WithSuffix(key, "Collapse");
        const bool alwaysStored = (groupBitsA & kCollapseAlwaysStored) != 0;
        if (storer.IsStoring())
        {
            // Zero is left out unless the header asks for its collapse state to be stored each
            // time.
            if (collapseState != 0 || alwaysStored)
                SetInt8Attribute(element, collapseKey, collapseState);
        }
        else if (!IsPresetTree(element))
        {
            const RVariant* stored = FindAttribute(element, collapseKey);
            if (stored)
            {
                const int32_t number = stored->GetInt32();
                // Limited before narrowing, because a plain cast would wrap: 300 becomes 127
                // instead of 44.
                collapseState = static_cast<int8_t>(number < -128 ? -128 : (number > 127 ? 127 : number));
            }
            else
            {
                // For a header that stores the state each time, a missing attribute means it was
                // never saved, and -1 keeps that apart from a saved 0.
                collapseState = alwaysStored ? -1 : 0;
            }
        }
    }

    if (presetManager)
    {
        const RString childName = WithSuffix(key, "PresetManager");
        if (storer.IsStoring())
        {
            // The manager needs an element to write into, so the child is made first and unlinked
            // again if it stays without attributes and sub-items.
            RXmlElement* child = element->GetOrAddSubItem(childName);
            presetManager->StoreCurrentPreset(storer.With(child));
            if (child->GetAttributeCount() == 0 && child->GetSubItemCount() == 0)
                element->UnlinkSubItem(child, false);
        }
        else
        {
            RXmlElement* child = element->FindSubItem(childName);
            // Stands in for a missing child, so the manager still runs its load and finds nothing
            // stored. It lives only until the end of this block, as long as the call needs it.
            RXmlElement empty(childName);
            presetManager->StoreCurrentPreset(storer.With(child ? child : &empty));
        }
    }
}

void RGroupParameter::DetachControl()
{
    control = nullptr;
    headerControl = nullptr;
}

int32_t RGroupParameter::UpdateControlState()
{
    if (!control)
        return 0;
    // A header without a state leaves the control's selected bit untouched.
    if (groupBitsB & kHasState)
    {
        control->stateWord = *state ? (control->stateWord | RControl::kStateSelected)
                                    : (control->stateWord & ~RControl::kStateSelected);
    }
    control->flagWord = (ParameterFlagsB & kEnabled) ? (control->flagWord | RControl::kFlagEnabled)
                                                     : (control->flagWord & ~RControl::kFlagEnabled);
    return control->SetVisible((ParameterFlagsE & kVisible) != 0);
}

void RGroupParameter::SetupControl()
{
    UpdateControlState();
    if (presetManager)
        presetManager->UpdatePanel();
}

// ---- RSectionParameter

void RSectionParameter::Setup(RAudioPlugin* plugin, const RString& newName, const RString& newStoreName,
                              const RString& newHelpText)
{
    Register(plugin, newName, newStoreName, newHelpText);
    ParameterFlagsA |= kDiscrete;
    tabKind = 4;
}

void RSectionParameter::Store(const RStorer& storer, bool group)
{
    // An empty store name or a lone "~" means the section has no key of its own, so the open tab
    // is neither saved nor loaded.
    if (storeName.IsEmpty() || (storeName.GetLength() == 1 && storeName.CharAt(0) == u'~'))
        return;
    RString key;
    if (!BeginStore(storer, group, key))
        return;
    const RString tabKey = WithSuffix(key, "Tab");
    if (storer.IsStoring())
    {
        // Tab 0 is written only for a group store, because a load without the attribute opens tab
        // 0 anyway.
        if (group || selectedTab >= 1)
            SetInt32Attribute(storer.element, tabKey, selectedTab);
        return;
    }
    const RVariant* stored = FindAttribute(storer.element, tabKey);
    const int32_t tab = stored ? stored->GetInt32() : 0;
    // The editor indexes its tabs with this number; a damaged negative one opens the first tab.
    selectedTab = tab < 0 ? 0 : tab;
}

void RSectionParameter::DetachControl()
{
    control = nullptr;
    secondControl = nullptr;
}
