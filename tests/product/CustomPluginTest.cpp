// The product plug-in: creation and its module, the definition and the automation options, the
// default chain, the product settings with the A/B slots, and the failures a damaged definition
// or a wrong ceiling name give.

#include "instance/CustomPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RProductInstance.h"
#include "core/RException.h"
#include "core/RHelpText.h"
#include "core/RModule.h"
#include "core/RSystemFolders.h"
#include "core/RVariant.h"
#include "core/RWarningMessage.h"
#include "instance/RProductDefinition.h"
#include "instance/RProductModule.h"
#include "io/RMemoryStream.h"
#include "modules/dynamics/RLimiterPlugin.h"
#include "modules/modulation/RVelmoVolumePanoramaPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RAllocationCounter.h"
#include "support/RMessageCapture.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

// The span only points into the string and copies nothing, so the string must outlive every use of
// it. Some tests pass a temporary made from a char pointer. It lives until the end of the
// statement that constructs the plug-in, so a constructor that kept the span for later use would
// be left with freed bytes.
std::span<const unsigned char> Bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Returns the marker "<absent>" for a missing attribute, so that a test can tell a key that was
// not written from one written with an empty value.
std::string Text(RXmlElement& element, const char* key)
{
    const RAttributeNode* node = element.FindAttribute(RAttributeKey(key));
    return node ? node->GetValue().GetString().ToUTF8String() : std::string("<absent>");
}

// The product's module registered for the test's lifetime, and a context naming it.
class ProductFixture : public testing::Test {
protected:
    // The factory goes in before the module is asked for, because the module is made on that first
    // request and has to be the product's own type.
    // InstancesShareTheProductModuleAndOwnTheirDefinition checks this with a cast to
    // RProductModule.
    void SetUp() override
    {
        InstallProductModuleFactory();
        module = GetOrCreateModule(RString("Cadmira"));
        // This is the fixture's own reference, balanced in TearDown. It keeps the raw pointer in
        // "module" and in "context" valid whether or not a test has plug-ins alive.
        RModuleIncRef(module);
        context.module = module;
        context.pluginName = RString("Cadmira");
    }
    // GoogleTest calls this after the test body has returned, so plug-ins held in local variables
    // are already destroyed when the module's reference is given back. The factory is global state
    // and is cleared so that it does not reach other tests.
    void TearDown() override
    {
        RModuleDecRef(module);
        SetProductModuleFactory(nullptr);
    }

    // A product initialised as a host attachment does it.
    std::unique_ptr<CustomPlugin> MakeProduct()
    {
        // Construction and initialisation are separate steps. The constructor reads the definition
        // and fills the shared record, while InitializePlugin resolves the names the definition
        // gives, such as the ceiling parameter. Tests that need only the first step, or expect the
        // second to raise, construct the plug-in themselves.
        auto plugin = std::make_unique<CustomPlugin>(context);
        plugin->InitializePlugin();
        return plugin;
    }

    RModule* module = nullptr;
    // Tests pass this same context to each plug-in they make. One that needs other values changes
    // a copy, as the test of the shared module does.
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
    // The directory arrives in the script as sys.argv[1]. A block that zlib cannot inflate raises
    // in Python, which ends the script with a non-zero exit code and fails the next check.
    const RTest::RToolResult result = RTest::RunPython(script, {CADMIRA_PRODUCT_TREES_DIR});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The script prints the first four inflated bytes in hex. 00 52 42 58 is a zero byte followed
    // by the ASCII letters R, B and X.
    EXPECT_NE(result.output.find("ProductDefinition 00524258"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("DefaultState 00524258"), std::string::npos) << result.output;
}

TEST_F(ProductFixture, InstancesShareTheProductModuleAndOwnTheirDefinition)
{
    RTest::RMessageCapture capture;
    std::unique_ptr<RAudioPlugin> first(CreatePluginInstance(context));
    GetModuleInstance(RString("Cadmira"));
    RPluginCreationContext second = context;
    // The second context finds the module by its name instead of taking the fixture's pointer,
    // which shows that the lookup gives the same object and not a second module.
    second.module = FindModule(RString("Cadmira"));
    second.category = RString("Fx");
    std::unique_ptr<RAudioPlugin> other(CreatePluginInstance(second));

    EXPECT_EQ(second.module, module);
    EXPECT_NE(dynamic_cast<RProductModule*>(module), nullptr);
    EXPECT_EQ(first->GetModule(), other->GetModule());
    EXPECT_EQ(other->GetName().ToUTF8String(), "Cadmira");
    // The category "Fx" set in the second context does not reach the instance: the product reports
    // an empty one.
    EXPECT_TRUE(other->GetCategory().IsEmpty());
    ASSERT_NE(first->productDefinition, nullptr);
    // The module is shared but the definition is not. It holds per-instance state such as the A/B
    // slots and the preset names, so sharing it would let one instance change another's settings.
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
    // One definition and the values expected in the shared record. A null definition selects the
    // constructor that uses the embedded trees.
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
        // The plug-in is constructed but not initialised, so these checks also require the options
        // to be in the shared record as soon as the constructor returns. The temporary strings
        // behind Bytes live until the end of this statement.
        std::unique_ptr<CustomPlugin> plugin =
            c.definition ? std::make_unique<CustomPlugin>(context, Bytes(c.definition), Bytes(kSmallState))
                         : std::make_unique<CustomPlugin>(context);
        const RPluginSharedState& record = *plugin->sharedState;
        // For the switch cases, 257 & 255 is 1 and 256 & 255 is 0, so a value of 256 reads as off.
        // The counts are not switches: 7 and 3 arrive unchanged.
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
    // Without its key the public count is 0, whereas preset folders are on by default.
    EXPECT_EQ(GetPublicMultiParameterCount(plain.Definition()), 0);
    EXPECT_EQ(GetPresetFoldersEnabled(plain.Definition()), 1);
}

TEST_F(ProductFixture, DefaultStateBuildsTheChainWithStandInsForModulesNotBuiltYet)
{
    // The capture starts before the product is made, so that messages raised while the chain is
    // being built are seen too.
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

    // "Order" is one slot of the chain but itself holds a list of plug-ins. The cast gives access
    // to that inner list.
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

    // The definition makes 138 multi-parameters and 119 of them are public, so the last 19 exist
    // in the plug-in without being offered to the host.
    EXPECT_EQ(plugin->multiParameters.GetCount(), 138);
    // Hosts automate the public multi-parameters, which lead the host list.
    EXPECT_EQ(plugin->GetAutomatableParameterCount(), 119);
    // The addresses are compared, not the values: the host's first parameter must be the very
    // object inside the first multi-parameter, so that automation writes straight to it.
    EXPECT_EQ(plugin->GetHostParameter(0)->parameter,
              &AsMultiParameter(plugin->multiParameters[0])->valueParameter);
    EXPECT_EQ(plugin->GetInputBusCount(), 1);
    EXPECT_EQ(plugin->sharedState->maxLFOBlockSize, 256);
    // An A/B slot holds one double for each public multi-parameter, hence 119 and not 138.
    EXPECT_EQ(plugin->Definition().abValues[0].size(), 119u);
    // This is a choice index and not a factor: choice n stands for 2 to the power n, so 3 allows
    // up to 8 times.
    EXPECT_EQ(plugin->Definition().oversamplingChoiceMax, 3);
    // "CeilingParam" names the output limiter's ceiling: -0.3 dB at the default state, linear.
    auto* limiter =
        dynamic_cast<RLimiterPlugin*>(plugin->FindProcessorById(RString("Limiter 1"))->Plugin.get());
    ASSERT_NE(limiter, nullptr);
    // The product keeps a plain pointer to a parameter that belongs to the limiter in the chain,
    // so the pointer is good only while that limiter exists.
    EXPECT_EQ(plugin->ceilingParameter, &limiter->Ceiling);
    // -0.3 dB is 10^(-0.3 / 20), about 0.966 as a linear gain.
    EXPECT_NEAR(plugin->GetOutputCeiling(), std::pow(10.0, -0.3 / 20.0), 1e-12);
}

namespace {

// Store works in both directions and the first field of RStorer chooses: 1 writes the plug-in's
// state into the tree, 0 in LoadInto reads it back. The caller owns the returned tree.
std::unique_ptr<RXmlElement> StoreOf(CustomPlugin& plugin)
{
    auto tree = std::make_unique<RXmlElement>(RTextRef("Cadmirasettings"));
    plugin.Store(RStorer{1, tree.get()});
    return tree;
}

void LoadInto(CustomPlugin& plugin, RXmlElement& tree)
{
    plugin.Store(RStorer{0, &tree});
}

// Returns the size of a slot's data in bytes, or -1 when the tree has no such element. The buffer
// holds 200 doubles, which leaves room above the 119 values (952 bytes) of the product's slots.
int64_t SlotBytes(RXmlElement& tree, const char* name)
{
    RXmlElement* item = tree.FindSubItem(RTextRef(name));
    if (!item)
        return -1;
    std::vector<double> values(200);
    return item->ReadValueData(values.data(), 200 * 8, true, RXmlElement::kReadKeepRest);
}

// Reads the element twice, first for its length and then for its values, and cuts the buffer to
// the length found: 952 bytes give 119 values. A missing element gives -1, which is clamped to 0
// and yields an empty vector, so check SlotBytes before comparing two slots.
std::vector<double> SlotValues(RXmlElement& tree, const char* name)
{
    std::vector<double> values(200);
    const int64_t bytes = SlotBytes(tree, name);
    RXmlElement* item = tree.FindSubItem(RTextRef(name));
    if (item)
        item->ReadValueData(values.data(), 200 * 8, true, RXmlElement::kReadKeepRest);
    values.resize(static_cast<size_t>(std::max<int64_t>(bytes, 0) / 8));
    return values;
}

}  // namespace

TEST_F(ProductFixture, FreshStoreWritesOnlyWhatDiffersAndBothSlots)
{
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    // No editor is opened here, so the test sets the size itself to have something to store.
    plugin->editorWidth = 1200;
    plugin->editorHeight = 1248;
    std::unique_ptr<RXmlElement> tree = StoreOf(*plugin);
    // Settings at their default value are left out of the tree. A load has to read a missing key
    // as the default, which LoadingATreeWithoutProductKeysGivesTheDefaults covers.
    EXPECT_EQ(Text(*tree, "Bypass"), "<absent>");
    EXPECT_EQ(Text(*tree, "Oversampling"), "<absent>");
    EXPECT_EQ(Text(*tree, "AB"), "<absent>");
    EXPECT_EQ(Text(*tree, "EditorSize2"), "1200,1248");
    EXPECT_EQ(Text(*tree, "PresetNameA"), "INIT");
    EXPECT_EQ(Text(*tree, "PresetNameB"), "INIT");
    EXPECT_EQ(Text(*tree, "PresetFolderA"), "<absent>");
    // 119 public values of 8 bytes each make 952 bytes. Slot B is written at full length although
    // it was never used.
    EXPECT_EQ(SlotBytes(*tree, "a"), 119 * 8);
    EXPECT_EQ(SlotBytes(*tree, "b"), 119 * 8);
    // The save changed nothing in the plug-in (a host may save on any thread): the slots count
    // as filled once a load or the switch filled them. The tree's other slot is the first's.
    EXPECT_EQ(plugin->Definition().abInitialised, 0);
    EXPECT_EQ(SlotValues(*tree, "a"), SlotValues(*tree, "b"));
    // The chain is not part of the product's state.
    EXPECT_EQ(tree->FindSubItem(RTextRef("Plugins")), nullptr);
}

TEST_F(ProductFixture, EverySettingAndBothSlotsRoundTrip)
{
    // The sandbox comes first because the preset folder is looked up below its Documents
    // directory. The folder must also exist on disk before the load, since a state naming a
    // missing folder is loaded with an empty one.
    RTest::RTestSandbox sandbox;
    std::filesystem::create_directories(sandbox.Path("home/Documents/CadmiraAudio/Cadmira/Mine/Drums"));
    std::unique_ptr<CustomPlugin> source = MakeProduct();
    RProductDefinition& definition = source->Definition();
    source->SetBypass(true);
    definition.oversamplingChoice = 2;
    source->editorWidth = 1500;
    source->editorHeight = 900;
    definition.presetNames[0][0] = RString("Warm");
    definition.presetNames[1][0] = RString("Cold");
    // Slot A keeps the values of its capture; B, in use, takes the values of the store.
    AsMultiParameter(source->multiParameters[4])->SetValueAndProcessing(0.25);
    // The capture goes into the slot selected at this moment, which is still A. It therefore has
    // to come before the selection changes, or 0.25 would not end up in A.
    source->CaptureABSnapshot();
    // The selection is set directly and not through ToggleAB, which would also copy or apply slot
    // values and disturb the setup.
    definition.abSelection = 1;
    AsMultiParameter(source->multiParameters[4])->SetValueAndProcessing(0.75);
    AsMultiParameter(source->multiParameters[7])->SetValueAndProcessing(0.125);
    const std::string documents = GetSystemFolderPath(kSystemFolderDocuments).ToUTF8String();
    ASSERT_EQ(documents, sandbox.Path("home/Documents").string()) << "the sandbox places the documents";
    definition.presetFolders[0][0] = RString("Mine/Drums");
    // A copy taken before the store, to compare with afterwards. Slot B has not received the live
    // 0.75 and 0.125 at this point.
    const std::vector<double> slotB = definition.abValues[1];
    std::vector<double> live(slotB.size());
    // CaptureABValues fills a vector supplied by the caller, sized here like a slot. It gives the
    // live values without writing them to the definition.
    source->CaptureABValues(live);
    std::unique_ptr<RXmlElement> tree = StoreOf(*source);
    // The store took B's values into the tree, not into the slot a load or the switch reads.
    EXPECT_EQ(definition.abValues[1], slotB);
    EXPECT_EQ(Text(*tree, "Oversampling"), "2");
    EXPECT_EQ(Text(*tree, "AB"), "1");
    EXPECT_EQ(Text(*tree, "Bypass"), "1");

    std::unique_ptr<CustomPlugin> target = MakeProduct();
    LoadInto(*target, *tree);
    RProductDefinition& loaded = target->Definition();
    EXPECT_TRUE(target->bypassOn);
    EXPECT_EQ(loaded.oversamplingChoice, 2);
    // The stored choice 2 means a factor of 4, and the base class keeps its own index for that
    // factor. Both have to follow the load.
    EXPECT_EQ(target->oversamplingChoice, RAudioPlugin::OversamplingIndexOf(4));
    EXPECT_EQ(loaded.abSelection, 1);
    // The two switches mirror the selection, so exactly one of them is on after the load.
    EXPECT_FALSE(loaded.switchA);
    EXPECT_TRUE(loaded.switchB);
    EXPECT_EQ(target->editorWidth, 1500);
    EXPECT_EQ(target->editorHeight, 900);
    EXPECT_EQ(loaded.presetNames[0][0].ToUTF8String(), "Warm");
    EXPECT_EQ(loaded.presetNames[1][0].ToUTF8String(), "Cold");
    EXPECT_EQ(loaded.presetFolders[0][0].ToUTF8String(), "Mine/Drums");
    EXPECT_EQ(loaded.abValues[0], definition.abValues[0]);
    // B is compared with the live values taken before the store and not with the source's slot B,
    // which the store left as it was.
    EXPECT_EQ(loaded.abValues[1], live);
    EXPECT_DOUBLE_EQ(loaded.abValues[0][4], 0.25);
    EXPECT_DOUBLE_EQ(loaded.abValues[1][4], 0.75);
    // The slot in use (B) reached the multi-parameters.
    EXPECT_DOUBLE_EQ(AsMultiParameter(target->multiParameters[7])->valueParameter.GetParameterValue(), 0.125);
    // Stored again, the state is the same.
    std::unique_ptr<RXmlElement> again = StoreOf(*target);
    // Comparing whole trees also covers keys that have no check of their own above: a setting lost
    // or altered by the load would make the second tree differ.
    EXPECT_EQ(again->Compare(*tree), 0);
}

TEST_F(ProductFixture, LoadingATreeWithoutProductKeysGivesTheDefaults)
{
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    // Each setting is first moved away from its default. Otherwise a load that ignored missing
    // keys instead of resetting them would pass as well.
    plugin->SetBypass(true);
    plugin->Definition().oversamplingChoice = 3;
    plugin->Definition().abSelection = 1;
    RXmlElement empty(RTextRef("Cadmirasettings"));
    LoadInto(*plugin, empty);
    RProductDefinition& definition = plugin->Definition();
    EXPECT_FALSE(plugin->bypassOn);
    EXPECT_EQ(definition.oversamplingChoice, 0);
    // Choice 0 is factor 1, so the reset has reached the processing side and not only the
    // definition.
    EXPECT_EQ(plugin->oversamplingFactor, 1);
    EXPECT_EQ(definition.abSelection, 0);
    // A load without the key leaves the preset name empty, unlike a new instance, whose name is
    // "INIT".
    EXPECT_TRUE(definition.presetNames[0][0].IsEmpty());
    EXPECT_TRUE(definition.presetFolders[1][0].IsEmpty());
    // With no slot data in the tree, slot A is filled with the normalised default of each public
    // multi-parameter.
    for (int32_t i = 0; i < 119; ++i)
        EXPECT_DOUBLE_EQ(
            definition.abValues[0][static_cast<size_t>(i)],
            AsMultiParameter(plugin->multiParameters[i])->valueParameter.GetDefaultNormalizedValue());
}

TEST_F(ProductFixture, ShortSlotIsCompletedWithDefaults)
{
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    RXmlElement tree(RTextRef("Cadmirasettings"));
    // 100 of the 119 values are given, so indices 0 to 99 come from the tree and 100 to 118 from
    // the defaults. The checks below sit on both sides of that border and at the last index.
    std::vector<double> hundred(100, 0.3);
    (new RXmlElement(RTextRef("a"), &tree))->SetValueData(hundred.data(), 100 * 8, true);
    LoadInto(*plugin, tree);
    const std::vector<double>& slot = plugin->Definition().abValues[0];
    // This has to stop the test on failure, because the lines after it index up to 118.
    ASSERT_EQ(slot.size(), 119u);
    EXPECT_DOUBLE_EQ(slot[99], 0.3);
    EXPECT_DOUBLE_EQ(
        slot[100],
        AsMultiParameter(plugin->multiParameters[100])->valueParameter.GetDefaultNormalizedValue());
    EXPECT_DOUBLE_EQ(
        slot[118],
        AsMultiParameter(plugin->multiParameters[118])->valueParameter.GetDefaultNormalizedValue());
}

TEST_F(ProductFixture, EditorSizeTakesBothSeparatorsAndNeedsBothNumbers)
{
    struct RCase {
        const char* text;
        int32_t width, height;
    };
    // The size is taken as a pair or not at all: ",800" does not set the height alone, and "-5,9"
    // is refused whole although 9 on its own would be a positive number.
    const RCase kCases[] = {
        {"1200,800", 1200, 800},
        {"1200;800", 1200, 800},
        // Without a separator, with one number or with garbage the size stays.
        {"1200", 640, 480},
        {"1200x800", 640, 480},
        {",800", 640, 480},
        {"", 640, 480},
        {"-5,9", 640, 480},
    };
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    for (const RCase& c : kCases) {
        SCOPED_TRACE(c.text);
        // One plug-in serves all the cases, so the size is put back each time. Without this, a
        // refused text would show the size left by the case before it.
        plugin->editorWidth = 640;
        plugin->editorHeight = 480;
        RXmlElement tree(RTextRef("Cadmirasettings"));
        RVariant text;
        text.SetString(RString(c.text));
        tree.SetAttribute(RAttributeKey("EditorSize2"), text);
        LoadInto(*plugin, tree);
        EXPECT_EQ(plugin->editorWidth, c.width);
        EXPECT_EQ(plugin->editorHeight, c.height);
    }
}

TEST_F(ProductFixture, PresetFoldersFromAStateMustExistBelowThePresetRoot)
{
    RTest::RTestSandbox sandbox;
    std::filesystem::create_directories(sandbox.Path("home/Documents/CadmiraAudio/Cadmira/Drums"));
    // This folder exists on purpose. From the preset root, "../../Elsewhere" leads exactly here,
    // so that case must be refused for leaving the root and not because the folder is missing.
    std::filesystem::create_directories(sandbox.Path("home/Documents/Elsewhere"));
    struct RCase {
        const char* folder;
        const char* loaded;
    };
    // "Drums/../Drums" names an existing folder below the root and is still refused, so a path
    // with ".." is not accepted even when it ends up inside. "Drums" comes first, which makes the
    // following cases show that a refused folder also clears the one loaded before.
    const RCase kCases[] = {
        {"Drums", "Drums"}, {"Missing", ""}, {"../../Elsewhere", ""}, {"/tmp", ""}, {"Drums/../Drums", ""},
    };
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    for (const RCase& c : kCases) {
        SCOPED_TRACE(c.folder);
        RXmlElement tree(RTextRef("Cadmirasettings"));
        RVariant text;
        text.SetString(RString(c.folder));
        tree.SetAttribute(RAttributeKey("PresetFolderB"), text);
        LoadInto(*plugin, tree);
        // The first index is the slot, 1 for B, and the second the preset id, 0 for the first one.
        EXPECT_EQ(plugin->Definition().presetFolders[1][0].ToUTF8String(), c.loaded);
    }
    // Nothing was created on the way.
    EXPECT_FALSE(std::filesystem::exists(sandbox.Path("home/Documents/CadmiraAudio/Cadmira/Missing")));
}

TEST_F(ProductFixture, DamagedDefinitionShowsOneMessageAndMakesNoInstance)
{
    // A compressed tree cut short: the inflater fails and no other form reads it.
    const std::string damaged("\x78\x9c\x63\x60\x08\x72\x8a", 7);
    RTest::RMessageCapture capture;
    std::unique_ptr<CustomPlugin> plugin;
    // The exception leaves CreateCustomPlugin before reset is entered, so the pointer keeps its
    // null value, which the next line checks.
    EXPECT_THROW(plugin.reset(CreateCustomPlugin(context, Bytes(damaged), Bytes(kSmallState))), RException);
    EXPECT_EQ(plugin, nullptr);
    const std::vector<std::string> texts = capture.Texts();
    ASSERT_EQ(texts.size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix. The line after it requires some error text to follow, without
    // fixing its wording.
    EXPECT_EQ(texts[0].rfind("Could not create plugin Cadmira.\n\nError: ", 0), 0u) << texts[0];
    EXPECT_GT(texts[0].size(), std::string("Could not create plugin Cadmira.\n\nError: ").size());
}

TEST_F(ProductFixture, WrongCeilingNameWarnsThenRaises)
{
    // The name has the form "module - parameter". The module exists in the small state and the
    // parameter does not, so the lookup fails on its second half.
    const std::string definition = R"(<plugin CeilingParam="BandPass 1 - Nothing"/>)";
    RTest::RMessageCapture capture;
    CustomPlugin plugin(context, Bytes(definition), Bytes(kSmallState));
    // A try block is used in place of EXPECT_THROW because both the message and the context of the
    // exception are checked. The constructor stays outside it: the ceiling name is resolved only
    // by InitializePlugin.
    try {
        plugin.InitializePlugin();
        FAIL() << "no exception";
    } catch (const RException& failure) {
        EXPECT_EQ(failure.GetMessage().ToUTF8String(), "Ceiling parameter has not been found.");
        EXPECT_EQ(failure.GetContext().ToUTF8String(), "BandPass 1 - Nothing");
    }
    // The warning is captured as a message separate from the exception, and has to be the first
    // one shown.
    const std::vector<std::string> texts = capture.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts[0].find("Parameter doesn't exist!"), std::string::npos) << texts[0];
}

TEST_F(ProductFixture, CeilingFollowsANamedRealParameterOneQueryLate)
{
    const std::string definition = R"(<plugin CeilingParam="BandPass 1 - Output"/>)";
    CustomPlugin plugin(context, Bytes(definition), Bytes(kSmallState));
    RTest::RMessageCapture capture;
    plugin.InitializePlugin();
    // GoogleTest evaluates the streamed text only when the check fails. A captured warning, if
    // there is one, then explains why the name was not found.
    ASSERT_NE(plugin.ceilingParameter, nullptr) << (capture.Texts().empty() ? "" : capture.Texts()[0]);
    double start = 0.0;
    double step = 0.0;
    // A ramp is described by a start value and a step. The ceiling query must return the start,
    // which is the value before the ramp has moved.
    plugin.ceilingParameter->GetRamp(1, start, step, 1.0);
    EXPECT_DOUBLE_EQ(plugin.GetOutputCeiling(), start);
    // The block path asks once per block: nothing allocated, no lock.
    RTest::RAllocationCounter counter;
    // The counter is created after InitializePlugin, so allocations made during set-up do not
    // count. Eight calls would also reveal an allocation that does not happen on the first one.
    for (int32_t block = 0; block < 8; ++block)
        plugin.GetOutputCeiling();
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST_F(ProductFixture, IgnoredMultiParametersLeaveTheStateAndBadNumbersRaise)
{
    struct RCase {
        const char* list;
        bool raises;
        std::vector<int32_t> ignored;  // 1-based
    };
    // The list is applied from left to right, and a bad entry raises without undoing the earlier
    // ones: "3,0" leaves 3 ignored. 0 is below the first number, 9 is above the eight that exist,
    // and the space in "3, 5" makes that entry invalid.
    const RCase kCases[] = {
        {"2,4", false, {2, 4}},
        {"3,0", true, {3}},
        {"3, 5", true, {3}},
        {"9", true, {}},
    };
    for (const RCase& c : kCases) {
        SCOPED_TRACE(c.list);
        const std::string definition =
            std::string(R"(<plugin multi="8" publicmulti="8"><ignoremultiparameters>)") + c.list +
            "</ignoremultiparameters></plugin>";
        CustomPlugin plugin(context, Bytes(definition), Bytes(kSmallState));
        if (c.raises)
            EXPECT_THROW(plugin.InitializePlugin(), RException);
        else
            EXPECT_NO_THROW(plugin.InitializePlugin());
        // This holds for the raising cases too: all eight multi-parameters exist before the ignore
        // list is read.
        ASSERT_EQ(plugin.multiParameters.GetCount(), 8);
        for (int32_t n = 1; n <= 8; ++n) {
            const bool ignored = std::find(c.ignored.begin(), c.ignored.end(), n) != c.ignored.end();
            // Numbers in the definition start at 1 and the list index at 0. An ignored
            // multi-parameter is left out of both the state and the presets.
            EXPECT_EQ(AsMultiParameter(plugin.multiParameters[n - 1])->Storable, !ignored) << n;
            EXPECT_EQ(AsMultiParameter(plugin.multiParameters[n - 1])->StorableInPresets, !ignored) << n;
        }
    }
}

TEST_F(ProductFixture, DefinitionOptionsSetTheOversamplingRangeBusesAndPublicMultiParameters)
{
    struct RCase {
        const char* attributes;
        int32_t choices, inputs, blockSize;
    };
    // The choice is the base-2 logarithm of the factor, rounded down: 8 gives 3, 3 gives 1 and 32
    // gives 5. Without the key the limit is 3, that is 8 times. A non-zero "sidechain" adds one
    // input bus, whatever its value, and the LFO block size is 32 unless "smartinterpolation" sets
    // it.
    const RCase kCases[] = {
        {R"(maxoversampling="1")", 0, 1, 32},  {R"(maxoversampling="2")", 1, 1, 32},
        {R"(maxoversampling="4")", 2, 1, 32},  {R"(maxoversampling="8")", 3, 1, 32},
        {R"(maxoversampling="16")", 4, 1, 32}, {R"(sidechain="5" smartinterpolation="64")", 3, 2, 64},
        {R"(maxoversampling="3")", 1, 1, 32},  {R"(maxoversampling="32")", 5, 1, 32},
    };
    for (const RCase& c : kCases) {
        SCOPED_TRACE(c.attributes);
        const std::string definition =
            std::string("<plugin multi=\"4\" publicmulti=\"2\" ") + c.attributes + "/>";
        CustomPlugin plugin(context, Bytes(definition), Bytes(kSmallState));
        plugin.InitializePlugin();
        EXPECT_EQ(plugin.Definition().oversamplingChoiceMax, c.choices);
        EXPECT_EQ(plugin.GetInputBusCount(), c.inputs);
        EXPECT_EQ(plugin.sharedState->maxLFOBlockSize, c.blockSize);
        // The public ones are counted by their flag. Two of the four must carry it, since "multi"
        // makes four and "publicmulti" is 2.
        int32_t publicMultis = 0;
        for (int32_t i = 0; i < plugin.multiParameters.GetCount(); ++i)
            if (AsMultiParameter(plugin.multiParameters[i])->valueParameter.ParameterFlagsA &
                RParameterFlags::kPublic)
                ++publicMultis;
        EXPECT_EQ(publicMultis, 2);
    }
}

TEST_F(ProductFixture, PublicCountSizesTheSlotsAndResizableSetsTheEditorBit)
{
    struct RCase {
        const char* attributes;
        size_t count, capacity;
        bool resizable;
    };
    // The capacities are those of a vector that is filled one value at a time and doubles when
    // full: 1, 2, 4, 8, so five values sit in room for eight. A negative count gives empty slots,
    // and the editor is resizable unless the definition says 0.
    const RCase kCases[] = {{R"(publicmulti="5")", 5, 8, true},
                            {R"(publicmulti="2")", 2, 2, true},
                            {R"(publicmulti="-3" resizable="0")", 0, 0, false},
                            {R"(publicmulti="4" resizable="1")", 4, 4, true}};
    for (const RCase& c : kCases) {
        SCOPED_TRACE(c.attributes);
        const std::string definition = std::string("<plugin multi=\"8\" ") + c.attributes + "/>";
        CustomPlugin plugin(context, Bytes(definition), Bytes(kSmallState));
        plugin.InitializePlugin();
        for (const std::vector<double>& slot : plugin.Definition().abValues) {
            EXPECT_EQ(slot.size(), c.count);
            EXPECT_EQ(slot.capacity(), c.capacity);
        }
        EXPECT_EQ(plugin.editorResizable, c.resizable);
    }
}

TEST_F(ProductFixture, ABToggleCopiesOnFirstUseAndCopyKeepsBothSlotsApart)
{
    const std::string definition = R"(<plugin multi="4" publicmulti="3"/>)";
    CustomPlugin plugin(context, Bytes(definition), Bytes(kSmallState));
    plugin.InitializePlugin();
    // Reads the live value of a multi-parameter, not the one kept in a slot.
    auto value = [&](int32_t i) {
        return AsMultiParameter(plugin.multiParameters[i])->valueParameter.GetParameterValue();
    };
    AsMultiParameter(plugin.multiParameters[0])->SetValueAndProcessing(0.2);
    // First toggle: B receives a copy of A, so nothing changes audibly.
    plugin.ToggleAB();
    EXPECT_EQ(plugin.Definition().abSelection, 1);
    EXPECT_TRUE(plugin.Definition().switchB);
    EXPECT_DOUBLE_EQ(value(0), 0.2);
    // B is in use now, so 0.9 belongs to B. The toggle that follows keeps it there and brings back
    // A's 0.2.
    AsMultiParameter(plugin.multiParameters[0])->SetValueAndProcessing(0.9);
    plugin.ToggleAB();
    EXPECT_DOUBLE_EQ(value(0), 0.2);
    // Copy A to B, change A, toggle: B shows the copy; back to A restores the change.
    plugin.CopyABSnapshot();
    // The copy has just replaced B's 0.9 with A's 0.2. A is still in use, so 0.6 is a change to A
    // alone, and the toggles below show 0.2 for B and then 0.6 for A again.
    AsMultiParameter(plugin.multiParameters[0])->SetValueAndProcessing(0.6);
    plugin.ToggleAB();
    EXPECT_DOUBLE_EQ(value(0), 0.2);
    plugin.ToggleAB();
    EXPECT_DOUBLE_EQ(value(0), 0.6);
    // A multi-parameter that takes no part in the state keeps its value.
    AsMultiParameter(plugin.multiParameters[1])->Storable = false;
    AsMultiParameter(plugin.multiParameters[1])->SetValueAndProcessing(0.4);
    // Slot A is in use here, and 0.8 is written into it behind the plug-in's back. If applying the
    // slot ignored Storable, the live value would become 0.8 instead of staying at 0.4.
    plugin.Definition().abValues[0][1] = 0.8;
    plugin.ApplyABSnapshot(false);
    EXPECT_DOUBLE_EQ(value(1), 0.4);
}

TEST_F(ProductFixture, DefaultChainProcessesStereoWithoutAllocatingAfterWarmUp)
{
    constexpr int32_t kSamples = 256;
    std::unique_ptr<CustomPlugin> plugin = MakeProduct();
    // The sample rate and the largest block size are set before Setup, which prepares the chain
    // from them. Blocks passed later must not be longer than this size.
    plugin->hostSampleRate = 48000.0;
    plugin->maxBlockSize = kSamples;
    plugin->Setup();
    const int32_t outputBuses = plugin->GetOutputBusCount();
    std::vector<std::vector<float>> in(2, std::vector<float>(kSamples));
    // Every output bus has two channels, so the output array needs twice as many buffers as there
    // are buses.
    std::vector<std::vector<float>> out(static_cast<size_t>(2 * outputBuses),
                                        std::vector<float>(kSamples, 99.0f));
    for (int32_t i = 0; i < kSamples; ++i) {
        in[0][static_cast<size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        in[1][static_cast<size_t>(i)] = 0.25f * std::cos(0.03f * static_cast<float>(i));
    }
    // ProcessBlock takes arrays of channel pointers. They point into the vectors above, which must
    // not be resized from here on.
    std::vector<float*> inputs = {in[0].data(), in[1].data()};
    std::vector<float*> outputs;
    for (auto& channel : out)
        outputs.push_back(channel.data());
    // Three blocks run before counting starts, so buffers and state that are first set up during
    // processing may still allocate here. The fourth block, below, may not.
    for (int32_t block = 0; block < 3; ++block)
        plugin->ProcessBlock(inputs.data(), outputs.data(), kSamples, nullptr);

    RTest::RAllocationCounter counter;
    plugin->ProcessBlock(inputs.data(), outputs.data(), kSamples, nullptr);
    // The ceiling query is counted as well, because it belongs to the work done for each block.
    plugin->GetOutputCeiling();
    EXPECT_EQ(counter.Allocations(), 0);
    bool sounds = false;
    // Only the two channels of the first output bus are examined.
    for (int32_t c = 0; c < 2; ++c)
        for (float sample : out[static_cast<size_t>(c)]) {
            ASSERT_TRUE(std::isfinite(sample));
            sounds = sounds || sample != 0.0f;
        }
    EXPECT_TRUE(sounds);
}

TEST_F(ProductFixture, StoredModulesAndPresetIdsComeFromTheDefinition)
{
    // This list is read more leniently than the ignore list: "2, 4," is accepted with its space
    // and its trailing comma, and the spaces around the module name are trimmed.
    const std::string definition = R"(<plugin multi="4" publicmulti="4">
  <storemodule id="EQ" presets="0">BandPass 1</storemodule>
  <presetid name="Filter" Modules=" BandPass 1 ">2, 4,</presetid>
</plugin>)";
    CustomPlugin plugin(context, Bytes(definition), Bytes(kSmallState));
    plugin.InitializePlugin();
    RProductDefinition& product = plugin.Definition();
    ASSERT_EQ(product.storeModules.size(), 1u);
    EXPECT_EQ(product.storeModules[0]->name.ToUTF8String(), "EQ");
    EXPECT_FALSE(product.storeModules[0]->presets);
    // The record points at the plug-in in the chain and does not own it.
    EXPECT_EQ(product.storeModules[0]->plugin, plugin.FindProcessorById(RString("BandPass 1"))->Plugin.get());
    // The definition adds "Filter" to the one preset id that is there without it, so "Filter" has
    // index 1. The lookup ignores case, and an unknown name raises instead of returning an index.
    ASSERT_EQ(product.presetStoreIds.GetCount(), 2);
    EXPECT_EQ(product.FindPresetId(RString("FILTER")), 1u);
    EXPECT_THROW(product.FindPresetId(RString("Drums")), RException);
    // The numbers 2 and 4 become the indices 1 and 3. The outer index counts only the ids from the
    // definition, so "Filter" is 0 here although it is preset id 1.
    EXPECT_EQ(product.idMultiParameters[0], (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(product.idStoreModules[0].size(), 1u);
    EXPECT_EQ(product.idStoreModules[0][0]->name.ToUTF8String(), "BandPass 1");

    // The state keeps the module under its record's name and the id's preset names; a preset
    // tree leaves out a module kept out of presets.
    product.presetNames[0][1] = RString("Bright");
    std::unique_ptr<RXmlElement> state = StoreOf(plugin);
    EXPECT_NE(state->FindSubItem(RTextRef("EQ")), nullptr);
    // The key is "PresetName", then the slot letter, then the name of the id. The first id has no
    // suffix, which is why other tests read plain "PresetNameA".
    EXPECT_EQ(Text(*state, "PresetNameAFilter"), "Bright");
    RXmlElement preset(RTextRef("preset"));
    // This flag marks the tree as a preset instead of a full state. The module has presets="0", so
    // it is stored in the state above and left out here.
    preset.SetFlags(RXmlElement::kFlagPartialStore);
    plugin.Store(RStorer{1, &preset});
    EXPECT_EQ(preset.FindSubItem(RTextRef("EQ")), nullptr);
    // A second initialisation reads the table afresh.
    plugin.InitializePlugin();
    // The count stays at 2. If the table were appended to instead of rebuilt, a second
    // initialisation would make it 3.
    EXPECT_EQ(plugin.Definition().presetStoreIds.GetCount(), 2);
}

TEST_F(ProductFixture, DefinitionListsNamingNoModuleOrNoIdRaise)
{
    const char* const kDefinitions[] = {
        R"(<plugin><storemodule>Nowhere</storemodule></plugin>)",
        R"(<plugin><presetid name="X" Modules="Nowhere">1</presetid></plugin>)",
        R"(<plugin><presetid>1</presetid></plugin>)",
    };
    // Runs parallel to kDefinitions: entry i is the message for definition i, so the two arrays
    // must keep the same order and length.
    const char* const kMessages[] = {
        "Module with id Nowhere has not been found.",
        "Module with id Nowhere has not been found.",
        "Could not find required attribute (name).",
    };
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(kDefinitions[i]);
        CustomPlugin plugin(context, Bytes(kDefinitions[i]), Bytes(kSmallState));
        try {
            plugin.InitializePlugin();
            // ADD_FAILURE records the failure and carries on, so the remaining definitions are
            // still tried. FAIL would end the test here.
            ADD_FAILURE() << "no exception";
        } catch (const RException& failure) {
            EXPECT_EQ(failure.GetMessage().ToUTF8String(), kMessages[i]);
        }
    }
}

// The help paragraphs the product registers reach the modules that take them by key.
TEST_F(ProductFixture, ModulesFindTheProductsSharedHelpTexts)
{
    // Both texts must exist before anything is compared. Otherwise two empty texts would be equal
    // and the checks below would pass without any help being registered.
    ASSERT_FALSE(GetHelpText(RString("P_PanLaw")).IsEmpty());
    // The key is in lower case here and is "P_Widening" further down: the lookup ignores case.
    ASSERT_FALSE(GetHelpText(RString("p_widening")).IsEmpty());
    RVelmoVolumePanoramaPlugin volPan(&context);
    // The module is used without a chain around it, so the test creates its parameters itself
    // before reading their help texts.
    volPan.CreateParameters();
    EXPECT_EQ(volPan.PanoramaLaw.GetHelpText(), GetHelpText(RString("P_PanLaw")));
    EXPECT_EQ(volPan.Widening.GetHelpText(), GetHelpText(RString("P_Widening")));
    EXPECT_NE(volPan.PanoramaLaw.GetHelpText().ToUTF8String().find("<name>Panorama law</name>"),
              std::string::npos);
}
