// A modulator's on-demand parameters and link bookkeeping: the shape generator's parameters in
// the host list, the slot block dropped once nothing links to it, the plug-in's linked test, the
// link list's own presets, and the active flag after a link edit.

#include "plugin/modulators/RLFO.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "../RTestPlugin.h"
#include "io/RXmlElement.h"
#include "plugin/links/RMultiParameter.h"

namespace {

using RLFO = RAudioPlugin::RLFO;

class RLinkedModulatorPlugin : public RPluginTest::RTestPlugin
{
public:
    explicit RLinkedModulatorPlugin(int32_t count = 2, int32_t limit = INT_MAX)
    {
        modulatorCount = count;
        modulatorLimit = limit;
        multiParameterCount = 1;
        controllerCount = 1;
        InitializePlugin();
    }
    RLFO& Mod(int32_t k) { return *GetModulator(k); }
    RMultiParameter& Multi() { return *AsMultiParameter(multiParameters[0]); }
    int32_t IndexOf(const std::string& name)
    {
        for (int32_t i = 0; i < GetHostParameterCount(); ++i)
            if (GetHostParameterName(i, true).ToUTF8String() == name)
                return i;
        return -1;
    }
    RParameter* Entry(const std::string& name)
    {
        const int32_t i = IndexOf(name);
        return i < 0 ? nullptr : GetHostParameter(i)->parameter;
    }
    void LinkTo(RParameterLinkList& list, const std::string& target)
    {
        RParameterLink& link = *list.AddLink();
        link.parameterName = RString(target.c_str());
        link.ResolveTarget();
    }
};

const std::string kShape2 = "Modulators - Mod 2 - Shape";

}  // namespace

TEST(RLFOLinksTest, TheShapeGeneratorIsListedUnderEachModulatorButNotStoredWithThePlugIn)
{
    RLinkedModulatorPlugin plugin;
    for (const std::string& name :
         {kShape2 + " - Shape", kShape2 + " - Custom morph", kShape2 + " - Smoothness",
          kShape2 + " - Custom sample", kShape2 + " - Step sequencer - Value 32",
          kShape2 + " - Transformations - Invert", kShape2 + " - Shape post-processing - Offset"})
        EXPECT_GE(plugin.IndexOf(name), 0) << name;
    // The set's options for a modulator: no harmonics generator; point groups only when the
    // plug-in's definition lists them.
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
    {
        const std::string name = plugin.GetHostParameterName(i, true).ToUTF8String();
        EXPECT_EQ(name.find(" - Shape - Generator - "), std::string::npos) << name;
        EXPECT_EQ(name.find(" - Shape - Custom shape"), std::string::npos) << name;
    }

    // Two modulators, one parameter each in their own sets; neither in the plug-in's array.
    RParameter* shape1 = plugin.Entry("Modulators - Mod 1 - Shape - Shape");
    RParameter* shape2 = plugin.Entry(kShape2 + " - Shape");
    ASSERT_NE(shape1, nullptr);
    EXPECT_NE(shape1, shape2);
    for (int32_t i = 0; i < plugin.GetParameterCount(); ++i)
        EXPECT_NE(plugin.GetParameters()[i], shape1);
    EXPECT_EQ(plugin.parameterSets.GetCount(), 0);

    // Version tags: at least 5, and the late modulators' 90000.
    EXPECT_EQ(shape1->versionStamp, 5);
    RLinkedModulatorPlugin late(1, 0);
    EXPECT_EQ(late.Entry("Modulators - Mod 1 - Shape - Step sequencer - Value 1")->versionStamp, 90000);

    // A host write reaches the generator's settings.
    shape2->SetNormalizedValue(0.0);
    shape2->ApplyImmediately();
    EXPECT_DOUBLE_EQ(plugin.Mod(1).generator.ActiveSettings.ShapeValue, 0.0);
}

TEST(RLFOLinksTest, IsParameterLinkedSeesEveryKindOfLinkAndMapping)
{
    RLinkedModulatorPlugin plugin;
    EXPECT_FALSE(plugin.IsParameterLinked(&plugin.gain1));
    EXPECT_FALSE(plugin.IsParameterLinked(nullptr));

    plugin.LinkTo(plugin.Multi(), "Band 1 - Gain");
    EXPECT_TRUE(plugin.IsParameterLinked(&plugin.gain1));
    plugin.LinkTo(plugin.Mod(0), "Band 2 - Gain");
    EXPECT_TRUE(plugin.IsParameterLinked(&plugin.gain2));
    RAudioPlugin::RController& mapping = *plugin.controllers[0];
    mapping.targetIndex = plugin.IndexOf("Attack");
    EXPECT_TRUE(plugin.IsParameterLinked(&plugin.attack));

    // Target indices outside the list name nothing.
    mapping.targetIndex = plugin.GetHostParameterCount() + 3;
    plugin.Multi().GetLink(0)->targetIndex = -1;
    EXPECT_FALSE(plugin.IsParameterLinked(&plugin.attack));
    EXPECT_FALSE(plugin.IsParameterLinked(&plugin.gain1));
}

TEST(RLFOLinksTest, AnUnlinkedSlotBlockGoesAndALinkedOneStays)
{
    RLinkedModulatorPlugin plugin;
    const std::string value1 = kShape2 + " - Step sequencer - Value 1";
    const std::string phase1 = "Modulators - Mod 1 - Shape - Transformations - Phase";
    plugin.LinkTo(plugin.Multi(), phase1);
    ASSERT_TRUE(plugin.IsParameterLinked(plugin.Entry(phase1)));

    // Nothing builds or drops a block while the flags stand.
    EXPECT_FALSE(plugin.RecreateParameters());

    plugin.UpdateModulatorLinkedFlags();
    EXPECT_TRUE(plugin.Mod(0).generator.Assignable);
    EXPECT_FALSE(plugin.Mod(1).generator.Assignable);
    EXPECT_TRUE(plugin.RecreateParameters());
    EXPECT_EQ(plugin.Mod(1).generatorParameters.GetSlotBlock(), nullptr);
    ASSERT_NE(plugin.Mod(0).generatorParameters.GetSlotBlock(), nullptr);
    // The list was built again: without the dropped block, the link still on its target.
    EXPECT_EQ(plugin.IndexOf(value1), -1);
    EXPECT_GE(plugin.IndexOf(kShape2 + " - Shape"), 0);
    EXPECT_TRUE(plugin.IsParameterLinked(plugin.Entry(phase1)));

    // Made assignable again (a loaded generator, say), the block and its entries come back.
    plugin.Mod(1).generator.Assignable = true;
    EXPECT_TRUE(plugin.RecreateParameters());
    EXPECT_GE(plugin.IndexOf(value1), 0);
}

TEST(RLFOLinksTest, RangeParametersStayOnlyWhileSomethingLinksToThem)
{
    RLinkedModulatorPlugin plugin;
    RLFO& lfo = plugin.Mod(0);
    lfo.parameterRangesEnabled = true;
    plugin.RecreateParameters();
    const std::string range = "Modulators - Mod 1 - Parameter 3 Range";
    ASSERT_GE(plugin.IndexOf(range), 0);

    plugin.LinkTo(plugin.Multi(), range);
    lfo.UpdateLinkedFlags();
    EXPECT_TRUE(lfo.parameterRangesEnabled);

    plugin.Multi().ClearLinksLocked();
    lfo.UpdateLinkedFlags();
    EXPECT_FALSE(lfo.parameterRangesEnabled);
    EXPECT_TRUE(plugin.RecreateParameters());
    EXPECT_EQ(plugin.IndexOf(range), -1);
}

TEST(RLFOLinksTest, TheLinkListsOwnPresetsKeepTheLinks)
{
    RLinkedModulatorPlugin plugin;
    RLFO& lfo = plugin.Mod(0);
    plugin.LinkTo(lfo, "Band 1 - Gain");
    plugin.LinkTo(lfo, "Mode");
    lfo.GetLink(1)->backupValue = 0.25;

    // Without a name prompt the save counts as cancelled and writes nothing.
    RXmlElement cancelled("Preset");
    RString name;
    EXPECT_FALSE(lfo.SavePreset(cancelled, name, false));
    EXPECT_EQ(cancelled.GetSubItemCount(), 0);

    RXmlElement preset("Preset");
    ASSERT_TRUE(lfo.SavePreset(preset, name, true));
    EXPECT_EQ(preset.GetSubItemCount(), 2);

    RLFO& other = plugin.Mod(1);
    other.enabledParameter.SetNormalizedValue(1.0);
    EXPECT_FALSE(plugin.AreModulatorsActive());
    ASSERT_TRUE(other.LoadPreset(preset));
    ASSERT_EQ(other.GetLinkCount(), 2);
    EXPECT_EQ(other.GetLink(0)->targetIndex, plugin.IndexOf("Band 1 - Gain"));
    EXPECT_EQ(other.GetLink(1)->parameterName.ToUTF8String(), "Mode");
    EXPECT_DOUBLE_EQ(other.GetLink(1)->backupValue, 0.25);
    EXPECT_TRUE(plugin.AreModulatorsActive());

    // A preset without links empties the list, and the modulator stops counting as active.
    RXmlElement empty("Preset");
    EXPECT_TRUE(other.LoadPreset(empty));
    EXPECT_EQ(other.GetLinkCount(), 0);
    EXPECT_FALSE(plugin.AreModulatorsActive());
}

TEST(RLFOLinksTest, AModulatorEnabledBeforeItsFirstEditedLinkCountsAsActive)
{
    RLinkedModulatorPlugin plugin;
    RLFO& lfo = plugin.Mod(0);
    lfo.enabledParameter.SetNormalizedValue(1.0);
    EXPECT_FALSE(plugin.AreModulatorsActive());
    {
        RLockGuard list(plugin.GetHostListLock());
        RLockGuard guard(lfo.GetLinkLock());
        plugin.LinkTo(lfo, "Band 1 - Gain");
    }
    EXPECT_TRUE(plugin.AreModulatorsActive());
}
