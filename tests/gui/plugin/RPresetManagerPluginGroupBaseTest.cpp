// The preset manager of one parameter group over the test plug-in: presets of the group alone in
// a library named after the group, the current preset kept in the group's state only while there
// is one, and loads that always end with the plug-in's after-load operations.

#include "gui/plugin/RPresetManagerPluginGroupBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "plugin/RTestPlugin.h"
#include "support/RTestSandbox.h"

namespace {

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

enum class Failure { None, Framework, Foreign };

// The test plug-in, counting its after-load operations and failing a group load on demand.
class RGroupPlugin : public RPluginTest::RTestPlugin {
public:
    bool StoreParameterGroup(RParameter* header, const RStorer& storer) override
    {
        if (storer.IsLoading() && failure == Failure::Framework)
            throw RException("The group cannot be read.");
        if (storer.IsLoading() && failure == Failure::Foreign)
            throw std::runtime_error("foreign");
        return RTestPlugin::StoreParameterGroup(header, storer);
    }
    void OnStateLoaded() override { ++stateLoaded; }
    void OnStateLoadedGUI() override { ++stateLoadedGUI; }

    Failure failure = Failure::None;
    int stateLoaded = 0;
    int stateLoadedGUI = 0;
};

std::string reported;

struct GroupPresetsTest : testing::Test {
    GroupPresetsTest()
    {
        plugin.InitializePlugin();
        manager = new RPresetManagerPluginGroupBase(&plugin.band2, RString("RTestBand"), RString("7"));
        previousReport = SetDiagnosticReport([](const char* text) { reported = text; });
    }
    ~GroupPresetsTest() override { SetDiagnosticReport(previousReport); }

    RTest::RTestSandbox sandbox;
    RGroupPlugin plugin;
    RPresetManagerPluginGroupBase* manager = nullptr;  // owned by the group
    RDiagnosticReport previousReport = nullptr;
};

}  // namespace

// The group's presets go to "RTestBand.presets" and hold the group's parameters (the nested
// group's and the sub-header's among them), none of another group or of the top level.
TEST_F(GroupPresetsTest, PresetsHoldOnlyTheGroupsParametersInTheGroupsLibrary)
{
    EXPECT_EQ(plugin.band2.GetPresetManager(), manager);
    EXPECT_EQ(manager->GetTarget(), static_cast<RPresetable*>(manager));
    plugin.gain2.SetNormalizedValue(0.75);
    plugin.gain1.SetNormalizedValue(0.25);
    manager->CreatePreset(nullptr, RString("Loud"));
    EXPECT_EQ(Utf8(manager->LibraryPath).substr(Utf8(manager->LibraryPath).rfind('/') + 1),
              "RTestBand.presets");
    ASSERT_TRUE(std::filesystem::exists(Utf8(manager->LibraryPath)));

    RXmlElement stored;
    stored.LoadFromFile(manager->LibraryPath);
    ASSERT_NE(stored.GetFirstChild(), nullptr);
    RXmlElement content;
    RPresetManager::ReadPresetContent(*stored.GetFirstChild(), content);
    // The group form of the keys, which any instance of a numbered group reads.
    for (const char* key : {"#Band", "#Gain", "#Ratio", "#Count"})
        EXPECT_NE(content.FindAttribute(key), nullptr) << key;
    EXPECT_EQ(Utf8(content.GetAttributeText("#Gain")), "6");  // Band 2's, not Band 1's -12 dB
    for (const char* key : {"#Solo", "#Solo1", "#Mode", "#Attack", "#Panel"})
        EXPECT_EQ(content.FindAttribute(key), nullptr) << key;

    // Loading brings the group back and leaves the other group alone.
    plugin.gain2.SetNormalizedValue(0.1);
    plugin.gain1.SetNormalizedValue(0.9);
    EXPECT_TRUE(manager->LoadPreset(*manager->GetLibrary().GetFirstChild(), nullptr));
    EXPECT_NEAR(plugin.gain2.GetNormalizedValue(), 0.75, 1e-9);
    EXPECT_NEAR(plugin.gain1.GetNormalizedValue(), 0.9, 1e-9);
    EXPECT_EQ(plugin.stateLoaded, 1);
    EXPECT_EQ(plugin.stateLoadedGUI, 1);
}

// The group's state holds key + "PresetManager" with "CurrentPresetID" while a preset is
// current, and no such child without one; loading a state without it clears the record.
TEST_F(GroupPresetsTest, TheStateKeepsTheCurrentPresetOnlyWhileThereIsOne)
{
    manager->SetCurrentPreset(RString("Leads~Loud"), RString("Loud"));
    RXmlElement state(RTextRef("settings"));
    plugin.band2.Store(RStorer{1, &state}, false);
    RXmlElement* child = state.FindSubItem(RTextRef("#Band2PresetManager"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetAttributeCount(), 1);
    EXPECT_EQ(Utf8(child->GetAttributeText("CurrentPresetID")), "Leads~Loud");

    manager->SetCurrentPreset(RString(), RString());
    RXmlElement bare(RTextRef("settings"));
    plugin.band2.Store(RStorer{1, &bare}, false);
    EXPECT_EQ(bare.FindSubItem(RTextRef("#Band2PresetManager")), nullptr);

    plugin.band2.Store(RStorer{kStorerParameterMarker, &state}, false);
    EXPECT_EQ(Utf8(manager->GetCurrentPresetName()), "Loud");
    plugin.band2.Store(RStorer{kStorerParameterMarker, &bare}, false);
    EXPECT_TRUE(manager->GetCurrentPresetId().IsEmpty());
}

// A load that raises, ours or a foreign exception, answers false and still runs both after-load
// operations; a foreign one is reported under the manager's name. Without an owner plug-in the
// group can neither make nor load presets.
TEST_F(GroupPresetsTest, AFailedLoadStillRunsTheAfterLoadOperations)
{
    manager->CreatePreset(nullptr, RString("Any"));
    RXmlElement& preset = *manager->GetLibrary().GetFirstChild();
    struct Case {
        Failure failure;
        const char* report;
    } cases[] = {{Failure::Framework, ""},
                 {Failure::Foreign, "SYSTEM EXCEPTION! RPresetManagerPluginGroupBase::LoadPreset"}};
    int runs = 0;
    for (const Case& c : cases) {
        reported.clear();
        plugin.failure = c.failure;
        EXPECT_FALSE(manager->LoadPreset(preset, nullptr));
        ++runs;
        EXPECT_EQ(plugin.stateLoaded, runs);
        EXPECT_EQ(plugin.stateLoadedGUI, runs);
        EXPECT_EQ(reported, c.report);
    }

    RGroupParameter orphan;
    orphan.SetupWithSwitch(nullptr, RString("Orphan"), RString("Orphan"), RString(), false, true);
    auto* alone = new RPresetManagerPluginGroupBase(&orphan, RString("RTestOrphan"), RString("1"));
    RXmlElement element(RTextRef("preset"));
    RString name("x");
    EXPECT_FALSE(alone->AskNewPresetName(element, name, true));
    EXPECT_FALSE(alone->LoadPreset(element));
    EXPECT_EQ(element.GetAttributeCount(), 0);
}

// The group's Randomize builds new settings from its presets through the manager.
TEST_F(GroupPresetsTest, RandomizeGoesThroughTheGroupsPresets)
{
    for (double v : {0.2, 0.8}) {
        plugin.gain2.SetNormalizedValue(v);
        manager->CreatePreset(nullptr, RString(v < 0.5 ? "Low" : "High"));
    }
    plugin.gain2.SetNormalizedValue(0.5);
    plugin.band2.Randomize();
    EXPECT_GE(plugin.stateLoaded, 1);
    const double gain = plugin.gain2.GetNormalizedValue();
    EXPECT_TRUE(std::abs(gain - 0.2) < 1e-9 || std::abs(gain - 0.8) < 1e-9) << gain;
}
