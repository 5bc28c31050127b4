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

namespace {

// Counts the bar's clicks instead of opening windows or loading presets.
class RBarManager : public RPresetManager {
public:
    void OpenPresetWindow(RControl*, int32_t) override { ++windows; }
    void StepPreset(RControl*, int32_t step) override { steps += step; }
    void LoadRandomPreset(RControl*) override { ++randoms; }
    int windows = 0, steps = 0, randoms = 0;
};

void Click(RCaptionItem& item, RControl* sender)
{
    RControlPayload payload;
    payload.control = sender;
    item.action.ExecuteImmediately(payload);
}

}  // namespace

TEST(RPresetManagerTest, TheBarsBuildTheirButtonsInOrderAndAreForgottenWithThePanel)
{
    RBarManager manager;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto* panel = new RControl(&root, RString("Panel"));
    RPresetsCaptionButton* presets = manager.CreatePresetButtons(panel, 1, true, true);
    manager.CreateClipboardButtons(panel);
    ASSERT_EQ(manager.PresetsButton, presets);
    ASSERT_EQ(manager.BarButtons.size(), 6u);
    EXPECT_EQ(presets->Manager, &manager);
    struct Row {
        const char* name;
        int32_t order;
        int32_t icon;
        bool last;
        const char* help;
    } rows[] = {
        {"Presets", 156, 111, false,
         "<name><img icon=presets /> Presets</name> button displays a window where you can load and manage "
         "available presets. Hold <control>Ctrl</control> when clicking to load a random preset instead."},
        {"Previous", 157, 9, false,
         "<name><img icon=lefttriangle> Left arrow</name> button loads the previous preset."},
        {"Next", 158, 8, false,
         "<name><img icon=righttriangle> Right arrow</name> button loads the next preset."},
        {"Random", 159, 112, true,
         "<name><img icon=randomize> Randomize</name> button loads a random preset."},
        {"Copy", 165, 63, false,
         "<name><img icon=clipboardcopy> Copy</name> button copies the settings onto the system clipboard."},
        {"Paste", 165, 64, true,
         "<name><img icon=clipboardpaste> Paste</name> button loads the settings from the system clipboard."},
    };
    ASSERT_EQ(panel->CaptionItems.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const RCaptionItem& item = *panel->CaptionItems[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(manager.BarButtons[i], &item);
        EXPECT_EQ(item.name.ToUTF8String(), rows[i].name);
        EXPECT_EQ(item.order, rows[i].order);
        EXPECT_EQ(item.content->GetImageNumber(), rows[i].icon);
        EXPECT_EQ((item.options & RCaptionItem::kLastInBar) != 0, rows[i].last);
        EXPECT_EQ(item.helpText.ToUTF8String(), rows[i].help);
        EXPECT_EQ(item.owner, panel);
    }
    // The name shown: the manager's title while no preset is current, at most 320 pixels wide.
    EXPECT_EQ(presets->content->GetText().ToUTF8String(), "Presets");
    EXPECT_EQ(presets->MaximalWidth, 320);
    EXPECT_TRUE(manager.ShowPresetName);

    // Clicks: "Presets" does nothing without a kind, then opens the preset window.
    Click(*presets, panel);
    EXPECT_EQ(manager.windows, 0);
    RTarget target;
    manager.SetTarget(&target, "renvelope", nullptr, RString());
    Click(*presets, panel);
    EXPECT_EQ(manager.windows, 1);
    Click(*panel->CaptionItems[1], panel);
    Click(*panel->CaptionItems[2], panel);
    Click(*panel->CaptionItems[2], panel);
    EXPECT_EQ(manager.steps, 1);
    Click(*panel->CaptionItems[3], panel);
    EXPECT_EQ(manager.randoms, 1);

    delete panel;
    EXPECT_EQ(manager.PresetsButton, nullptr);
    EXPECT_TRUE(manager.BarButtons.empty());

    // Without the name, steps and random: the bare icon, and "Presets" is the last of its bar.
    auto* plain = new RControl(&root, RString("Plain"));
    RPresetsCaptionButton* alone = manager.CreatePresetButtons(plain, 0, false, false);
    EXPECT_FALSE(manager.ShowPresetName);
    EXPECT_TRUE(alone->content->GetText().IsEmpty());
    EXPECT_NE(alone->options & RCaptionItem::kLastInBar, 0);
    EXPECT_EQ(manager.BarButtons.size(), 1u);
    delete plain;
}
