// Check boxes and their groups, the progress bar's percentage and the scroll bar's position.

#include "gui/controls/RCheckBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gui/controls/RControlMenus.h"
#include "gui/controls/RProgressBar.h"
#include "io/RXmlElement.h"

namespace {

RString T(const char* text)
{
    return RString(text);
}

// The window is a heap child of the root member, so the destructor body deletes it while root
// still exists. Boxes hang below the window and are not deleted by the tests, so their pointers
// are good just as long as the Tree.
struct Tree {
    Tree()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, T("Main"));
        window->Size = {300, 200};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::LayoutEnabled, true);
    }
    ~Tree() { delete window; }
    // Position and Size are set before LayoutTree so that the pass places the box with its final
    // numbers, and Press can then aim from WindowPosition. Boxes left at the default point share
    // one place, which does no harm because Press hands its event straight to the control.
    RCheckBox* Box(const char* name, int32_t initial = 0, RPoint at = {10, 10})
    {
        RCheckBox* box = new RCheckBox(window, T(name), RContentRef::MakeText(T(name), 24), initial);
        box->Position = at;
        box->Size = {80, 20};
        window->LayoutTree();
        return box;
    }
    RControl root;
    RControl* window;
};

// The tests read the count right after a press without running the event queue, so they also hold
// the check box to calling its receivers inside HandleEvent.
struct ChangeCounter : REventReceiver {
    explicit ChangeCounter(RControl& control) { control.ChangeEvent.Connect(this, &ChangeCounter::OnChange); }
    void OnChange(const RControlPayload&) { ++changes; }
    int changes = 0;
};

// The point lies two pixels in from the control's top left corner, in window coordinates, so it is
// inside an 80 by 20 box. HandleEvent is called on the control itself, with no search for the
// control under the mouse.
void Press(RControl* control, int32_t type, uint8_t keys = 0)
{
    RControlEvent event;
    event.type = type;
    event.x = control->WindowPosition.x + 2;
    event.y = control->WindowPosition.y + 2;
    event.keys = keys;
    control->HandleEvent(event);
}

// Swaps the popup presenter for the length of a test and puts the old one back at the end, so a
// later test does not get this answer by accident.
struct MenuAnswer {
    MenuAnswer() { previous = SetPopupMenuPresenter(&Show); }
    ~MenuAnswer() { SetPopupMenuPresenter(previous); }
    // Each call clears the list first, so offered describes the latest menu alone, one "text|hint"
    // entry per row.
    static int32_t Show(const RPopupMenuRequest& request)
    {
        offered.clear();
        for (const RPopupMenuItem& item : *request.items)
            offered.push_back(item.content->GetText().ToUTF8String() + "|" + item.hint.ToUTF8String());
        return answer;
    }
    // The presenter is a plain function with no object to reach, hence the static members. They
    // outlive the instance: an answer set in one test stays set, and a test that needs an empty
    // list has to clear it.
    static inline std::vector<std::string> offered;
    static inline int32_t answer = -1;
    RPopupMenuPresenter previous;
};

}  // namespace

TEST(RCheckBoxTest, ClicksToggleTwoOrThreeStatesAndRunTheChangeEventEachTime)
{
    Tree tree;
    RCheckBox* box = tree.Box("Box");
    ChangeCounter counter(*box);
    // A box that starts at 0 goes to 1, 0 and 1, one change event for each press.
    for (int32_t expected : {1, 0, 1}) {
        Press(box, kLeftPress);
        EXPECT_EQ(box->GetState(), expected);
    }
    EXPECT_EQ(counter.changes, 3);
    box->threeState = true;
    // The third press above left the box at 1, so the state is written back to 0 to begin the
    // three-state round from a known place: 0, 1, 2 and back to 0.
    box->state.Write(0);
    for (int32_t expected : {1, 2, 0}) {
        Press(box, kLeftPress);
        EXPECT_EQ(box->GetState(), expected);
    }
    // The constructor normalises: negative gives 1, above 1 gives 2.
    EXPECT_EQ(tree.Box("Negative", -3)->GetState(), 1);
    EXPECT_EQ(tree.Box("Large", 7)->GetState(), 2);
}

TEST(RCheckBoxTest, TheChosenRadioButtonStaysOnAndStillFires)
{
    Tree tree;
    RCheckBoxGroup group;
    RCheckBox* a = tree.Box("A", 1, {10, 10});
    RCheckBox* b = tree.Box("B", 1, {10, 40});
    group.Add(a);
    group.Add(b);  // a newcomer to a group with a chosen member is turned off
    EXPECT_EQ(group.selected, a);
    EXPECT_EQ(b->GetState(), 0);
    ChangeCounter counter(*a);
    // A plain box would go from 1 to 0 here. In a group the chosen member keeps 1, yet its
    // receivers still run once.
    Press(a, kLeftPress);
    EXPECT_EQ(a->GetState(), 1);
    EXPECT_EQ(b->GetState(), 0);
    EXPECT_EQ(counter.changes, 1);
    // Choosing b has to do two things together: turn a off and move group.selected, so that the
    // group never shows two members on.
    Press(b, kLeftPress);
    EXPECT_EQ(a->GetState(), 0);
    EXPECT_EQ(group.selected, b);
    // "check" 0 on the chosen member leaves it on.
    RXmlElement element(T("checkbox"));
    RVariant zero;
    zero.SetInt32(0);
    // The attribute asks for 0 on the member the group has selected. Obeying it would leave the
    // group with no member on, so the state stays 1.
    element.SetAttribute("check", zero);
    b->ApplyLayoutElement(element);
    EXPECT_EQ(b->GetState(), 1);
}

TEST(RCheckBoxTest, CtrlRightClickResetsAndOtherRightClicksShowTheMenu)
{
    MenuAnswer menu;
    Tree tree;
    RCheckBox* box = tree.Box("Box");
    ChangeCounter counter(*box);
    MenuAnswer::offered.clear();
    Press(box, kRightRelease, kKeyCtrl);  // already the default state: nothing
    EXPECT_EQ(counter.changes, 0);
    EXPECT_TRUE(MenuAnswer::offered.empty());
    // This press is the first change and the reset after it the second, which gives the count of
    // 2. The earlier reset added nothing because the state already equalled the default.
    Press(box, kLeftPress);
    Press(box, kRightRelease, kKeyCtrl);
    EXPECT_EQ(box->GetState(), 0);
    EXPECT_EQ(counter.changes, 2);
    // The presenter's answer is still -1 here, so the menu is shown and closed without a choice.
    // With no help text it has a single row.
    Press(box, kRightRelease);
    EXPECT_EQ(MenuAnswer::offered,
              (std::vector<std::string>{"Default value|Resets the parameter to its default value."}));
    box->SetHelpText(T("Turns the band on."));
    // The press below takes the box to 1 and the menu brings it back to 0, so the answer 1 acts as
    // the default-value row, although Help is the entry at index 1 of the list.
    MenuAnswer::answer = 1;
    Press(box, kLeftPress);
    Press(box, kRightRelease);
    EXPECT_EQ(MenuAnswer::offered,
              (std::vector<std::string>{"Default value|Resets the parameter to its default value.",
                                        "Help|Displays information about the parameter."}));
    EXPECT_EQ(box->GetState(), 0);
}

TEST(RCheckBoxTest, StoredCheckRoundTripsAndIsHeldToItsStates)
{
    Tree tree;
    RCheckBox* box = tree.Box("Box");
    box->threeState = true;
    box->state.Write(2);
    RXmlElement saved(T("state"));
    box->SaveWindowState(saved);
    EXPECT_EQ(saved.GetAttributeText("check"), T("2"));
    RCheckBox* other = tree.Box("Other");
    // The other box is left with two states, yet it takes the stored 2: restoring is held to the
    // range 0 to 2, not to what clicks can reach.
    other->RestoreWindowState(saved);
    EXPECT_EQ(other->GetState(), 2);
    // Stored numbers follow the constructor's rule: -5 becomes 1 and 300 becomes 2. Holding them
    // matters because the state picks an image, and GetStateImage throws for 3.
    const struct {
        int32_t stored;
        int32_t state;
    } cases[] = {{-5, 1}, {0, 0}, {1, 1}, {300, 2}};
    for (const auto& c : cases) {
        RXmlElement state(T("state"));
        RVariant number;
        number.SetInt32(c.stored);
        state.SetAttribute("check", number);
        other->RestoreWindowState(state);
        EXPECT_EQ(other->GetState(), c.state) << c.stored;
        EXPECT_NO_THROW(other->GetStateImage(other->GetState()));
    }
    RXmlElement empty(T("state"));
    // The last case left the box at 2, so this restore has something to undo: an element without
    // "check" brings back the default instead of keeping the current state.
    other->RestoreWindowState(empty);
    EXPECT_EQ(other->GetState(), other->defaultState);
    EXPECT_THROW(other->GetStateImage(3), RException);
}

TEST(RProgressBarTest, ThePercentageRoundsToEvenAndIsHeldToTheInt32Range)
{
    Tree tree;
    RProgressBar* bar = new RProgressBar(tree.window);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Halves go to the even neighbour, so 42.5 gives 42 and 43.5 gives 44. An empty range counts
    // as full, 300 of 200 is not cut at 100%, and the reversed range gives (25 - 100) / (0 - 100)
    // = 0.75. The huge quotients stop at the int32 limits, since converting such a double directly
    // would be undefined, and NaN gives 0.
    const struct {
        double minimum, maximum, value;
        const char* text;
    } cases[] = {{0, 100, 42.5, "42%"},
                 {0, 100, 43.5, "44%"},
                 {0, 0, 5, "100%"},
                 {0, 200, 300, "150%"},
                 {100, 0, 25, "75%"},
                 {0, 1e-6, 1e9, "2147483647%"},
                 {0, 100, -1e300, "-2147483648%"},
                 {0, 100, nan, "0%"}};
    for (const auto& c : cases) {
        bar->minimum = c.minimum;
        bar->maximum = c.maximum;
        bar->value = c.value;
        EXPECT_EQ(bar->GetPercentText().ToUTF8String(), c.text) << c.value;
    }
    // This bar is given a value but no limits, so 30% and the fraction 0.3 both rest on its
    // default range.
    RProgressBar* fromLayout = new RProgressBar(tree.window);
    RXmlElement element(T("progressbar"));
    RVariant thirty;
    thirty.SetInt32(30);
    element.SetAttribute("value", thirty);
    fromLayout->ApplyLayoutElement(element);
    EXPECT_EQ(fromLayout->GetPercentText().ToUTF8String(), "30%");
    EXPECT_DOUBLE_EQ(fromLayout->GetFraction(30), 0.3);
}
