#include "gui/plugin/RPresetManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/RException.h"
#include "core/RRandom48.h"
#include "dsp/generator/RADSR.h"
#include "gui/window/RCaptionItem.h"
#include "io/RXmlAttributes.h"
#include "support/RTestSandbox.h"

namespace {

class RTarget : public RPresetable {
public:
    bool LoadPreset(RXmlElement&) override { return true; }
};

class RCountedWindow : public RControl {
public:
    explicit RCountedWindow(int& destroyed) : destroyed(destroyed) {}
    ~RCountedWindow() override { ++destroyed; }
    int& destroyed;
};

class RListListener : public REventReceiver {
public:
    void OnListChanged(const RPresetManagerPayload&) { ++count; }
    int count = 0;
};

TEST(RPresetManagerTest, DefaultsAndTargetKeepTheListWhileKindAndFolderStay)
{
    RPresetManager manager;
    EXPECT_EQ(manager.Title.ToUTF8String(), "Presets");
    EXPECT_EQ(manager.FileFilter.ToUTF8String(), "XML files");
    EXPECT_EQ(manager.Extension.ToUTF8String(), "xml");

    RTarget target, other;
    RListListener listener;
    manager.ListChangedEvent.Connect(&listener, &RListListener::OnListChanged);
    manager.SetTarget(&target, "RADSR", nullptr, RString());
    EXPECT_EQ(manager.KindName.ToUTF8String(), "RADSR");
    RXmlElement preset;
    manager.PresetTree = std::make_unique<RXmlElement>(RTextRef("Presets"));
    manager.Entries.Add(&preset);

    manager.SetTarget(&other, "RADSR", nullptr, RString());  // same kind and folder
    EXPECT_EQ(manager.GetTarget(), &other);
    EXPECT_EQ(manager.Entries.GetCount(), 1);
    EXPECT_EQ(listener.count, 0);
    manager.SetTarget(&other, "RADSR", nullptr, RString(u"Pads"));
    EXPECT_EQ(manager.Entries.GetCount(), 0);
    EXPECT_EQ(manager.PresetTree, nullptr);
    EXPECT_EQ(listener.count, 1);
    manager.SetTarget(&other, "RSignalGenerator", nullptr, RString(u"Pads"));
    EXPECT_EQ(listener.count, 1);  // nothing cached to drop
}

TEST(RPresetManagerTest, DestructionFreesWhatItOwnsAndLeavesListedEntries)
{
    int windowsDestroyed = 0;
    RXmlElement library(RTextRef("Library"));
    RXmlElement* listed[10];
    {
        RPresetManager manager;
        for (RXmlElement*& entry : listed) {
            entry = new RXmlElement(RTextRef("Preset"), &library);
            manager.Entries.Add(entry);  // past 8 entries the list lives on the heap
        }
        manager.PresetTree = std::make_unique<RXmlElement>(RTextRef("Presets"));
        new RXmlElement(RTextRef("Directory"), manager.PresetTree.get());
        manager.PresetWindow = std::make_unique<RCountedWindow>(windowsDestroyed);
    }
    EXPECT_EQ(windowsDestroyed, 1);
    EXPECT_EQ(library.GetSubItemCount(), 10);
    for (RXmlElement* entry : listed)
        EXPECT_EQ(entry->GetParent(), &library);
}

// An envelope embeds this manager once it is installed, and its state then remembers the preset.
TEST(RPresetManagerTest, InstalledManagerKeepsTheEnvelopesCurrentPreset)
{
    RPresetManager::InstallAsFactory();
    RADSR adsr;
    SetPresetManagerFactory(nullptr);
    auto* manager = dynamic_cast<RPresetManager*>(adsr.PresetManager.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetTarget(), static_cast<RPresetable*>(&adsr));
    EXPECT_EQ(manager->KindName.ToUTF8String(), "RADSR");
    manager->CurrentPresetName = RString(u"Slow pad");
    RXmlElement state;
    adsr.Store(RStorer{1, &state});
    manager->CurrentPresetName = RString();
    adsr.Store(RStorer{0, &state});
    EXPECT_EQ(manager->CurrentPresetName.ToUTF8String(), "Slow pad");
}

}  // namespace

namespace {

TEST(RPresetManagerTest, OtherLetterCaseKeepsListAndWindowAndANewFolderClosesTheWindow)
{
    RPresetManager manager;
    EXPECT_EQ(manager.Time.year, 1980);
    EXPECT_EQ(manager.Time.month, 1);
    EXPECT_EQ(manager.Time.day, 1);
    EXPECT_EQ(manager.Time.hour, 0);
    RTarget target;
    int destroyed = 0;
    manager.SetTarget(&target, "RColor", nullptr, RString(u"Pads"));
    RXmlElement preset;
    manager.Entries.Add(&preset);
    manager.PresetWindow = std::make_unique<RCountedWindow>(destroyed);
    manager.SetTarget(&target, "rcolor", nullptr, RString(u"PADS"));
    EXPECT_EQ(manager.Entries.GetCount(), 1);
    EXPECT_NE(manager.PresetWindow, nullptr);
    manager.SetTarget(&target, "rcolor", nullptr, RString(u"Leads"));
    EXPECT_EQ(manager.PresetWindow, nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(manager.Entries.GetCount(), 0);
}

class RStorage : public RPresetManager {
public:
    RString GenerateRandomName() override { return RString(u"Bright Fox"); }
    int32_t CreatePreset(RControl*, const RString& name, int32_t, int32_t) override
    {
        created = name.ToUTF8String();
        if (fail)
            throw RException("Could not write the preset.");
        return 7;
    }
    std::string created;
    bool fail = false;
};

TEST(RPresetManagerTest, CreateNeedsALocationAndShowsWhatFails)
{
    static std::string shown;
    GetDialogHooks().error = [](RControl*, const RString& text) { shown = text.ToUTF8String(); };
    RStorage manager;
    RControl root;
    EXPECT_EQ(PresetBarCreate(manager, &root), 0);
    EXPECT_EQ(manager.created, "");
    manager.PresetFolder = RString(u"/presets");
    EXPECT_EQ(PresetBarCreate(manager, &root), 7);
    EXPECT_EQ(manager.created, "Bright Fox");
    manager.fail = true;
    EXPECT_EQ(PresetBarCreate(manager, &root), 0);
    EXPECT_EQ(shown, "Could not write the preset.");
    GetDialogHooks().error = nullptr;
}

}  // namespace

namespace {

// A preset owner with one number, stored as "value".
class RNumberOwner : public RPresetable {
public:
    bool AskNewPresetName(RXmlElement& element, RString&, bool) override
    {
        RVariant v;
        v.SetInt32(value);
        element.SetAttribute("value", v);
        return true;
    }
    bool LoadPreset(RXmlElement& element) override
    {
        value = RXmlAttributes::ReadInt(element, "value", -1);
        return true;
    }
    int32_t value = 0;
};

struct RLoadCounter : REventReceiver {
    void On(const RPresetLoadedEvent&) { ++count; }
    int32_t count = 0;
};

}  // namespace

TEST(RPresetManagerTest, BarItemsForwardToTheKindsPresetFiles)
{
    RTest::RTestSandbox sandbox;
    RPresetManager manager;
    RNumberOwner owner;
    RLoadCounter loads;
    manager.PresetLoaded.Connect(&loads, &RLoadCounter::On);
    manager.SetTarget(&owner, "rnumber", nullptr, RString());
    manager.PresetFolder = RString(sandbox.Root().string().c_str());
    auto panel = std::make_unique<RControl>();
    manager.CreatePresetButtons(*panel, true, true, true);
    manager.CreateClipboardButtons(*panel);
    std::string names;
    for (const auto& item : panel->CaptionItems)
        names += item->name.ToUTF8String() + " ";
    EXPECT_EQ(names, "Presets Previous Next Random Save Create Copy Paste ");
    ASSERT_NE(manager.PresetsItem, nullptr);
    EXPECT_EQ(panel->CaptionItems[0]->content->text.ToUTF8String(), "Presets");

    // Three presets 1, 2, 3 stored under the kind's folder.
    for (int32_t v : {1, 2, 3}) {
        owner.value = v;
        EXPECT_EQ(manager.CreatePreset(panel.get(), RString(("P" + std::to_string(v)).c_str()), 0, 0), 1);
    }
    EXPECT_TRUE(std::filesystem::exists(sandbox.Path("rnumber/P2.xml")));
    owner.value = 0;
    struct Step {
        int32_t (*action)(RPresetManager&, RControl*);
        int32_t result;
        int32_t value;
    };
    // Next from no preset loads the first; the ends stay where they are.
    const Step steps[] = {{&PresetBarNext, 1, 1}, {&PresetBarPrevious, 0, 1}, {&PresetBarNext, 1, 2},
                          {&PresetBarNext, 1, 3}, {&PresetBarNext, 0, 3},     {&PresetBarPrevious, 1, 2}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].action(manager, panel.get()), steps[i].result);
        EXPECT_EQ(owner.value, steps[i].value);
    }
    EXPECT_EQ(loads.count, 4);
    EXPECT_EQ(manager.CurrentPresetName.ToUTF8String(), "P2");
    EXPECT_EQ(panel->CaptionItems[0]->content->text.ToUTF8String(), "P2");

    // Save writes over the current preset; Random draws from the shared generator.
    owner.value = 20;
    EXPECT_EQ(PresetBarSave(manager, panel.get()), 1);
    owner.value = 0;
    manager.StepPreset(panel.get(), -1);
    manager.StepPreset(panel.get(), 1);
    EXPECT_EQ(owner.value, 20);
    RRandom48::SetSeed(12345);
    const int32_t drawn = int32_t(((RRandom48::Step(12345) >> 16) & 0xFFFFFFFFu) % 3u);
    EXPECT_EQ(PresetBarRandom(manager, panel.get()), 1);
    EXPECT_EQ(manager.CurrentPresetName.ToUTF8String(), "P" + std::to_string(drawn + 1));

    // The item goes with its caption bar, and the manager forgets it.
    panel.reset();
    EXPECT_EQ(manager.PresetsItem, nullptr);
}
