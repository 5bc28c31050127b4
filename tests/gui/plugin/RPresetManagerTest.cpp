#include "gui/plugin/RPresetManager.h"

#include <gtest/gtest.h>

#include <string>

#include "core/RException.h"
#include "dsp/generator/RADSR.h"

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
