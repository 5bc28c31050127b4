/*
 * Saves a plug-in's surround settings into a preset element and loads them back. The name prompt
 * is a replaceable function, so the test swaps in one that cancels and one that accepts.
 * AskNewPresetName writes the settings into the element once the prompt accepts, and LoadPreset
 * copies them back into the plug-in.
 */
#include "plugin/RSurroundSettings.h"

#include <gtest/gtest.h>

#include "RTestPlugin.h"
#include "io/RXmlElement.h"

using namespace RPluginTest;

namespace {

// Returning false stands for a cancelled prompt.
bool cancelPrompt(RString&, RString&) { return false; }
bool acceptPrompt(RString& name, RString&)
{
    name = RString("Quad");
    return true;
}

}  // namespace

TEST(RSurroundSettingsTest, PresetsKeepAndRecallTheSurroundSettings)
{
    RTestPlugin plugin;
    plugin.channelCount = 4;
    plugin.InitializePlugin();
    plugin.Setup();
    plugin.surroundEnabled[1] = 0;
    plugin.surroundVolumes[2] = 0.5;
    plugin.ambisonicOrderIndex = 2;
    RSurroundSettings settings(plugin);

    // A cancelled name leaves the preset element as it was.
    RXmlElement untouched("Preset");
    RString name;
    SetPresetNamePrompt(&cancelPrompt);
    EXPECT_FALSE(settings.AskNewPresetName(untouched, name, false));
    EXPECT_EQ(untouched.GetAttributeCount(), 0);
    EXPECT_EQ(untouched.GetSubItemCount(), 0);

    RXmlElement preset("Preset");
    SetPresetNamePrompt(&acceptPrompt);
    EXPECT_TRUE(settings.AskNewPresetName(preset, name, false));
    // The prompt is set through a free function and outlasts the settings object, so it is cleared
    // before other tests run.
    SetPresetNamePrompt(nullptr);
    EXPECT_EQ(name.ToUTF8String(), "Quad");
    // One digit per channel in channel order: four channels with channel 1 off give 1011.
    EXPECT_EQ(preset.GetAttributeText("SurroundChannelsEnable").ToUTF8String(), "1011");

    // Sets values that differ from the saved ones, so the checks below pass only if LoadPreset
    // restores them.
    plugin.surroundEnabled.fill(1);
    plugin.surroundVolumes.fill(1.0);
    plugin.ambisonicOrderIndex = 0;
    EXPECT_TRUE(settings.LoadPreset(preset));
    EXPECT_EQ(plugin.surroundEnabled[1], 0);
    EXPECT_EQ(plugin.surroundEnabled[0], 1);
    EXPECT_DOUBLE_EQ(plugin.surroundVolumes[2], 0.5);
    EXPECT_EQ(plugin.ambisonicOrderIndex, 2);

    // A preset without the keys loads their defaults, as a state does.
    RXmlElement empty("Preset");
    EXPECT_TRUE(settings.LoadPreset(empty));
    EXPECT_EQ(plugin.surroundEnabled[1], 1);
    EXPECT_DOUBLE_EQ(plugin.surroundVolumes[2], 1.0);
    EXPECT_EQ(plugin.ambisonicOrderIndex, 0);
}
