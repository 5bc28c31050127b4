/*
 * Exercises the control tree from construction to teardown: property reading, focus, layout, event
 * dispatch, drag and drop, help, closing and file names. A typical test builds a Tree, adds Probe
 * controls, calls Relayout to compute rectangles and the tab ring, sends events to the window and
 * reads what the probes recorded. Click and key subscribers run when the global event sender
 * executes its pending events, while destroy and mouse hook subscribers run during the call
 * itself. The window manager, the event sender and the layout and dialog hooks are shared by all
 * tests, so changes to them have to be undone.
 */
#include "gui/window/RButton.h"
#include "gui/window/RControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/RException.h"
#include "gui/window/RFakeWindowService.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "io/RXmlElement.h"
#include "support/RAllocationCounter.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

RString T(const char* text)
{
    return RString(text);
}

// A control that records what reaches it.
struct Probe : RControl {
    // The base constructor takes only the parent and the id, so the rectangle is stored
    // afterwards. A later Relayout uses these values.
    Probe(RControl* parent, const char* id, RPoint position = {}, RPoint size = {})
        : RControl(parent, RString(id))
    {
        Position = position;
        Size = size;
    }
    // Records the type before the base class acts, so an event counts as received whether or not
    // the base handles it. The base result is passed on, which leaves dispatch as it would be for
    // a plain control.
    int32_t HandleEvent(RControlEvent& event) override
    {
        handled.push_back(event.type);
        return RControl::HandleEvent(event);
    }
    void CollapseChanged(bool) override { ++collapseChanges; }
    // Counts each offer, also the refused ones. With acceptsDrops off the base class decides, so a
    // test can see a drop being refused along the whole parent chain.
    int32_t AcceptDrop(RControl* source, const RString& data, RPoint point) override
    {
        ++acceptDropCalls;
        return acceptsDrops ? 1 : RControl::AcceptDrop(source, data, point);
    }
    // Keeps the control that was reported as the target and the outcome. An empty list after a
    // release therefore means that the source was told nothing.
    void DragFinished(RControl* target, const RString&, RPoint, bool accepted) override
    {
        finished.push_back({target, accepted});
    }
    // With the AcceptFiles flag set, the result is the number of files, so two dropped files give
    // 2. Otherwise the base class answers.
    int32_t FilesDropped(const std::vector<RString>& files) override
    {
        return Has(AcceptFiles) ? static_cast<int32_t>(files.size()) : RControl::FilesDropped(files);
    }
    // Counts since the probe was built or its list was last cleared. A test that sends the same
    // kind of event several times must compare with an earlier count.
    int32_t Count(int32_t type) const
    {
        return static_cast<int32_t>(std::count(handled.begin(), handled.end(), type));
    }

    struct Finish {
        RControl* target;
        bool accepted;
    };
    std::vector<int32_t> handled;
    std::vector<Finish> finished;
    int32_t collapseChanges = 0;
    int32_t acceptDropCalls = 0;
    bool acceptsDrops = false;
};

// A style with a frame and a collapsed size, to tell its answers from the defaults.
struct FramedStyle : RStyle {
    // The two axes differ so that a swap of width and height would show. MinimalSizes expects an
    // empty control to come out at exactly 7 by 5.
    RPoint GetFrameSize(const RControl&) const override { return {7, 5}; }
    RPoint GetCollapsedSize(const RControl&) const override { return {100, 20}; }
};

// The GUI root with one window under it; the window owns its tree.
struct Tree {
    // The root is flagged before the window is built under it. A control built under such a root
    // is a window: its Parent is null, its Window is itself, and the root does not list it among
    // its children.
    Tree()
    {
        root.Set(RControl::IsRoot, true);
        window = new Probe(&root, "Main");
        window->Size = {400, 300};
        window->Set(RControl::MoveToScreenCenter, false);
        // The tests set the window's size; the base reports no resizability, which would clamp it.
        window->Set(RControl::NoResizabilityClamp, true);
    }
    // A test that deletes the window itself must set the pointer to null, since deleting null does
    // nothing and deleting the window twice would be undefined.
    ~Tree() { delete window; }
    // Clears the valid flag first, so that minimal sizes are computed again from what the test has
    // just changed instead of being taken over from an earlier pass.
    void Relayout()
    {
        window->Set(RControl::MinimalSizeValid, false);
        window->RelayoutWindow();
    }
    RControl root;
    Probe* window;
};

// The point is in window coordinates: a control placed at 50,50 in the window is hit by a press at
// 75,75.
RControlEvent Mouse(int32_t type, int32_t x, int32_t y, uint8_t keys = 0)
{
    RControlEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    event.keys = keys;
    return event;
}

// Leaves the event's point at its default. The F1 test sets x and y itself, because there the
// control under the point decides whose help is shown.
RControlEvent Key(int32_t key, uint8_t keys = 0, int32_t type = kKeyDown)
{
    RControlEvent event;
    event.type = type;
    event.key = key;
    event.keys = keys;
    return event;
}

// Key events carry a different payload type from the other control events, hence two handlers.
// Both raise the same count.
struct Counter : REventReceiver {
    void On(const RControlPayload&) { ++count; }
    void OnKey(const RKeyPayload&) { ++count; }
    int32_t count = 0;
};

// ---- Data model

TEST(ControlModelTest, WindowUnderRootAndDefaults)
{
    Tree tree;
    // Set before the child is built: a new child takes the colour its parent has at that moment.
    tree.window->Colorize = RColor::FromRGB(1, 2, 3);
    EXPECT_EQ(tree.window->Window, tree.window);
    EXPECT_EQ(tree.window->Parent, nullptr);
    EXPECT_TRUE(tree.root.Children.empty());
    Probe* child = new Probe(tree.window, "");
    EXPECT_EQ(child->Id, T("IDNotDefined"));
    // 2147483647 is the largest int32_t, so a new control has no practical upper size.
    EXPECT_EQ(child->MaximalSize, (RPoint{2147483647, 2147483647}));
    EXPECT_EQ(child->LayoutRatio, (RPoint{100, 100}));
    EXPECT_EQ(child->ResizeBorder, 24);
    EXPECT_TRUE(child->Colorize == tree.window->Colorize);
    EXPECT_EQ(child->Window, tree.window);
    EXPECT_TRUE(child->Has(RControl::Enabled) && child->Has(RControl::Visible) &&
                child->Has(RControl::AutoSize));
    EXPECT_FALSE(child->Has(RControl::IsRoot) || child->Has(RControl::Overlay));
    EXPECT_TRUE(child->Has(RControl::ShowHelp) && child->Has(RControl::MayStayMaximized));
    // A constructor that throws leaves no object behind, so there is nothing to delete here.
    EXPECT_THROW(RControl(nullptr, T("x")), RException);
    // The parameter code's view: enabled is flag byte 1 bit 1 of flagWord.
    child->SetEnabled(false);
    EXPECT_EQ(child->flagWord & RControl::kFlagEnabled, 0u);
}

TEST(ControlModelTest, OwnedAttachmentsDieWithTheirSlot)
{
    // Static because a local struct cannot use the automatic variables of the function around it.
    static int destroyed = 0;
    struct Record {
        ~Record() { ++destroyed; }
    };
    Tree tree;
    Record kept;
    tree.window->AttachOwned(RAttachment::MakeTag("W3WD"), new Record);
    // This record lives on the stack and is attached raw, so Detach must not delete it. That is
    // why the count is 1 and not 2 after both slots are detached.
    tree.window->AttachRaw(RAttachment::MakeTag("CCBI"), 0, &kept);
    EXPECT_NE(tree.window->FindAttachment(RAttachment::MakeTag("W3WD")), nullptr);
    tree.window->Detach(RAttachment::MakeTag("W3WD"));
    tree.window->Detach(RAttachment::MakeTag("CCBI"));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(tree.window->FindAttachment(RAttachment::MakeTag("W3WD")), nullptr);
    // This record is still attached when the window is deleted. The window has to delete it, which
    // takes the count from 1 to 2. The record on the stack goes only after the last check.
    tree.window->AttachOwned(RAttachment::MakeTag("W3WD"), new Record);
    delete tree.window;
    tree.window = nullptr;
    EXPECT_EQ(destroyed, 2);
}

// Pointers held outside the tree must not outlive the control.
TEST(ControlModelTest, DestructionFiresDestroyEventAndForgetsOutsidePointers)
{
    Tree tree;
    RWindowsModule module;
    tree.window->Context = &module;
    Probe* panel = new Probe(tree.window, "Panel");
    Probe* knob = new Probe(panel, "Knob");
    Counter counter;
    knob->DestroyEvent.Connect(&counter, &Counter::On);
    RWindows& windows = RWindows::Get();
    // The queue entry and the pending flag are set as a pair, which puts the knob in the state of
    // a control that waits to be redrawn.
    windows.QueueInvalidate(knob);
    knob->Set(RControl::InvalidationPending, true);
    RControl::StartDragDrop(knob, T("item"));
    module.forcedActiveWindow = panel;
    // The focus and hover paths run link by link, from the window to the panel to the knob, while
    // FocusedControl points straight at the knob. The window therefore holds pointers to the child
    // being deleted and to its grandchild.
    tree.window->FocusedControl = knob;
    tree.window->FocusPath = panel;
    panel->FocusPath = knob;
    tree.window->HoverChild = panel;
    panel->HoverChild = knob;
    tree.window->KeyReceivers.push_back(knob);
    // Deleting the panel deletes the knob too, so the knob's DestroyEvent fires once and both
    // controls have to vanish from the window, the module and the window manager.
    delete panel;
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(windows.GetPendingCount(), 0u);
    EXPECT_EQ(windows.dragSource, nullptr);
    EXPECT_EQ(module.forcedActiveWindow, nullptr);
    EXPECT_EQ(tree.window->FocusedControl, nullptr);
    EXPECT_EQ(tree.window->FocusPath, nullptr);
    EXPECT_EQ(tree.window->HoverChild, nullptr);
    EXPECT_TRUE(tree.window->KeyReceivers.empty());
    EXPECT_TRUE(tree.window->Children.empty());
    // The module was declared after the tree and is destroyed before it. Clearing the pointer
    // keeps the window's destructor from reaching a module that no longer exists.
    tree.window->Context = nullptr;
}

// What a destroy subscriber sees of the control and its window while the control goes.
struct DestroyWitness : REventReceiver {
    // Runs inside the control's teardown, while its Window and Parent can still be read. The
    // siblings are a copy of the parent's array, or an empty list for a control without a parent,
    // so the lookup works in both cases.
    void On(const RControlPayload& payload)
    {
        RControl* control = payload.control;
        seen.push_back(control);
        windowLive.push_back(control->Window->Has(RControl::LayoutEnabled));
        children.push_back(control->Children.size());
        layouts.push_back(control->Layouts.size());
        const auto& siblings = control->Parent ? control->Parent->Children : std::vector<RControl*>{};
        inParent.push_back(std::find(siblings.begin(), siblings.end(), control) != siblings.end());
    }
    std::vector<RControl*> seen;
    std::vector<bool> windowLive, inParent;
    std::vector<size_t> children, layouts;
};

TEST(ControlTeardownTest, DestroySubscribersSeeTheControlWholeWithTheWindowHeldStill)
{
    Tree tree;
    // Turned on first, so that a false reading during teardown shows that the flag was cleared,
    // and a true one afterwards shows that it was put back.
    tree.window->Set(RControl::LayoutEnabled, true);
    Probe* panel = new Probe(tree.window, "Panel");
    // This layout enters the panel's list by being constructed with the panel, without a call to
    // AddLayout. The witness later counts it there.
    auto* layout = new RStackLayout(panel, 1);
    Probe* first = new Probe(panel, "First");
    Probe* second = new Probe(panel, "Second");
    layout->AddItem(first);
    layout->AddItem(second);
    DestroyWitness witness;
    for (Probe* control : {panel, first, second})
        control->DestroyEvent.Connect(&witness, &DestroyWitness::On);

    delete panel;
    // The panel first, whole (both children, its layout, still in the window's array), then
    // each child in creation order, and never a live window meanwhile.
    ASSERT_EQ(witness.seen.size(), 3u);
    EXPECT_EQ(witness.seen[0], panel);
    EXPECT_EQ(witness.children[0], 2u);
    EXPECT_EQ(witness.layouts[0], 1u);
    EXPECT_TRUE(witness.inParent[0]);
    EXPECT_EQ(witness.seen[1], first);
    EXPECT_EQ(witness.seen[2], second);
    for (bool live : witness.windowLive)
        EXPECT_FALSE(live);
    EXPECT_TRUE(tree.window->Has(RControl::LayoutEnabled));
    EXPECT_TRUE(tree.window->Children.empty());

    // A window whose live flag was off keeps it off.
    tree.window->Set(RControl::LayoutEnabled, false);
    // The child is built and deleted at once. Teardown must restore the flag's earlier value, not
    // simply turn it on.
    delete new Probe(tree.window, "Short");
    EXPECT_FALSE(tree.window->Has(RControl::LayoutEnabled));
}

TEST(ControlTeardownTest, DeletingAWindowLeavesNoListPointingIntoIt)
{
    Tree tree;
    RWindows& windows = RWindows::Get();
    RControl* owner = tree.window;
    // Both windows are built under the root, so they are windows of their own and not children of
    // the owner. The owner link is made by hand and needs both ends: OwnerWindow in the owned
    // window and the entry in the owner's SubWindows.
    Probe* owned = new Probe(&tree.root, "Owned");
    Probe* grandOwned = new Probe(&tree.root, "GrandOwned");
    owned->OwnerWindow = owner;
    owner->SubWindows.push_back(owned);
    grandOwned->OwnerWindow = owned;
    owned->SubWindows.push_back(grandOwned);
    windows.RegisterWindow(owner);
    windows.RegisterWindow(owned);

    Probe* panel = new Probe(owner, "Panel");
    new RSideLayout(owner, 2);
    owner->Layouts.back()->AddItem(panel);
    Probe* leaf = new Probe(panel, "Leaf");
    owner->ClientControl = new Probe(owner, "Client");
    // A leaf and its panel wait in the queue together and the leaf is also the drag source.
    // Deleting the window two levels above them has to clear all three.
    windows.QueueInvalidate(leaf);
    windows.QueueInvalidate(panel);
    windows.dragSource = leaf;

    // The owned window goes first: it leaves its owner's list and the manager's.
    delete grandOwned;
    EXPECT_TRUE(owned->SubWindows.empty());
    delete owner;
    tree.window = nullptr;
    EXPECT_FALSE(windows.IsRegisteredWindow(owner));
    EXPECT_EQ(windows.GetPendingCount(), 0u);
    EXPECT_EQ(windows.dragSource, nullptr);
    // The window it owned is let go, not deleted: no owner pointer into the deleted window.
    EXPECT_EQ(owned->OwnerWindow, nullptr);
    EXPECT_TRUE(windows.IsRegisteredWindow(owned));
    delete owned;
    EXPECT_FALSE(windows.IsRegisteredWindow(owned));
}

// A child that its parent holds although it names another parent (its own destructor cannot
// find itself in the array) is deleted exactly once.
TEST(ControlTeardownTest, EachChildLeavesTheArrayBeforeItIsDeleted)
{
    Tree tree;
    Probe* holder = new Probe(tree.window, "Holder");
    Probe* other = new Probe(tree.window, "Other");
    Probe* stray = new Probe(other, "Stray");
    // The stray keeps the second control as its Parent, while from now on only the holder lists
    // it. Its destructor cannot take it out of the holder's array, so the holder must do that
    // itself before deleting it.
    other->Children.clear();
    holder->Children.push_back(stray);
    DestroyWitness witness;
    stray->DestroyEvent.Connect(&witness, &DestroyWitness::On);
    delete holder;
    EXPECT_EQ(witness.seen.size(), 1u);
    EXPECT_TRUE(other->Children.empty());
}

// The value is stored as text, also for numbers, so that the control has to parse it as it would
// parse a layout file.
void SetAttribute(RXmlElement& element, const char* key, const char* text)
{
    RVariant value;
    value.SetString(T(text));
    element.SetAttribute(key, value);
}

// An element with the attributes given, in order.
std::unique_ptr<RXmlElement> Element(std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    auto element = std::make_unique<RXmlElement>(RTextRef("control"));
    for (auto [key, text] : attributes)
        SetAttribute(*element, key, text);
    return element;
}

TEST(ControlModelTest, CommonLayoutPropertiesAreRead)
{
    Tree tree;
    Probe* knob = new Probe(tree.window, "");
    // Only the attributes that are present change anything. The ratio is given for x alone, so x
    // becomes 0 and y keeps its default of 100. The colour has six digits and no alpha, which
    // reads as alpha 0.
    knob->ApplyLayoutElement(*Element({{"id", "Cutoff"},
                                       {"posx", "-12"},
                                       {"sizey", "40"},
                                       {"layoutratiox", "0"},
                                       {"tabstop", "0"},
                                       {"help", "Turn it"},
                                       {"collapsed", "1"},
                                       {"controltype", "CheckBox"},
                                       {"font", "italic"},
                                       {"colorize", "FF0000"},
                                       {"layoutplacement", "right,bottom"}}));
    EXPECT_EQ(knob->Id, T("Cutoff"));
    EXPECT_EQ(knob->Position.x, -12);
    EXPECT_EQ(knob->Size.y, 40);
    EXPECT_EQ(knob->LayoutRatio, (RPoint{0, 100}));
    EXPECT_FALSE(knob->Has(RControl::TabStop));
    EXPECT_EQ(knob->HelpText, T("Turn it"));
    EXPECT_TRUE(knob->IsCollapsed());
    EXPECT_EQ(knob->ControlType, 10);
    EXPECT_EQ(knob->FontNumber, 2);
    EXPECT_EQ(knob->Colorize, RColor::FromRGB(0xFF, 0, 0, 0));
    EXPECT_EQ(knob->LayoutPlacement, 10);

    // Texts that are no numbers read their leading digits; names outside their tables fall back;
    // geometry far outside any screen is held at the layout bound. Nothing raises.
    const struct {
        const char* key;
        const char* text;
        int32_t RControl::*field;
        int32_t expected;
    } fallbacks[] = {{"controltype", "knobs", &RControl::ControlType, 2},
                     {"controltype", "", &RControl::ControlType, 2},
                     {"font", "x", &RControl::FontNumber, 0},
                     {"captiontype", "huge", &RControl::CaptionType, 0}};
    for (const auto& f : fallbacks) {
        SCOPED_TRACE(std::string(f.key) + "=" + f.text);
        // 7 and 3 differ from the expected fallbacks 2 and 0, so the result must come from reading
        // the bad text and not from a value left unchanged.
        knob->ControlType = 7;
        knob->FontNumber = 3;
        knob->ApplyLayoutElement(*Element({{f.key, f.text}}));
        EXPECT_EQ(knob->*f.field, f.expected);
    }
    // Names are matched without regard to case and their values combine: left with top gives 5,
    // right with bottom gives 10. Only the comma separates names, so the text with a space matches
    // none and gives 0.
    knob->ApplyLayoutElement(*Element({{"layoutplacement", "LEFT,TOP"}}));
    EXPECT_EQ(knob->LayoutPlacement, 5);
    knob->ApplyLayoutElement(*Element({{"layoutplacement", "top left"}}));
    EXPECT_EQ(knob->LayoutPlacement, 0);
    // A leading hash is not accepted and gives the default colour. With eight digits the first
    // pair is the alpha: 80FF8000 reads as alpha 80, red FF, green 80, blue 00.
    knob->ApplyLayoutElement(*Element({{"colorize", "#FF0000"}}));
    EXPECT_EQ(knob->Colorize, RColor());
    knob->ApplyLayoutElement(*Element({{"colorize", "80FF8000"}}));
    EXPECT_EQ(knob->Colorize, RColor::FromRGB(0xFF, 0x80, 0x00, 0x80));
    // 99999999999 does not fit an int32_t and is held at 1000000. A negative size becomes 0, 12px
    // reads as 12, and a text without leading digits reads as 0.
    knob->ApplyLayoutElement(
        *Element({{"posx", "99999999999"}, {"sizex", "-1"}, {"sizey", "12px"}, {"layoutratioy", "x"}}));
    EXPECT_EQ(knob->Position.x, 1000000);
    EXPECT_EQ(knob->Size, (RPoint{0, 12}));
    EXPECT_EQ(knob->LayoutRatio.y, 0);
    // The results follow the lowest bit of the number read: 2 is even, a word without digits reads
    // as 0, and 3 is odd. The flag is turned on before each pass, so that it has to be cleared
    // every time.
    for (const char* off : {"2", "true", "0"}) {
        knob->Set(RControl::TabStop, true);
        knob->ApplyLayoutElement(*Element({{"tabstop", off}}));
        EXPECT_FALSE(knob->Has(RControl::TabStop)) << off;
    }
    knob->ApplyLayoutElement(*Element({{"tabstop", "3"}}));
    EXPECT_TRUE(knob->Has(RControl::TabStop));

    RContentRef name;
    // A missing name and an empty one differ. Without the attribute ReadName fails. With an empty
    // text it succeeds and supplies the default name.
    RXmlElement preset(T("preset"));
    EXPECT_FALSE(knob->ReadName(preset, name));
    SetAttribute(preset, "name", "");
    EXPECT_TRUE(knob->ReadName(preset, name));
    EXPECT_EQ(name->GetText(), T("Unnamed preset"));
}

TEST(ControlModelTest, CommonLayoutPropertiesKeepTheirOrder)
{
    Tree tree;
    Probe* control = new Probe(tree.window, "");
    control->ApplyLayoutElement(*Element({{"caption", "Filter"}}));
    EXPECT_EQ(control->CaptionText, T("Filter"));
    EXPECT_EQ(control->CaptionType, 2) << "a caption is a normal caption";
    // The type stands before the caption in the element and still wins. The order of reading is
    // fixed in the control and does not follow the order of the attributes.
    control->ApplyLayoutElement(*Element({{"captiontype", "none"}, {"caption", "Filter 2"}}));
    EXPECT_EQ(control->CaptionType, 0) << "the type is read after the caption";
    control->ApplyLayoutElement(*Element({{"captiontype", "LARGE"}}));
    EXPECT_EQ(control->CaptionType, 3);

    // One attribute sets both flags, one for each axis.
    control->ApplyLayoutElement(*Element({{"autodetectminimalsize", "1"}}));
    EXPECT_TRUE(control->Has(RControl::AutoMinimalWidth));
    EXPECT_TRUE(control->Has(RControl::AutoMinimalHeight));

    Probe* fresh = new Probe(tree.window, "");
    ASSERT_TRUE(fresh->Has(RControl::ShowHelp));
    fresh->ApplyLayoutElement(*Element({{"showhelp", "0"}}));
    EXPECT_TRUE(fresh->Has(RControl::ShowHelp)) << "0 leaves help available";
    fresh->ApplyLayoutElement(*Element({{"useparenthelp", "1"}, {"help", "Text"}}));
    EXPECT_TRUE(fresh->Has(RControl::UseParentHelp)) << "the help text is read first";
    EXPECT_EQ(fresh->HelpText, T("Text"));
    // Shows that the help text has effects of its own: it turns ShowHelp back on and clears
    // UseParentHelp. In the step before, UseParentHelp survived only because its attribute is read
    // after the text.
    fresh->Set(RControl::ShowHelp, false);
    fresh->ApplyLayoutElement(*Element({{"help", "More"}, {"showhelp", "0"}}));
    EXPECT_TRUE(fresh->Has(RControl::ShowHelp));
    EXPECT_FALSE(fresh->Has(RControl::UseParentHelp));

    // The client role moves to the newest control that asks for it.
    Probe* first = new Probe(tree.window, "First");
    Probe* second = new Probe(tree.window, "Second");
    first->ApplyLayoutElement(*Element({{"clientlayout", "1"}}));
    EXPECT_EQ(tree.window->ClientControl, first);
    EXPECT_TRUE(first->Has(RControl::IsClientControl));
    second->ApplyLayoutElement(*Element({{"clientlayout", "0"}}));
    EXPECT_EQ(tree.window->ClientControl, first) << "0 changes nothing";
    second->ApplyLayoutElement(*Element({{"clientlayout", "1"}}));
    EXPECT_EQ(tree.window->ClientControl, second);
    EXPECT_TRUE(second->Has(RControl::IsClientControl));
    EXPECT_FALSE(first->Has(RControl::IsClientControl));
    tree.window->ApplyLayoutElement(*Element({{"clientlayout", "1"}}));  // a window has no parent
    EXPECT_EQ(tree.window->ClientControl, second);

    for (const char* key : {"closeonescape", "movetoscreencenter", "autosavestate", "savewindowpos",
                            "savewindowsize", "enablesavestate", "savesubcontrolstate"}) {
        Probe* window = new Probe(tree.window, "");
        window->ApplyLayoutElement(*Element({{key, "0"}}));
        const int32_t flags[] = {RControl::CloseOnEscape,      RControl::MoveToScreenCenter,
                                 RControl::AutoSaveState,      RControl::SaveWindowPos,
                                 RControl::SaveWindowSize,     RControl::EnableSaveState,
                                 RControl::SaveSubControlState};
        // Each missing flag adds 1. A sum of exactly 1 means that the other six are still set, so
        // a new control starts with all seven on, and a text of 0 clears a single one.
        int32_t cleared = 0;
        for (int32_t flag : flags)
            cleared += !window->Has(flag);
        EXPECT_EQ(cleared, 1) << key;
    }
}

// The children of an element reach the layout language after every property, in document
// order, each as it stands and not attached.
TEST(ControlModelTest, ChildrenGoToTheLayoutHookAfterTheProperties)
{
    Tree tree;
    Probe* panel = new Probe(tree.window, "");
    // Static so that the hook, a lambda without captures, can reach them. Statics keep their
    // values between runs, so both are reset before use.
    static std::vector<std::string> seen;
    static int32_t captionTypeSeen;
    seen.clear();
    captionTypeSeen = -1;
    RLayoutHooks& hooks = GetLayoutHooks();
    // The hook table is shared by the whole program. The hook found here is kept and put back
    // right after the call, before the checks.
    const auto installed = hooks.createChild;
    hooks.createChild = [](RControl& parent, RXmlElement& child, bool attach) {
        seen.push_back(child.GetName().ToUTF8String() + (attach ? "+" : ""));
        captionTypeSeen = parent.CaptionType;
    };
    auto element = Element({{"caption", "Panel"}});
    // The repeated name must arrive twice, and the unknown one must be passed on as well: the
    // control does not judge element names itself. A plus sign in the recorded text would show
    // that the hook was asked to attach the child.
    for (const char* name : {"static", "nonsense", "value", "static"})
        new RXmlElement(RTextRef(name), element.get());
    panel->ApplyLayoutElement(*element);
    hooks.createChild = installed;
    EXPECT_EQ(seen, (std::vector<std::string>{"static", "nonsense", "value", "static"}));
    EXPECT_EQ(captionTypeSeen, 2);
    EXPECT_NE(installed, nullptr) << "the layout registry installs its hook when the program starts";
}

TEST(ControlModelTest, BasePlasticSizeIsNotImplemented)
{
    Tree tree;
    EXPECT_THROW(tree.window->ComputePlasticSize(0, 10), RException);
}

// ---- Tree state

TEST(ControlTreeTest, EnablingFollowsTheParentChain)
{
    Tree tree;
    Probe* panel = new Probe(tree.window, "Panel");
    Probe* plain = new Probe(panel, "Plain");
    Probe* independent = new Probe(panel, "Independent");
    // Two different flags give independence. Both are tried, since each must have the same effect
    // on its own.
    independent->Set(RControl::IndependentOfParent, true);
    Probe* alsoIndependent = new Probe(panel, "AlsoIndependent");
    alsoIndependent->Set(RControl::IndependentEnabled, true);

    panel->SetEnabled(false);
    for (RControl* c : {static_cast<RControl*>(plain), static_cast<RControl*>(independent),
                        static_cast<RControl*>(alsoIndependent)}) {
        // Disabling the panel reaches the independent children too. Only the effective state
        // changes: each child keeps its own Enabled flag, so enabling the panel again needs no
        // repair below it.
        EXPECT_FALSE(c->IsEnabled());
        EXPECT_TRUE(c->Has(RControl::Enabled));
    }
    panel->SetEnabled(true);
    // This flag turns off the children while the panel itself stays enabled. Here the independent
    // children are exempt, unlike when the panel itself is disabled.
    panel->Set(RControl::EnabledSubControls, false);
    EXPECT_TRUE(panel->IsEnabled());
    EXPECT_FALSE(plain->IsEnabled());
    EXPECT_TRUE(independent->IsEnabled());
    EXPECT_TRUE(alsoIndependent->IsEnabled());
}

TEST(ControlTreeTest, FocusMovesAlongTheRing)
{
    Tree tree;
    Probe* a = new Probe(tree.window, "A", {0, 0}, {50, 20});
    Probe* b = new Probe(tree.window, "B", {0, 30}, {50, 20});
    Probe* c = new Probe(tree.window, "C", {0, 60}, {50, 20});
    // The window stays a link in the ring but can no longer take the focus. The ring is window, A,
    // B, C and back to the window.
    tree.window->Set(RControl::TabStop, false);
    tree.Relayout();
    ASSERT_EQ(tree.window->NextTab, a);
    ASSERT_EQ(c->NextTab, tree.window);
    a->SetFocus();
    EXPECT_EQ(a->Count(kFocusGained), 1);
    a->SetFocus();
    EXPECT_EQ(a->Count(kFocusGained), 1) << "focusing the focused control sends nothing";

    // Disabling the focused control moves the focus on to the next one that can take it, which is
    // B, and tells A that it has lost it.
    a->SetEnabled(false);
    EXPECT_EQ(tree.window->FocusedControl, b);
    EXPECT_EQ(a->Count(kFocusLost), 1);

    // Tab, Shift+Tab and the arrows walk the ring.
    struct Step {
        int32_t key;
        uint8_t keys;
        RControl* expected;
    };
    // The walk starts at B with A disabled. Tab goes to C, and Tab again passes the window and A
    // and comes back to B. Shift+Tab passes the same two backwards to C, left goes to B, down to
    // C, and right wraps round to B. A step that failed to skip A or the window would end
    // elsewhere.
    const Step steps[] = {{9, 0, c}, {9, 0, b}, {9, kKeyShift, c}, {37, 0, b}, {40, 0, c}, {39, 0, b}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        RControlEvent key = Key(step.key, step.keys);
        EXPECT_EQ(tree.window->DispatchEvent(key), 1);
        EXPECT_EQ(tree.window->FocusedControl, step.expected);
    }
    // With nothing else focusable, disabling the focused control leaves the focus where it is.
    c->SetEnabled(false);
    b->SetEnabled(false);
    EXPECT_EQ(tree.window->FocusedControl, b);
}

TEST(ControlTreeTest, ToggleCollapsedTwiceRestoresAndReportsBoth)
{
    Tree tree;
    Probe* panel = new Probe(tree.window, "Panel", {0, 0}, {100, 50});
    tree.Relayout();
    panel->ToggleCollapsed();
    EXPECT_TRUE(panel->IsCollapsed());
    panel->ToggleCollapsed();
    EXPECT_FALSE(panel->IsCollapsed());
    EXPECT_EQ(panel->collapseChanges, 2);
}

TEST(ControlTreeTest, CollapsingAControlThatWidenedItsWindowShrinksItByTheDifference)
{
    FramedStyle style;  // outlives the windows that use it
    Tree tree;
    tree.window->Style = &style;
    tree.window->Size = {500, 300};
    Probe* panel = new Probe(tree.window, "Panel", {0, 0}, {300, 50});
    tree.Relayout();
    ASSERT_EQ(tree.window->Size.x, 500);
    // Collapsing takes the panel from 300 to 100 wide. The window gives back those 200 and goes
    // from 500 to 300, but only because the flag below marks the panel as the one that widened it.
    panel->CollapsedSize = {100, 20};
    panel->Set(RControl::GrewWindowWidth, true);
    panel->ToggleCollapsed();
    EXPECT_EQ(tree.window->Size.x, 300);

    // A control that did not widen the window changes only the layout.
    panel->ToggleCollapsed();
    // Expanding may have changed the window, so its width is set again. The next collapse then
    // starts from a known 500.
    tree.window->Size.x = 500;
    panel->Set(RControl::GrewWindowWidth, false);
    panel->ToggleCollapsed();
    EXPECT_EQ(tree.window->Size.x, 500);
}

TEST(ControlTreeTest, ShownModalWindowTakesInputAndActivation)
{
    RFakeWindowService service;
    Tree tree;
    Tree dialog;
    service.Open(tree.window);
    service.Open(dialog.window);
    tree.window->Show();
    EXPECT_TRUE(tree.window->AcceptsInput());
    // The dialog is linked to its owner at both ends, as a real owned window would be. The owner
    // finds it through SubWindows when it decides whether it may take input.
    dialog.window->OwnerWindow = tree.window;
    tree.window->SubWindows.push_back(dialog.window);
    dialog.window->Size = {100, 50};
    dialog.window->Set(RControl::Modal, true);
    EXPECT_FALSE(tree.window->AcceptsInput());
    EXPECT_TRUE(dialog.window->AcceptsInput());
    // Activating the blocked owner passes the activation on to the modal dialog in front of it.
    tree.window->ActivateWindow();
    EXPECT_EQ(service.activated, dialog.window);
    // The link was made by hand, so it is undone by hand before the two trees are destroyed.
    tree.window->SubWindows.clear();
    dialog.window->OwnerWindow = nullptr;
}

// ---- Layout

TEST(ControlLayoutTest, MinimalSizes)
{
    FramedStyle style;  // outlives the windows that use it
    Tree tree;
    tree.window->Style = &style;
    Probe* empty = new Probe(tree.window, "Empty");
    Probe* fixed = new Probe(tree.window, "Fixed");
    fixed->MinimalSize = {33, 44};
    fixed->Set(RControl::FixedMinimalSize, true);
    Probe* withClientSize = new Probe(tree.window, "ClientSize");
    // Each axis takes the larger value. Against the frame of 7 by 5, a client size of 40 by 3
    // gives 40 in width and leaves 5 in height.
    withClientSize->MinimalClientSize = {40, 3};
    tree.Relayout();
    EXPECT_EQ(empty->MinimalSize, (RPoint{7, 5}));
    EXPECT_EQ(fixed->MinimalSize, (RPoint{33, 44}));
    EXPECT_EQ(withClientSize->MinimalSize, (RPoint{40, 5}))
        << "a smaller minimal client size changes nothing";
    // A fixed minimal size survives an explicit invalidation: the layout pass must not replace it
    // with the 7 by 5 of the frame.
    fixed->InvalidateMinimalSize();
    tree.Relayout();
    EXPECT_EQ(fixed->MinimalSize, (RPoint{33, 44}));
}

TEST(ControlLayoutTest, ClientControlWithBothRatioFlagsKeepsItsAspectCentred)
{
    Tree tree;
    tree.window->Size = {300, 100};
    Probe* client = new Probe(tree.window, "Client");
    // The minimal size sets the aspect of 2 to 1. The window of 300 by 100 allows a factor of 15
    // in width but only 10 in height, so the client becomes 200 by 100. The 100 left over in width
    // is split evenly, which puts it at x 50.
    client->MinimalSize = {20, 10};
    client->Set(RControl::FixedMinimalSize, true);
    client->Set(RControl::KeepRatioX, true);
    client->Set(RControl::KeepRatioY, true);
    tree.window->SetClientControl(client);
    tree.Relayout();
    EXPECT_EQ(client->Size, (RPoint{200, 100}));
    EXPECT_EQ(client->Position, (RPoint{50, 0}));
    EXPECT_EQ(client->WindowPosition, (RPoint{50, 0}));
}

TEST(ControlLayoutTest, WindowRectangleFitsTheWorkAreaAndTheGrid)
{
    struct Case {
        int32_t grid;
        int32_t width;
        int32_t expectedLeft;
        int32_t expectedWidth;
    };
    // With a grid of 8 a width of 100 is rounded up to 104, while 96 is a multiple already and
    // stays. A grid of 0 or 1 rounds nothing. The width of 1000 exceeds the work area, so the
    // window is cut to 800 and moved to the left edge.
    const Case cases[] = {{8, 100, 50, 104}, {8, 96, 50, 96}, {0, 1000, 0, 800}, {1, 101, 50, 101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        RFakeWindowService service;
        // The right and bottom edges belong to the rectangle, so 0 to 799 is 800 wide.
        service.workArea = {0, 0, 799, 599};
        RWindows::Get().sizeGrid = c.grid;
        Tree tree;
        service.Open(tree.window);
        tree.window->Position = {50, 10};
        tree.window->Size = {c.width, 100};
        tree.Relayout();
        EXPECT_EQ(service.lastRect.left, c.expectedLeft);
        EXPECT_EQ(service.lastRect.GetWidth(), c.expectedWidth);
        EXPECT_EQ(tree.window->Size.x, c.expectedWidth);
        // The grid belongs to the shared window manager. Left set, it would round the window sizes
        // in later tests.
        RWindows::Get().sizeGrid = 0;
    }
}

TEST(ControlLayoutTest, VisibleRectsAreClippedByTheParent)
{
    Tree tree;
    tree.window->Size = {200, 100};
    tree.window->Set(RControl::AutoSize, false);
    Probe* partly = new Probe(tree.window, "Partly", {150, 50}, {100, 100});
    Probe* outside = new Probe(tree.window, "Outside", {300, 10}, {20, 20});
    tree.Relayout();
    // The rectangle is in the control's own coordinates and includes its last pixel. From x 150
    // only 50 of its 100 columns lie inside the 200 wide window, and from y 50 only 50 rows, so it
    // ends at 49,49.
    EXPECT_EQ(partly->VisibleRect, (RRect{0, 0, 49, 49}));
    EXPECT_TRUE(outside->VisibleRect.IsEmpty());
    // The point lies inside the outer control's rectangle but beyond the window's edge. A clipped
    // control cannot be hit, and the search falls back to the window it started from.
    EXPECT_EQ(tree.window->FindControlAt({310, 20}), tree.window);
    EXPECT_EQ(tree.window->FindControlAt({160, 60}), partly);
}

// ---- Dispatch

TEST(ControlDispatchTest, PressesReachTheRightControl)
{
    Tree tree;
    Probe* panel = new Probe(tree.window, "Panel", {0, 0}, {200, 200});
    Probe* disabled = new Probe(panel, "Disabled", {10, 10}, {50, 50});
    disabled->SetEnabled(false);
    Probe* below = new Probe(panel, "Below", {100, 10}, {50, 50});
    Probe* transparent = new Probe(panel, "Transparent", {100, 10}, {50, 50});
    // The transparent control is painted last, on top: first in hit order.
    panel->Children = {disabled, below, transparent};
    transparent->Set(RControl::MouseTransparent, true);
    tree.Relayout();

    RControlEvent press = Mouse(kLeftPress, 20, 20);
    // A disabled control does not swallow the press: its parent, the panel, gets it instead.
    tree.window->DispatchEvent(press);
    EXPECT_EQ(disabled->Count(kLeftPress), 0);
    EXPECT_EQ(panel->Count(kLeftPress), 1);
    press = Mouse(kLeftPress, 110, 20);
    RControlEvent release = Mouse(kLeftRelease, 110, 20);
    // The first press made the panel the pressed control. Its release has to be sent before the
    // second press, or the panel would still hold the mouse.
    tree.window->DispatchEvent(release);
    tree.window->DispatchEvent(press);
    EXPECT_EQ(transparent->Count(kLeftPress), 0);
    EXPECT_EQ(below->Count(kLeftPress), 1);

    // Moves after the press reach the pressed control, wherever they are.
    RControlEvent move = Mouse(kMouseMove, 20, 150);
    tree.window->DispatchEvent(move);
    EXPECT_EQ(below->Count(kMouseMove), 1);
    tree.window->DispatchEvent(release);
    EXPECT_FALSE(below->Has(RControl::LeftPressed));
    // The same move once more, now after the release. The count for the pressed control stays at
    // 1, because the mouse is no longer bound to it.
    tree.window->DispatchEvent(move);
    EXPECT_EQ(below->Count(kMouseMove), 1);
}

// Children paint in their order, each over the ones before: where two overlap, a press reaches
// the later one, and the one "behind" a control is the earlier one (a picture's transparent
// pixels pass the press there).
TEST(ControlDispatchTest, APressReachesTheOverlappingControlPaintedOnTop)
{
    Tree tree;
    Probe* under = new Probe(tree.window, "Under", {0, 0}, {100, 100});
    Probe* over = new Probe(tree.window, "Over", {50, 50}, {100, 100});
    tree.Relayout();
    // The two squares share the area from 50,50 to 99,99. The points test both of its corners, the
    // column just left of it at x 49, and places that only one square covers.
    for (const auto& [x, y, reached] : std::vector<std::tuple<int32_t, int32_t, Probe*>>{
             {75, 75, over}, {50, 50, over}, {99, 99, over}, {25, 25, under}, {49, 99, under}, {120, 120, over}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(tree.window->FindControlAt({x, y}), reached);
        // Probes are hit more than once in this loop, so each pass checks that its own press added
        // exactly one. The release ends the press before the next point is tried.
        const int32_t before = reached->Count(kLeftPress);
        RControlEvent press = Mouse(kLeftPress, x, y), release = Mouse(kLeftRelease, x, y);
        tree.window->DispatchEvent(press);
        tree.window->DispatchEvent(release);
        EXPECT_EQ(reached->Count(kLeftPress), before + 1);
    }
    // The search starts behind the control it is called on. Behind the upper one lies the lower
    // one, behind that nothing, and at 120,120 the lower one does not reach the point.
    EXPECT_EQ(over->FindNextItem({75, 75}, true), under);
    EXPECT_EQ(under->FindNextItem({75, 75}, true), nullptr);
    EXPECT_EQ(over->FindNextItem({120, 120}, true), nullptr);
}

TEST(ControlDispatchTest, ClickEventOnlyForReleasesInsideTheActiveRect)
{
    Tree tree;
    Probe* button = new Probe(tree.window, "Button", {10, 10}, {50, 20});
    tree.Relayout();
    Counter clicks;
    button->ClickEvent.Connect(&clicks, &Counter::On);
    REventSender& sender = GetGlobalEventSender();
    struct Case {
        int32_t releaseX;
        int32_t expectedClicks;
    };
    // The button covers x 10 to 59. A release at 59 is its last column and clicks, while 60 is
    // just outside and does not. The button lets go of the press in either case.
    for (const Case& c : {Case{200, 0}, Case{20, 1}, Case{59, 1}, Case{60, 0}}) {
        SCOPED_TRACE(c.releaseX);
        RControlEvent press = Mouse(kLeftPress, 20, 20);
        RControlEvent release = Mouse(kLeftRelease, c.releaseX, 20);
        tree.window->DispatchEvent(press);
        EXPECT_TRUE(button->Has(RControl::LeftPressed));
        tree.window->DispatchEvent(release);
        EXPECT_FALSE(button->Has(RControl::LeftPressed));
        EXPECT_EQ(sender.CountPending(&button->ClickEvent), c.expectedClicks);
        // A click is only queued when the release is dispatched, and its subscriber runs here.
        // Emptying the queue also lets the next case count from zero.
        sender.ExecutePendingEvents();
    }
    EXPECT_EQ(clicks.count, 2);
}

TEST(ControlDispatchTest, TouchPressMovesNoFocus)
{
    Tree tree;
    Probe* a = new Probe(tree.window, "A", {0, 0}, {50, 50});
    Probe* b = new Probe(tree.window, "B", {60, 0}, {50, 50});
    tree.Relayout();
    a->SetFocus();
    RControlEvent touch = Mouse(kLeftPress, 70, 10);
    // Marks the press as a touch. It still reaches the control under it, but it neither moves the
    // focus nor captures the pointer. The same press without the mark moves the focus to B.
    touch.touch = 1;
    tree.window->DispatchEvent(touch);
    EXPECT_EQ(b->Count(kLeftPress), 1);
    EXPECT_EQ(tree.window->FocusedControl, a);
    EXPECT_EQ(tree.window->CaptureChild, nullptr);
    RControlEvent press = Mouse(kLeftPress, 70, 10);
    tree.window->DispatchEvent(press);
    EXPECT_EQ(tree.window->FocusedControl, b);
}

TEST(ControlDispatchTest, ShortcutModifierRules)
{
    struct Case {
        uint8_t keys;
        bool onlyThese;
        bool matches;
    };
    // The filter asks for Ctrl. A held mouse button is no modifier and is ignored. An extra Shift
    // spoils the match unless the third filter value is true, which then only asks that Ctrl is
    // among the held keys. Shift without Ctrl matches in neither case.
    const Case cases[] = {{kKeyCtrl, false, true},
                          {kKeyCtrl | kKeyLeftButton, false, true},
                          {kKeyCtrl | kKeyShift, false, false},
                          {kKeyCtrl | kKeyShift, true, true},
                          {kKeyShift, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.keys));
        Tree tree;
        tree.window->Set(RControl::CloseOnEscape, false);
        Counter counter;
        tree.window->KeyEvent.Connect(RKeyFilter{'S', kKeyCtrl, c.onlyThese, false}, &counter,
                                      &Counter::OnKey);
        RControlEvent key = Key('S', c.keys);
        EXPECT_EQ(tree.window->DispatchEvent(key), c.matches ? 1 : 0);
        // DispatchEvent already reports the match, but the subscriber runs only when the pending
        // events are executed.
        GetGlobalEventSender().ExecutePendingEvents();
        EXPECT_EQ(counter.count, c.matches ? 1 : 0);
    }
}

TEST(ControlDispatchTest, UnhandledRightPressCountsAsHandledUnlessIndependent)
{
    Tree tree;
    Probe* plain = new Probe(tree.window, "Plain", {0, 0}, {50, 50});
    Probe* independent = new Probe(tree.window, "Independent", {60, 0}, {50, 50});
    independent->Set(RControl::IndependentOfParent, true);
    tree.Relayout();
    RControlEvent press = Mouse(kRightPress, 10, 10);
    // The press is sent to the control itself and not through the window, so the result is that
    // control's own answer. Being independent of the parent turns the same unhandled press into a
    // 0.
    EXPECT_EQ(plain->DispatchEvent(press), 1);
    press = Mouse(kRightPress, 70, 10);
    EXPECT_EQ(independent->DispatchEvent(press), 0);
}

TEST(ControlDispatchTest, HitTestingAndDispatchAllocateNothingPerEvent)
{
    Tree tree;
    std::vector<Probe*> knobs;
    for (int32_t i = 0; i < 8; ++i)
        knobs.push_back(new Probe(tree.window, "Knob", {i * 40, 0}, {30, 30}));
    tree.Relayout();
    // The probes store every event they get. Room is reserved beforehand so that their own
    // recording does not allocate during the measured sweep.
    tree.window->handled.reserve(4096);
    for (Probe* knob : knobs)
        knob->handled.reserve(256);
    int32_t knobHits = 0;
    // Moves in steps of 5 over knobs that are 30 wide and 40 apart. The gaps make the pointer
    // leave one knob and enter the next, so the hover path changes over and over.
    auto sweep = [&tree, &knobHits] {
        for (int32_t x = 0; x < 320; x += 5) {
            RControlEvent move = Mouse(kMouseMove, x, 10);
            tree.window->DispatchEvent(move);
            RControlEvent press = Mouse(kLeftPress, x, 10);
            RControlEvent release = Mouse(kLeftRelease, x, 10);
            tree.window->DispatchEvent(press);
            tree.window->DispatchEvent(release);
            knobHits += tree.window->FindControlAt({x, 10}) != tree.window ? 1 : 0;
        }
    };
    // An unmeasured first pass, so that anything allocated once on first use exists already.
    // Clearing the lists afterwards keeps their reserved capacity.
    sweep();
    tree.window->handled.clear();
    for (Probe* knob : knobs)
        knob->handled.clear();
    RTest::RAllocationCounter counter;
    sweep();
    EXPECT_EQ(counter.Allocations(), 0);
    // Guards the zero above: a sweep that never hit a knob would pass it without testing anything.
    EXPECT_GT(knobHits, 0);
    EXPECT_GT(knobs[3]->Count(kMouseEnter), 0) << "the sweep changes the hover path";
}

TEST(ControlDispatchTest, MouseHookSubscriberConsumesTheEvent)
{
    struct Hook : REventReceiver {
        void On(const RMouseHookPayload& payload)
        {
            seen.push_back(payload.event->type);
            // Overwriting the type is how a subscriber consumes the event. The payload points at
            // the live event, and the hook runs during the dispatch, so the knob never sees the
            // press.
            payload.event->type = -1;
        }
        std::vector<int32_t> seen;
    };
    Tree tree;
    Probe* knob = new Probe(tree.window, "Knob", {0, 0}, {50, 50});
    tree.Relayout();
    Hook hook;
    tree.window->MouseHookEvent.Connect(&hook, &Hook::On);
    RControlEvent press = Mouse(kLeftPress, 10, 10);
    EXPECT_EQ(tree.window->DispatchEvent(press), 1);
    EXPECT_EQ(knob->Count(kLeftPress), 0);
    // A left release passes the tree first, then the hook.
    RControlEvent release = Mouse(kLeftRelease, 10, 10);
    EXPECT_EQ(tree.window->DispatchEvent(release), 1);
    EXPECT_EQ(hook.seen, (std::vector<int32_t>{kMouseEnter, kLeftPress, kLeftRelease}))
        << "the press first hovers the window";
}

// ---- Drag and drop

struct DragTree : Tree {
    DragTree()
    {
        panel = new Probe(window, "Panel", {0, 0}, {300, 200});
        source = new Probe(panel, "Source", {10, 10}, {50, 50});
        target = new Probe(panel, "Target", {100, 10}, {50, 50});
        Relayout();
    }
    // Presses on the source and starts the drag directly. It leaves the button down, so the test
    // decides how the drag ends by sending the next event.
    void Drag()
    {
        RControlEvent press = Mouse(kLeftPress, 20, 20);
        window->DispatchEvent(press);
        RControl::StartDragDrop(source, T("item"));
    }
    Probe* panel;
    Probe* source;
    Probe* target;
};

TEST(ControlDragDropTest, DropOutcomesReachTheSource)
{
    {
        DragTree tree;
        tree.Drag();
        RControlEvent release = Mouse(kLeftRelease, 110, 20);
        tree.window->DispatchEvent(release);
        ASSERT_EQ(tree.source->finished.size(), 1u);
        // The source is told which control lay under the release point, although the panel and the
        // window were asked after it and refused as well.
        EXPECT_EQ(tree.source->finished[0].target, tree.target);
        EXPECT_FALSE(tree.source->finished[0].accepted) << "every ancestor refused";
        EXPECT_EQ(RWindows::Get().dragSource, nullptr);
    }
    {
        DragTree tree;
        // A drop on the source itself is a normal drop: it is offered once, and the source is then
        // told that it was accepted.
        tree.source->acceptsDrops = true;
        tree.Drag();
        RControlEvent release = Mouse(kLeftRelease, 20, 20);
        tree.window->DispatchEvent(release);
        EXPECT_EQ(tree.source->acceptDropCalls, 1);
        ASSERT_EQ(tree.source->finished.size(), 1u);
        EXPECT_EQ(tree.source->finished[0].target, tree.source);
        EXPECT_TRUE(tree.source->finished[0].accepted);
    }
    {
        DragTree tree;
        tree.Drag();
        // A right press breaks off the drag. The left release that follows finds no drag source,
        // so nothing is offered and the source gets no report.
        RControlEvent right = Mouse(kRightPress, 110, 20);
        tree.window->DispatchEvent(right);
        EXPECT_EQ(RWindows::Get().dragSource, nullptr);
        RControlEvent release = Mouse(kLeftRelease, 110, 20);
        tree.window->DispatchEvent(release);
        EXPECT_TRUE(tree.source->finished.empty());
    }
}

TEST(ControlDragDropTest, FilesUnderAnOpenModalDialogAreRefused)
{
    RFakeWindowService service;
    DragTree tree;
    service.Open(tree.window);
    tree.target->Set(RControl::AcceptFiles, true);
    // DropFiles gets no point. The control is found through the cursor position of the window
    // service, which here lies inside the target. The result is the number of files the target
    // took.
    service.cursorPoint = {110, 20};
    const std::vector<RString> files = {T("/a.wav"), T("/b.wav")};
    EXPECT_EQ(tree.window->DropFiles(files), 2);
    Tree dialog;
    service.Open(dialog.window);
    dialog.window->Size = {100, 50};
    dialog.window->Set(RControl::Modal, true);
    // An entry in SubWindows is enough for the owner to see the modal dialog and refuse the files
    // with 0, although the target still accepts them.
    tree.window->SubWindows.push_back(dialog.window);
    EXPECT_EQ(tree.window->DropFiles(files), 0);
    tree.window->SubWindows.clear();
}

// ---- Help

struct HelpCapture {
    // Replaces the dialogs with recorders. The information hook keeps the page's markup, and the
    // menu hook counts and runs the offered command at once, as if the user had chosen it. The
    // hooks capture nothing, so they write to static members, which have to be emptied for each
    // new capture.
    HelpCapture()
    {
        GetDialogHooks().information = [](RControl*, RControl* page, const RString& title) {
            // The cast is unchecked and relies on the help page being an RMarkupText.
            pages.push_back(static_cast<RMarkupText*>(page)->Markup.ToUTF8String());
            EXPECT_EQ(title, T("Help"));
        };
        GetDialogHooks().popupMenu = [](RControl*, const RString& caption, const RString&, int32_t,
                                        int32_t command, std::function<void(int32_t)> chosen) {
            EXPECT_EQ(caption, T("Help"));
            ++menus;
            chosen(command);
        };
        pages.clear();
        menus = 0;
    }
    // Puts back default hooks, so that later tests do not write into these lists.
    ~HelpCapture() { GetDialogHooks() = RDialogHooks(); }
    static inline std::vector<std::string> pages;
    static inline int menus = 0;
};

// Cuts off the tag definitions in front of the text. The closing tag has 9 characters, and the
// last one found counts, so several definitions are skipped together. A page without any is
// returned whole.
std::string Body(const std::string& page)
{
    const size_t end = page.rfind("</tagset>");
    return end == std::string::npos ? page : page.substr(end + 9);
}

TEST(ControlHelpTest, F1ShowsOwnOrParentHelp)
{
    HelpCapture capture;
    Tree tree;
    Probe* panel = new Probe(tree.window, "Panel", {0, 0}, {200, 200});
    panel->SetHelpText(T("Panel help"));
    // Without this the panel's page would also list the help of its children, and the exact
    // comparison below would not hold.
    panel->Set(RControl::ShowSubControlHelp, false);
    Probe* knob = new Probe(panel, "Knob", {10, 10}, {50, 50});
    knob->Set(RControl::UseParentHelp, true);
    Probe* bare = new Probe(tree.window, "Bare", {250, 10}, {50, 50});
    tree.window->Size = {400, 300};
    tree.Relayout();
    RControlEvent f1 = Key(0x70);
    // The point lies on the knob, which covers 10 to 59 on both axes. The knob defers to its
    // parent, so the page shows the panel's text.
    f1.x = 20;
    f1.y = 20;
    EXPECT_EQ(tree.window->DispatchEvent(f1), 1);
    ASSERT_EQ(capture.pages.size(), 1u);
    EXPECT_EQ(capture.pages[0].rfind("<tagset name=\"name\"><l1><cred></tagset>", 0), 0u);
    EXPECT_EQ(Body(capture.pages[0]), "<p><s/>Panel help");
    RControl::ShowF1Help(bare);
    EXPECT_EQ(capture.pages.size(), 1u) << "no help anywhere shows nothing";
    tree.window->Set(RControl::F1Help, false);
    EXPECT_EQ(tree.window->DispatchEvent(f1), 0);
    EXPECT_EQ(capture.pages.size(), 1u);
}

TEST(ControlHelpTest, PanelListsVisibleChildrenThenTheHint)
{
    HelpCapture capture;
    Tree tree;
    Probe* panel = new Probe(tree.window, "Panel");
    for (const char* help : {"First", "Hidden", "Second"})
        (new Probe(panel, help))->SetHelpText(T(help));
    // Hides the middle child. The page must then list the other two in the order of their creation
    // and end with the hint.
    panel->Children[1]->Set(RControl::Visible, false);
    RControl::ShowF1Help(panel);
    ASSERT_EQ(capture.pages.size(), 1u);
    EXPECT_EQ(
        Body(capture.pages[0]),
        "<p><s/><left>First<p><s/><left>Second<p/><p><i><cgreen>Move mouse cursor on a control and press F1 "
        "to get detailed info about it. If the F1 key is captured by another application, try using Ctrl+F1 "
        "or Ctrl+H.</cgreen></i>");
}

TEST(ControlHelpTest, RightClickSubscriberSuppressesTheHelpMenu)
{
    HelpCapture capture;
    Tree tree;
    Probe* knob = new Probe(tree.window, "Knob", {0, 0}, {50, 50});
    knob->SetHelpText(T("Knob help"));
    tree.Relayout();
    RControlEvent release = Mouse(kRightRelease, 10, 10);
    // Sent straight to the knob. The menu hook chooses the help command immediately, so one
    // release gives one menu and one page.
    EXPECT_EQ(knob->HandleEvent(release), 1);
    EXPECT_EQ(capture.menus, 1);
    EXPECT_EQ(capture.pages.size(), 1u);
    Counter counter;
    // With a subscriber connected, the right click belongs to it: the release opens no menu and
    // reports 0.
    knob->RightClickEvent.Connect(&counter, &Counter::On);
    EXPECT_EQ(knob->HandleEvent(release), 0);
    EXPECT_EQ(capture.menus, 1);
}

// ---- Closing, dialog buttons, control structure

TEST(ControlCloseTest, RequestCloseEndsSubDialogThenDialog)
{
    RFakeWindowService service;
    Tree dialog;
    Tree sub;
    service.Open(dialog.window);
    service.Open(sub.window);
    dialog.window->SubWindows.push_back(sub.window);
    sub.window->OwnerWindow = dialog.window;
    std::vector<std::pair<RControl*, int32_t>> ends;
    // ShowModal returns at once and keeps the function for the moment the window ends, so both
    // windows can be opened one after the other here.
    dialog.window->ShowModal([&](int32_t result) { ends.push_back({dialog.window, result}); });
    sub.window->ShowModal([&](int32_t result) { ends.push_back({sub.window, result}); });
    EXPECT_EQ(service.modal, (std::vector<RControl*>{dialog.window, sub.window}));
    dialog.window->RequestClose();
    ASSERT_EQ(ends.size(), 2u);
    // The inner dialog must end before the one that owns it. Both end with 2, the same result that
    // a cancel button carries.
    EXPECT_EQ(ends[0], std::make_pair(static_cast<RControl*>(sub.window), 2));
    EXPECT_EQ(ends[1], std::make_pair(static_cast<RControl*>(dialog.window), 2));
    dialog.window->SubWindows.clear();
    sub.window->OwnerWindow = nullptr;
}

TEST(ControlCloseTest, EndModalOnModelessWindowStoresAndCloses)
{
    RFakeWindowService service;
    Tree tree;
    service.Open(tree.window);
    tree.window->ShowModeless();
    ASSERT_TRUE(tree.window->IsWindowShown());
    // The window was not shown modally, so no continuation waits. The result is still stored, and
    // the window closes.
    tree.window->EndModal(1);
    EXPECT_EQ(tree.window->ModalResult, 1);
    EXPECT_FALSE(tree.window->IsWindowShown());
    EXPECT_FALSE(tree.window->Has(RControl::Open));
}

// A modal window's continuation never runs against what has gone: a window destroyed before its
// end, a window whose owner window goes, and one whose requester goes each close without it.
TEST(ControlCloseTest, AModalWindowThatLosesItsOwnerOrRequesterClosesWithoutItsContinuation)
{
    RFakeWindowService service;
    int32_t calls = 0;
    {
        // The tree is destroyed at the end of this block while its window is still modal. The
        // function must not run then.
        Tree dialog;
        service.Open(dialog.window);
        dialog.window->ShowModal([&](int32_t) { ++calls; });
    }
    EXPECT_EQ(calls, 0);

    // Held by a pointer so that the owner can go before the dialog, against the order in which
    // they were declared.
    auto owner = std::make_unique<Tree>();
    Tree dialog;
    service.Open(owner->window);
    service.Open(dialog.window);
    dialog.window->SetOwner(owner->window);
    dialog.window->ShowModal([&](int32_t) { ++calls; });
    owner.reset();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(dialog.window->IsWindowShown());

    // An owned window (ShowOwnedModal) whose requester goes closes at once and is deleted at
    // the next tick; one that ends within the call (no native window) goes at once.
    Tree host;
    service.Open(host.window);
    RControl* knob = new RControl(host.window, T("Knob"));
    auto* menu = new Probe(&host.root, "Menu");
    service.Open(menu);
    menu->SetOwner(host.window);
    // From here the menu belongs to the modal machinery, which deletes it. The test must not
    // delete it or use it after the ended windows have been cleared.
    ShowOwnedModal(menu, knob, [&](int32_t) { ++calls; });
    EXPECT_TRUE(menu->IsWindowShown());
    delete knob;
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(menu->IsWindowShown());
    RWindows::Get().DeleteEndedWindows();
    // Only compares the pointer's value, since the menu itself has been deleted by now.
    EXPECT_EQ(std::count(host.root.Children.begin(), host.root.Children.end(), menu), 0);
}

TEST(ControlCloseTest, DefaultCancelButton)
{
    Tree tree;
    // A layout that is there first. The button row has to be put in front of it, at index 0.
    RLayout* before = new RLayout(tree.window);
    tree.window->AddLayout(before);
    RButton* ok = nullptr;
    // The first argument picks the default button, and 1 means cancel. It alone gets font 1 and a
    // place among the window's key receivers. The two texts replace the captions, except that an
    // empty one keeps the standard word.
    RButton* cancel = tree.window->AddOkCancelButtons(1, &ok, RString(), T("Stop"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->content->GetText(), T("Ok")) << "an empty caption keeps Ok";
    EXPECT_EQ(cancel->content->GetText(), T("Stop"));
    EXPECT_EQ(cancel->FontNumber, 1);
    EXPECT_EQ(ok->FontNumber, 0);
    EXPECT_EQ(tree.window->KeyReceivers, std::vector<RControl*>{cancel});
    EXPECT_EQ(cancel->modalResult, 2);
    EXPECT_EQ(cancel->MinimalClientSize.y, 24);
    ASSERT_EQ(tree.window->Layouts.size(), 2u);
    EXPECT_EQ(tree.window->Layouts[1], before);
    EXPECT_EQ(tree.window->Layouts[0]->GetItems(), (std::vector<RControl*>{ok, cancel}));
}

TEST(ControlStructureTest, UnnamedControlWritesAWellFormedFile)
{
    R_REQUIRE_TOOL("xmllint");
    RTest::RTestSandbox sandbox;
    Tree tree;
    RControl* unnamed = new Probe(tree.window, "");
    new Probe(unnamed, "Inner");
    const RString path = unnamed->StoreControlStructure();
    ASSERT_FALSE(path.IsEmpty());
    const std::filesystem::path file(path.ToUTF8String());
    EXPECT_EQ(file.filename().string(), "ControlStructure_IDNotDefined.xml");
    EXPECT_EQ(file.parent_path().filename().string(), "!temp");
    // With this option xmllint parses the file without printing it, so an exit code of 0 means
    // that it is well formed.
    const RTest::RToolResult lint = RTest::RunTool({"xmllint", "--noout", file.string()});
    EXPECT_EQ(lint.exitCode, 0) << lint.errors;
    const std::string text = RTest::ReadWholeFile(file);
    EXPECT_NE(text.find("Inner"), std::string::npos);
}

TEST(ControlStructureTest, FileNamesStayInsideTheFolder)
{
    // Separators and the characters that Windows forbids in file names each become one underscore,
    // so six of them in a row give six. Dots are kept, and without separators they cannot lead out
    // of the folder. An id of two dots gets an underscore in front, and an empty id becomes a
    // single one.
    const struct {
        const char* id;
        const char* name;
    } cases[] = {{"Main", "ControlStructure_Main.xml"},
                 {"IDNotDefined", "ControlStructure_IDNotDefined.xml"},
                 {"../../etc/x", "ControlStructure_.._.._etc_x.xml"},
                 {"a\\b:c*?\"<>|", "ControlStructure_a_b_c______.xml"},
                 {"..", "ControlStructure__...xml"},
                 {"", "ControlStructure__.xml"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(RControl::ControlStructureFileName(T(c.id)).ToUTF8String(), c.name);
    }
}

// ---- Utilities

TEST(ControlUtilitiesTest, IdPathVisibilityAndCounting)
{
    Tree tree;
    Probe* filter = new Probe(tree.window, "Filter");
    Probe* cutoff = new Probe(filter, "Cutoff");
    // The ids run from the window down, each cut to the given length. A length beyond the id keeps
    // it whole.
    EXPECT_EQ(cutoff->GetIdPath(3), T("Mai_Fil_Cut"));
    EXPECT_EQ(cutoff->GetIdPath(100), T("Main_Filter_Cutoff"));
    EXPECT_EQ(tree.window->CountDescendants(), 2);
    // Returns 0 because the control is visible already and nothing changes.
    EXPECT_EQ(cutoff->SetVisible(true), 0);
    // A control that is not showable stays hidden: SetVisible reports 0. Its child has not been
    // hidden itself, but it counts as invisible along with its parent.
    filter->Set(RControl::Showable, false);
    filter->Set(RControl::Visible, false);
    EXPECT_EQ(filter->SetVisible(true), 0);
    EXPECT_FALSE(cutoff->IsVisible());
}

TEST(ControlUtilitiesTest, HidingThePanelWithTheFocusMovesIt)
{
    RFakeWindowService service;
    Tree tree;
    service.Open(tree.window);
    Probe* panel = new Probe(tree.window, "Panel", {0, 0}, {100, 100});
    // Takes the panel out of the running for the focus, so that the inner control holds it and the
    // one after the panel is the next choice.
    panel->Set(RControl::TabStop, false);
    Probe* inside = new Probe(panel, "Inside", {0, 0}, {50, 50});
    Probe* after = new Probe(tree.window, "After", {0, 120}, {50, 50});
    tree.window->Show();
    inside->SetFocus();
    // The focused control is not hidden directly but lies in the hidden panel. The focus has to
    // leave it all the same, and the result of 1 reports the change.
    EXPECT_EQ(panel->SetVisible(false), 1);
    EXPECT_EQ(tree.window->FocusedControl, after);
}

TEST(ControlUtilitiesTest, DeleteContentsKeepsFirstAndMarkedChildren)
{
    Tree tree;
    std::vector<Probe*> children;
    for (const char* id : {"A", "B", "C", "D", "E"})
        children.push_back(new Probe(tree.window, id));
    children[3]->Set(RControl::KeepOnClear, true);
    tree.window->AddLayout(new RLayout(tree.window));
    // The third child gets the focus because it is one of those about to be deleted. The window
    // must not keep a pointer to it.
    children[2]->SetFocus();
    // Keeps the first two children. Of the rest, the fourth is spared by its mark, while the third
    // and fifth are deleted and the layouts are dropped.
    EXPECT_TRUE(tree.window->DeleteContents(2));
    EXPECT_EQ(tree.window->Children, (std::vector<RControl*>{children[0], children[1], children[3]}));
    EXPECT_TRUE(tree.window->Layouts.empty());
    EXPECT_EQ(tree.window->FocusedControl, nullptr);
    // With a count of 0 even the marked child goes, and the result is false.
    EXPECT_FALSE(tree.window->DeleteContents(0));
    EXPECT_TRUE(tree.window->Children.empty());
}

}  // namespace
