#include "modules/dynamics/RSaturatorPlugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "plugin/RModuleCatalogue.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "RDynamicsModuleTestTools.h"

using namespace RDynamicsModuleTest;

TEST(RSaturatorPluginTest, ShellNamesDrumMachineSwitchAndMultiBandVariant)
{
    for (const auto& [name, drum] : {std::pair{"RDrumMachine", true}, std::pair{"Cadmira rdrummachine 2", true},
                                     std::pair{"RDrum Machine", false}, std::pair{"Cadmira", false}}) {
        SCOPED_TRACE(name);
        const RPluginCreationContext context{nullptr, RString(name), RString()};
        std::unique_ptr<RAudioPlugin> made(GetModuleCatalogueFactory(24, false)(context));
        auto* saturator = dynamic_cast<RSaturatorPlugin*>(made.get());
        ASSERT_NE(saturator, nullptr);
        EXPECT_EQ(saturator->DrumMachineHost, drum);
        EXPECT_TRUE(saturator->basicModule);
        EXPECT_TRUE(saturator->IsNamed(RString("RSaturator")));
        EXPECT_EQ(saturator->GetLongName().ToUTF8String(), "RLimiter");
        EXPECT_EQ(saturator->GetCategory().ToUTF8String(), "Distortion");
        EXPECT_DOUBLE_EQ(saturator->GetOutputCeiling(), -1.0);
    }
    const RPluginCreationContext context{nullptr, RString("Cadmira"), RString()};
    std::unique_ptr<RAudioPlugin> made(GetModuleCatalogueFactory(25, false)(context));
    auto* wrapper = dynamic_cast<RMultiBandPlugin*>(made.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->IsNamed(RString("RSaturatorMB")));
    EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandSaturator");
    EXPECT_FALSE(wrapper->MixOptions & RAudioPluginMB::kTempGainParameter);
    ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
    EXPECT_NE(dynamic_cast<RSaturatorPlugin*>(wrapper->GetBand(0)), nullptr);

    RModuleInList chain("SatMB");
    chain.RunAndCheck(0.5f);
}
