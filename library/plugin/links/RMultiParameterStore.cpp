// A multi-parameter's persistence: its settings element and keyword tables, its links with their
// bank values, its host parameters, its preset hooks and preset values, and the plug-in's store
// hooks that reach the multi-parameters of its list.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/RColor.h"
#include "core/RExceptionGuard.h"
#include "core/RRandom48.h"
#include "core/RValueFormatting.h"
#include "plugin/RStoreKey.h"
#include "plugin/links/RMultiParameter.h"

namespace {

// Marks an unset colour: StoreSettings puts this word in when the key is missing and leaves the
// key out on a save.
constexpr uint32_t kNoColor = 0x808080u;  // blue, green, red 0x80, alpha 0

// A choice is saved as its name and kept in memory as its position here. Renaming an entry makes
// states saved with the old name load as choice 0, and moving one changes the meaning of the
// numbers tested in code.
const char* const kModeNames[5] = {"Normal", "Switch", "Trigger", "Banks", "Meter"};
const char* const kValueModeNames[10] = {"Percents",
                                         "Percents (-100% to 100%)",
                                         "By first parameter",
                                         "By bank name",
                                         "By bank names with percents",
                                         "By bank name interpolated",
                                         "By bank name interpolated log",
                                         "By bank number",
                                         "By bank number and name",
                                         "Expression"};
// The position is the value of GUIEditorMode. The editor code tests 9 to 15, 31 and 32 as plain
// numbers, so new styles can only go at the end, together with the table size.
const char* const kStyleNames[33] = {"Normal",
                                     "Big",
                                     "Button",
                                     "Button (label next to it)",
                                     "Button (label aligned)",
                                     "Slider",
                                     "Slider (label next to it)",
                                     "Slider (label aligned)",
                                     "Check-box",
                                     "Check-boxes",
                                     "Check-boxes horiz",
                                     "Check-boxes horiz below",
                                     "Switcher",
                                     "Switcher (no arrows)",
                                     "Selector",
                                     "Selector (big)",
                                     "Title button",
                                     "Title enable button",
                                     "XY-pad 1",
                                     "XY-pad 2",
                                     "XY-pad 3",
                                     "XY-pad 4",
                                     "Spacer",
                                     "Delimiter",
                                     "Meter up horizontal",
                                     "Meter down horizontal",
                                     "Meter up",
                                     "Meter down",
                                     "Bars start",
                                     "Bars start horizontal",
                                     "Bars end",
                                     "Order",
                                     "Order big"};
// "Panel 1" is choice 0, the one a save leaves out, so it also has to stay the meaning of a
// missing key.
const char* const kPanelTypeNames[19] = {"Panel 1",   "Panel 2",   "Panel 3",   "Panel no title",   "Control 1",
                                         "Control 2", "Control 3", "Control no title", "Display 1", "Display 2",
                                         "Display 3", "Display no title", "Edit 1", "Edit 2",   "Edit 3",
                                         "Edit no title", "Color",  "Rectangle", "None"};

// The style numbers below are positions in kStyleNames, and kValueModeExpression is one in
// kValueModeNames; they have to follow any change of order there.
constexpr int32_t kStyleCheckBoxes = 9;
constexpr int32_t kStyleBig = 1;
constexpr int32_t kStyleXYPad1 = 18;
constexpr int32_t kStyleXYPad3 = 20;
constexpr int32_t kValueModeExpression = 9;

// Null means the key is absent, which callers tell apart from an empty value. The pointer leads
// into the element's own attribute and is not a copy.
const RVariant* FindValue(const RStorer& storer, const char* key)
{
    const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key));
    return node ? &node->GetValue() : nullptr;
}

void SetAttribute(const RStorer& storer, const char* key, const RVariant& value)
{
    storer.element->SetAttribute(RAttributeKey(key), value);
}

void WriteText(const RStorer& storer, const char* key, const char* text)
{
    RVariant value;
    value.SetText(RTextRef(text));
    SetAttribute(storer, key, value);
}

// A choice stored by name: written always (or unless it is 0), read through the table; an
// empty, absent or unknown name gives choice 0.
template <int32_t N>
void StoreChoice(const RStorer& storer, const char* key, int32_t& choice, const RKeywordTable<N>& table, bool always)
{
    // Mode 3 is written as "Banks" and found again as 3. A choice outside the table is written as
    // the nearest entry, while the variable itself keeps its number.
    if (storer.IsStoring())
    {
        if (always || choice != 0)
            WriteText(storer, key, table.GetName(std::clamp(choice, 0, N - 1)));
        return;
    }
    // Set first, so that an absent key does not leave the previous choice in place. The negative
    // result for an unknown name is raised to 0 as well.
    choice = 0;
    if (const RVariant* value = FindValue(storer, key))
        choice = std::max(table.Find(value->GetString()), 0);
}

// A text key; `trim` removes characters up to 32 at both ends (in both modes, before a save).
void StoreText(const RStorer& storer, const char* key, RString& text, bool trim)
{
    if (storer.IsStoring() && trim)
        text.Trim();
    StoreKey<RString>(storer, key, text, RString());
    if (trim)
        text.Trim();
}

// The same for the short texts a multi-parameter keeps.
void StoreText(const RStorer& storer, const char* key, RTinyString& text, bool trim)
{
    // The text goes through a full string and back in both directions, so a save that trims also
    // trims the text held in memory.
    RString held = text;
    StoreText(storer, key, held, trim);
    text = held;
}

// The bit cast compiles only while RColor is trivially copyable and has the size of the 32-bit
// word. With ToWord it carries colours between the plain fields and the colour functions without
// changing a bit.
RColor ToColor(uint32_t word)
{
    return std::bit_cast<RColor>(word);
}

uint32_t ToWord(RColor color)
{
    return std::bit_cast<uint32_t>(color);
}

// The old editor-style keys, read when "GUIEditorMode2" is missing.
int32_t ReadLegacyStyle(const RStorer& storer, bool sameRowDefault)
{
    // This key wins over the two older switches below as soon as it is present, even with an empty
    // text.
    if (const RVariant* old = FindValue(storer, "GUIEditorMode"))
    {
        const RString text = old->GetString();
        if (text.IsEmpty())
            return 0;
        if (text.GetLength() >= 2 && text.CharAt(0) == u'X' && text.CharAt(1) == u'Y')
        {
            const RString big = RString::Literal("XY-pad big");
            // Only the shorter of the two lengths is compared: "XY-pad big" gives style 20, while
            // "XY-pad 2" differs at its eighth character and gives 18.
            const int32_t count = std::min(text.GetLength(), big.GetLength());
            return text.CompareRangeNoCase(0, big, 0, count) == 0 ? kStyleXYPad3 : kStyleXYPad1;
        }
        return std::max(GetMultiParameterStyleKeywords().Find(text), 0);
    }
    const RVariant* size = FindValue(storer, "GUISize");
    const RVariant* checkBoxes = FindValue(storer, "GUICheckBoxes");
    // Check boxes win over the size when both are set.
    if (checkBoxes && checkBoxes->GetBool())
        return kStyleCheckBoxes;
    // Without a stored size the plug-in's same-row default decides: when it is off the style is
    // big, when it is on the style is 0.
    if (size ? size->GetBool() : !sameRowDefault)
        return kStyleBig;
    return 0;
}

}  // namespace

// Like the three tables after it, this one is built at the first call. It therefore does not
// depend on the order in which static objects of different files are set up, and the language runs
// the construction once even if two threads arrive together.
const RKeywordTable<5>& GetMultiParameterModeKeywords()
{
    static const RKeywordTable<5> table(kModeNames);
    return table;
}

const RKeywordTable<10>& GetMultiParameterValueModeKeywords()
{
    static const RKeywordTable<10> table(kValueModeNames);
    return table;
}

const RKeywordTable<33>& GetMultiParameterStyleKeywords()
{
    static const RKeywordTable<33> table(kStyleNames);
    return table;
}

const RKeywordTable<19>& GetMultiParameterPanelTypeKeywords()
{
    static const RKeywordTable<19> table(kPanelTypeNames);
    return table;
}

// ---- Settings

void RMultiParameter::StoreSettings(const RStorer& storer)
{
    // One pass serves saving and loading, so the order of the lines is also the reading order.
    // Mode comes before the keys that depend on it, ValueMode before the expressions, Group before
    // the selected tab, and the bank count before the bank names.
    const bool storing = storer.IsStoring();
    RDoubleValue& value = valueParameter.GetValue();

    StoreText(storer, "Name", Name, true);
    enabledParameter.StoreValue(storer, RString::Literal("GUIEnabled"), true);
    StoreText(storer, "Group", Group, true);
    StoreText(storer, "Info", Info, true);
    StoreChoice(storer, "Mode", mode, GetMultiParameterModeKeywords(), true);
    if (mode == kTrigger)
    {
        StoreKey<bool>(storer, "Randomizer", Randomizer, false);
        StoreKey<bool>(storer, "ActLikeRandomizer", ActLikeRandomizer, false);
    }
    else
    {
        // Outside their mode these settings go back to defaults, on a save too. Saving a parameter
        // after a change of mode therefore drops the old mode's values from memory as well as from
        // the element.
        Randomizer = ActLikeRandomizer = false;
    }
    if (mode == kBanks)
    {
        StoreKey<bool>(storer, "XYPad4Banks", XYPad4Banks, false);
        StoreKey<double>(storer, "BankValuePower", BankValuePower, 1.0);
        StoreKey<double>(storer, "XYRatioPower", XYRatioPower, 3.0);
    }
    else
    {
        XYPad4Banks = false;
        BankValuePower = 1.0;
        XYRatioPower = 3.0;
    }

    StoreChoice(storer, "ValueMode", ValueMode, GetMultiParameterValueModeKeywords(), true);
    StoreKey<bool>(storer, "MinIsOff", MinIsOff, false);
    StoreKey<bool>(storer, "MaxIsOff", MaxIsOff, false);
    StoreKey<bool>(storer, "OriginIsOff", OriginIsOff, false);
    if (ValueMode == kValueModeExpression)
    {
        StoreText(storer, "VMExpression", VMExpression, false);
        StoreText(storer, "VMExpressionToValue", VMExpressionToValue, false);
    }
    else
    {
        // Expressions follow the same rule: a save in another value mode empties both texts.
        VMExpression.Clear();
        VMExpressionToValue.Clear();
    }

    switchTimeParameter.StoreValue(storer, RString::Literal("SwitchTime"), 0.0);
    stepCountParameter.StoreValue(storer, RString::Literal("StepCount"), 1);
    speedParameter.StoreValue(storer, RString::Literal("Speed"), 0.2);
    // This has to come before "Value", which is handed the default just read as its fallback. As
    // `value` is a reference into valueParameter, the new number is already visible there.
    StoreKey<double>(storer, "DefaultValue", value.defaultValue, 0.5);
    StoreKey<double>(storer, "Origin", value.referenceFraction, 0.0);
    valueParameter.StoreValue(storer, RString::Literal("Value"), value.defaultValue);

    // The key's presence is tested first because StoreChoice would turn a missing key into style 0
    // and the older keys would never be consulted.
    if (storing)
        StoreChoice(storer, "GUIEditorMode2", GUIEditorMode, GetMultiParameterStyleKeywords(), true);
    else if (FindValue(storer, "GUIEditorMode2"))
        StoreChoice(storer, "GUIEditorMode2", GUIEditorMode, GetMultiParameterStyleKeywords(), true);
    else
        GUIEditorMode = ReadLegacyStyle(storer, owner && owner->multiParameterSameRowDefault);

    const bool sameRowDefault = owner && owner->multiParameterSameRowDefault;
    if (storing)
    {
        // Written on each save, whatever its value, because the fallback for a missing key is the
        // plug-in's own setting and not a constant.
        RVariant sameRow;
        sameRow.SetBool(GUISameRow);
        SetAttribute(storer, "GUISameRow", sameRow);
    }
    else
    {
        StoreKey<bool>(storer, "GUISameRow", GUISameRow, sameRowDefault);
    }
    StoreKey<bool>(storer, "GUISeparateCollapse", GUISeparateCollapse, false);
    visibleParameter.StoreValue(storer, RString::Literal("GUIVisible"), true);
    StoreKey<bool>(storer, "GUICollapsed", GUICollapsed, false);
    StoreKey<bool>(storer, "GUIResizable", GUIResizable, true);
    StoreKey<bool>(storer, "GUIResizableY", GUIResizableY, false);
    StoreKey<bool>(storer, "GUIShowName", GUIShowName, true);
    StoreKey<bool>(storer, "GUIAllowSteppedContinous", GUIAllowSteppedContinous, false);
    StoreKey<bool>(storer, "GUIFineControl", GUIFineControl, false);
    StoreKey<bool>(storer, "GUIAdvanced", GUIAdvanced, false);
    UpdateIncrements();
    StoreKey<bool>(storer, "GUIRandomizable", GUIRandomizable, true);
    StoreKey<bool>(storer, "GUIFuncDisabled", GUIFuncDisabled, false);
    StoreKey<bool>(storer, "MachineLearningEnable", MachineLearningEnable, true);
    StoreKey<bool>(storer, "Storable", Storable, true);
    StoreKey<bool>(storer, "StorableInPresets", StorableInPresets, true);
    StoreKey<bool>(storer, "ControlsMPs", ControlsMPs, false);
    StoreKey<bool>(storer, "GenerateDoc", GenerateDoc, true);

    // Colours: a colour without alpha is no colour, and no colour is not written.
    if (storing)
    {
        // The loop goes over addresses, so a colour with alpha 0 becomes kNoColor in the field
        // itself before the next loop decides what to write.
        for (uint32_t* color : {&GUIColor, &GUIGroupColor})
            if (ToColor(*color).alpha == 0)
                *color = kNoColor;
        for (const auto& [key, color] : {std::pair{"GUIColor", GUIColor}, std::pair{"GUIGroupColor", GUIGroupColor}})
            if (color != kNoColor)
            {
                RVariant text;
                text.SetString(FormatColorHex(ToColor(color)));
                SetAttribute(storer, key, text);
            }
    }
    else
    {
        // A missing key resets the field, so a colour from the state held before does not survive
        // a load.
        for (const auto& [key, color] : {std::pair{"GUIColor", &GUIColor}, std::pair{"GUIGroupColor", &GUIGroupColor}})
        {
            const RVariant* text = FindValue(storer, key);
            *color = text ? ToWord(ParseHex(text->GetString())) : kNoColor;
        }
    }

    // The selected tab belongs to a group text with a "#" after its first character.
    if (Group.FindChar(u'#') > 0)
        StoreKey<int32_t>(storer, "GUISelectedTab", GUISelectedTab, 0);
    // The last argument leaves choice 0 out of the element; reading the missing key gives 0 again.
    StoreChoice(storer, "GUIPanelType", GUIPanelType, GetMultiParameterPanelTypeKeywords(), false);

    if (mode == kBanks || mode == kMeter)
    {
        // The count passes through a local so that SetBankCount can limit it. The loop then runs
        // to bankCount: a stored 500 leads to 128 names being read, not 500.
        int32_t count = bankCount;
        StoreKey<int32_t>(storer, "BankCount", count, 4);
        SetBankCount(count);  // a stored count is held to 1..128, the bank slots
        StoreKey<bool>(storer, "CyclicMode", CyclicMode, false);
        for (int32_t i = 0; i < bankCount; ++i)
        {
            const std::string suffix = std::to_string(i);
            // Bank 0 uses the keys "BankName0" and "BankNameCheck0". These texts are not trimmed,
            // so spaces around a bank name survive.
            for (RBankTexts* texts : {&bankNames, &bankCheckNames})
            {
                RString text = (*texts)[i];
                StoreText(storer, ((texts == &bankNames ? "BankName" : "BankNameCheck") + suffix).c_str(), text,
                          false);
                // StoreText works on a copy, which goes back to the bank slot only on a load; a
                // save leaves the names alone.
                if (!storing)
                    texts->Set(i, text);
            }
        }
    }
    else if (!storing)
    {
        // Only a load in another mode resets the banks. Unlike the XY-pad settings above, the bank
        // names stay in memory when such a parameter is saved.
        ResetBanks();
    }

    StoreKey<bool>(storer, "ParameterRangesEnabled", parameterRangesEnabled, true);
    if (!storing && parameterRangesEnabled && !storer.element->HasSubItem(RTextRef("Parameter")))
        parameterRangesEnabled = false;  // an older state without link records
}

// ---- Links

void RMultiParameterLink::Store(const RStorer& storer, const RMultiParameter& multi)
{
    RParameterLink::Store(storer);
    if (multi.mode != RMultiParameter::kBanks && multi.mode != RMultiParameter::kMeter)
    {
        // In modes without banks the link's bank values return to 0.5 and interpolation to on.
        // This runs on a save too, so bank values left from an earlier mode are lost then.
        FillBankValues(0.5);
        bankInterpolate = true;
        return;
    }
    static_assert(std::endian::native == std::endian::little, "bank values are stored little-endian");
    // The bank count is not stored with the link and comes from the multi-parameter. It fixes the
    // size of the block: 4 banks take 32 bytes as doubles and 16 as floats.
    const int32_t count = multi.GetBankCount();
    if (storer.IsStoring())
    {
        // Written only when off, matching the default of true used for a missing key on a load.
        if (!bankInterpolate)
        {
            RVariant off;
            off.SetBool(false);
            storer.element->SetAttribute(RAttributeKey("Interpolate"), off);
        }
        // This flag tells the loader that the block holds doubles. A block without it is read as
        // floats, so flag and block must change together.
        RVariant extended;
        extended.SetBool(true);
        storer.element->SetAttribute(RAttributeKey("ExtRes"), extended);
        // The values are collected through GetBankValue because the link may not have an array of
        // its own yet. Slots past the count stay uninitialised, and the size passed on leaves them
        // out.
        std::array<double, kBankSlots> values;
        for (int32_t i = 0; i < count; ++i)
            values[static_cast<size_t>(i)] = GetBankValue(i);
        storer.element->SetValueData(values.data(), static_cast<int64_t>(count) * sizeof(double), false);
        return;
    }
    StoreKey<bool>(storer, "Interpolate", bankInterpolate, true);
    bool extended = false;
    StoreKey<bool>(storer, "ExtRes", extended, false);
    const RXmlElement& element = *storer.element;
    // A block shorter than the bank count (an empty one too) is a damaged state.
    auto readExactly = [&](void* buffer, int64_t size) {
        if (element.ReadValueData(buffer, size, false, RXmlElement::kReadExact) != size)
            throw RException("Value doesn't have correct format.");
    };
    // Asking for the array creates it if needed. Slots past the count keep the value they were
    // filled with.
    std::array<double, kBankSlots>& bankValues = EditBankValues();
    if (extended)
    {
        readExactly(bankValues.data(), static_cast<int64_t>(count) * sizeof(double));
    }
    else
    {
        // The older format goes through a float buffer and is widened slot by slot; reading it
        // straight into the doubles would mix up the bytes.
        std::array<float, kBankSlots> narrow{};
        readExactly(narrow.data(), static_cast<int64_t>(count) * sizeof(float));
        for (int32_t i = 0; i < count; ++i)
            bankValues[i] = narrow[i];
    }
    // Both formats pass through here, so a stored 1.2 becomes 1 before the rest of the link sees
    // it.
    for (int32_t i = 0; i < count; ++i)
        bankValues[i] = RValueMath::ClampUnit(bankValues[i]);
}

// The array is created at the first edit and starts with bankFill in all slots, so a caller that
// writes one bank leaves the others at the common value. The reference stays tied to the link,
// which owns the array.
std::array<double, RMultiParameterLink::kBankSlots>& RMultiParameterLink::EditBankValues()
{
    if (!bankValues)
    {
        auto made = std::make_unique<std::array<double, kBankSlots>>();
        made->fill(bankFill);
        bankValues = std::move(made);
    }
    return *bankValues;
}

// Sets the common value and any array already made. With only one of them changed, the result
// would depend on whether a bank had been edited before.
void RMultiParameterLink::FillBankValues(double value)
{
    bankFill = value;
    if (bankValues)
        bankValues->fill(value);
}

// Saving adds one child element per link. Loading creates links and appends them to `loaded`,
// leaving the multi-parameter's own list untouched. The casts to RMultiParameterLink need lists
// whose links all come from CreateLink.
void RMultiParameterLink::StoreList(const RStorer& storer, const RPointerArray<RParameterLink>& list,
                                    RPointerArray<RParameterLink>& loaded, const char* itemName,
                                    RMultiParameter& multi)
{
    if (storer.IsStoring())
    {
        for (RParameterLink* link : list)
        {
            auto* child = new RXmlElement(RTextRef(itemName), storer.element);
            static_cast<RMultiParameterLink*>(link)->Store(storer.With(child), multi);
        }
        return;
    }
    RSubItemIterator children(storer.element, itemName);
    while (children.Next())
    {
        // The smart pointer holds the link until its record is read in full: if Store throws, this
        // link is freed here, while those already appended are left to the owner of `loaded`.
        std::unique_ptr<RParameterLink> link = multi.CreateLink();
        auto* bankLink = static_cast<RMultiParameterLink*>(link.get());
        // Filled before Store, because the record covers only the banks in use and the remaining
        // slots need a defined value.
        bankLink->FillBankValues(0.5);
        // Each link points to the lock of its multi-parameter, so the multi-parameter has to
        // outlive it.
        bankLink->lock = &multi.GetLinkLock();
        bankLink->Store(storer.With(children.GetCurrent()), multi);
        loaded.Append(link.release());
    }
}

// Saving gives 0. Loading gives the step count if the parameter quantizes its steps, otherwise 0.
// Callers that also need the value brought up to date use StoreLinks.
int32_t RMultiParameter::StoreLinksOnly(const RStorer& storer)
{
    // Holds the links read so far, then, after the swap, the old ones: deleted on every way out
    // (the array itself does not own its items).
    struct ROwnedLinks
    {
        RPointerArray<RParameterLink> items;
        ~ROwnedLinks() { items.Clear(); }
    } owned;
    RPointerArray<RParameterLink>& loaded = owned.items;
    RMultiParameterLink::StoreList(storer, links, loaded, "Parameter", *this);
    if (storer.IsStoring())
        return 0;
    {
        // Only a complete list replaces the links: a damaged record raised above and left them.
        RLockGuard guard(linkLock);
        // Only the swap runs under the lock. The old links are deleted when `owned` goes out of
        // scope, after the lock is released, so nobody waits for the deletion.
        std::swap(links, loaded);
    }
    // The new links are attached after the swap, since AttachLinks takes no list and works on the
    // member.
    AttachLinks();
    return QuantizesSteps() ? stepCountParameter.GetValue().GetValue() : 0;
}

// On a load this adds ResumeAndSync to StoreLinksOnly. LoadPreset calls StoreLinksOnly directly
// and does not go through this step.
void RMultiParameter::StoreLinks(const RStorer& storer)
{
    StoreLinksOnly(storer);
    if (storer.IsLoading())
        ResumeAndSync();
}

// A false result means no name was settled, and then no links are written to the element.
bool RMultiParameter::SavePreset(RXmlElement& element, RString& name, bool skipAsking)
{
    if (!AskNewPresetName(element, name, skipAsking))
        return false;
    StoreLinksOnly(RStorer{1, &element});
    return true;
}

bool RMultiParameter::LoadPreset(RXmlElement& element)
{
    // An exception from a damaged record ends in RunGuarded and comes back as false. The inner
    // processing lock is taken before the link lock inside StoreLinksOnly and is held for the
    // whole read. It is released with the lambda, so OnPresetLoaded runs without it.
    const bool loaded = RunGuarded("RMultiParameter::LoadPreset", [&] {
        RLockGuard inner(owner ? &owner->GetInnerProcessingLock() : nullptr);
        if (owner && owner->GetStateBlock())
            owner->GetStateBlock()->texts[0].Clear();  // the current preset name
        StoreLinksOnly(RStorer{0, &element});
    });
    // Also after a failed load: the name was cleared and part of the links may have changed.
    if (owner)
        owner->OnPresetLoaded(true, nullptr);
    return loaded;
}

// ---- Host parameters

void RMultiParameter::ConnectRangeParameters()
{
    // Three parameters per range link share one handler, OnValueApplied. The range parameters must
    // exist before this is called.
    for (int32_t link = 0; link < kRangeLinkCount; ++link)
        for (int32_t member = 0; member < 3; ++member)
            GetRangeParameter(link, member)->ValueChangedEvent.Connect(this, &RMultiParameter::OnValueApplied);
}

bool RMultiParameter::CreateRangeParameters()
{
    const bool changed = RParameterLinkList::CreateRangeParameters();
    // Connected only after a change, so parameters that were already there are not connected a
    // second time. The second test covers a change that leaves no range parameters.
    if (changed && rangeParameters)
        ConnectRangeParameters();
    return changed;
}

void RMultiParameter::RegisterHostParameters()
{
    // The names are refreshed even without an owner, and before the registrations below that use
    // them.
    UpdateParameterNames();
    if (!owner)
        return;
    RAudioPlugin& plugin = *owner;
    // The level base applies only from multiParameterLevelStart on; lower indexes, or a base that
    // is not positive, give 0.
    const int32_t base =
        plugin.multiParameterLevelBase > 0 && index >= plugin.multiParameterLevelStart ? plugin.multiParameterLevelBase : 0;
    const int32_t floor = plugin.multiParameterLevelFloor ? 30 : 0;
    // The first publicMultiParameterCount entries get a negative level, -1 inside a hosting
    // plug-in and -2 otherwise. The rest get the larger of base and floor: base 0 with the floor
    // on gives 30.
    const int32_t valueLevel = index < plugin.publicMultiParameterCount ? (plugin.GetHostingPlugin() ? -1 : -2)
                                                                         : std::max(base, floor);
    plugin.AddNamedHostParameter(&valueParameter, RString(), valueLevel, -1, false);

    const RString prefix = JoinWithDash(RString::Literal("MultiParameters"), valueParameter.GetStoreName());
    // With base 0 and the floor off this gives 3. The enabled parameter still ends at 100500 or
    // above, because its level is raised again in the call below.
    const int32_t level = std::max(base, plugin.multiParameterLevelFloor ? 30 : 3);
    plugin.AddNamedHostParameter(&enabledParameter, prefix, std::max(level, 100500), 0, true);
    plugin.AddNamedHostParameter(&visibleParameter, prefix, 0, -1, true);
    if (!plugin.multiParameterSecondaryParameters)
        return;
    auto addRanges = [&](int32_t first, int32_t last, int32_t rangeLevel) {
        // The pointer test in the loop condition makes both calls of this lambda do nothing when
        // there are no range parameters.
        for (int32_t link = first; link <= last && rangeParameters; ++link)
            for (int32_t member = 0; member < 3; ++member)
                plugin.AddNamedHostParameter(GetRangeParameter(link, member), prefix, rangeLevel, 0, true);
    };
    // Link 0's ranges take `level`, while the last call gives the other links at least 71. With
    // base 0 and the floor off that is 3 against 71.
    addRanges(0, 0, level);
    plugin.AddNamedHostParameter(&switchTimeParameter, prefix, level, 0, true);
    plugin.AddNamedHostParameter(&speedParameter, prefix, std::max(base, 80501), 0, true);
    plugin.AddNamedHostParameter(&stepCountParameter, prefix, std::max(base, 100400), 0, true);
    addRanges(1, kRangeLinkCount - 1, std::max(base, 71));
}

// ---- Preset values

double RMultiParameter::GetQuantizedValue() const
{
    const RDoubleValue& v = valueParameter.GetValue();
    // With equal limits there is no span to normalise over, so the value is taken as 0 without
    // asking for it.
    double x = v.maximum == v.minimum ? 0.0 : v.GetNormalized();
    // Fewer than 3 steps are passed on as 0, the same threshold FillItemList uses to fall back to
    // two items.
    const int32_t n = valueParameter.GetStepCount();
    return OnSteps(x, n >= 3 ? n : 0);
}

void RMultiParameter::StoreValue(RXmlElement& element, bool inPresets)
{
    // Presets and full states have separate switches. With the matching one off no attribute is
    // written, and LoadValue tests the same switch, so it does not mistake the gap for a default.
    if (!(inPresets ? StorableInPresets : Storable))
        return;
    RVariant text;
    text.SetString(RString::FromDouble(GetQuantizedValue(), 10));
    // The key is the index counted from 1, so the first multi-parameter is stored under "1".
    // Moving a parameter in the list changes which stored value it reads.
    element.SetAttribute(RAttributeKey(RString::FromInteger(index + 1)), text);
}

void RMultiParameter::LoadValue(RXmlElement& element, double* valuesOut, bool inPresets)
{
    // A locked parameter keeps its value. The early returns also leave its entry in valuesOut as
    // it was, so the caller has to fill the array beforehand if it reads all entries.
    if (lockFlag && *lockFlag)
        return;
    if (!(inPresets ? StorableInPresets : Storable))
        return;
    const RDoubleValue& v = valueParameter.GetValue();
    if (const RAttributeNode* node = element.FindAttribute(RAttributeKey(RString::FromInteger(index + 1))))
    {
        // Stored texts are outside input: a value outside 0..1 (or not a number) is held in it.
        const double d = RValueMath::ClampUnit(node->GetValue().GetDouble());
        valueParameter.ApplyNormalizedValue(d);
        valueParameter.SetNormalizedValue(d);
    }
    else
    {
        // A missing key means the default value, not the current one, so loading an older state
        // still gives a defined result.
        SetValueAndProcessing(v.defaultValue);
    }
    // Written at this parameter's own index, so the array needs room for the highest index in the
    // list. The entry holds the value after quantizing, not the number read.
    if (valuesOut)
        valuesOut[index] = GetQuantizedValue();
    // A trigger with Randomizer set takes the loaded value but does not pass it on.
    if (!(mode == kTrigger && Randomizer))
        PropagateValue(false, true);
}

void RMultiParameter::Randomize(bool small)
{
    if (!GUIRandomizable)
        return;
    // One number is drawn for either kind of change; a parameter that is not randomizable has
    // returned above and draws none.
    const uint32_t k = RRandom48::Next();
    double r = 0.0;
    // The small change adds between -0.1 and 0.1: k = 0 gives -0.1 and the largest k about 0.1.
    // From 0.95 an offset of 0.08 is held at 1. The full change scales k to 0..1, where the
    // largest k would give 1 and is turned into 0 instead.
    if (small)
        r = RValueMath::ClampUnit(valueParameter.GetProcessingValue() + (-0.1 + k * 4.656612874161595e-11));
    else
        r = k == 4294967295u ? 0.0 : k * 2.3283064370807974e-10;
    SetValueAndProcessing(r);
    ResumeAndSync();
    valueParameter.Refresh(true, false, true);
    PropagateValue(true, true);
}

RString RMultiParameter::GetGroupLabel() const
{
    // "Osc#Main" gives "Main", and a group without a mark gives its whole text. A mark in first
    // place counts here, although StoreSettings keeps a selected tab only for a later one.
    const int32_t mark = Group.FindChar(u'#');
    return mark < 0 ? RString(Group) : Group.Mid(mark + 1, Group.GetLength());
}

// ---- The plug-in's store hooks

namespace {

// Null covers both an index outside the list and an entry that is not an RMultiParameter. The
// hooks below test for it and then do nothing.
RMultiParameter* MultiParameterOf(const RAudioPlugin& plugin, int32_t k)
{
    return k >= 0 && k < plugin.multiParameters.GetCount() ? AsMultiParameter(plugin.multiParameters[k]) : nullptr;
}

}  // namespace

bool RAudioPlugin::IsMultiParameterInUse(int32_t k)
{
    const RMultiParameter* multi = MultiParameterOf(*this, k);
    return multi && multi->HasContent();
}

// On a load this has to run before StoreMultiParameterLinks for the same index, because the link
// records are read by the mode and bank count set here.
void RAudioPlugin::StoreMultiParameterSettings(int32_t k, const RStorer& storer)
{
    if (RMultiParameter* multi = MultiParameterOf(*this, k))
        multi->StoreSettings(storer);
}

void RAudioPlugin::StoreMultiParameterLinks(int32_t k, const RStorer& storer)
{
    if (RMultiParameter* multi = MultiParameterOf(*this, k))
        multi->StoreLinks(storer);
}

void RAudioPlugin::ResetMultiParameter(int32_t k)
{
    if (RMultiParameter* multi = MultiParameterOf(*this, k))
        multi->CreateParameters();
}

void RAudioPlugin::RegisterMultiParameterDrivers()
{
    // All dependent lists are emptied before the first link registers. Clearing and registering in
    // one loop could wipe what an earlier entry had just added to a later one.
    for (RBlockMultiParameter* entry : multiParameters)
        if (RDependentList* dependents = entry->GetDependents())
            dependents->ClearDependents();
    // An expression's references are looked up in the host list: its lock goes before the link
    // locks, in the order the link resolution takes them.
    RLockGuard listGuard(GetHostListLock());
    for (int32_t i = 0; i < multiParameters.GetCount(); ++i)
        if (RMultiParameter* multi = AsMultiParameter(multiParameters[i]))
        {
            // Each link lock is held only while that entry's links are walked, so no two of them
            // are held at once here.
            RLockGuard guard(multi->GetLinkLock());
            for (int32_t l = 0; l < multi->GetLinkCount(); ++l)
                multi->GetLink(l)->RegisterExpressionDependencies(i, true);
        }
}

bool RAudioPlugin::RecreateParameters()
{
    bool changed = false;
    // The |= is deliberate in effect: each multi-parameter creates its range parameters even after
    // an earlier one reported a change, which a short-circuiting || would prevent.
    for (RBlockMultiParameter* entry : multiParameters)
        if (RMultiParameter* multi = AsMultiParameter(entry))
            changed |= multi->CreateRangeParameters();
    changed |= RecreateModulatorParameters();
    changed |= RecreateAssignableEnvelopeParameters();
    if (changed)
    {
        // The host list names the range parameters: it is built again with the new set.
        ClearParameters();
        RefreshHostParameterList(true);
    }
    return changed;
}

void RAudioPlugin::ClearMultiParameterLinks()
{
    // Entries that are not an RMultiParameter are passed over, as they may share the list.
    for (RBlockMultiParameter* entry : multiParameters)
        if (RMultiParameter* multi = AsMultiParameter(entry))
            multi->ClearLinksLocked();
}
