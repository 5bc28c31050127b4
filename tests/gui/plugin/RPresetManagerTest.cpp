/*
 * Checks how a preset manager keeps its cached list, builds its caption bars, stores the current
 * preset and reaches the clipboard, menu and name dialog. The early tests fill the manager's
 * public fields by hand and watch what SetTarget or destruction drops; later ones click bar
 * buttons and compare counters or a number held by a small preset owner. Managers that override
 * the loading or storing operations isolate the bar logic, while the plain manager runs against a
 * real library in a sandbox. Several tests change process-wide state such as the dialog hooks, the
 * name prompt, the manager factory and the preset tools switch, and must put it back before they
 * end.
 */
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetManagerPluginGroupBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RRandom48.h"
#include "dsp/generator/RADSR.h"
#include "gui/controls/RListTestSupport.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RClipboard.h"
#include "gui/window/REditDialog.h"
#include "gui/window/REdit.h"
#include "gui/window/RButton.h"
#include "gui/window/RFakeWindowService.h"
#include "io/RXmlAttributes.h"
#include "platform/RPlatformX11.h"
#include "support/RTestSandbox.h"
#include "support/RXvfb.h"

namespace {

// A preset owner whose load succeeds without doing anything. Tests that use it depend only on
// which owner is set and on the kind and folder passed with it.
class RTarget : public RPresetable {
public:
    bool LoadPreset(RXmlElement&) override { return true; }
};

// Reports its own destruction through a counter in the test, because the window itself can't be
// asked once its owner has deleted it. The counter is held by reference and must outlive the
// window.
class RCountedWindow : public RControl {
public:
    explicit RCountedWindow(int& destroyed) : destroyed(destroyed) {}
    ~RCountedWindow() override { ++destroyed; }
    int& destroyed;
};

// Counts list-change events, so a test can tell a dropped list from one that was merely empty
// already.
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

    // Two separate owners of the same type, so a change of owner can be told apart from a change
    // of kind or folder.
    RTarget target, other;
    RListListener listener;
    manager.ListChangedEvent.Connect(&listener, &RListListener::OnListChanged);
    manager.SetTarget(&target, "RADSR", nullptr, RString());
    EXPECT_EQ(manager.KindName.ToUTF8String(), "RADSR");
    RXmlElement preset;
    // The tree and the entry are planted by hand to stand for a loaded list. The entry is a local
    // object, so the manager may list it but must not delete it.
    manager.PresetTree = std::make_unique<RXmlElement>(RTextRef("Presets"));
    manager.Entries.Add(&preset);

    manager.SetTarget(&other, "RADSR", nullptr, RString());  // same kind and folder
    EXPECT_EQ(manager.GetTarget(), &other);
    EXPECT_EQ(manager.Entries.GetCount(), 1);
    EXPECT_EQ(listener.count, 0);
    // Only the folder differs here, from none to "Pads". That is enough to make the cached entries
    // and tree stale, so both go and the listeners hear about it once.
    manager.SetTarget(&other, "RADSR", nullptr, RString(u"Pads"));
    EXPECT_EQ(manager.Entries.GetCount(), 0);
    EXPECT_EQ(manager.PresetTree, nullptr);
    EXPECT_EQ(listener.count, 1);
    // The kind changes this time, but the previous call already emptied the cache. The event means
    // that a list was dropped, not that the target changed, so the count stays at 1.
    manager.SetTarget(&other, "RSignalGenerator", nullptr, RString(u"Pads"));
    EXPECT_EQ(listener.count, 1);  // nothing cached to drop
}

// The manager owns its preset tree and its window, but the entries in its list belong to the
// library they were parsed into.
TEST(RPresetManagerTest, DestructionFreesWhatItOwnsAndLeavesListedEntries)
{
    int windowsDestroyed = 0;
    // Declared outside the inner block so that it outlives the manager and can be examined after
    // the manager is gone.
    RXmlElement library(RTextRef("Library"));
    RXmlElement* listed[10];
    {
        RPresetManager manager;
        for (RXmlElement*& entry : listed) {
            entry = new RXmlElement(RTextRef("Preset"), &library);
            manager.Entries.Add(entry);  // past 8 entries the list lives on the heap
        }
        manager.PresetTree = std::make_unique<RXmlElement>(RTextRef("Presets"));
        // The element passed as parent takes the new one as its child, which is why no pointer is
        // kept here. The tree is therefore not empty when the manager frees it.
        new RXmlElement(RTextRef("Directory"), manager.PresetTree.get());
        manager.PresetWindow = std::make_unique<RCountedWindow>(windowsDestroyed);
    }
    EXPECT_EQ(windowsDestroyed, 1);
    EXPECT_EQ(library.GetSubItemCount(), 10);
    // Each entry is read through its old pointer. Had the manager deleted the entries, they would
    // have left the library and this would touch freed memory.
    for (RXmlElement* entry : listed)
        EXPECT_EQ(entry->GetParent(), &library);
}

// An envelope embeds this manager once it is installed, and its state then remembers the preset.
TEST(RPresetManagerTest, InstalledManagerKeepsTheEnvelopesCurrentPreset)
{
    // The factory has to be in place before the envelope is constructed, since the envelope gets
    // its manager from it. It is removed right afterwards so that envelopes in later tests don't
    // pick up a manager.
    RPresetManager::InstallAsFactory();
    RADSR adsr;
    SetPresetManagerFactory(nullptr);
    auto* manager = dynamic_cast<RPresetManager*>(adsr.PresetManager.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetTarget(), static_cast<RPresetable*>(&adsr));
    EXPECT_EQ(manager->KindName.ToUTF8String(), "RADSR");
    manager->CurrentPresetId = RString(u"Pads~Slow pad");
    // The name differs from the tail of the ID on purpose. After the round trip it reads "Slow
    // pad", which can only have come from the ID "Pads~Slow pad" and not from a stored name.
    manager->CurrentPresetName = RString(u"Slow");
    RXmlElement state;
    adsr.Store(RStorer{1, &state});
    // Both fields are cleared between the write (1) and the read (0), so what is found afterwards
    // must have come from the state.
    manager->CurrentPresetId = manager->CurrentPresetName = RString();
    adsr.Store(RStorer{0, &state});
    EXPECT_EQ(manager->CurrentPresetId.ToUTF8String(), "Pads~Slow pad");
    EXPECT_EQ(manager->CurrentPresetName.ToUTF8String(), "Slow pad");
}

}  // namespace

namespace {

// Kind and folder are compared without regard to letter case, so a mere change of spelling must
// not throw away the list or close an open window.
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
    // Both strings differ from the earlier ones in case only: "RColor" against "rcolor" and "Pads"
    // against "PADS". The call counts as the same location.
    manager.SetTarget(&target, "rcolor", nullptr, RString(u"PADS"));
    EXPECT_EQ(manager.Entries.GetCount(), 1);
    EXPECT_NE(manager.PresetWindow, nullptr);
    // A truly different folder drops the list and also destroys the window, which was showing
    // presets of the old folder.
    manager.SetTarget(&target, "rcolor", nullptr, RString(u"Leads"));
    EXPECT_EQ(manager.PresetWindow, nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(manager.Entries.GetCount(), 0);
}

// Replaces name generation and storing, so that the Create operation can be tested with a fixed
// name, without files and with a failure on demand.
class RStorage : public RPresetManager {
public:
    RString RandomPresetName() override { return RString(u"Bright Fox"); }
    RString CreatePreset(RControl*, const RString& name) override
    {
        // The name is recorded before the failure is raised, so a failed attempt leaves its trace
        // too.
        created = name.ToUTF8String();
        if (fail)
            throw RException("Could not write the preset.");
        return name;
    }
    std::string created;
    bool fail = false;
};

// Creating from the bar gives back the new preset's name, or an empty string when there is no
// location or when storing fails. An exception must not escape to the caller; its text goes to the
// error dialog instead.
TEST(RPresetManagerTest, CreateNeedsALocationAndShowsWhatFails)
{
    // Static, so the hook's lambda can write to it without a capture.
    static std::string shown;
    GetDialogHooks().error = [](RControl*, const RString& text) { shown = text.ToUTF8String(); };
    RStorage manager;
    RControl root;
    // No target has been set, so there is no kind and nowhere to store. The operation must stop
    // before CreatePreset, which the still empty record confirms.
    EXPECT_TRUE(PresetBarCreate(manager, &root).IsEmpty());
    EXPECT_EQ(manager.created, "");
    RTarget target;
    manager.SetTarget(&target, "RTest", nullptr, RString());
    EXPECT_EQ(PresetBarCreate(manager, &root).ToUTF8String(), "Bright Fox");
    EXPECT_EQ(manager.created, "Bright Fox");
    manager.fail = true;
    EXPECT_TRUE(PresetBarCreate(manager, &root).IsEmpty());
    EXPECT_EQ(shown, "Could not write the preset.");
    // The hook outlives this test, so it is taken out again; otherwise errors in later tests would
    // end up here rather than where they expect them.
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
    void ShowPresetMenu(RControl* window) override
    {
        ++menus;
        // "Presets" opens the window, as the real menu's does.
        if (menuAnswer == 1)
            OpenPresetWindow(window, 0);
    }
    bool StepPreset(RControl*, int32_t step) override
    {
        // Steps are summed with their sign, so Previous counts -1 and Next +1. The total shows the
        // directions as well as the fact that clicks arrived.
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

// Runs an item's action at once, without mouse events. The sender becomes the control that the
// handler sees, so key state and dialogs are looked up from there.
void Click(RCaptionItem& item, RControl* sender)
{
    RControlPayload payload;
    payload.control = sender;
    item.action.ExecuteImmediately(payload);
}

// Joins the item names in bar order with a space after each one, so the expected strings end in a
// space as well.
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
    // Sets the switch to false rather than restoring an earlier value, so two of these must not
    // overlap.
    ~RPresetToolsOn() { PresetToolsEnabled = false; }
};

}  // namespace

// The manager keeps raw pointers to buttons that the panel owns. This test pins the layout, then
// the clicks, and finally that deleting the panel clears those pointers.
TEST(RPresetManagerTest, TheBarsBuildTheirButtonsInOrderAndAreForgottenWithThePanel)
{
    RBarManager manager;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto* panel = new RControl(&root, RString("Panel"));
    RPresetsCaptionButton* presets = manager.CreatePresetButtons(panel, 1, true, true);
    // Copy and Paste join the same panel after the preset buttons, and the manager tracks both
    // groups in one list, hence six entries.
    manager.CreateClipboardButtons(panel);
    ASSERT_EQ(manager.PresetsButton, presets);
    ASSERT_EQ(manager.BarButtons.size(), 6u);
    EXPECT_EQ(presets->Manager, &manager);
    // The expected bar from left to right. Copy and Paste share the order 165, so between these
    // two the order of creation decides. The "last" flag closes each group: Random ends the preset
    // buttons and Paste the clipboard ones.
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
        // The manager's list and the panel's items must hold the same objects at the same
        // positions, not just equal ones.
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
    EXPECT_EQ(presets->maximalWidth, 320);
    EXPECT_TRUE(manager.ShowPresetName);

    // Clicks: "Presets" does nothing without a kind, then opens the preset window.
    Click(*presets, panel);
    EXPECT_EQ(manager.windows, 0);
    RTarget target;
    // Setting a kind is what makes the button live: the same click did nothing before this call
    // and opens the window after it.
    manager.SetTarget(&target, "renvelope", nullptr, RString());
    Click(*presets, panel);
    EXPECT_EQ(manager.windows, 1);
    EXPECT_EQ(manager.menus, 0);
    // With Ctrl held "Presets" loads a random preset instead.
    {
        RFakeWindowService service;
        service.Open(&root);
        // The handler asks the window service for the modifier keys, so holding Ctrl is simulated
        // there and not in the click. The sender is the root because that is the window opened
        // with the service.
        service.keyState = kKeyCtrl;
        Click(*presets, &root);
        EXPECT_EQ(manager.randoms, 1);
        EXPECT_EQ(manager.windows, 1);
        // Undoes the opening by hand before the service goes out of scope, since the root is used
        // for the rest of the test and must not appear to have a native window.
        root.Set(RControl::HasNativeWindow, false);
        RWindows::Get().UnregisterWindow(&root);
    }
    Click(*panel->CaptionItems[1], panel);
    Click(*panel->CaptionItems[2], panel);
    Click(*panel->CaptionItems[2], panel);
    // One Previous and two Next add up to -1 + 1 + 1 = 1.
    EXPECT_EQ(manager.steps, 1);
    Click(*panel->CaptionItems[3], panel);
    // One from the click with Ctrl and one from the Random button.
    EXPECT_EQ(manager.randoms, 2);

    // Deleting the panel deletes its caption items. The manager has to forget them at that moment,
    // or it would later update buttons that no longer exist.
    delete panel;
    EXPECT_EQ(manager.PresetsButton, nullptr);
    EXPECT_TRUE(manager.BarButtons.empty());

    // Without the name, steps and random: the bare icon, and "Presets" is the last of its bar.
    // Built with the menu, a click shows the menu and opens the window only when the menu asks.
    auto* plain = new RControl(&root, RString("Plain"));
    // The arguments after the panel switch off the preset name, the random button and the step
    // buttons; the last one asks for the menu.
    RPresetsCaptionButton* alone = manager.CreatePresetButtons(plain, 0, false, false, true);
    EXPECT_FALSE(manager.ShowPresetName);
    EXPECT_TRUE(alone->content->GetText().IsEmpty());
    EXPECT_NE(alone->options & RCaptionItem::kLastInBar, 0);
    EXPECT_EQ(manager.BarButtons.size(), 1u);
    Click(*alone, plain);
    // The window count is still 1 from the earlier part of the test, so this click showed the menu
    // and nothing else.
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
    // This manager only records the name, so clicking "Create" writes no preset file.
    RStorage manager;
    RControl root;
    root.Set(RControl::IsRoot, true);
    // Only the second row meets the three conditions together. Each other row breaks exactly one
    // of them and must lose both "Save" and "Create", whichever condition it is.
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
        // Created anew for each case. Its destruction at the end of the loop body removes its
        // buttons from the manager, so the next case starts with an empty bar.
        RControl panel(&root, RString("Panel"));
        manager.CreatePresetButtons(&panel, c.showName, true, c.withSteps);
        EXPECT_EQ(BarNames(panel), c.names);
        const RCaptionItem& last = *panel.CaptionItems.back();
        EXPECT_NE(last.options & RCaptionItem::kLastInBar, 0);
        if (c.tools && c.showName && c.withSteps) {
            // Index 4 follows Presets, Previous, Next and Random. "Random" no longer closes the
            // bar here, as "Create" carries the flag instead.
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
            RTarget target;
            manager.SetTarget(&target, "RTest", nullptr, RString());
            Click(*panel.CaptionItems.back(), &panel);
            EXPECT_EQ(manager.created, "Bright Fox");
            manager.SetTarget(&target, "", nullptr, RString());
        }
    }
    // The loop leaves the switch as its last case set it, which is on, so it must be turned off
    // for the tests that follow.
    PresetToolsEnabled = false;
}

namespace {

// A preset owner with one number, stored as "value".
class RNumberOwner : public RPresetable {
public:
    bool AskNewPresetName(RXmlElement& element, RString& name, bool quiet) override
    {
        // A declining owner stops before the base class runs, so neither a name nor a value
        // reaches the element. Otherwise the base class settles the name first, and the value is
        // added only if it accepts.
        if (decline || !RPresetable::AskNewPresetName(element, name, quiet))
            return false;
        RVariant v;
        v.SetInt32(value);
        element.SetAttribute("value", v);
        return true;
    }
    bool LoadPreset(RXmlElement& element) override
    {
        ++loads;
        // A preset without the attribute gives -1, which differs from the values the tests store,
        // so a load from an empty element would show.
        value = RXmlAttributes::ReadInt(element, "value", -1);
        return true;
    }
    int32_t value = 0, loads = 0;
    bool decline = false;
};

// Counts the manager's loaded event, separately from the owner's own count of load calls.
struct RLoadCounter : REventReceiver {
    void On(const RPresetLoadedEvent&) { ++count; }
    int32_t count = 0;
};

}  // namespace

// Runs the real manager from the buttons down to the library file: create, step, save over,
// decline, and read back.
TEST(RPresetManagerTest, BarButtonsRunTheLibrarysOperations)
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
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto panel = std::make_unique<RControl>(&root, RString("Panel"));
    manager.CreatePresetButtons(panel.get(), 1, true, true);
    manager.CreateClipboardButtons(panel.get());
    EXPECT_EQ(BarNames(*panel), "Presets Previous Next Random Save Create Copy Paste ");
    ASSERT_NE(manager.PresetsButton, nullptr);
    EXPECT_EQ(panel->CaptionItems[0]->content->text.ToUTF8String(), "Presets");
    // The reference is valid only while the panel exists, so it must not be used after the panel
    // is reset below.
    RCaptionItem& save = *panel->CaptionItems[4];

    // Three presets 1, 2, 3 in the library, then stepping and saving over one. Save without a
    // current preset says so and writes nothing.
    for (int32_t v : {1, 2, 3}) {
        owner.value = v;
        // Storing a preset doesn't make it the current one. That is why Save still finds nothing
        // selected after three have been created.
        manager.CreatePreset(panel.get(), RString(("P" + std::to_string(v)).c_str()));
    }
    Click(save, panel.get());
    EXPECT_EQ(shown, "No preset is selected.");
    // Zero is in none of the presets, so any value seen after a step must have come from a load.
    owner.value = 0;
    // With no current preset, Next starts at P1. The second click moves to P2, which gives the
    // value 2, two loaded events and the label "P2" in place of the title.
    Click(*panel->CaptionItems[2], panel.get());  // Next: the first
    Click(*panel->CaptionItems[2], panel.get());
    EXPECT_EQ(owner.value, 2);
    EXPECT_EQ(loads.count, 2);
    EXPECT_EQ(manager.CurrentPresetName.ToUTF8String(), "P2");
    EXPECT_EQ(panel->CaptionItems[0]->content->text.ToUTF8String(), "P2");
    EXPECT_EQ(panel->CaptionItems[0]->content->GetImageNumber(), 111);
    // Saves 20 over P2, then clears the value. Previous loads P1 and Next returns to P2, so the 20
    // read at the end comes from the library and not from the owner's memory.
    owner.value = 20;
    Click(save, panel.get());
    owner.value = 0;
    Click(*panel->CaptionItems[1], panel.get());
    Click(*panel->CaptionItems[2], panel.get());
    EXPECT_EQ(owner.value, 20);

    // An owner that declines: CreatePreset sets no name and saves nothing.
    RPresetList before;
    RPresetManager::CollectPresets(manager.GetLibrary(), before, false);
    owner.decline = true;
    // The requested name comes back even though the owner declined, so a returned name alone
    // doesn't prove that anything was stored. The count in the file does.
    EXPECT_EQ(manager.CreatePreset(panel.get(), RString("Nope")).ToUTF8String(), "Nope");
    owner.decline = false;
    RXmlElement reread;
    // Reads the file into a separate tree, because the manager's own tree could differ from what
    // was written. Three presets means that the declined one was not added and that Save replaced
    // P2 instead of adding a copy.
    reread.LoadFromFile(manager.LibraryPath);
    EXPECT_EQ(reread.GetSubItemCount(), 3);

    // The button goes with its caption bar, and the manager forgets it.
    panel.reset();
    EXPECT_EQ(manager.PresetsButton, nullptr);
    EXPECT_TRUE(manager.BarButtons.empty());
    GetDialogHooks().error = nullptr;
}

// The clipboard: XML text with Alt, "$" and Base64 otherwise; text that is no settings tree
// answers false and leaves the owner alone.
TEST(RPresetManagerTest, ClipboardCopyAndPaste)
{
    R_REQUIRE_XVFB();
    RPlatform::ReleaseClipboard();
    RPresetManager manager;
    RNumberOwner owner;
    // The kind also names the root element of the copied settings, which is why the XML text below
    // begins with "<rnumber".
    manager.SetTarget(&owner, "rnumber", nullptr, RString());
    RControl root;
    root.Set(RControl::IsRoot, true);
    RFakeWindowService service;
    service.Open(&root);
    owner.value = 42;
    EXPECT_TRUE(manager.ClipboardCopy(&root));
    const std::string compact = GetClipboardText().ToUTF8String();
    EXPECT_EQ(compact.substr(0, 1), "$");
    // Alt selects the readable form at the moment of copying; pasting takes no key and recognises
    // the form from the text itself.
    service.keyState = kKeyAlt;
    EXPECT_TRUE(manager.ClipboardCopy(&root));
    const std::string xml = GetClipboardText().ToUTF8String();
    EXPECT_NE(xml.find("<rnumber"), std::string::npos) << xml;
    EXPECT_NE(xml.find("value=\"42\""), std::string::npos) << xml;
    service.keyState = 0;

    // The clipboard still holds the XML from the copy with Alt, so this paste covers the readable
    // form. The value is cleared first so that 42 has to come from the clipboard.
    owner.value = 0;
    EXPECT_TRUE(manager.ClipboardPaste(&root));
    EXPECT_EQ(owner.value, 42);
    // These cover plain words, a "$" followed by characters outside the Base64 alphabet, XML cut
    // off inside an attribute, and no text.
    for (const char* text : {"no settings here", "$@@@@", "<rnumber value=", ""}) {
        SCOPED_TRACE(text);
        CopyTextToClipboard(RString(text));
        owner.value = 7;
        // The value alone could miss a load that happened to leave 7 in place, so the number of
        // load calls is compared as well.
        const int32_t loads = owner.loads;
        EXPECT_FALSE(manager.ClipboardPaste(&root));
        EXPECT_EQ(owner.value, 7);
        EXPECT_EQ(owner.loads, loads);
    }
    root.Set(RControl::HasNativeWindow, false);
    RWindows::Get().UnregisterWindow(&root);
}

// The current preset record writes only the ID and derives the name; old states keep theirs.
TEST(RPresetManagerTest, CurrentPresetRecord)
{
    // The name is what follows "~" in the ID: "Keys~Soft Keys" gives "Soft Keys" and "~12" gives
    // "12". Without a "~" the whole ID is the name, as with "Init". A stored old name takes
    // precedence over the derived one.
    struct Case {
        const char* id;
        const char* oldName;  // "CurrentPresetName" written by an older version, or null
        const char* name;
    } cases[] = {{"Keys~Soft Keys", nullptr, "Soft Keys"},
                 {"Drums~Bright Kit", nullptr, "Bright Kit"},
                 {"~12", nullptr, "12"},
                 {"Init", nullptr, "Init"},
                 {"", nullptr, ""},
                 {"Keys~Soft Keys", "Old name", "Old name"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The name "shown" matches none of the expected results, so if it were written to the
        // state or carried over to the loaded record, the checks would catch it.
        RString id(c.id), name(u"shown");
        RXmlElement state;
        StoreCurrentPresetRecord(id, name, RStorer{1, &state});
        // An empty ID writes no attribute, so a state without a current preset stays free of the
        // record.
        EXPECT_EQ(state.GetAttributeCount(), c.id[0] ? 1 : 0);
        EXPECT_EQ(state.FindAttribute("CurrentPresetName"), nullptr);
        if (c.oldName)
            state.SetAttribute("CurrentPresetName", RVariant()).SetString(RString(c.oldName));
        // Both start as "x", so in the case of an empty ID the load has to clear them actively;
        // leaving them untouched would fail.
        RString loadedId(u"x"), loadedName(u"x");
        StoreCurrentPresetRecord(loadedId, loadedName, RStorer{0, &state});
        EXPECT_EQ(loadedId.ToUTF8String(), c.id);
        EXPECT_EQ(loadedName.ToUTF8String(), c.name);
    }
}

// The name dialog: "Preset " and number + 1 offered, an empty name asks again, cancelling
// changes nothing.
TEST(RPresetManagerTest, TheNameDialogAsksAgainForAnEmptyName)
{
    // The number is counted from zero, so 4 is offered as "Preset 5". A name that is already there
    // is offered unchanged.
    EXPECT_EQ(ProposedPresetName(4, RString()).ToUTF8String(), "Preset 5");
    EXPECT_EQ(ProposedPresetName(4, RString("Mine")).ToUTF8String(), "Mine");
    static std::vector<std::string> offered;
    // One answer for each time the prompt is shown, with null for cancelling. The prompt must not
    // be shown more often than there are answers, as the index follows the number of offers.
    static std::vector<const char*> answers;
    offered.clear();
    answers = {"", "", nullptr};
    SetPresetNamePrompt([](RString& name, RString& info) {
        offered.push_back(name.ToUTF8String() + "|" + info.ToUTF8String());
        const char* answer = answers[offered.size() - 1];
        if (!answer)
            return false;
        name = RString(answer);
        return true;
    });
    RTarget target;
    RXmlElement preset(RTextRef("preset"));
    // The preset's existing info text is passed to the prompt along with the name, and it shows up
    // as the part after "|" in the recorded offers.
    preset.SetAttribute("info", RVariant()).SetString(RString("dark"));
    RString name;
    EXPECT_FALSE(target.AskNewPresetName(preset, name, false));
    // "Preset 1" is offered only the first time. After an empty answer the prompt comes back with
    // that empty text, and the null at the third showing ends the loop with nothing written.
    EXPECT_EQ(offered, (std::vector<std::string>{"Preset 1|dark", "|dark", "|dark"}));
    EXPECT_EQ(preset.FindAttribute("name"), nullptr);
    answers = {"Lead", nullptr};
    offered.clear();
    EXPECT_TRUE(target.AskNewPresetName(preset, name, false));
    EXPECT_EQ(preset.GetAttributeText("name").ToUTF8String(), "Lead");
    // The quiet call must not show the prompt. The next scripted answer is null, which would
    // cancel and return false, so the true result shows that the prompt was skipped.
    EXPECT_TRUE(target.AskNewPresetName(preset, name, true));
    SetPresetNamePrompt(nullptr);
    // With no prompt installed, a call that isn't quiet has no one to ask and answers false.
    EXPECT_FALSE(target.AskNewPresetName(preset, name, false));
}

// A bar that outlives its manager keeps a "Presets" button that knows no manager.
TEST(RPresetManagerTest, ABarOutlivesItsManager)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl panel(&root, RString("Panel"));
    RPresetsCaptionButton* presets = nullptr;
    {
        // Lives in an inner block so that it is destroyed before the panel, the reverse of the
        // usual order where the bar goes first.
        RPresetManager manager;
        presets = manager.CreatePresetButtons(&panel, 1, true, true);
        manager.CreateClipboardButtons(&panel);
    }
    EXPECT_EQ(presets->Manager, nullptr);
    // The handlers still exist after the manager is gone. Both "Presets" and "Paste", the last
    // item, must notice this and do nothing.
    Click(*presets, &panel);
    Click(*panel.CaptionItems.back(), &panel);
}

// A group's manager keeps the same record and still reads the "Preset" of older states.
TEST(RPresetManagerTest, GroupManagersKeepTheRecordAndReadOlderStates)
{
    RPresetManagerPluginGroupBase manager(nullptr, RString("Band"), RString("band"));
    RXmlElement old;
    old.SetAttribute("Preset", RVariant()).SetString(RString("Bright"));
    // The older attribute holds a plain name without a library part, so it becomes both the ID and
    // the name.
    manager.StoreCurrentPreset(RStorer{0, &old});
    EXPECT_EQ(manager.GetCurrentPresetName().ToUTF8String(), "Bright");
    RXmlElement state;
    // Storing again writes the record in its present form only, so an older state is converted the
    // first time it is saved.
    manager.StoreCurrentPreset(RStorer{1, &state});
    EXPECT_EQ(state.GetAttributeCount(), 1);
    EXPECT_EQ(state.GetAttributeText("CurrentPresetID").ToUTF8String(), "Bright");
    RXmlElement current;
    current.SetAttribute("CurrentPresetID", RVariant()).SetString(RString("Leads~Soft"));
    // When both attributes are present, the ID wins: the name is "Soft" from "Leads~Soft", and
    // "Older" is ignored.
    current.SetAttribute("Preset", RVariant()).SetString(RString("Older"));
    manager.StoreCurrentPreset(RStorer{0, &current});
    EXPECT_EQ(manager.GetCurrentPresetName().ToUTF8String(), "Soft");
}

// The menu lists the first 100 top-level presets, then "Add" and "Presets"; a preset chosen
// there is applied without becoming the current preset.
TEST(RPresetManagerTest, ThePresetMenu)
{
    RTest::RTestSandbox sandbox;
    RTest::RMenuScreen screen;
    RPresetManager manager;
    RNumberOwner owner;
    manager.SetTarget(&owner, "rnumber", nullptr, RString());
    manager.UpdatePresetList();
    RXmlElement& library = manager.GetLibrary();
    // The folder is placed before the presets, and one preset lies inside it. Neither may take up
    // an index, or the menu rows below would be shifted.
    auto* folder = new RXmlElement(RTextRef("Directory"), &library);
    folder->SetAttribute("Name", RVariant()).SetString(RString("Folder"));
    new RXmlElement(RTextRef("preset"), folder);
    for (int32_t i = 0; i < 150; ++i) {
        auto* preset = new RXmlElement(RTextRef("preset"), &library);
        // Preset 1 gets no name, to check that it still has its own row and can be applied.
        // Leaving it out would move the later rows away from their indexes.
        if (i != 1)
            preset->SetAttribute("name", RVariant()).SetString(RString(("P" + std::to_string(i)).c_str()));
        RVariant v;
        // The value equals the preset's index, so the number the owner ends up with tells which
        // preset was applied.
        v.SetInt32(i);
        preset->SetAttribute("value", v);
    }
    manager.SaveLibrary();
    RControl& root = *screen.owner;
    RPopupMenu menu(&root, RString("PresetsMenu"));
    manager.FillPresetMenu(menu, &root);
    // 100 of the 150 presets plus the two commands.
    ASSERT_EQ(menu.GetCount(), 102);
    EXPECT_EQ(static_cast<RMenuItem*>(menu.GetItem(0))->GetText().ToUTF8String(), "P0");
    EXPECT_EQ(static_cast<RMenuItem*>(menu.GetItem(1))->GetText().ToUTF8String(), "");  // no name
    // A row's ID is the index of its preset among the top-level ones, and RunPresetMenuCommand
    // takes this same number.
    EXPECT_EQ(static_cast<RMenuItem*>(menu.GetItem(99))->Id, 99);
    const auto* add = static_cast<RMenuItem*>(menu.GetItem(100));
    const auto* presets = static_cast<RMenuItem*>(menu.GetItem(101));
    EXPECT_EQ(add->GetText().ToUTF8String(), "Add");
    EXPECT_EQ(add->Id, RPresetManager::kMenuAdd);
    EXPECT_EQ(add->Icon, 12);  // the style's "add" icon
    EXPECT_FALSE(add->HasCheckBox());
    EXPECT_EQ(presets->GetText().ToUTF8String(), "Presets");
    EXPECT_EQ(presets->Id, RPresetManager::kMenuPresets);
    EXPECT_EQ(presets->Icon, 111);  // the "presets" icon
    EXPECT_FALSE(presets->HasCheckBox());
    // The presets' rows show no icon.
    EXPECT_EQ(static_cast<RMenuItem*>(menu.GetItem(0))->Icon, -1);

    // Some other preset is made current beforehand, so that the check after applying 1 and 42 can
    // show that the record was left alone.
    manager.CurrentPresetId = manager.CurrentPresetName = RString("P7");
    EXPECT_EQ(manager.RunPresetMenuCommand(1, &root), 0);  // the unnamed one applies too
    EXPECT_EQ(owner.value, 1);
    EXPECT_EQ(manager.RunPresetMenuCommand(42, &root), 0);
    EXPECT_EQ(owner.value, 42);
    EXPECT_EQ(manager.CurrentPresetName.ToUTF8String(), "P7");
    // The result 1 is how the menu asks its caller to open the preset window. Applying a preset
    // and closing the menu without a choice (-1) both give 0.
    EXPECT_EQ(manager.RunPresetMenuCommand(RPresetManager::kMenuPresets, &root), 1);
    EXPECT_EQ(manager.RunPresetMenuCommand(-1, &root), 0);
    // The valid indexes are 0 to 149, so 150 is the first one past the end. It is refused with an
    // exception instead of being ignored like -1.
    EXPECT_THROW(manager.RunPresetMenuCommand(150, &root), RException);

    // "Add" offers "Preset 1" in the name dialog, which it leaves open, and stores the owner's
    // settings under the name entered there once it is confirmed.
    owner.value = 500;
    const int32_t before = manager.GetLibrary().GetSubItemCount();
    manager.RunPresetMenuCommand(RPresetManager::kMenuAdd, &root);
    // The command returns while the dialog is still open, so nothing may have been added yet.
    // Storing happens when OK is clicked.
    EXPECT_EQ(manager.GetLibrary().GetSubItemCount(), before);
    ASSERT_FALSE(screen.service.modal.empty());
    auto* dialog = dynamic_cast<REditDialog*>(screen.service.modal.back());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->editor->GetText().ToUTF8String(), "Preset 1");
    dialog->editor->SetText(RString("Added"));
    dialog->okButton->Click({0, 0});
    RXmlElement last;
    // The new preset follows the 150 existing ones, so its index among the top-level presets is
    // 150. The folder doesn't count here either.
    manager.ReadTopLevelPresetContent(150, last);
    EXPECT_EQ(last.GetAttributeText("name").ToUTF8String(), "Added");
    EXPECT_EQ(last.GetAttributeText("value").ToUTF8String(), "500");
}
