// Tearing down a window that holds one control of every kind: every owned value, content,
// layout and attachment goes with it (the sanitizer build's leak check runs over this), and
// nothing outside the tree keeps a pointer into it.

#include <gtest/gtest.h>

#include "gui/controls/RCheckBox.h"
#include "gui/controls/RColorEditor.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RListView.h"
#include "gui/controls/RPathSelector.h"
#include "gui/controls/RProgressBar.h"
#include "gui/controls/RScrollBar.h"
#include "gui/controls/RSwitcher.h"
#include "gui/controls/RTracker.h"
#include "gui/controls/RTreeControl.h"
#include "gui/controls/RXYPad.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWindows.h"
#include "plugin/parameters/RValue.h"

namespace {

RString T(const char* text)
{
    return RString(text);
}

// Counts live instances across both tests. Each test expects to start from 0, so a record left
// over from the first would upset the count in the second.
struct Record {
    static inline int32_t alive = 0;
    Record() { ++alive; }
    ~Record() { --alive; }
};

TEST(RControlTeardownTest, AWindowOfEveryControlKindGoesWhole)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, T("Main"));
    window->Size = {600, 400};
    window->Set(RControl::NoResizabilityClamp, true);
    window->Set(RControl::LayoutEnabled, true);
    RWindows& windows = RWindows::Get();
    // Registered so that the deletion has an entry to remove; without this the check at the end
    // would pass for nothing.
    windows.RegisterWindow(window);

    RPanel* panel = new RPanel(window, T("Panel"), true);
    auto* column = new RStackLayout(panel, 1);
    std::vector<RControl*> made;
    // Puts the control in the panel's column and also in a list of the test's own, which supplies
    // the expected number of records later. That list holds plain pointers and is not used for the
    // controls after the window is deleted.
    auto add = [&](RControl* control) {
        column->AddItem(control);
        made.push_back(control);
    };
    // Makes a new value for every control, so no two share one. The test keeps no pointer to them
    // and deletes none: each has to go with the control it was given to.
    auto value = [] { return new RDoubleValue(nullptr, 0.0, 1.0, 0.25); };
    add(new RStatic(panel, T("Static"), RContentRef::MakeText(T("Static"), 0)));
    add(new RLabel(panel, T("Label"), RContentRef::MakeText(T("Label"), 0)));
    add(new RStaticText(panel, T("Text"), RContentRef::MakeText(T("Text"), 0), true));
    add(new RButton(panel, T("Button"), RContentRef::MakeText(T("Push"), 0)));
    add(new RRepeaterButton(panel, T("Repeat"), RContentRef::MakeText(T("Again"), 0)));
    add(new RCheckBox(panel, T("Check"), RContentRef::MakeText(T("Check"), 0), 1));
    add(new RKnob(panel, T("Knob"), value(), true));
    add(new RKnob(panel, T("Rotator"), value(), true, true));
    add(new RValueButton(panel, T("Value"), value(), true));
    add(new RVTracker(panel, T("VSlider"), value(), true));
    add(new RTracker(panel, T("Slider"), value(), true));
    // Takes two values, one for each end of the interval, so both have to be released.
    add(new RTracker(panel, T("Interval"), value(), true, value(), true));
    add(new RSwitcher(panel, T("Switch"), value(), true, true));
    add(new RProgressBar(panel, T("Progress")));
    add(new RScrollBar(panel, T("HBar"), 1, 0, 500, 20, 50));
    add(new RScrollBar(panel, T("VBar"), 2));
    add(new RTreeControl(panel, T("Tree")));
    add(new RXYPad(panel, T("Pad")));
    add(new RColorEditor(panel, T("Colour")));
    add(new RPathSelector(panel, T("Path")));
    add(new RListView(panel, T("List")));
    // Each control gets a record that must die with it and a queued repaint that must be
    // withdrawn. Together they cover what a control owns and what others remember about it.
    for (RControl* control : made) {
        control->AttachOwned(RAttachment::MakeTag("TEST"), new Record);
        windows.QueueInvalidate(control);
    }
    window->LayoutTree();
    // Checked after the layout pass, so that a record lost early is not taken for one released by
    // the deletion. The number follows the list and needs no change when another control is added.
    ASSERT_EQ(Record::alive, int32_t(made.size()));

    delete window;
    EXPECT_EQ(Record::alive, 0);
    // The pointer is compared and not followed here, since the window is already gone.
    EXPECT_FALSE(windows.IsRegisteredWindow(window));
    // An entry left in the queue would later be used to repaint a deleted control.
    EXPECT_EQ(windows.GetPendingCount(), 0u);
}

// A textured window with caption items, a captioned panel and an owned window: the style's
// caption panels and the items' buttons go with it, and the owned window forgets its owner.
TEST(RControlTeardownTest, ACaptionedStyledWindowGoesWithItsCaptionItemsAndPanels)
{
    // Base classes are built from left to right and destroyed the other way round, so the font
    // library is held before the textured style starts and until it has gone. The resources have
    // to be set before the description is loaded from them.
    struct Style : RStyleTest::FontLibraryHold, RTexturedStyle {
        Style()
        {
            SetResources(RStyleTest::MakeDescription());
            LoadDescription(nullptr);
        }
    } style;
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, T("Main"));
    // The window keeps a pointer to the style and does not own it. The style is declared first and
    // is still there when the window's caption parts are torn down.
    window->Style = &style;
    window->ControlType = int32_t(RStyleElementType::Window);
    window->CaptionType = 2;
    window->CaptionButtons = 0x17;
    window->Size = {400, 300};
    window->Set(RControl::LayoutEnabled, true);
    for (const char* name : {"Lock", "Help"}) {
        auto item = std::make_unique<RCaptionItem>();
        item->name = T(name);
        item->content = RContentRef::MakeText(T(name), 0);
        item->AttachOwned(RAttachment::MakeTag("TEST"), new Record);
        // The record is attached before this line because the move hands the item to the window
        // and leaves the local pointer empty.
        window->AddCaptionItem(std::move(item));
    }
    RControl* panel = new RControl(window, T("Panel"));
    panel->ControlType = int32_t(RStyleElementType::Panel);
    panel->CaptionType = 1;
    panel->AttachOwned(RAttachment::MakeTag("TEST"), new Record);
    RWindows::Get().RegisterWindow(window);
    // Hangs from the root and has the window as its owner only, so deleting the window must not
    // delete it. The test removes it by hand at the end, before the root leaves the scope.
    RControl* owned = new RControl(&root, T("Owned"));
    owned->SetOwner(window);
    window->ComputeMinimalSize();
    window->LayoutTree();
    // These checks show that the minimal-size and layout passes have really built the caption
    // panels and a button. Without them the deletion would have nothing of the kind to clean up.
    ASSERT_NE(window->FindAttachment(0x45444343), nullptr);
    ASSERT_NE(panel->FindAttachment(0x45444343), nullptr);
    ASSERT_NE(window->CaptionItems[0]->button, nullptr);
    // Two caption items and the panel hold one record each.
    ASSERT_EQ(Record::alive, 3);

    delete window;
    EXPECT_EQ(Record::alive, 0);
    // The link has to be cleared from the window's side, as the owned window lives on and would
    // otherwise keep a dangling owner, even during its own deletion below.
    EXPECT_EQ(owned->OwnerWindow, nullptr);
    EXPECT_FALSE(RWindows::Get().IsRegisteredWindow(window));
    delete owned;
}

}  // namespace
