#include "plugin/RAudioPluginModular.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parameters/RParameterTestTools.h"

namespace {

RAudioPlugin* CreateModule(const RPluginCreationContext& context)
{
    return new RAudioPlugin(&context);
}

class REditorOwner : public RAudioPluginModular
{
public:
    using RAudioPluginModular::RAudioPluginModular;
    void ForwardToEditor(int64_t a, int64_t b, int64_t c) override { forwarded.push_back({a, b, c}); }
    std::vector<std::vector<int64_t>> forwarded;
};

std::vector<std::string> ParameterNames(const RAudioPlugin& plugin)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.GetParameterCount(); ++i)
        names.push_back(plugin.GetParameter(i)->GetName().ToUTF8String());
    return names;
}

}  // namespace

TEST(RAudioPluginModularTest, SlotCreatesItsModuleAndSixMetersThatAreNeverStored)
{
    RPluginCreationContext context;
    context.pluginName = "Chain";
    REditorOwner owner(&context);
    RAudioPluginModular::Processor slot(&owner, "Dynamics", "Dynamics 1", "Comp", &CreateModule, true);
    ASSERT_NE(slot.GetModule(), nullptr);
    EXPECT_EQ(slot.GetModule()->GetName().ToUTF8String(), "Chain");  // the owner's context
    EXPECT_EQ(slot.GetModule()->GetHostingPlugin(), &owner);
    EXPECT_EQ(owner.GetMIDIProcessor().GetChildCount(), 1);  // notes reach the module
    EXPECT_EQ(owner.processors.GetCount(), 1);
    EXPECT_EQ(slot.FullName.ToUTF8String(), "Dynamics 1");
    EXPECT_EQ(ParameterNames(owner),
              (std::vector<std::string>{"Meters - In", "Meters - In dB", "Meters - Out", "Meters - Out dB",
                                        "Meters - Gain reduction", "Meters - Level detector"}));
    EXPECT_EQ(slot.meterIn.GetParameterValue(), 1.0);
    EXPECT_EQ(slot.meterInDecibels.GetParameterValue(), -80.0);
    EXPECT_EQ(slot.meterGainReduction.GetValue().minimum, -40.0);
    EXPECT_EQ(slot.meterOutDecibels.GetValueText().ToUTF8String(), "-80.00 dB");

    slot.meterIn.GetValue().SetValue(0.25);
    slot.meterGainReduction.GetValue().SetValue(-6.0);
    RXmlElement root("Chainsettings");
    owner.Store(RStorer{1, &root});
    EXPECT_EQ(root.FindAttribute(RAttributeKey("#Meters")), nullptr);  // meters are never stored
    EXPECT_EQ(root.GetAttributeCount(), 4);  // "#", "Version", "ControllersEnabled", "MaxLFOBlockSize"

    // A change of the module marks the slot even without an open editor, and reaches the owner's.
    RModuleChangePayload change;
    change.a = 1;
    change.b = 2;
    change.c = 3;
    slot.GetModule()->ModuleChangeEvent.ExecuteImmediately(change);
    EXPECT_TRUE(slot.Renamed);
    EXPECT_EQ(owner.forwarded, (std::vector<std::vector<int64_t>>{{1, 2, 3}}));

    slot.GetModule()->UninitializePlugin();  // leaves the parent's receiver list
    EXPECT_EQ(owner.GetMIDIProcessor().GetChildCount(), 0);
}

TEST(RAudioPluginModularTest, OwnerWithTheTopOptionBitGetsNoMeters)
{
    RAudioPluginModular owner;
    owner.moduleOptions |= RAudioPlugin::kNoSlotMeters;
    {
        RAudioPluginModular::Processor slot(&owner, "Delay", "Delay 1", "Delay", &CreateModule, false);
        EXPECT_FALSE(slot.HasMeters());
        EXPECT_EQ(owner.GetParameterCount(), 0);
        EXPECT_EQ(owner.processors.GetCount(), 0);
        EXPECT_TRUE(slot.GetModule()->moduleOptions & RAudioPlugin::kNoSlotMeters);
    }
    RAudioPluginModular plain;
    {
        RAudioPluginModular::Processor slot(&plain, "Delay", "Delay 1", "Delay", &CreateModule, true);
        EXPECT_EQ(plain.GetParameterCount(), 6);
    }
    // A slot that goes takes its module's MIDI part, its meters and itself out of the owner.
    EXPECT_EQ(plain.GetMIDIProcessor().GetChildCount(), 0);
    EXPECT_EQ(plain.GetParameterCount(), 0);
    EXPECT_EQ(plain.processors.GetCount(), 0);
}
