#include "plugin/parameters/RDiscreteParameters.h"

#include <gtest/gtest.h>

#include <limits>

#include "RParameterTestTools.h"
#include "gui/plugin/RPresetManagerPluginGroupBase.h"

using namespace RParameterTest;

namespace {

const char* const kModes[] = {"Slow", "Medium", "Fast", "Faster", "Fastest"};

void SetupMode(REnumParameter& p, int32_t count = 5, int32_t defaultIndex = 0)
{
    p.GetValue().SetChoices(kModes, count);
    p.Setup(nullptr, RString("Mode"), RString(), RString(), defaultIndex);
}

void SetText(RXmlElement& element, const char* key, const char* text)
{
    RVariant value;
    value.SetText(RTextRef(text));
    element.SetAttribute(RAttributeKey(key), value);
}

}  // namespace

TEST(RDiscreteParametersTest, EnumerationPositionsRoundToEven)
{
    const struct
    {
        int32_t count;
        double position;
        int32_t index;
    } cases[] = {{5, 0.3, 1}, {5, 0.375, 1}, {5, 1.2, 4}, {5, -0.4, 0}, {5, 0.5, 2},
                 {3, 0.0, 0}, {3, 0.5, 1}, {3, 1.0, 2}, {3, 0.5 / 3.0, 0}, {1, 0.9, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " choices at " << c.position);
        REnumParameter p;
        SetupMode(p, c.count, c.count - 1 > 0 ? 1 : 0);
        p.SetNormalizedValue(c.position);
        EXPECT_EQ(p.GetIndex(), c.index);
        EXPECT_EQ(Utf8(p.GetValueTextOf(c.position)), kModes[c.index]);
    }

    REnumParameter p;
    SetupMode(p);
    EXPECT_TRUE(p.ParameterFlagsA & RParameterFlags::kDiscrete);
    EXPECT_EQ(p.optionBits & 0x1f, 0x15);
    EXPECT_FALSE(p.SetNormalizedValue(0.0));  // already the first choice
    EXPECT_FALSE(p.SetNormalizedValue(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(p.SetNormalizedValue(0.75));
    EXPECT_EQ(p.GetIndex(), 3);
    EXPECT_DOUBLE_EQ(p.GetNormalizedValue(), 0.75);
    EXPECT_EQ(p.GetStepCount(), 5);
    EXPECT_DOUBLE_EQ(p.ParseNormalizedValue(RString("medium")), 0.25);
    EXPECT_EQ(p.ParseNormalizedValue(RString("Med")), 0.0);
    EXPECT_EQ(Utf8(p.GetValueText()), "Faster");
    EXPECT_EQ(Utf8(p.GetValue().FormatIndexContent(1)->GetText()), "Medium");
    EXPECT_EQ(Utf8(p.GetValue().FormatIndexContent(9)->GetText()), "");

    REnumParameter empty;
    empty.Setup(nullptr, RString("Empty"), RString(), RString(), 3);
    EXPECT_EQ(empty.GetIndex(), 0);
    EXPECT_EQ(Utf8(empty.GetValueText()), "");
    EXPECT_EQ(empty.GetNormalizedValue(), 0.0);
}

TEST(RDiscreteParametersTest, EnumerationStoresByTextOrIndex)
{
    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        REnumParameter byText;
        SetupMode(byText);
        RXmlElement tree(RTextRef("settings"));
        byText.Store(StoreInto(tree), false);
        EXPECT_EQ(tree.GetAttributeCount(), 1);  // default: only the marker
        byText.SetNormalizedValue(0.5);
        byText.Store(StoreInto(tree), false);
        EXPECT_EQ(AttributeText(tree, "#Mode"), "Fast");

        REnumParameter byIndex;
        SetupMode(byIndex);
        byIndex.optionBits &= ~REnumParameter::kStoreByText;
        byIndex.SetNormalizedValue(1.0);
        RXmlElement indexTree(RTextRef("settings"));
        byIndex.Store(StoreInto(indexTree), false);
        EXPECT_EQ(AttributeText(indexTree, "#Mode"), "4");

        auto loaded = RoundTrip(tree, form);
        REnumParameter reader;
        SetupMode(reader);
        RStorer storer = LoadFrom(*loaded);
        reader.Store(storer, false);
        EXPECT_EQ(reader.GetIndex(), 2);

        // An index written by a list that stored indices reads as a choice name that matches
        // nothing: the first choice.
        auto loadedIndex = RoundTrip(indexTree, form);
        reader.Store(LoadFrom(*loadedIndex), false);
        EXPECT_EQ(reader.GetIndex(), 0);
    }
}

TEST(RDiscreteParametersTest, EnumerationReadsOlderTrees)
{
    REnumParameter p;
    SetupMode(p, 5, 1);
    RXmlElement older(RTextRef("settings"));
    SetText(older, "parameterModeEnum", "fast");
    SetText(older, "parameterMode", "4");
    p.Store(LoadFrom(older), false);
    EXPECT_EQ(p.GetIndex(), 2);

    RXmlElement indexOnly(RTextRef("settings"));
    SetText(indexOnly, "parameterMode", "2");
    p.SetNormalizedValue(0.0);
    p.Store(LoadFrom(indexOnly), false);
    EXPECT_EQ(p.GetIndex(), 2);

    RXmlElement absurd(RTextRef("settings"));
    SetText(absurd, "parameterMode", "-2147483648");
    p.Store(LoadFrom(absurd), false);
    EXPECT_EQ(p.GetIndex(), 0);
    SetText(absurd, "parameterMode", "99999999999");
    p.Store(LoadFrom(absurd), false);
    EXPECT_EQ(p.GetIndex(), 4);

    RXmlElement none(RTextRef("settings"));
    p.Store(LoadFrom(none), false);
    EXPECT_EQ(p.GetIndex(), 1);  // the default
}

TEST(RDiscreteParametersTest, SwitchTextsAndStorage)
{
    RSwitchParameter p;
    p.Setup(nullptr, RString("Bypass"), RString(), RString(), false, 7, true);
    EXPECT_EQ(p.GetType(), 4);
    EXPECT_EQ(p.optionBits & 0x0f, 0x09);
    EXPECT_EQ(Utf8(p.GetValueText()), "Off");
    EXPECT_EQ(Utf8(p.GetValueTextOf(0.5)), "On");
    EXPECT_EQ(p.ParseNormalizedValue(RString("Off")), 1.0);  // only "0" reads as off
    EXPECT_EQ(p.ParseNormalizedValue(RString("0")), 0.0);

    RXmlElement tree(RTextRef("settings"));
    p.Store(StoreInto(tree), false);
    EXPECT_EQ(tree.GetAttributeCount(), 1);
    p.Store(StoreInto(tree), true);  // a group store writes the default too
    EXPECT_EQ(AttributeText(tree, "#Bypass"), "0");

    EXPECT_TRUE(p.SetNormalizedValue(0.6));
    EXPECT_FALSE(p.SetNormalizedValue(0.9));
    p.Store(StoreInto(tree), false);
    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        auto loaded = RoundTrip(tree, form);
        RSwitchParameter q;
        q.Setup(nullptr, RString("Bypass"), RString(), RString(), false, 0, false);
        q.Store(LoadFrom(*loaded), false);
        EXPECT_TRUE(q.GetState());
    }
}

TEST(RDiscreteParametersTest, GroupStateCollapseAndPresets)
{
    RGroupParameter plain;
    plain.Setup(nullptr, RString("Filter"), RString(), RString(), true);
    EXPECT_TRUE(plain.ParameterFlagsA & RParameterFlags::kGroup);
    EXPECT_EQ(plain.groupBitsA, 0x50);
    EXPECT_EQ(plain.groupBitsB & RGroupParameter::kOption, RGroupParameter::kOption);
    EXPECT_EQ(plain.displayHint, 2);
    RXmlElement nothing(RTextRef("settings"));
    plain.Store(StoreInto(nothing), true);  // no state, not collapsible, no presets
    EXPECT_EQ(nothing.GetAttributeCount(), 1);

    RGroupParameter group;
    group.SetupWithSwitch(nullptr, RString("Band"), RString(), RString(), false, true);
    EXPECT_FALSE(group.ParameterFlagsA & RParameterFlags::kGroup);
    group.groupBitsA |= RGroupParameter::kCollapsible;
    RXmlElement tree(RTextRef("settings"));
    group.Store(StoreInto(tree), false);
    EXPECT_EQ(tree.GetAttributeCount(), 1);  // default state, collapse 0

    group.SetNormalizedValue(0.0);
    group.collapseState = 1;
    new RPresetManagerPluginGroupBase(&group, RString("Band"), RString("band"));
    static_cast<RPresetManagerPluginGroupBase*>(group.GetPresetManager())
        ->SetCurrentPreset(RString("Leads~Bright"), RString("Shown"));
    group.Store(StoreInto(tree), false);
    EXPECT_EQ(AttributeText(tree, "#Band"), "0");
    EXPECT_EQ(AttributeText(tree, "#BandCollapse"), "1");
    ASSERT_TRUE(tree.HasSubItem(RTextRef("#BandPresetManager")));

    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        auto loaded = RoundTrip(tree, form);
        RGroupParameter reader;
        reader.SetupWithSwitch(nullptr, RString("Band"), RString(), RString(), false, true);
        reader.groupBitsA |= RGroupParameter::kCollapsible;
        new RPresetManagerPluginGroupBase(&reader, RString("Band"), RString("band"));
        reader.Store(LoadFrom(*loaded), false);
        EXPECT_FALSE(reader.GetState());
        EXPECT_EQ(reader.collapseState, 1);
        EXPECT_EQ(Utf8(static_cast<RPresetManagerPluginGroupBase*>(reader.GetPresetManager())
                           ->GetCurrentPresetName()),
                  "Bright");

        // Presets leave the collapse state alone.
        loaded->SetFlags(RXmlElement::kFlagPartialStore);
        reader.collapseState = 0;
        reader.Store(LoadFrom(*loaded), false);
        EXPECT_EQ(reader.collapseState, 0);
    }

    RXmlElement empty(RTextRef("settings"));
    group.collapseState = 5;
    group.Store(LoadFrom(empty), false);
    EXPECT_EQ(group.collapseState, 0);
    group.groupBitsA |= RGroupParameter::kCollapseAlwaysStored;
    group.Store(LoadFrom(empty), false);
    EXPECT_EQ(group.collapseState, -1);
}

TEST(RDiscreteParametersTest, GroupControlState)
{
    RGroupParameter group;
    group.SetupWithSwitch(nullptr, RString("Band"), RString(), RString(), false, true);
    RControl control;
    control.SetVisible(false);  // the result is the show call's: 1 only when the control changed
    group.BindControl(&control);
    group.ParameterFlagsB &= ~RParameterFlags::kEnabled;
    EXPECT_EQ(group.UpdateControlState(), 1);
    EXPECT_TRUE(control.IsVisible());
    EXPECT_TRUE(control.IsSelected());
    EXPECT_FALSE(control.IsEnabled());
    RControl header;
    group.SetHeaderControl(&header);
    group.DetachControl();
    EXPECT_EQ(group.GetControl(), nullptr);
    EXPECT_EQ(group.GetHeaderControl(), nullptr);
}

TEST(RDiscreteParametersTest, SectionRemembersItsTab)
{
    RSectionParameter section;
    section.Setup(nullptr, RString("Tabs"), RString(), RString());
    RXmlElement tree(RTextRef("settings"));
    section.Store(StoreInto(tree), false);
    EXPECT_EQ(tree.GetAttributeCount(), 1);
    section.selectedTab = 2;
    section.Store(StoreInto(tree), false);
    EXPECT_EQ(AttributeText(tree, "#TabsTab"), "2");

    RSectionParameter reader;
    reader.Setup(nullptr, RString("Tabs"), RString(), RString());
    reader.Store(LoadFrom(tree), false);
    EXPECT_EQ(reader.selectedTab, 2);
    SetText(tree, "#TabsTab", "-7");
    reader.Store(LoadFrom(tree), false);
    EXPECT_EQ(reader.selectedTab, 0);

    RSectionParameter hidden;
    hidden.Setup(nullptr, RString("Tabs"), RString("~"), RString());
    hidden.selectedTab = 3;
    RXmlElement other(RTextRef("settings"));
    hidden.Store(StoreInto(other), true);
    EXPECT_EQ(other.GetAttributeCount(), 1);
}
