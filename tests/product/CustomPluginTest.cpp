// The product plug-in: creation and its module, the definition and the automation options, the
// default chain, the product settings with the A/B slots, and the failures a damaged definition
// or a wrong ceiling name give.

#include "instance/CustomPlugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RProductInstance.h"
#include "core/RException.h"
#include "core/RModule.h"
#include "instance/RProductDefinition.h"
#include "instance/RProductModule.h"
#include "io/RMemoryStream.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RMessageCapture.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

std::span<const unsigned char> Bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::string Text(RXmlElement& element, const char* key)
{
    const RAttributeNode* node = element.FindAttribute(RAttributeKey(key));
    return node ? node->GetValue().GetString().ToUTF8String() : std::string("<absent>");
}

// The product's module registered for the test's lifetime, and a context naming it.
class ProductFixture : public testing::Test {
protected:
    void SetUp() override
    {
        InstallProductModuleFactory();
        module = GetOrCreateModule(RString("Cadmira"));
        RModuleIncRef(module);
        context.module = module;
        context.pluginName = RString("Cadmira");
    }
    void TearDown() override
    {
        RModuleDecRef(module);
        SetProductModuleFactory(nullptr);
    }

    // A product initialised as a host attachment does it.
    std::unique_ptr<CustomPlugin> MakeProduct()
    {
        auto plugin = std::make_unique<CustomPlugin>(context);
        plugin->InitializePlugin();
        return plugin;
    }

    RModule* module = nullptr;
    RPluginCreationContext context;
};

// A definition and a one-module state small enough to read in a test.
const std::string kSmallState = R"(<ROmnimodsettings><Plugins>
  <Plugin X="0" Y="0" Name="BandPass" FullName="BandPass 1"/>
</Plugins></ROmnimodsettings>)";

}  // namespace

TEST_F(ProductFixture, EmbeddedTreesAreCompressedRBXThatZlibInflates)
{
    // Python's zlib, not ours, inflates the blocks the build embeds.
    const std::string script = R"(
import sys, zlib
for name in ("ProductDefinition", "DefaultState"):
    data = zlib.decompress(open(sys.argv[1] + "/" + name + ".rbx", "rb").read())
    print(name, data[:4].hex(), len(data))
)";
    const RTest::RToolResult result = RTest::RunPython(script, {CADMIRA_PRODUCT_TREES_DIR});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("ProductDefinition 00524258"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("DefaultState 00524258"), std::string::npos) << result.output;
}

TEST_F(ProductFixture, InstancesShareTheProductModuleAndOwnTheirDefinition)
{
    RTest::RMessageCapture capture;
    std::unique_ptr<RAudioPlugin> first(CreatePluginInstance(context));
    GetModuleInstance(RString("Cadmira"));
    RPluginCreationContext second = context;
    second.module = FindModule(RString("Cadmira"));
    second.category = RString("Fx");
    std::unique_ptr<RAudioPlugin> other(CreatePluginInstance(second));

    EXPECT_EQ(second.module, module);
    EXPECT_NE(dynamic_cast<RProductModule*>(module), nullptr);
    EXPECT_EQ(first->GetModule(), other->GetModule());
    EXPECT_EQ(other->GetName().ToUTF8String(), "Cadmira");
    EXPECT_TRUE(other->GetCategory().IsEmpty());
    ASSERT_NE(first->productDefinition, nullptr);
    EXPECT_NE(first->productDefinition.get(), other->productDefinition.get());
    EXPECT_EQ(Text(*first->productDefinition, "publicmulti"), "119");
    EXPECT_EQ(first->productDefinition->presetStoreIds.GetCount(), 1);
    EXPECT_EQ(first->productDefinition->presetNames[1][0].ToUTF8String(), "INIT");
    EXPECT_TRUE(first->productDefinition->switchA);
    EXPECT_FALSE(first->productDefinition->switchB);

    // Whatever the library file is called, the first plug-in names the product.
    module->SetProductName(RString("libSomething"));
    first->InitializePlugin();
    EXPECT_EQ(module->GetProductName().ToUTF8String(), "Cadmira");
    EXPECT_TRUE(capture.Texts().empty());
}

TEST_F(ProductFixture, AutomationOptionsFollowTheDefinitionNotTheRecordDefaults)
{
    struct RCase {
        const char* definition;
        int32_t taps, reverbModulators, exMods, exMPs, oscStep, compModulators;
    };
    const RCase kCases[] = {
        // The product's own definition.
        {nullptr, 1, 6, 1, 0, 0, 0},
        // No automation key: every switch off, "ModularExMods" 1, the other counts 0.
        {R"(<plugin/>)", 0, 0, 1, 0, 0, 0},
        // A switch keeps the low eight bits.
        {R"(<plugin BriskReverbAutomateTaps="257" OscAutomateStepSequencer="256" ModularExMPs="7" BriskCompModulators="3"/>)",
         1, 0, 1, 7, 0, 3},
    };
    for (const RCase& c : kCases) {
        SCOPED_TRACE(c.definition ? c.definition : "product");
        std::unique_ptr<CustomPlugin> plugin =
            c.definition ? std::make_unique<CustomPlugin>(context, Bytes(c.definition), Bytes(kSmallState))
                         : std::make_unique<CustomPlugin>(context);
        const RPluginSharedState& record = *plugin->sharedState;
        EXPECT_EQ(record.briskReverbAutomateTaps, c.taps);
        EXPECT_EQ(record.briskReverbModulators, c.reverbModulators);
        EXPECT_EQ(record.modularExMods, c.exMods);
        EXPECT_EQ(record.modularExMPs, c.exMPs);
        EXPECT_EQ(record.oscAutomateStepSequencer, c.oscStep);
        EXPECT_EQ(record.briskCompModulators, c.compModulators);
        EXPECT_EQ(record.transformerAutomateShapes, 0);
    }
    const std::string definition = R"(<plugin/>)";
    CustomPlugin plain(context, Bytes(definition), Bytes(kSmallState));
    EXPECT_EQ(GetPublicMultiParameterCount(plain.Definition()), 0);
    EXPECT_EQ(GetPresetFoldersEnabled(plain.Definition()), 1);
}

TEST_F(ProductFixture, DefaultStateBuildsTheChainWithStandInsForModulesNotBuiltYet)
{
    RTest::RMessageCapture capture;
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    std::vector<std::string> chain;
    for (RSubPluginSlot* slot : plugin->SubPlugins)
        chain.push_back(slot->FullName.ToUTF8String());
    const std::vector<std::string> expected = {"In",  "Dry", "BandPass 1", "Order",    "Gain",
                                               "Mix", "Out", "Limiter 1",  "Out Meter"};
    EXPECT_EQ(chain, expected);
    // Every catalogue name of the state, down to the elements' modules, was found.
    EXPECT_TRUE(capture.Texts().empty()) << capture.Texts().front();

    RAudioPluginListBase* order =
        dynamic_cast<RAudioPluginListBase*>(plugin->FindProcessorById(RString("Order"))->Plugin.get());
    ASSERT_NE(order, nullptr);
    std::vector<std::string> elements;
    for (RSubPluginSlot* slot : order->SubPlugins)
        elements.push_back(slot->FullName.ToUTF8String());
    EXPECT_EQ(elements, (std::vector<std::string>{"DOVI", "AIR", "EARTH", "WATER", "AETHER"}));
    auto* earth = dynamic_cast<RAudioPluginModular*>(order->SubPlugins[2]->Plugin.get());
    ASSERT_NE(earth, nullptr);
    EXPECT_EQ(earth->SubPlugins.GetCount(), 6);  // Dry, four modules, Mix

    EXPECT_EQ(plugin->multiParameters.GetCount(), 138);
    EXPECT_EQ(plugin->GetInputBusCount(), 1);
    EXPECT_EQ(plugin->sharedState->maxLFOBlockSize, 256);
    EXPECT_EQ(plugin->Definition().abValues[0].size(), 119u);
    EXPECT_EQ(plugin->Definition().oversamplingChoiceMax, 3);
    // The limiter is a stand-in until its module lands: no ceiling of the product's own yet.
    EXPECT_EQ(plugin->ceilingParameter, nullptr);
    EXPECT_DOUBLE_EQ(plugin->GetOutputCeiling(), -1.0);
}
