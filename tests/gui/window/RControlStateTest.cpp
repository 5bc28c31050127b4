/*
 * Saves a window's position, size, maximised state, options and child collapse states to an XML
 * element or file, then checks what a restore brings back. A StateTree supplies an opened window
 * over a fake window service. The tests set values on it, save, overwrite the live values and
 * restore, so a match can only come from the stored state. Presets and state file names are
 * checked through the same tree. The preset name prompt is shared by the whole program, so the
 * test that replaces it also resets it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/window/RControl.h"
#include "gui/window/RFakeWindowService.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowsModule.h"
#include "io/RPresetable.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"

namespace {

// Turns text into a plain string for comparison. Units from 128 up become a question mark, so only
// ASCII text compares exactly.
std::string Utf8(const RString& text)
{
    std::string out;
    for (int32_t i = 0; i < text.GetLength(); ++i)
        out += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return out;
}

struct ZoomStyle : RStyle {
    explicit ZoomStyle(double z) { zoom = z; }
};

// A module root with one window, a collapsable child with an Id and one without.
struct StateTree {
    explicit StateTree(double zoom = 1.0) : style(zoom)
    {
        root.Set(RControl::IsRoot, true);
        root.Context = &module;
        window = new RControl(&root, RString("Editor"));
        window->Context = &module;
        window->Style = &style;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        for (int32_t flag : {RControl::SaveWindowPos, RControl::SaveWindowSize, RControl::SaveSubControlState,
                             RControl::Collapsable})
            window->Set(flag, true);
        panel = new RControl(window, RString("Panel"));
        panel->Set(RControl::EnableSaveState, true);
        panel->Set(RControl::Collapsable, true);
        anonymous = new RControl(window, RString());
        // The Id is emptied by hand because a control built with an empty id is given a default
        // one. Without this line the child would have an Id to be stored under.
        anonymous->Id = RString();
        anonymous->Set(RControl::EnableSaveState, true);
        anonymous->Set(RControl::Collapsable, true);
        window->AddOption(std::make_unique<RControlOption>(RString("Wrap"), RContentRef(), true, &wrap));
        service.Open(window);
    }
    // The destructor body runs before the members are destroyed, so the window goes while its
    // style, module, root and service still exist.
    ~StateTree() { delete window; }

    RTest::RTestSandbox sandbox;
    RFakeWindowService service;
    RWindowsModule module;
    ZoomStyle style;
    RControl root;
    RControl* window;
    RControl* panel;
    RControl* anonymous;
    bool wrap = false;
};

TEST(ControlStateTest, WindowStateFileRoundTrips)
{
    StateTree tree(1.5);
    tree.window->Position = {100, 80};
    tree.window->Size = {600, 400};
    tree.wrap = true;
    tree.panel->SetCollapsed(true, nullptr, true);
    tree.service.maximized = false;

    RXmlElement state(RString("ControlState"));
    EXPECT_TRUE(tree.window->SaveWindowState(state));
    EXPECT_EQ(Utf8(state.GetAttributeText("WindowPos")), "100,80");
    // The stored size is divided by the zoom of 1.5: 600 becomes 400, and 400 becomes 266.67,
    // rounded to 267. Reading back must still give 400, although 267 times 1.5 is 400.5.
    EXPECT_EQ(Utf8(state.GetAttributeText("WindowSize")), "400,267");
    EXPECT_EQ(state.GetSubItemCount(), 1);  // the child without Id leaves no element
    ASSERT_EQ(tree.window->SaveStateToFile(), 0);

    RXmlElement read;
    read.LoadFromFile(tree.window->GetWindowStatePath());
    EXPECT_EQ(Utf8(read.GetName()), "ControlState");

    tree.window->Position = {5, 5};
    tree.window->Size = {50, 50};
    tree.wrap = false;
    tree.panel->SetCollapsed(false, nullptr, true);
    ASSERT_TRUE(tree.window->LoadStateFromFile());
    EXPECT_EQ(tree.window->Position, (RPoint{100, 80}));
    EXPECT_EQ(tree.window->Size, (RPoint{600, 400}));
    EXPECT_TRUE(tree.wrap);
    EXPECT_TRUE(tree.panel->IsCollapsed());
    EXPECT_TRUE(tree.window->Has(RControl::PositionRestored));
}

TEST(ControlStateTest, MaximisedWindowsComeBackMaximised)
{
    StateTree tree;
    tree.service.maximized = true;
    RXmlElement state(RString("ControlState"));
    tree.window->SaveWindowState(state);
    EXPECT_EQ(state.GetAttributeText("maximized"), RString("1"));
    tree.service.maximized = false;
    for (int32_t flag : {RControl::MayStayMaximized, RControl::ResizableX, RControl::ResizableY})
        tree.window->Set(flag, true);
    tree.window->RestoreWindowState(state);
    EXPECT_TRUE(tree.service.maximized);
    tree.service.maximized = false;
    // The same element is written again, so the save has to remove the attribute left by the first
    // one, not merely omit it.
    tree.window->SaveWindowState(state);
    EXPECT_FALSE(state.HasAttribute("maximized"));
}

TEST(ControlStateTest, StoredPlacesAreReadAndPulledOntoTheWorkArea)
{
    struct Case {
        const char* pos;
        const char* size;  // null: none stored
        RPoint position, extent;
    };
    // The work area here is 1920 by 1080. A 600 by 400 window stored at 1800,900 moves to 1920 -
    // 600 = 1320 and 1080 - 400 = 680, which keeps it whole and on the screen. Negative positions
    // move to 0.
    const Case cases[] = {
        {"100;80", nullptr, {100, 80}, {600, 400}},     // semicolon form; Size kept
        {"1800,900", nullptr, {1320, 680}, {600, 400}},  // pulled back onto the screen
        {"-50,-20", "300,200", {0, 0}, {300, 200}},
        {"10,10", "5000,3000", {0, 0}, {1920, 1080}},    // cut to the work area
        {"junk", nullptr, {0, 0}, {600, 400}},           // unreadable counts as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        StateTree tree;
        tree.window->Size = {600, 400};
        RXmlElement state;
        RVariant v;
        v.SetText(RString(c.pos));
        state.SetAttribute("WindowPos", v);
        if (c.size) {
            v.SetText(RString(c.size));
            state.SetAttribute("WindowSize", v);
        }
        tree.window->RestoreWindowState(state);
        EXPECT_EQ(tree.window->Position, c.position);
        EXPECT_EQ(tree.window->Size, c.extent);
    }
}

TEST(ControlStateTest, PresetsKeepTheCollapseStateAndACancelledNameStoresNothing)
{
    StateTree tree;
    tree.window->SetCollapsed(true, nullptr, true);
    RXmlElement preset;
    RString name;
    ASSERT_TRUE(tree.window->StoreState(preset, name, true));
    ASSERT_NE(preset.FindSubItem(RString("state")), nullptr);

    tree.window->SetCollapsed(false, nullptr, true);
    RXmlElement collapsedPreset;
    tree.window->SetCollapsed(true, nullptr, true);
    tree.window->StoreState(collapsedPreset, name, true);
    tree.window->SetCollapsed(false, nullptr, true);
    // The preset was stored while the window was collapsed and is restored while it is expanded.
    // The window stays expanded: restoring a preset leaves the present collapse state alone.
    EXPECT_TRUE(tree.window->RestoreState(collapsedPreset));
    EXPECT_FALSE(tree.window->IsCollapsed());

    // A prompt that returns false acts as a cancelled one. StoreState must then fail before it
    // adds anything to the element.
    SetPresetNamePrompt([](RString&, RString&) { return false; });
    RXmlElement cancelled;
    EXPECT_FALSE(tree.window->StoreState(cancelled, name, false));
    EXPECT_EQ(cancelled.GetSubItemCount(), 0);
    SetPresetNamePrompt(nullptr);
}

TEST(ControlStateTest, StateFileNamesStayInTheModuleFolder)
{
    StateTree tree;
    const char* ids[] = {"../../etc/passwd", "a\\b:c*d?e\"f<g>h|i", "tab\there"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        tree.window->Id = RString(id);
        const std::filesystem::path path(Utf8(tree.window->GetWindowStatePath()));
        const std::string file = path.filename().string();
        EXPECT_EQ(file.rfind("Window_", 0), 0u);
        EXPECT_EQ(file.find_first_of("/\\:*?\"<>|\t"), std::string::npos);
        EXPECT_EQ(tree.window->SaveStateToFile(), 0);
        EXPECT_TRUE(std::filesystem::exists(path));
    }
}

}  // namespace
