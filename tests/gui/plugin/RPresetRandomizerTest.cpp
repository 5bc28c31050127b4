// The preset randomizer over preset trees built here: folder and preset weights (with the 64-bit
// sum and negatives as 0), the number of merges with and without "Iterations" and "Merge", shared
// attributes, the result's marks, and what is reported when nothing could be loaded: 0, no
// settings-loaded event, and the error shown at the pressed control.

#include "gui/plugin/RPresetRandomizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RModule.h"
#include "core/RRandom48.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/window/RControl.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"

namespace {

struct RRecordingTarget : RPresetable {
    bool LoadPreset(RXmlElement& element) override
    {
        if (throwOnLoad)
            throw RException("broken preset");
        last.CopyFrom(element);
        flags = element.GetFlags();
        ++loads;
        return true;
    }
    void Randomize() override { ++randomized; }
    RXmlElement last;
    uint8_t flags = 0;
    int32_t loads = 0, randomized = 0;
    bool throwOnLoad = false;
};

struct REventCounter : REventReceiver {
    void OnLoaded(const RPresetLoadedEvent&) { ++loaded; }
    void OnRandomized(const RPresetManagerPayload&) { ++randomized; }
    int32_t loaded = 0, randomized = 0;
};

RVariant Text(const std::string& text)
{
    RVariant v;
    v.SetString(RString(text.c_str()));
    return v;
}

RVariant Number(int64_t n)
{
    RVariant v;
    v.SetInt64(n);
    return v;
}

RXmlElement* Folder(RXmlElement& parent, const std::string& name)
{
    auto* folder = new RXmlElement(RTextRef("Directory"), &parent);
    folder->SetAttribute(RAttributeKey("Name"), Text(name));
    return folder;
}

// A preset holding its number in "Id".
RXmlElement* Preset(RXmlElement& parent, int32_t id)
{
    auto* preset = new RXmlElement(RTextRef("Preset"), &parent);
    preset->SetAttribute(RAttributeKey("Id"), Number(id));
    return preset;
}

struct RRandomizerFixture : testing::Test {
    RRandomizerFixture()
    {
        manager.SetTarget(&target, "RTest", nullptr, RString());
        manager.PresetLoaded.Connect(&events, &REventCounter::OnLoaded);
        manager.RandomizedEvent.Connect(&events, &REventCounter::OnRandomized);
        RRandom48::SetSeed(12345);
    }
    RRecordingTarget target;
    RPresetManager manager;
    REventCounter events;
    RXmlElement tree{RTextRef("Presets")};
};

TEST_F(RRandomizerFixture, SubFoldersAreChosenByWeight)
{
    RXmlElement* randomizer = Folder(tree, "Randomizer");
    RXmlElement* light = Folder(*randomizer, "Light");
    light->SetAttribute(RAttributeKey("Probability"), Number(100));
    RXmlElement* heavy = Folder(*randomizer, "Heavy");
    heavy->SetAttribute(RAttributeKey("Probability"), Number(300));
    for (int32_t i = 0; i < 2; ++i) {
        Preset(*light, i)->SetAttribute(RAttributeKey("SharedAttribute0"), Text("light"));
        Preset(*heavy, 10 + i)->SetAttribute(RAttributeKey("SharedAttribute0"), Text("heavy"));
    }
    light->SetAttribute(RAttributeKey("Iterations"), Number(0));
    heavy->SetAttribute(RAttributeKey("Iterations"), Number(0));
    int32_t heavyCount = 0;
    constexpr int32_t kDraws = 4000;
    for (int32_t i = 0; i < kDraws; ++i) {
        ASSERT_EQ(RandomizePresetTree(manager, &tree), 2);
        heavyCount += target.last.GetAttribute(RAttributeKey("Id")).GetInt32() >= 10;
    }
    EXPECT_NEAR(double(heavyCount) / kDraws, 0.75, 0.03);
}

TEST_F(RRandomizerFixture, WeightsSumIn64BitsAndNegativeWeightsNeverWin)
{
    // Two weights near the int32 limit overflowed a 32-bit sum; a negative one counts as 0.
    RXmlElement* randomizer = Folder(tree, "Randomizer");
    const int64_t weights[] = {-500, 2147483647, 2147483647};
    for (int32_t k = 0; k < 3; ++k) {
        RXmlElement* folder = Folder(*randomizer, "F" + std::to_string(k));
        folder->SetAttribute(RAttributeKey("Probability"), Number(weights[k]));
        folder->SetAttribute(RAttributeKey("Merge"), Number(0));
        Preset(*folder, 10 * k);
        Preset(*folder, 10 * k + 1);
    }
    int32_t chosen[3] = {};
    for (int32_t i = 0; i < 600; ++i) {
        ASSERT_EQ(RandomizePresetTree(manager, &tree), 2);
        ++chosen[target.last.GetAttribute(RAttributeKey("Id")).GetInt32() / 10];
    }
    // r = draw % total lies in 0 .. total - 1: only r = 0 lands on the zero-weight folder, which
    // a 32-bit draw below 2^32 - 2 reaches once in four billion.
    EXPECT_LE(chosen[0], 1);
    EXPECT_GT(chosen[1], 200);
    EXPECT_GT(chosen[2], 200);
}

TEST_F(RRandomizerFixture, MergeCountsFollowIterationsMergeAndTheListSize)
{
    const struct {
        const char* name;
        bool multi;
        int64_t iterations;  // -1: absent
        int64_t merge;       // -1: absent
        int32_t presets;
        int32_t merges;
        int32_t reported;
    } cases[] = {
        {"single, 21 presets: 20^0.4 = 3.3", false, -1, -1, 21, 3, 21},
        {"multi, 21 presets: max(min(10, 8), 3)", true, -1, -1, 21, 8, 21 * 21},
        {"multi, 4 presets: max(min(1, 8), 3)", true, -1, -1, 4, 3, 16},
        {"single, 2 presets: at least one", false, -1, -1, 2, 1, 2},
        {"Iterations 0", false, 0, -1, 5, 0, 5},
        {"Iterations 2", false, 2, -1, 5, 2, 5},
        {"Iterations beyond the list", false, 9, -1, 5, 4, 5},
        {"Merge 0", false, 5, 0, 5, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.RemoveAllSubItems();
        // Without "Randomizer" the draw that picks the multi folder is skipped.
        RXmlElement* folder = Folder(tree, c.multi ? "Randomizer Multi" : "Randomizer");
        if (c.iterations >= 0)
            folder->SetAttribute(RAttributeKey("Iterations"), Number(c.iterations));
        if (c.merge >= 0)
            folder->SetAttribute(RAttributeKey("Merge"), Number(c.merge));
        for (int32_t i = 0; i < c.presets; ++i)
            Preset(*folder, i);
        if (!c.multi)
            Folder(tree, "Other");  // no "Randomizer Multi": the single choice stays
        int32_t merged = -1;
        EXPECT_EQ(RandomizePresetTree(manager, &tree, nullptr, &merged), c.reported);
        EXPECT_EQ(merged, c.merges);
    }
}

TEST_F(RRandomizerFixture, TheResultIsMarkedSharesAttributesAndIsNoStoredPreset)
{
    tree.SetAttribute(RAttributeKey("SharedAttribute0"), Text("root"));
    RXmlElement* a = Preset(tree, 1);
    a->SetAttribute(RAttributeKey("SharedAttribute1"), Text("own"));
    Preset(tree, 2)->SetAttribute(RAttributeKey("SharedAttribute1"), Text("own"));
    manager.CurrentPresetName = RString(u"Stored");
    manager.CurrentPresetId = RString(u"Folder~Stored");
    EXPECT_EQ(RandomizePresetTree(manager, &tree), 2);
    EXPECT_EQ(target.loads, 1);
    EXPECT_EQ(target.flags & (RXmlElement::kFlagPartialStore | RXmlElement::kFlagRandomizing),
              RXmlElement::kFlagPartialStore | RXmlElement::kFlagRandomizing);
    ASSERT_NE(target.last.FindSubItem(RTextRef("ActivePreset")), nullptr);
    EXPECT_EQ(
        target.last.FindSubItem(RTextRef("ActivePreset"))->GetAttribute(RAttributeKey("Edit")).GetInt32(), 1);
    // The whole tree is the node: its own attribute and the presets' own ones.
    EXPECT_EQ(target.last.GetAttributeText(RAttributeKey("SharedAttribute0")).ToUTF8String(), "root");
    EXPECT_EQ(target.last.GetAttributeText(RAttributeKey("SharedAttribute1")).ToUTF8String(), "own");
    EXPECT_TRUE(manager.CurrentPresetName.IsEmpty());
    EXPECT_TRUE(manager.CurrentPresetId.IsEmpty());
    EXPECT_EQ(target.randomized, 1);
    EXPECT_EQ(events.loaded, 1);
    EXPECT_EQ(events.randomized, 1);
}

TEST_F(RRandomizerFixture, NothingLoadedReportsZeroAndNoLoadEvent)
{
    // Fewer than two presets, then a load that throws: 0, no settings-loaded event, but the
    // randomized event and the post-processing still run.
    Preset(tree, 1);
    EXPECT_EQ(RandomizePresetTree(manager, &tree), 0);
    EXPECT_EQ(target.loads, 0);
    EXPECT_EQ(events.loaded, 0);
    EXPECT_EQ(events.randomized, 1);
    EXPECT_EQ(target.randomized, 1);

    Preset(tree, 2);
    target.throwOnLoad = true;
    EXPECT_EQ(RandomizePresetTree(manager, &tree), 0);
    EXPECT_EQ(events.loaded, 0);
    EXPECT_EQ(events.randomized, 2);

    // A sub-folder that forbids post-processing.
    target.throwOnLoad = false;
    tree.RemoveAllSubItems();
    RXmlElement* folder = Folder(*Folder(tree, "Randomizer"), "Quiet");
    folder->SetAttribute(RAttributeKey("AllowPostProcessing"), Number(0));
    Preset(*folder, 1);
    Preset(*folder, 2);
    target.randomized = 0;
    EXPECT_EQ(RandomizePresetTree(manager, &tree), 2);
    EXPECT_EQ(target.randomized, 0);
    EXPECT_EQ(events.loaded, 1);
}

// The error dialogs shown while it lives, answered here: each text with the control it was shown
// for.
struct RShownErrors {
    RShownErrors()
    {
        saved = GetDialogHooks().error;
        shown.clear();
        GetDialogHooks().error = [](RControl* control, const RString& text) {
            shown.push_back({control, text.ToUTF8String()});
        };
    }
    ~RShownErrors() { GetDialogHooks().error = saved; }
    struct Shown {
        RControl* control;
        std::string text;
    };
    static inline std::vector<Shown> shown;
    void (*saved)(RControl*, const RString&) = nullptr;
};

TEST_F(RRandomizerFixture, WhatCouldNotBeLoadedIsShownAtThePressedControl)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl button(&root, RString("Presets"));
    RShownErrors errors;

    // A preset whose load throws: nothing counts as loaded, and the load's message is shown.
    Preset(tree, 1);
    Preset(tree, 2);
    target.throwOnLoad = true;
    EXPECT_EQ(RandomizePresetTree(manager, &tree, &button), 0);
    ASSERT_EQ(RShownErrors::shown.size(), 1u);
    EXPECT_EQ(RShownErrors::shown[0].control, &button);
    EXPECT_EQ(RShownErrors::shown[0].text, "broken preset");
    EXPECT_EQ(events.loaded, 0);

    // One preset only: nothing to load and nothing went wrong, so no error.
    target.throwOnLoad = false;
    tree.RemoveAllSubItems();
    Preset(tree, 1);
    EXPECT_EQ(RandomizePresetTree(manager, &tree, &button), 0);
    EXPECT_EQ(RShownErrors::shown.size(), 1u);
    EXPECT_EQ(events.loaded, 0);

    // A library file that cannot be read gives no material: its reader's message is shown and
    // neither the target nor the events hear of a randomization.
    RTest::RTestSandbox sandbox;
    const std::filesystem::path file(
        RModule::GetDataPath_File_User_Shared(RString("RTest.presets"), false).ToUTF8String());
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string("\0RBX\x7f\x7f\x7f", 7);
    const int32_t randomized = events.randomized;
    EXPECT_EQ(RandomizePresets(manager, &button), 0);
    ASSERT_EQ(RShownErrors::shown.size(), 2u);
    EXPECT_EQ(RShownErrors::shown[1].control, &button);
    EXPECT_NE(RShownErrors::shown[1].text.find("could not be read"), std::string::npos)
        << RShownErrors::shown[1].text;
    EXPECT_EQ(target.loads, 0);
    EXPECT_EQ(events.loaded, 0);
    EXPECT_EQ(events.randomized, randomized);
}

// Material that holds a number that is not a number is refused before the target sees any of
// it, whichever preset is drawn: the message is shown and nothing else happens (no load, no
// post-processing, no event, the current preset kept).
TEST_F(RRandomizerFixture, MaterialHoldingNaNIsRefusedAndChangesNothing)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl button(&root, RString("Presets"));
    RShownErrors errors;
    RVariant nan;
    nan.SetDouble(std::numeric_limits<double>::quiet_NaN());
    Preset(tree, 1)->SetAttribute(RAttributeKey("Level"), nan);
    Preset(tree, 2)->SetAttribute(RAttributeKey("Level"), nan);
    manager.CurrentPresetId = RString("Kept");
    EXPECT_EQ(RandomizePresetTree(manager, &tree, &button), 0);
    ASSERT_EQ(RShownErrors::shown.size(), 1u);
    EXPECT_EQ(RShownErrors::shown[0].text,
              "The preset cannot be loaded: its value \"Level\" is not a number.");
    EXPECT_EQ(target.loads, 0);
    EXPECT_EQ(target.randomized, 0);
    EXPECT_EQ(events.randomized, 0);
    EXPECT_EQ(events.loaded, 0);
    EXPECT_EQ(manager.CurrentPresetId.ToUTF8String(), "Kept");
}

TEST_F(RRandomizerFixture, APresetsButtonWithoutKindOrFolderDoesNothing)
{
    RPresetManager bare;
    EXPECT_FALSE(PressPresetsButton(bare, nullptr, 0));
    EXPECT_FALSE(PressPresetsButton(bare, nullptr, kKeyCtrl));
}

}  // namespace
