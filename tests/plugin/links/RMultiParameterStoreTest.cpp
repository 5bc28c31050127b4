// A multi-parameter's persistence: its keyword tables, the settings element (every row, the
// mode-dependent resets, the old style keys, colours, banks, the selected tab), the links with
// their bank values, the whole-state store through the plug-in's hooks, host parameters and
// range parameters, the preset hooks, preset values and randomizing, and the preset texts.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RMultiTestPlugin.h"
#include "core/RRandom48.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/links/RPresetTexts.h"
#include "support/RAllocationCounter.h"

using namespace RPluginTest;

namespace {

// Saves one multi-parameter's settings and links as the plug-in's store does.
void Save(RMultiParameter& m, RXmlElement& element)
{
    // Settings go first in both directions. Storing them resets members that do not belong to the
    // current mode, and the link records that follow depend on that mode.
    m.StoreSettings(RStorer{1, &element});
    m.StoreLinks(RStorer{1, &element});
}

void Load(RMultiParameter& m, RXmlElement& element)
{
    // The settings must be loaded before the links: the mode decides whether a record's bank block
    // is read, and the bank count says how many values it must hold. With the order swapped, the
    // block would be checked against the old mode and count.
    m.StoreSettings(RStorer{0, &element});
    m.StoreLinks(RStorer{0, &element});
}

}  // namespace

// ---- Keyword tables

TEST(RMultiParameterStoreTest, KeywordTablesBuildTheirIndexAndFindNamesInAnyCase)
{
    const auto& modes = GetMultiParameterModeKeywords();
    const auto& panels = GetMultiParameterPanelTypeKeywords();
    EXPECT_EQ(GetMultiParameterStyleKeywords().GetPrefixLength(), 12);
    EXPECT_EQ(GetMultiParameterValueModeKeywords().GetPrefixLength(), 14);
    EXPECT_EQ(panels.GetPrefixLength(), 9);
    EXPECT_EQ(modes.GetPrefixLength(), 2);
    // These arrays pin the index entry by entry, so a changed hash or keyword order can show up
    // here even while the lookups further down still succeed.
    const int32_t modeSlots[] = {1, 3, 4, 2, 0}, modeChains[] = {5, 2, 5, 5, 0};
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(modes.GetSlot(i), modeSlots[i]) << i;
        EXPECT_EQ(modes.GetChain(i), modeChains[i]) << i;
    }
    const int32_t panelSlots[] = {1, 12, 11, 14, 5, 15, 16, 3, 4, 6, 13, 10, 0, 9, 17, 2, 18, 8, 7};
    for (int32_t i = 0; i < 19; ++i)
        EXPECT_EQ(panels.GetSlot(i), panelSlots[i]) << i;

    // Takes any of the four tables. Because each name must come back with its own index, this also
    // proves that no two names in a table are equal when case is ignored: the search would return
    // one index for both and one check would fail.
    auto everyName = [](const auto& table) {
        for (int32_t i = 0; i < table.GetCount(); ++i)
        {
            RString lower(table.GetName(i)), upper(table.GetName(i));
            lower.MakeLower();
            upper.MakeUpperAscii();
            EXPECT_EQ(table.Find(lower), i) << table.GetName(i);
            EXPECT_EQ(table.Find(upper), i) << table.GetName(i);
        }
    };
    everyName(modes);
    everyName(panels);
    everyName(GetMultiParameterStyleKeywords());
    everyName(GetMultiParameterValueModeKeywords());

    // Beyond the two hashed characters an accent folds; inside them it changes the slot.
    EXPECT_EQ(modes.Find(u"Norm\u00E1l"), 0);
    EXPECT_EQ(modes.Find(u"N\u00F3rmal"), -1);
    // A match needs the whole name: one trailing space, one letter too few and the empty text all
    // give -1.
    EXPECT_EQ(modes.Find("Normal "), -1);
    EXPECT_EQ(modes.Find("Norma"), -1);
    EXPECT_EQ(modes.Find(""), -1);
    EXPECT_EQ(GetMultiParameterStyleKeywords().Find("XY-pad 3"), 20);

    // A search allocates nothing, whether it finds the name or not.
    const RString stored("selector (big)"), missing("Selector (bigger)");
    // Both search texts are built before the counter starts, so building them is not counted.
    RTest::RAllocationCounter counter;
    EXPECT_EQ(GetMultiParameterStyleKeywords().Find(stored), 15);
    EXPECT_EQ(GetMultiParameterStyleKeywords().Find(missing), -1);
    EXPECT_EQ(counter.Allocations(), 0);
}

// ---- Settings

TEST(RMultiParameterStoreTest, AResetMultiParameterStoresSixAttributes)
{
    RMultiTestPlugin plugin;
    RXmlElement element("MultiParameter0");
    plugin.M(0).StoreSettings(RStorer{1, &element});
    // The comparison covers the order as well as the names. These six are written even at their
    // reset values, while rows such as the name, group and colours are left out.
    EXPECT_EQ(AttributeNames(element), (std::vector<std::string>{"Mode", "ValueMode", "Speed", "GUIEditorMode2",
                                                                 "GUISameRow", "ParameterRangesEnabled"}));
    EXPECT_EQ(AttributeText(element, "Mode"), "Normal");
    EXPECT_EQ(AttributeText(element, "ValueMode"), "Percents");
    EXPECT_EQ(AttributeText(element, "Speed"), "0");
    EXPECT_EQ(AttributeText(element, "GUIEditorMode2"), "Normal");
    EXPECT_EQ(AttributeText(element, "GUISameRow"), "0");
    EXPECT_EQ(AttributeText(element, "ParameterRangesEnabled"), "0");

    // An empty element loads the store defaults, which differ from a reset's.
    RXmlElement empty("MultiParameter0");
    // This is why the reset's values have to be written out: a Speed of 0 left out of the element
    // would come back as 0.2, and a "Normal" style would come back as style 1.
    RMultiParameter& m = plugin.M(1);
    m.StoreSettings(RStorer{0, &empty});
    EXPECT_DOUBLE_EQ(m.speedParameter.GetParameterValue(), 0.2);
    EXPECT_EQ(m.GUIEditorMode, 1);  // "Big" on an ordinary plug-in
    EXPECT_TRUE(m.GUIResizable);
    // The defaults of the style and of the same-row flag depend on the plug-in, so the same empty
    // element loads differently once this is set.
    plugin.multiParameterSameRowDefault = true;
    m.StoreSettings(RStorer{0, &empty});
    EXPECT_EQ(m.GUIEditorMode, 0);
    EXPECT_TRUE(m.GUISameRow);
}

// A row left at its load default would come back right even if it were never stored, so a new row
// should be set here to something other than its default.
TEST(RMultiParameterStoreTest, EverySettingRoundTripsInBanksMode)
{
    RMultiTestPlugin source;
    RMultiParameter& m = source.M(0);
    m.Name = "  Drive  ";
    // The "#" after the first character does two jobs: the text behind it becomes the group label
    // "Cutoff", and it lets the load accept the selected tab. Without it the tab 3 set below would
    // not come back.
    m.Group = "Filters#Cutoff";
    m.Info = "Help";
    // XYPad4Banks and the two powers survive a store in this mode. In switch mode, as a later test
    // shows, the same store would set them back to false, 1 and 3.
    m.mode = RMultiParameter::kBanks;
    m.XYPad4Banks = true;
    m.BankValuePower = 2.0;
    m.XYRatioPower = 1.5;
    m.ValueMode = 9;
    m.VMExpression = " x*2 ";
    m.VMExpressionToValue = "x/2";
    m.MinIsOff = m.MaxIsOff = m.OriginIsOff = true;
    m.switchTimeParameter.GetValue().SetValue(1.5);
    m.stepCountParameter.GetValue().SetValue(5);
    m.speedParameter.GetValue().SetValue(0.7);
    m.valueParameter.GetValue().defaultValue = 0.25;
    m.valueParameter.GetValue().referenceFraction = 0.5;
    m.SetValueAndProcessing(0.75);
    m.GUIEditorMode = 31;
    m.GUISameRow = m.GUISeparateCollapse = m.GUICollapsed = m.GUIResizableY = true;
    m.GUIResizable = m.GUIShowName = m.GUIRandomizable = m.MachineLearningEnable = false;
    m.Storable = m.StorableInPresets = m.GenerateDoc = false;
    m.GUIAllowSteppedContinous = m.GUIFineControl = m.GUIAdvanced = m.GUIFuncDisabled = m.ControlsMPs = true;
    m.enabledParameter.SetState(false);
    m.visibleParameter.SetState(false);
    m.GUIColor = 0x11223344u;
    m.GUIGroupColor = 0xff000080u;
    m.GUISelectedTab = 3;
    m.GUIPanelType = 17;
    // The bank count comes before the texts because both text lists are as long as the count: with
    // two banks, 0 and 1 are the valid indices.
    m.SetBankCount(2);
    m.CyclicMode = true;
    m.bankNames.Set(0, "Low");
    m.bankCheckNames.Set(1, "High!");
    m.parameterRangesEnabled = true;
    // The link is also needed for the range flag above: a load that finds no link record clears
    // parameterRangesEnabled.
    RMultiParameterLink& link = source.LinkToGain(0);
    link.EditBankValues()[0] = 0.25;
    link.EditBankValues()[1] = 0.875;
    link.bankInterpolate = false;

    RXmlElement saved("MultiParameter0");
    Save(m, saved);
    EXPECT_EQ(m.Name.ToUTF8String(), "Drive");  // storing alone trims
    EXPECT_EQ(AttributeText(saved, "VMExpression"), " x*2 ");  // expressions are not trimmed
    EXPECT_EQ(AttributeText(saved, "GUIColor"), "22334411");  // red, green, blue, alpha
    EXPECT_EQ(AttributeText(saved, "GUIPanelType"), "Rectangle");
    EXPECT_EQ(AttributeText(saved, "GUIEditorMode2"), "Order");
    EXPECT_EQ(AttributeText(saved, "BankCount"), "2");
    // The bank keys alternate, only where a text is set.
    std::vector<std::string> names = AttributeNames(saved);
    const auto at = std::find(names.begin(), names.end(), "CyclicMode");
    // Stops the test before the arithmetic on the iterator, which is not valid from the end
    // position.
    ASSERT_NE(at, names.end());
    // Bank 0 has just a name and bank 1 just a check name, so BankNameCheck0 and BankName1 are
    // left out and the two remaining keys follow each other directly.
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 3), (std::vector<std::string>{"BankName0", "BankNameCheck1"}));

    RMultiTestPlugin target;
    RMultiParameter& t = target.M(0);
    // Loading into a second plug-in makes sure that no value checked below is left over from the
    // source.
    Load(t, saved);
    EXPECT_EQ(t.Name.ToUTF8String(), "Drive");
    EXPECT_EQ(t.GetGroupLabel().ToUTF8String(), "Cutoff");
    EXPECT_EQ(t.mode, RMultiParameter::kBanks);
    EXPECT_TRUE(t.XYPad4Banks);
    EXPECT_DOUBLE_EQ(t.XYRatioPower, 1.5);
    EXPECT_EQ(t.VMExpression.ToUTF8String(), " x*2 ");
    EXPECT_EQ(t.stepCountParameter.GetValue().GetValue(), 5);
    EXPECT_DOUBLE_EQ(t.valueParameter.GetParameterValue(), 0.75);
    // A load has to set the processing value along with the parameter value, otherwise the sound
    // side would go on with the old one.
    EXPECT_DOUBLE_EQ(t.valueParameter.GetProcessingValue(), 0.75);
    EXPECT_DOUBLE_EQ(t.valueParameter.GetValue().increment, 2.5e-5);  // fine control
    EXPECT_EQ(t.GUIColor, 0x11223344u);
    EXPECT_EQ(t.GUISelectedTab, 3);
    EXPECT_FALSE(t.enabledParameter.GetState());
    EXPECT_EQ(t.GetBankCount(), 2);
    EXPECT_EQ(t.bankCheckNames[1].ToUTF8String(), "High!");
    EXPECT_TRUE(t.parameterRangesEnabled);
    ASSERT_EQ(t.GetLinkCount(), 1);
    EXPECT_DOUBLE_EQ(t.GetBankLink(0)->GetBankValue(1), 0.875);
    EXPECT_FALSE(t.GetBankLink(0)->bankInterpolate);
    // Saving the loaded one gives the same element: every row came back.
    RXmlElement again("MultiParameter0");
    Save(t, again);
    // The element includes the link record, so the bank values and the interpolation flag are
    // compared too. The trimmed name causes no difference, as the first save had already trimmed
    // it in the source.
    EXPECT_EQ(again.Compare(saved), 0);
}

TEST(RMultiParameterStoreTest, MembersOfOtherModesAreResetInBothDirections)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    // Switch mode uses neither the randomizer nor the banks, so everything set in the next lines
    // belongs to some other mode or to the banks.
    m.mode = RMultiParameter::kSwitch;
    m.Randomizer = m.ActLikeRandomizer = m.XYPad4Banks = true;
    m.BankValuePower = 2.0;
    m.XYRatioPower = 5.0;
    m.VMExpression = "x";
    m.SetBankCount(3);
    RXmlElement element("MultiParameter0");
    // Storing is not read-only: it resets the foreign members in the live object, not just in the
    // element.
    m.StoreSettings(RStorer{1, &element});
    EXPECT_FALSE(m.Randomizer || m.ActLikeRandomizer || m.XYPad4Banks);
    EXPECT_EQ(m.BankValuePower, 1.0);
    EXPECT_EQ(m.XYRatioPower, 3.0);
    EXPECT_TRUE(m.VMExpression.IsEmpty());
    EXPECT_EQ(m.GetBankCount(), 3);  // a store leaves the banks
    for (const char* key : {"Randomizer", "XYPad4Banks", "BankValuePower", "BankCount", "VMExpression"})
        EXPECT_EQ(AttributeText(element, key), "<absent>") << key;
    // A load of a mode without banks resets them; stray keys of other modes are ignored.
    SetAttributeText(element, "BankCount", "9");
    SetAttributeText(element, "Randomizer", "1");
    m.StoreSettings(RStorer{0, &element});
    EXPECT_EQ(m.GetBankCount(), 4);
    EXPECT_FALSE(m.Randomizer);
}

TEST(RMultiParameterStoreTest, OlderStyleKeysAreRead)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    struct RCase
    {
        const char* key;
        const char* text;
        int32_t style;
    };
    // The old key compares case: "XY-pad big" gives 20 but "xy-pad big" gives 0, whereas the new
    // key finds "selector (BIG)". An empty or unknown text gives style 0, not the style 1 an
    // element without any style key loads, so a key that is present but unusable counts
    // differently from an absent one.
    const RCase cases[] = {
        {"GUIEditorMode", "XY-pad big", 20}, {"GUIEditorMode", "XY-pad", 20},   {"GUIEditorMode", "XY pad", 18},
        {"GUIEditorMode", "XYZ", 18},        {"GUIEditorMode", "xy-pad big", 0}, {"GUIEditorMode", "Slider", 5},
        {"GUIEditorMode", "", 0},            {"GUICheckBoxes", "1", 9},          {"GUISize", "0", 0},
        {"GUIEditorMode2", "nonsense", 0},   {"GUIEditorMode2", "selector (BIG)", 15},
    };
    for (const RCase& c : cases)
    {
        RXmlElement element("MultiParameter0");
        SetAttributeText(element, c.key, c.text);
        // One object serves all the cases, as every load assigns the style anew and nothing
        // carries over from the case before.
        m.StoreSettings(RStorer{0, &element});
        EXPECT_EQ(m.GUIEditorMode, c.style) << c.key << " " << c.text;
        RXmlElement saved("MultiParameter0");
        // Saving after the load moves an old project to the new key: the style is written under
        // GUIEditorMode2 and the three old keys are gone.
        m.StoreSettings(RStorer{1, &saved});
        for (const char* old : {"GUIEditorMode", "GUISize", "GUICheckBoxes"})
            EXPECT_EQ(AttributeText(saved, old), "<absent>");
    }
}

TEST(RMultiParameterStoreTest, ColoursTabsRangesAndValueDefaults)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    m.GUIColor = 0x00ff0000u;  // alpha 0: no colour
    RXmlElement element("MultiParameter0");
    m.StoreSettings(RStorer{1, &element});
    // Storing puts the reset's grey into the object itself and leaves the key out, so any colour
    // with alpha 0 ends as the same "no colour".
    EXPECT_EQ(m.GUIColor, 0x808080u);
    EXPECT_EQ(AttributeText(element, "GUIColor"), "<absent>");

    RXmlElement loaded("MultiParameter0");
    SetAttributeText(loaded, "GUIColor", "102030");       // six digits: opaque
    // The text ends with alpha while the field has it in its top byte, so "1020307f" becomes
    // 0x7f102030.
    SetAttributeText(loaded, "GUIGroupColor", "1020307f");  // eight digits: the last two are alpha
    SetAttributeText(loaded, "GUISelectedTab", "2");
    SetAttributeText(loaded, "ParameterRangesEnabled", "1");  // but no link record
    // There is no stored value in this element, so the value is taken from this default. 1.5 lies
    // above the range and is held at 1.
    SetAttributeText(loaded, "DefaultValue", "1.5");
    m.Group = "#x";
    // 7 differs from the stored 2, so finding 7 after the load shows that the tab key was skipped
    // and the tab was not reset either.
    m.GUISelectedTab = 7;
    m.StoreSettings(RStorer{0, &loaded});
    EXPECT_EQ(m.GUIColor, 0xff102030u);
    EXPECT_EQ(m.GUIGroupColor, 0x7f102030u);
    EXPECT_EQ(m.GUISelectedTab, 7);  // the loaded group "" has no "#" after its first character
    EXPECT_FALSE(m.parameterRangesEnabled);
    EXPECT_DOUBLE_EQ(m.valueParameter.GetParameterValue(), 1.0);  // the default, held in range
    // With a "#" behind the first character of the loaded group, the same tab key is now accepted.
    SetAttributeText(loaded, "Group", "Tabs#1");
    m.StoreSettings(RStorer{0, &loaded});
    EXPECT_EQ(m.GUISelectedTab, 2);

    // A crafted bank count is held to the bank slots, and exactly that many names are read.
    SetAttributeText(loaded, "Mode", "banks");
    // The object is reused, so the step from 100000 to -3 also shows both text lists shrinking
    // from 128 entries to 1.
    for (const auto& [stored, kept] : {std::pair{"100000", 128}, std::pair{"-3", 1}, std::pair{"0", 1}})
    {
        SetAttributeText(loaded, "BankCount", stored);
        m.StoreSettings(RStorer{0, &loaded});
        EXPECT_EQ(m.GetBankCount(), kept);
        EXPECT_EQ(m.bankNames.GetCount(), kept);
        EXPECT_EQ(m.bankCheckNames.GetCount(), kept);
    }
}

// ---- Links

TEST(RMultiParameterStoreTest, BankValuesAreLittleEndianDoublesOrOldFloats)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    m.mode = RMultiParameter::kBanks;
    m.SetBankCount(3);
    RMultiParameterLink& link = plugin.LinkToGain(0);
    link.EditBankValues()[0] = 0.25;
    link.EditBankValues()[1] = 1.0;
    link.EditBankValues()[2] = 0.5;
    RXmlElement element("MultiParameter0");
    m.StoreLinks(RStorer{1, &element});
    RXmlElement* record = element.FindSubItem(RTextRef("Parameter"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(AttributeText(*record, "ExtRes"), "1");
    EXPECT_EQ(AttributeText(*record, "Interpolate"), "<absent>");
    // There is room for a fourth double, so a length of 24 shows that three banks of 8 bytes each
    // were written and nothing more.
    uint8_t bytes[32] = {};
    ASSERT_EQ(record->ReadValueData(bytes, 32, false, RXmlElement::kReadKeepRest), 24);
    // 0.25 = 0x3FD0000000000000, 1.0 = 0x3FF0..., 0.5 = 0x3FE0..., lowest byte first.
    const uint8_t expected[24] = {0, 0, 0, 0, 0, 0, 0xD0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
                                  0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
    EXPECT_EQ(std::memcmp(bytes, expected, 24), 0);

    // Without "ExtRes" the block holds 32-bit floats; values outside 0..1 are clamped.
    const float floats[3] = {0.75f, 2.0f, -1.0f};
    // The attribute must go along with the new data. If it stayed, the 12 bytes would be read as
    // doubles, and three of those need 24 bytes.
    record->RemoveAttribute(RAttributeKey("ExtRes"));
    record->SetValueData(floats, sizeof(floats), false);
    m.StoreLinks(RStorer{0, &element});
    // A load replaces the links instead of adding to them, so there is still one.
    ASSERT_EQ(m.GetLinkCount(), 1);
    EXPECT_DOUBLE_EQ(m.GetBankLink(0)->GetBankValue(0), 0.75);
    EXPECT_DOUBLE_EQ(m.GetBankLink(0)->GetBankValue(1), 1.0);
    EXPECT_DOUBLE_EQ(m.GetBankLink(0)->GetBankValue(2), 0.0);
    EXPECT_DOUBLE_EQ(m.GetBankLink(0)->GetBankValue(3), 0.5);  // beyond the bank count
    // The record finds its target again by name, which gives the index in this plug-in's own host
    // list.
    EXPECT_EQ(m.GetBankLink(0)->targetIndex, plugin.FindParameterByName("Band 1 - Gain"));

    // A mode without banks writes no bank fields and loads every bank value as 0.5.
    m.mode = RMultiParameter::kNormal;
    RXmlElement normal("MultiParameter0");
    m.StoreLinks(RStorer{1, &normal});
    EXPECT_EQ(AttributeText(*normal.FindSubItem(RTextRef("Parameter")), "ExtRes"), "<absent>");
    EXPECT_TRUE(normal.FindSubItem(RTextRef("Parameter"))->GetValue().IsEmpty());
    // No load has run since the 0.75 was read back: the change of mode and a store are enough for
    // the live link to report 0.5.
    EXPECT_DOUBLE_EQ(m.GetBankLink(0)->GetBankValue(0), 0.5);
}

TEST(RMultiParameterStoreTest, ADamagedPresetKeepsTheOldLinksAndReportsFailure)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    m.mode = RMultiParameter::kBanks;
    // The mode is banks with the default four banks, so each link's record holds four doubles, 32
    // bytes.
    plugin.LinkToGain(0).EditBankValues().fill(0.125);
    plugin.LinkToGain(0);

    // A saved preset loads back whole.
    RXmlElement preset("Preset");
    RString name;
    // The element must stay untouched on a cancel, so that the same one can be used for the real
    // save below.
    EXPECT_FALSE(m.SavePreset(preset, name, false));  // no name prompt: cancelled
    EXPECT_EQ(preset.GetSubItemCount(), 0);
    ASSERT_TRUE(m.SavePreset(preset, name, true));
    // One child per link; the settings are attributes of the element itself.
    EXPECT_EQ(preset.GetSubItemCount(), 2);
    // Gives the plug-in a preset name first, so that the load's clearing of it can be seen.
    plugin.OnPresetLoaded(false, &name);
    EXPECT_EQ(plugin.GetStateBlock()->texts[0], name);
    const int32_t refreshes = plugin.editorRefreshes;
    EXPECT_TRUE(m.LoadPreset(preset));
    ASSERT_EQ(m.GetLinkCount(), 2);
    EXPECT_DOUBLE_EQ(m.GetBankLink(0)->GetBankValue(3), 0.125);
    // The plug-in's preset name is cleared and an open editor refreshed, after a failed load too.
    EXPECT_TRUE(plugin.GetStateBlock()->texts[0].IsEmpty());
    EXPECT_EQ(plugin.editorRefreshes, refreshes + 1);

    // The second record's bank block holds three of the four values.
    RXmlElement* second = preset.GetLastChild();
    const double three[3] = {0.1, 0.2, 0.3};
    // The attribute marking doubles is still in place, so the block is 24 bytes where four banks
    // need 32. The first record stays valid, which makes the failure come in the middle of the
    // list.
    second->SetValueData(three, sizeof(three), false);
    // The address is kept because equal values would not be enough: a list rebuilt from the intact
    // first record would look the same. An unchanged pointer shows that the new links are put in
    // place after every record has been read, not one by one.
    RParameterLink* before = m.GetLink(0);
    EXPECT_FALSE(m.LoadPreset(preset));
    EXPECT_EQ(plugin.editorRefreshes, refreshes + 2);
    ASSERT_EQ(m.GetLinkCount(), 2);
    EXPECT_EQ(m.GetLink(0), before);
    // The inner call throws and LoadPreset turns that into a false result, so code that calls the
    // inner one directly has to catch the exception itself.
    EXPECT_THROW(m.StoreLinksOnly(RStorer{0, &preset}), RException);
    // The load is repeated because EXPECT_THROW does not hand over the exception whose text is
    // checked here.
    try
    {
        m.StoreLinksOnly(RStorer{0, &preset});
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessage().ToUTF8String(), "Value doesn't have correct format.");
    }
}

TEST(RMultiParameterStoreTest, TheWholeStateKeepsMultiParametersInUseAndResetsTheOthers)
{
    RMultiTestPlugin source;
    // A name alone makes a multi-parameter count as in use. The other ones have no content and get
    // no record, so the group ends with a single child.
    source.M(1).Name = "Tone";
    source.M(1).SetValueAndProcessing(0.2);
    source.LinkToGain(1).name = "to gain";
    RXmlElement state("Testsettings");
    source.Store(RStorer{1, &state});
    RXmlElement* group = state.FindSubItem(RTextRef("MultiParameters"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetSubItemCount(), 1);
    // The record's name counts from 0, unlike the host name "Param 2" of the same multi-parameter.
    ASSERT_NE(group->FindSubItem(RTextRef("MultiParameter1")), nullptr);

    RMultiTestPlugin target;
    // The target starts with content where the state has no record. Without the reset, this name
    // and link would survive the load and mix into the loaded project.
    target.M(0).Name = "Stale";
    target.LinkToGain(0);
    target.Store(RStorer{0, &state});
    EXPECT_TRUE(target.M(0).Name.IsEmpty());
    EXPECT_EQ(target.M(0).GetLinkCount(), 0);
    EXPECT_EQ(target.M(1).Name.ToUTF8String(), "Tone");
    EXPECT_DOUBLE_EQ(target.M(1).valueParameter.GetProcessingValue(), 0.2);
    ASSERT_EQ(target.M(1).GetLinkCount(), 1);
    EXPECT_EQ(target.M(1).GetLink(0)->name.ToUTF8String(), "to gain");
    // The link must point to the target plug-in's own parameter, not to the one in the plug-in
    // that was saved.
    EXPECT_EQ(target.M(1).GetLink(0)->GetTarget(), &target.gain1);
}

// ---- Host parameters

TEST(RMultiParameterStoreTest, HostParametersGetTheirNamesAndLevels)
{
    RMultiTestPlugin plugin(16);
    plugin.publicMultiParameterCount = 8;
    // The levels and flags are given out while the list is built, so the new public count has no
    // effect before this call.
    plugin.RebuildHostList();
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(plugin.M(i).valueParameter.hostOrderKey, i < 8 ? -2 : 0) << i;
    RHostParameter* value = plugin.Entry("Param 2");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->parameter, &plugin.M(1).valueParameter);
    RHostParameter* enabled = plugin.Entry("MultiParameters - Param 2 - Enabled");
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->parameter->hostOrderKey, 100500);
    EXPECT_EQ(enabled->parameter->ParameterFlagsA & RParameterFlags::kPublic, 0);
    EXPECT_EQ(plugin.M(1).speedParameter.hostOrderKey, 80501);
    EXPECT_EQ(plugin.M(1).stepCountParameter.hostOrderKey, 100400);
    EXPECT_EQ(plugin.M(1).switchTimeParameter.hostOrderKey, 3);
    // Range parameters are listed once the ranges are enabled, and here they are still off.
    EXPECT_EQ(plugin.Entry("MultiParameters - Param 2 - Parameter 1 Value"), nullptr);

    // A level base from the third multi-parameter on raises the levels there.
    plugin.multiParameterLevelBase = 90000;
    // The start index counts from 0, so 2 is the third multi-parameter. The base replaces a lower
    // level and is not added to it: the speed goes from 80501 to 90000, not to 170501, and the
    // second multi-parameter keeps its 3.
    plugin.multiParameterLevelStart = 2;
    plugin.RebuildHostList();
    EXPECT_EQ(plugin.M(2).switchTimeParameter.hostOrderKey, 90000);
    EXPECT_EQ(plugin.M(2).speedParameter.hostOrderKey, 90000);
    EXPECT_EQ(plugin.M(1).switchTimeParameter.hostOrderKey, 3);

    // Range parameters: created once when wanted, deleted when not, listed with their levels.
    RMultiParameter& m = plugin.M(0);
    m.parameterRangesEnabled = true;
    // Both calls report whether anything changed. The parameters are made here, so the direct call
    // that follows has nothing to do and returns false.
    EXPECT_TRUE(plugin.RecreateParameters());
    EXPECT_FALSE(m.CreateRangeParameters());
    RHostParameter* first = plugin.Entry("MultiParameters - Param 1 - Parameter 1 Value");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parameter->hostOrderKey, 3);
    RHostParameter* fifth = plugin.Entry("MultiParameters - Param 1 - Parameter 5 Range");
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->parameter->hostOrderKey, 120000);
    EXPECT_EQ(fifth->parameter->ParameterFlagsA & RParameterFlags::kPublic, 0);
    EXPECT_EQ(plugin.Entry("MultiParameters - Param 1 - Parameter 2 Value")->parameter->hostOrderKey, 71);

    // A host change of a range parameter propagates the multi-parameter again.
    RMultiParameterLink& link = plugin.LinkToGain(0);
    // In mode 4 the target runs from the link's value to its maximum. With the multi-parameter at
    // 1 it sits exactly on the maximum, so a maximum of 0.5 moves the gain to 0.5 whatever the
    // lower end is.
    link.rangeMode = 4;
    plugin.M(0).SetValueAndProcessing(1.0);
    RLinkRangeParameter* maxValue = m.GetRangeParameter(0, 1);  // link 1 MaxValue
    // Two steps, as host automation does it: the value first, then its application, which raises
    // the event that propagates.
    maxValue->SetNormalizedValue(0.5);
    maxValue->ApplyNormalizedValue(0.5);
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 0.5, 1e-12);

    m.parameterRangesEnabled = false;
    // Deleting counts as a change as well, so the result is true again, and afterwards asking for
    // a range parameter gives null.
    EXPECT_TRUE(m.CreateRangeParameters());
    EXPECT_EQ(m.GetRangeParameter(0, 0), nullptr);
}

// ---- Preset values and randomizing

TEST(RMultiParameterStoreTest, PresetValuesStoreUnderIndexPlusOne)
{
    RMultiTestPlugin plugin(6);
    RXmlElement preset("Preset");
    RMultiParameter& fifth = plugin.M(4);
    // Four steps allow 0, 1/3, 2/3 and 1. 0.4 * 3 = 1.2 rounds to 1, so 1/3 is stored with ten
    // decimals, under key 5 for index 4.
    fifth.stepCountParameter.GetValue().SetValue(4);
    fifth.SetValueAndProcessing(0.4);
    fifth.StoreValue(preset, true);
    EXPECT_EQ(AttributeText(preset, "5"), "0.3333333333");

    // Not storable in presets: neither written nor read, while the whole state still is.
    RMultiParameter& sixth = plugin.M(5);
    sixth.StorableInPresets = false;
    sixth.StoreValue(preset, true);
    EXPECT_EQ(AttributeText(preset, "6"), "<absent>");
    // The flag tells a preset from the whole state: with false the same multi-parameter is written
    // in spite of its preset setting.
    sixth.StoreValue(preset, false);
    EXPECT_EQ(AttributeText(preset, "6"), "0.5");
    // A value different from the current 0.5, so that a load that wrongly reads the key would be
    // noticed.
    SetAttributeText(preset, "6", "0.9");
    sixth.LoadValue(preset, nullptr, true);
    EXPECT_DOUBLE_EQ(sixth.valueParameter.GetParameterValue(), 0.5);

    // A load propagates, reports the quantized value and clamps; a missing value is the default.
    RMultiParameter& first = plugin.M(0);
    plugin.LinkToGain(0);
    SetAttributeText(preset, "1", "0.8");
    // One slot for each of the six multi-parameters, as a load writes to the slot of its own
    // index. A null pointer is accepted where the values are not wanted.
    double values[6] = {};
    first.LoadValue(preset, values, true);
    EXPECT_DOUBLE_EQ(first.valueParameter.GetProcessingValue(), 0.8);
    EXPECT_DOUBLE_EQ(values[0], 0.8);
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 0.8, 1e-12);
    SetAttributeText(preset, "1", "7");
    first.LoadValue(preset, values, true);
    EXPECT_DOUBLE_EQ(first.valueParameter.GetParameterValue(), 1.0);
    RXmlElement without("Preset");
    // The value stands at 1 from the clamped load before, so 0.5 can only come from the default.
    first.LoadValue(without, values, true);
    EXPECT_DOUBLE_EQ(first.valueParameter.GetParameterValue(), 0.5);

    // A locked multi-parameter keeps its value.
    bool locked = true;
    first.lockFlag = &locked;
    // The preset still says 7 for this key, so an unlocked load would have gone to 1.
    first.LoadValue(preset, values, true);
    EXPECT_DOUBLE_EQ(first.valueParameter.GetParameterValue(), 0.5);
    // The flag is a local that is destroyed before the plug-in, so the pointer is cleared to leave
    // nothing dangling.
    first.lockFlag = nullptr;

    // A randomizing trigger does not fire when a preset sets its value.
    RMultiParameter& trigger = plugin.M(1);
    trigger.mode = RMultiParameter::kTrigger;
    trigger.Randomizer = true;
    // Starting from 0 makes the stored 1 a rising move, the kind that sets off a press during
    // play. The gain staying at exactly 0.5 shows that neither a random draw nor the value itself
    // was sent.
    trigger.SetValueAndProcessing(0.0);
    RMultiParameterLink& randomLink = plugin.LinkToGain(1);
    randomLink.rangeMode = 4;
    plugin.gain1.SetNormalizedValue(0.5);
    SetAttributeText(preset, "2", "1");
    trigger.LoadValue(preset, nullptr, true);
    EXPECT_DOUBLE_EQ(plugin.gain1.GetNormalizedValue(), 0.5);
}

TEST(RMultiParameterStoreTest, RandomizingStaysInItsRange)
{
    RMultiTestPlugin plugin;
    RMultiParameter& m = plugin.M(0);
    RRandom48::SetSeed(7);
    for (int i = 0; i < 200; ++i)
    {
        // Set back on each pass, because the small step starts from the current value and would
        // otherwise wander. From 0.95 it reaches down to 0.85, and upwards it is cut off at 1
        // instead of 1.05.
        m.SetValueAndProcessing(0.95);
        m.Randomize(true);
        const double v = m.valueParameter.GetProcessingValue();
        EXPECT_GE(v, 0.85);
        EXPECT_LE(v, 1.0);
    }
    double lowest = 1.0, highest = 0.0;
    for (int i = 0; i < 200; ++i)
    {
        // With false the draw does not depend on the current value and covers the whole range, so
        // 200 draws are expected to come close to both ends. The fixed seed keeps the outcome the
        // same on every run.
        m.Randomize(false);
        lowest = std::min(lowest, m.valueParameter.GetParameterValue());
        highest = std::max(highest, m.valueParameter.GetParameterValue());
    }
    EXPECT_LT(lowest, 0.1);
    EXPECT_GT(highest, 0.9);
    // With the flag off the call must leave the value alone, even for a full draw.
    m.GUIRandomizable = false;
    m.SetValueAndProcessing(0.3);
    m.Randomize(false);
    EXPECT_DOUBLE_EQ(m.valueParameter.GetParameterValue(), 0.3);
}

TEST(RMultiParameterStoreTest, StepCountShowsOffAndRandomizesOnlyWhenAllowed)
{
    RMultiTestPlugin plugin;
    RIntParameterOff& steps = plugin.M(0).stepCountParameter;
    // A new step count is 1, which means no steps. The three calls reach the text by different
    // routes: the parameter, a given normalized value, and the value object.
    EXPECT_EQ(steps.GetValueText().ToUTF8String(), "Off");
    EXPECT_EQ(steps.GetValueTextOf(0.0).ToUTF8String(), "Off");
    EXPECT_EQ(steps.GetValue().FormatValue().ToUTF8String(), "Off");
    steps.GetValue().SetValue(12);
    EXPECT_EQ(steps.GetValueText().ToUTF8String(), "12");
    steps.Randomize();
    EXPECT_EQ(steps.GetValue().GetValue(), 12);
    // Added with an or, so the other flags stay. Without this flag the call above had no effect.
    steps.GetValue().valueFlag |= RIntValueOff::kRandomizable;
    RRandom48::SetSeed(3);
    bool moved = false;
    // A draw may land on 12 again, which looks like no change, so up to eight draws are made and
    // the first different one ends the loop.
    for (int i = 0; i < 8 && !moved; ++i)
    {
        steps.Randomize();
        moved = steps.GetValue().GetValue() != 12;
    }
    EXPECT_TRUE(moved);
}

TEST(RMultiParameterStoreTest, PresetTexts)
{
    // The outer spaces go and the first letter is raised. Whether the rest is lowered depends on
    // the input: "BASS LINE" and "mY PRESET" are, while "Dark Room" keeps its second capital.
    // Blank text gives an empty one, and a single letter is enough to be raised.
    for (const auto& [in, out] : {std::pair{"  mY PRESET  ", "My preset"}, std::pair{"Dark Room", "Dark Room"},
                                  std::pair{"bass line", "Bass line"}, std::pair{"BASS LINE", "Bass line"},
                                  std::pair{"X2 PAD", "X2 pad"}, std::pair{"   ", ""}, std::pair{"a", "A"}})
        EXPECT_EQ(NormalizeNameCase(RString(in)).ToUTF8String(), out) << in;
    // Entities must be decoded after the tags are removed: "&lt;b&gt;" has to end as the visible
    // text "<b>", and in the other order it would be stripped as a tag. A lone ">" is dropped,
    // while a "<" that is never closed stays with the text behind it.
    for (const auto& [in, out] :
         {std::pair{"Line<br>two &amp; <b>three</b>&nbsp;!", "Line\ntwo & three !"},
          std::pair{"a<BR />b<br/>c", "a\nb\nc"}, std::pair{"x > y <open", "x  y <open"},
          std::pair{"&lt;b&gt; &quot;q&quot; &apos;&#10;", "<b> \"q\" '\n"}})
    {
        RString text(in);
        // Works in place, so each case needs its own string.
        RichTextToPlainText(text);
        EXPECT_EQ(text.ToUTF8String(), out) << in;
    }
}
