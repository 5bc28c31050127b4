#include "gui/plugin/RPresetManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/RException.h"
#include "core/RRandom48.h"
#include "dsp/generator/RADSR.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RFakeWindowService.h"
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
    RString RandomPresetName() override { return RString(u"Bright Fox"); }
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

// Counts the bar's clicks instead of opening windows, menus or loading presets.
class RBarManager : public RPresetManager {
public:
    int32_t OpenPresetWindow(RControl*, int32_t) override
    {
        ++windows;
        return 0;
    }
    int32_t ShowPresetMenu(RControl*) override
    {
        ++menus;
        return menuAnswer;
    }
    bool StepPreset(RControl*, int32_t step) override
    {
        steps += step;
        return true;
    }
    bool LoadRandomPreset(RControl*) override
    {
        ++randoms;
        return true;
    }
    int windows = 0, menus = 0, steps = 0, randoms = 0;
    int32_t menuAnswer = 0;
};

void Click(RCaptionItem& item, RControl* sender)
{
    RControlPayload payload;
    payload.control = sender;
    item.action.ExecuteImmediately(payload);
}

std::string BarNames(const RControl& panel)
{
    std::string names;
    for (const auto& item : panel.CaptionItems)
        names += item->name.ToUTF8String() + " ";
    return names;
}

// While it lives the preset tools are on, so bars get "Save" and "Create".
struct RPresetToolsOn {
    RPresetToolsOn() { PresetToolsEnabled = true; }
    ~RPresetToolsOn() { PresetToolsEnabled = false; }
};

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
    EXPECT_EQ(manager.menus, 0);
    // With Ctrl held "Presets" loads a random preset instead.
    {
        RFakeWindowService service;
        service.Open(&root);
        service.keyState = kKeyCtrl;
        Click(*presets, &root);
        EXPECT_EQ(manager.randoms, 1);
        EXPECT_EQ(manager.windows, 1);
        root.Set(RControl::HasNativeWindow, false);
        RWindows::Get().UnregisterWindow(&root);
    }
    Click(*panel->CaptionItems[1], panel);
    Click(*panel->CaptionItems[2], panel);
    Click(*panel->CaptionItems[2], panel);
    EXPECT_EQ(manager.steps, 1);
    Click(*panel->CaptionItems[3], panel);
    EXPECT_EQ(manager.randoms, 2);

    delete panel;
    EXPECT_EQ(manager.PresetsButton, nullptr);
    EXPECT_TRUE(manager.BarButtons.empty());

    // Without the name, steps and random: the bare icon, and "Presets" is the last of its bar.
    // Built with the menu, a click shows the menu and opens the window only when the menu asks.
    auto* plain = new RControl(&root, RString("Plain"));
    RPresetsCaptionButton* alone = manager.CreatePresetButtons(plain, 0, false, false, true);
    EXPECT_FALSE(manager.ShowPresetName);
    EXPECT_TRUE(alone->content->GetText().IsEmpty());
    EXPECT_NE(alone->options & RCaptionItem::kLastInBar, 0);
    EXPECT_EQ(manager.BarButtons.size(), 1u);
    Click(*alone, plain);
    EXPECT_EQ(manager.menus, 1);
    EXPECT_EQ(manager.windows, 1);
    manager.menuAnswer = 1;
    Click(*alone, plain);
    EXPECT_EQ(manager.menus, 2);
    EXPECT_EQ(manager.windows, 2);
    delete plain;
}

// "Save" and "Create" belong to the preset tools, and only to bars that show the preset's name
// and step through the presets; "Create" is then the last of the bar.
TEST(RPresetManagerTest, SaveAndCreateComeWithThePresetTools)
{
    RStorage manager;
    RControl root;
    root.Set(RControl::IsRoot, true);
    struct Case {
        bool tools;
        int32_t showName;
        bool withSteps;
        const char* names;
    } cases[] = {
        {false, 1, true, "Presets Previous Next Random "},
        {true, 1, true, "Presets Previous Next Random Save Create "},
        {true, 0, true, "Presets Previous Next Random "},
        {true, 1, false, "Presets Random "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        PresetToolsEnabled = c.tools;
        RControl panel(&root, RString("Panel"));
        manager.CreatePresetButtons(&panel, c.showName, true, c.withSteps);
        EXPECT_EQ(BarNames(panel), c.names);
        const RCaptionItem& last = *panel.CaptionItems.back();
        EXPECT_NE(last.options & RCaptionItem::kLastInBar, 0);
        if (c.tools && c.showName && c.withSteps) {
            const RCaptionItem& save = *panel.CaptionItems[4];
            EXPECT_EQ(save.order, 160);
            EXPECT_EQ(save.content->GetImageNumber(), 36);
            EXPECT_EQ(save.helpText.ToUTF8String(),
                      "<name><img icon=save> Save</name> button replaces the current preset.");
            EXPECT_EQ(save.options & RCaptionItem::kLastInBar, 0);
            EXPECT_EQ(last.order, 161);
            EXPECT_EQ(last.content->GetImageNumber(), 12);
            // "Create" goes through the bar's Create: a generated name, none without a location.
            Click(*panel.CaptionItems.back(), &panel);
            EXPECT_EQ(manager.created, "");
            manager.PresetFolder = RString(u"/presets");
            Click(*panel.CaptionItems.back(), &panel);
            EXPECT_EQ(manager.created, "Bright Fox");
            manager.PresetFolder = RString();
        }
    }
    PresetToolsEnabled = false;
}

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

TEST(RPresetManagerTest, BarButtonsForwardToTheKindsPresetFiles)
{
    static std::string shown;
    GetDialogHooks().error = [](RControl*, const RString& text) { shown = text.ToUTF8String(); };
    RPresetToolsOn tools;
    RTest::RTestSandbox sandbox;
    RPresetManager manager;
    RNumberOwner owner;
    RLoadCounter loads;
    manager.PresetLoaded.Connect(&loads, &RLoadCounter::On);
    manager.SetTarget(&owner, "rnumber", nullptr, RString());
    manager.PresetFolder = RString(sandbox.Root().string().c_str());
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto panel = std::make_unique<RControl>(&root, RString("Panel"));
    manager.CreatePresetButtons(panel.get(), 1, true, true);
    manager.CreateClipboardButtons(panel.get());
    EXPECT_EQ(BarNames(*panel), "Presets Previous Next Random Save Create Copy Paste ");
    ASSERT_NE(manager.PresetsButton, nullptr);
    EXPECT_EQ(panel->CaptionItems[0]->content->text.ToUTF8String(), "Presets");
    RCaptionItem& save = *panel->CaptionItems[4];

    // Save without a current preset says so and writes nothing.
    Click(save, panel.get());
    EXPECT_EQ(shown, "No preset is selected.");

    // Three presets 1, 2, 3 stored under the kind's folder.
    for (int32_t v : {1, 2, 3}) {
        owner.value = v;
        EXPECT_EQ(manager.CreatePreset(panel.get(), RString(("P" + std::to_string(v)).c_str()), 0, 0), 1);
    }
    EXPECT_TRUE(std::filesystem::exists(sandbox.Path("rnumber/P2.xml")));
    owner.value = 0;
    struct Step {
        int32_t step;
        bool loaded;
        int32_t value;
    };
    // Next from no preset loads the first; the ends stay where they are.
    const Step steps[] = {{1, true, 1}, {-1, false, 1}, {1, true, 2},
                          {1, true, 3}, {1, false, 3},  {-1, true, 2}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(manager.StepPreset(panel.get(), steps[i].step), steps[i].loaded);
        EXPECT_EQ(owner.value, steps[i].value);
    }
    EXPECT_EQ(loads.count, 4);
    EXPECT_EQ(manager.CurrentPresetName.ToUTF8String(), "P2");
    EXPECT_EQ(panel->CaptionItems[0]->content->text.ToUTF8String(), "P2");
    EXPECT_EQ(panel->CaptionItems[0]->content->GetImageNumber(), 111);

    // Save writes over the current preset; the step buttons reach it; Random draws from the
    // shared generator.
    owner.value = 20;
    Click(save, panel.get());
    owner.value = 0;
    Click(*panel->CaptionItems[1], panel.get());
    Click(*panel->CaptionItems[2], panel.get());
    EXPECT_EQ(owner.value, 20);
    RRandom48::SetSeed(12345);
    const int32_t drawn = int32_t(((RRandom48::Step(12345) >> 16) & 0xFFFFFFFFu) % 3u);
    EXPECT_TRUE(manager.LoadRandomPreset(panel.get()));
    EXPECT_EQ(manager.CurrentPresetName.ToUTF8String(), "P" + std::to_string(drawn + 1));

    // The button goes with its caption bar, and the manager forgets it.
    panel.reset();
    EXPECT_EQ(manager.PresetsButton, nullptr);
    EXPECT_TRUE(manager.BarButtons.empty());
    GetDialogHooks().error = nullptr;
}

// A bar that outlives its manager keeps a "Presets" button that knows no manager.
TEST(RPresetManagerTest, ABarOutlivesItsManager)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl panel(&root, RString("Panel"));
    RPresetsCaptionButton* presets = nullptr;
    {
        RPresetManager manager;
        presets = manager.CreatePresetButtons(&panel, 1, true, true);
        manager.CreateClipboardButtons(&panel);
    }
    EXPECT_EQ(presets->Manager, nullptr);
    Click(*presets, &panel);
    Click(*panel.CaptionItems.back(), &panel);
}
