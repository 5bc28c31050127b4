// The product's preset services without any set-up by the test: a preset owner made in a program
// that links the product library, on its own or inside a module of a product instance, embeds a
// real RPresetManager of its kind, and the generators' "Random" and "Presets" buttons have the
// randomizer behind them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RProductTestSupport.h"
#include "dsp/generator/RADSR.h"
#include "dsp/generator/RSignalGenerator.h"
#include "gui/editors/generator/RSignalGeneratorEditor.h"
#include "gui/plugin/RPresetManager.h"
#include "instance/CustomPlugin.h"
#include "io/RXmlElement.h"
#include "modules/modulation/RVibratoPlugin.h"
#include "plugin/RAudioPluginWithFX.h"
#include "support/RTestSandbox.h"

using namespace RProductTest;

namespace {

std::string KindOf(const std::unique_ptr<RPresetManagerInterface>& manager)
{
    auto* full = dynamic_cast<RPresetManager*>(manager.get());
    return full ? full->GetKind().ToUTF8String() : std::string("<no preset manager>");
}

// The first vibrato anywhere below the plug-in.
RVibratoPlugin* FindVibrato(RAudioPlugin* plugin)
{
    if (auto* vibrato = dynamic_cast<RVibratoPlugin*>(plugin))
        return vibrato;
    if (auto* list = dynamic_cast<RAudioPluginWithFX*>(plugin))
        for (RSubPluginSlot* slot : list->SubPlugins)
            if (RVibratoPlugin* found = FindVibrato(slot->Plugin.get()))
                return found;
    return nullptr;
}

}  // namespace

TEST(RProductPresetServicesTest, PresetOwnersGetAPresetManagerOfTheirKind)
{
    RSignalGenerator generator;
    RADSR adsr;
    EXPECT_EQ(KindOf(generator.PresetManager), "RSignalGenerator");
    EXPECT_EQ(KindOf(adsr.PresetManager), "RADSR");

    const RGeneratorPresetHooks& hooks = GetGeneratorPresetHooks();
    EXPECT_NE(hooks.randomize, nullptr);
    EXPECT_NE(hooks.presetsButton, nullptr);
    EXPECT_NE(hooks.updatePresetsButton, nullptr);
}

// The fault this guards: without the services a module's "Random" did nothing. Here it mixes
// the shapes stored in the generator's preset library.
TEST(RProductPresetServicesTest, AModulesGeneratorRandomizesFromItsPresetLibrary)
{
    RTest::RTestSandbox sandbox;
    RProductModuleScope scope;
    const std::string definition = "<plugin multi=\"8\" publicmulti=\"8\"></plugin>";
    const std::string state = R"(<ROmnimodsettings><Plugins>
  <Plugin X="0" Y="0" Name="Vibrato" FullName="Vibrato 1"/>
</Plugins></ROmnimodsettings>)";
    CustomPlugin plugin(scope.context, Bytes(definition), Bytes(state));
    plugin.InitializePlugin();

    RVibratoPlugin* vibrato = FindVibrato(&plugin);
    ASSERT_NE(vibrato, nullptr);
    RSignalGenerator& generator = vibrato->Generator;
    ASSERT_EQ(KindOf(generator.PresetManager), "RSignalGenerator");
    auto& manager = static_cast<RPresetManager&>(*generator.PresetManager);
    EXPECT_EQ(RandomizeFromPresets(&manager, nullptr), 0) << "an empty library loads nothing";

    const double shapes[] = {1.0, 11.0, 13.0};
    manager.UpdatePresetList();
    for (int32_t i = 0; i < 3; ++i) {
        RSignalGenerator source;
        source.PendingSettings.ShapeValue = shapes[i];
        source.ApplyPendingSettings();
        auto* preset = new RXmlElement(RTextRef("preset"), &manager.GetLibrary());
        RString name;
        ASSERT_TRUE(source.AskNewPresetName(*preset, name, true));
        preset->SetAttribute("name", RVariant()).SetString(RString(("P" + std::to_string(i)).c_str()));
    }
    manager.SaveLibrary();

    EXPECT_GT(RandomizeFromPresets(&manager, nullptr), 0);
    const double shape = generator.PendingSettings.ShapeValue;
    EXPECT_TRUE(shape == 1.0 || shape == 11.0 || shape == 13.0) << shape;
}
