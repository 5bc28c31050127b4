// Value controls without a screen: display, stored state, cycling, drags, wheel, keys, taps, the
// choice popup, the text entry, switchers and the help texts.

#include "gui/controls/RValueControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RTimer.h"
#include "gui/controls/RControlMenus.h"
#include "gui/controls/RDragValueControl.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RSwitcher.h"
#include "gui/controls/RTracker.h"
#include "gui/window/RButton.h"
#include "gui/window/RFakeWindowService.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformTime.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValue.h"
#include "support/RAllocationCounter.h"

namespace {

RString T(const char* text)
{
    return RString(text);
}

std::string U(const RString& text)
{
    return text.ToUTF8String();
}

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
    template <typename Control>
    Control* Place(Control* control, RPoint position = {10, 10}, RPoint size = {120, 30})
    {
        control->Position = position;
        control->Size = size;
        window->LayoutTree();
        return control;
    }
    RControl root;
    RControl* window;
};

RControlEvent Event(int32_t type, RControl* control, RPoint at, uint8_t keys = 0)
{
    RControlEvent event;
    event.type = type;
    event.x = control->WindowPosition.x + at.x;
    event.y = control->WindowPosition.y + at.y;
    event.keys = keys;
    return event;
}

int32_t Send(RControl* control, int32_t type, RPoint at, uint8_t keys = 0, int32_t key = 0, int32_t wheel = 0)
{
    RControlEvent event = Event(type, control, at, keys);
    event.key = key;
    event.wheel = wheel;
    return control->HandleEvent(event);
}

struct ChangeCounter : REventReceiver {
    explicit ChangeCounter(RControl& control) { control.ChangeEvent.Connect(this, &ChangeCounter::OnChange); }
    void OnChange(const RControlPayload&) { ++changes; }
    int changes = 0;
};

// A discrete value of n states 0 .. n-1.
struct States : RIntValue {
    explicit States(int32_t n, int32_t start = 0)
    {
        SetRange(0, n - 1);
        SetDefault(start);
    }
};

// Named states: the texts the test gives, held by the value.
struct Named : RChoiceValue {
    explicit Named(std::vector<std::string> names) : texts(std::move(names))
    {
        for (const std::string& t : texts)
            pointers.push_back(t.c_str());
        SetChoices(pointers.data(), int32_t(pointers.size()));
    }
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
};

// Answers the control menus from the test and records what they offered.
struct MenuAnswer {
    MenuAnswer() { previous = SetPopupMenuPresenter(&Show); }
    ~MenuAnswer() { SetPopupMenuPresenter(previous); }
    static int32_t Show(const RPopupMenuRequest& request)
    {
        captions.clear();
        fonts.clear();
        for (const RPopupMenuItem& item : *request.items) {
            captions.push_back(U(item.content->GetText()));
            fonts.push_back(item.content->font * 10 + item.content->textColor);
        }
        columns = request.columns;
        ++shown;
        return answer;
    }
    static inline std::vector<std::string> captions;
    static inline std::vector<int32_t> fonts;
    static inline int32_t columns = 0;
    static inline int32_t answer = -1;
    static inline int32_t shown = 0;
    RPopupMenuPresenter previous;
};

int64_t fakeNow = 0;
int64_t FakeClock()
{
    return fakeNow;
}

struct ClockScope {
    ClockScope() { RPlatform::SetMillisecondClock(&FakeClock); }
    ~ClockScope() { RPlatform::SetMillisecondClock(nullptr); }
};

}  // namespace

// ---- Value-control base

TEST(RValueControlTest, AnIntervalWhoseBottomPassesItsTopSwapsUnlessKeptInOrder)
{
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        Tree tree;
        RDoubleValue bottom(nullptr, 0.0, 1.0, 0.1), top(nullptr, 0.0, 1.0, 0.3);
        RTracker* tracker = tree.Place(new RTracker(tree.window, T("Range"), &bottom, false, &top, false));
        if (keep)
            tracker->valueFlags |= RValueControl::kKeepsOrder;
        ChangeCounter counter(*tracker);
        bottom.SetValue(0.8);  // the bottom dragged past the top
        tracker->UpdateDisplay();
        EXPECT_DOUBLE_EQ(bottom.GetValue(), keep ? 0.8 : 0.3);
        EXPECT_DOUBLE_EQ(top.GetValue(), keep ? 0.3 : 0.8);
        EXPECT_EQ(counter.changes, keep ? 0 : 1);
        EXPECT_EQ(U(tracker->GetContent(nullptr, {})->GetText()),
                  U(bottom.GetDisplayText()) + " .. " + U(top.GetDisplayText()));
    }
}

TEST(RValueControlTest, CycleStepWrapsBothWaysAndIgnoresRangesWithoutStates)
{
    Tree tree;
    States five(5);
    RKnob* knob = tree.Place(new RKnob(tree.window, T("Knob"), &five, false));
    knob->CycleStep(-1);
    EXPECT_EQ(five.GetValue(), 4);
    knob->CycleStep(1);
    EXPECT_EQ(five.GetValue(), 0);
    knob->CycleStep(-2000000000);  // far steps wrap in 64 bits
    EXPECT_EQ(five.GetValue(), 0);

    // A maximum below the minimum counts no states: nothing to divide by, nothing happens.
    RIntValue inverted;
    inverted.minimum = 5;
    inverted.maximum = 3;
    RIntValue single;
    single.SetRange(2, 2);
    for (RIntValue* value : {&inverted, &single}) {
        knob->SetValue(value, false);
        ChangeCounter counter(*knob);
        knob->CycleStep(1);
        EXPECT_EQ(counter.changes, 0);
    }
    knob->SetValue(nullptr, false);
}

TEST(RValueControlTest, RestoredSelectedChoosesAStateHeldInRangeAndIgnoresValue)
{
    Tree tree;
    States five(5);
    RKnob* knob = tree.Place(new RKnob(tree.window, T("Knob"), &five, false));
    const struct {
        int32_t selected;
        int32_t expected;
    } cases[] = {{2, 2}, {99, 4}, {-7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        RXmlElement state(T("state"));
        RVariant number;
        number.SetInt32(c.selected);
        state.SetAttribute("selected", number);
        RXmlElement* stored = state.GetOrAddSubItem("Value");
        number.SetString(T("3"));
        stored->SetAttribute("value", number);
        knob->RestoreWindowState(state);
        EXPECT_EQ(five.GetValue(), c.expected);
    }
    // A continuous value has no states to select: its "Value" counts.
    RDoubleValue real(nullptr, 0.0, 10.0, 1.0);
    knob->SetValue(&real, false);
    RXmlElement state(T("state"));
    RVariant number;
    number.SetInt32(2);
    state.SetAttribute("selected", number);
    number.SetString(T("7"));
    state.GetOrAddSubItem("Value")->SetAttribute("value", number);
    knob->RestoreWindowState(state);
    EXPECT_DOUBLE_EQ(real.GetValue(), 7.0);

    // Saving writes the value's child only when it holds something.
    RXmlElement saved(T("state"));
    EXPECT_TRUE(knob->SaveWindowState(saved));
    EXPECT_NE(saved.FindSubItem("Value"), nullptr);
    real.ResetToDefault();
    RXmlElement atDefault(T("state"));
    knob->SaveWindowState(atDefault);
    EXPECT_EQ(atDefault.FindSubItem("Value"), nullptr);
    knob->SetValue(nullptr, false);
}

TEST(RValueControlTest, ALayoutValueWithoutATypeRaisesAndKeepsTheBoundValue)
{
    Tree tree;
    RDoubleValue real(nullptr, 0.0, 1.0, 0.5);
    RKnob* knob = tree.Place(new RKnob(tree.window, T("Knob"), &real, false));
    RXmlElement element(T("knob"));
    element.GetOrAddSubItem("value");
    EXPECT_THROW(knob->ApplyLayoutElement(element), RException);
    EXPECT_EQ(knob->value, &real);
    RXmlElement plain(T("knob"));
    knob->ApplyLayoutElement(plain);
    EXPECT_EQ(knob->value, &real);
    EXPECT_FALSE(knob->valueFlags & RValueControl::kOwnsValue);
}

// ---- Dragging, wheel, keys

TEST(RDragValueControlTest, DragArithmeticFollowsModifiersSpeedAndWindowScale)
{
    const struct {
        const char* name;
        uint8_t keys;
        bool middle;
        uint8_t dragFlags;
        double scale;
        int32_t fineSteps;  // per pixel upwards
    } cases[] = {{"plain", 0, false, 0, 1.0, 16},      {"ctrl", kKeyCtrl, false, 0, 1.0, 4},
                 {"middle", 0, true, 0, 1.0, 4},       {"half speed", 0, false, RDragValueControl::kHalfSpeed, 1.0, 8},
                 {"scale 1.5", kKeyCtrl, false, 0, 1.5, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RFakeWindowService service;
        service.dpiScale = c.scale;
        Tree tree;
        service.Open(tree.window);
        RDoubleValue real(nullptr, 0.0, 1.0, 0.5);
        RKnob* knob = tree.Place(new RKnob(tree.window, T("Knob"), &real, false));
        EXPECT_EQ(knob->stepDivisor, 1);
        knob->dragFlags |= c.dragFlags;
        Send(knob, c.middle ? kMiddlePress : kLeftPress, {10, 10}, c.keys);
        ASSERT_TRUE(knob->IsDragging());
        Send(knob, kMouseMove, {10, 9}, c.keys);
        EXPECT_NEAR(real.GetNormalized(), 0.5 + c.fineSteps / 4000.0, 1e-12);
        // The pointer went back to where the drag began.
        EXPECT_EQ(service.cursorPoint, (RPoint{knob->WindowPosition.x + 10, knob->WindowPosition.y + 10}));
        EXPECT_EQ(knob->dragStart, (RPoint{10, 10}));
        Send(knob, c.middle ? kMiddleRelease : kLeftRelease, {10, 10}, c.keys);
        EXPECT_FALSE(knob->IsDragging());
    }
}

TEST(RDragValueControlTest, ATenStateKnobStepsOncePerHundredUnitsCarryingTheRest)
{
    Tree tree;
    States ten(10);
    RKnob* knob = tree.Place(new RKnob(tree.window, T("Knob"), &ten, false));
    EXPECT_EQ(knob->stepDivisor, 100);
    States three(3), many(600);
    EXPECT_EQ(RDragValueControl::StepDivisorFor(&three), 333);
    EXPECT_EQ(RDragValueControl::StepDivisorFor(&many), 1);
    Send(knob, kLeftPress, {10, 30});
    for (int32_t pixel = 1; pixel <= 24; ++pixel)
        Send(knob, kMouseMove, {10, 30 - pixel});
    EXPECT_EQ(ten.GetValue(), 0);
    EXPECT_EQ(knob->dragRemainder, 96);
    Send(knob, kMouseMove, {10, 5});
    EXPECT_EQ(ten.GetValue(), 1);
    EXPECT_EQ(knob->dragRemainder, 0);
}

TEST(RDragValueControlTest, WheelNotchesKeysAndEscapeDuringADrag)
{
    Tree tree;
    States ten(10, 5);
    RKnob* knob = tree.Place(new RKnob(tree.window, T("Knob"), &ten, false));
    const struct {
        int32_t delta;
        int32_t notches;
    } wheels[] = {{120, 1}, {240, 2}, {30, 1}, {-30, -1}, {0, 0}};
    for (const auto& w : wheels) {
        SCOPED_TRACE(w.delta);
        const int32_t before = ten.GetValue();
        Send(knob, kWheel, {5, 5}, 0, 0, w.delta);
        EXPECT_EQ(ten.GetValue() - before, w.notches);
    }
    Send(knob, kWheel, {5, 5}, kKeyCtrl, 0, 120);  // a modified wheel is not the knob's
    EXPECT_EQ(ten.GetValue(), 8);

    RDoubleValue real(nullptr, 0.0, 1.0, 0.25);
    knob->SetValue(&real, false);
    knob->stepDivisor = 1;
    ChangeCounter counter(*knob);
    Send(knob, kLeftPress, {10, 20});
    Send(knob, kMouseMove, {10, 10});
    EXPECT_GT(real.GetValue(), 0.25);
    EXPECT_EQ(Send(knob, kKeyDown, {10, 10}, 0, 27), 1);
    EXPECT_DOUBLE_EQ(real.GetValue(), 0.25);
    EXPECT_TRUE(knob->IsDragging()) << "the drag goes on from the restored value";
    EXPECT_EQ(counter.changes, 2);
    Send(knob, kMouseMove, {10, 9});
    EXPECT_GT(real.GetValue(), 0.25);
    Send(knob, kLeftRelease, {10, 9});
    const double released = real.GetValue();
    Send(knob, kKeyDown, {0, 0}, 0, 27);  // without a drag Esc is the control base's
    EXPECT_DOUBLE_EQ(real.GetValue(), released);
    Send(knob, kKeyDown, {0, 0}, 0, 35);
    EXPECT_DOUBLE_EQ(real.GetNormalized(), 1.0);
    Send(knob, kKeyDown, {0, 0}, 0, 36);
    EXPECT_DOUBLE_EQ(real.GetNormalized(), 0.0);
    Send(knob, kKeyDown, {0, 0}, kKeyCtrl, 38);
    EXPECT_NEAR(real.GetNormalized(), 1 / 4000.0, 1e-12);
    knob->SetValue(nullptr, false);
}

namespace {

struct TapValue : RDoubleValue {
    TapValue() : RDoubleValue(nullptr, 0.0, 10.0, 0.0) {}
    bool SetFromDuration(double seconds) override
    {
        taps.push_back(seconds);
        return true;
    }
    std::vector<double> taps;
};

}  // namespace

TEST(RDragValueControlTest, AltPressAndReleaseMeasureATimeTap)
{
    ClockScope clock;
    fakeNow = 1000;
    Tree tree;
    TapValue value;
    RKnob* knob = tree.Place(new RKnob(tree.window, T("Knob"), &value, false));
    Send(knob, kLeftRelease, {5, 5}, kKeyAlt);  // no tap started: nothing
    EXPECT_TRUE(value.taps.empty());
    Send(knob, kLeftPress, {5, 5}, kKeyAlt);
    EXPECT_FALSE(knob->IsDragging());
    fakeNow = 1500;
    Send(knob, kLeftRelease, {5, 5}, kKeyAlt);
    EXPECT_EQ(value.taps, std::vector<double>{0.5});
    knob->SetValue(nullptr, false);
}

TEST(RTrackerTest, ClicksSetThePositionAndCtrlDragsFinely)
{
    Tree tree;
    RDoubleValue real(nullptr, 0.0, 1.0, 0.5);
    RTracker* slider = tree.Place(new RTracker(tree.window, T("Slider"), &real, false), {10, 10}, {150, 20});
    const RRect track = slider->GetTrackRect();
    Send(slider, kLeftPress, {track.left, 10});
    EXPECT_DOUBLE_EQ(real.GetNormalized(), 0.0);
    Send(slider, kMouseMove, {track.right, 10});
    EXPECT_DOUBLE_EQ(real.GetNormalized(), 1.0);
    Send(slider, kMouseMove, {track.right + 500, 10});
    EXPECT_DOUBLE_EQ(real.GetNormalized(), 1.0);
    Send(slider, kLeftRelease, {track.right, 10});

    real.SetNormalized(0.5);
    Send(slider, kLeftPress, {20, 15}, kKeyCtrl);
    Send(slider, kMouseMove, {20, 5}, kKeyCtrl);
    EXPECT_NEAR(real.GetNormalized(), 0.5 + 40 / 4000.0, 1e-12);
    Send(slider, kLeftRelease, {20, 5}, kKeyCtrl);
}

TEST(RTrackerTest, ARightDragOfTheTopRecordsWhereItBeganForEscape)
{
    Tree tree;
    RDoubleValue bottom(nullptr, 0.0, 1.0, 0.1), top(nullptr, 0.0, 1.0, 0.6);
    RTracker* slider = tree.Place(new RTracker(tree.window, T("Range"), &bottom, false, &top, false), {10, 10},
                                  {150, 20});
    const RRect track = slider->GetTrackRect();
    Send(slider, kRightPress, {track.right, 10});
    EXPECT_DOUBLE_EQ(top.GetNormalized(), 1.0);
    Send(slider, kKeyDown, {0, 0}, 0, 27);
    EXPECT_DOUBLE_EQ(top.GetNormalized(), 0.6);
    EXPECT_DOUBLE_EQ(bottom.GetNormalized(), 0.1);
    Send(slider, kRightRelease, {track.right, 10});
    Send(slider, kKeyDown, {0, 0}, kKeyAlt, 36);  // Alt + Home: the top to its minimum
    EXPECT_DOUBLE_EQ(top.GetNormalized(), 0.0);
}

TEST(RValueControlTest, ThePlainSliderResetsOnCtrlRightClickAndOtherwiseShowsTheMenu)
{
    MenuAnswer menu;
    Tree tree;
    RDoubleValue real(nullptr, 0.0, 1.0, 0.2);
    RTracker* slider = tree.Place(new RTracker(tree.window, T("Slider"), &real, false));
    real.SetValue(0.7);
    MenuAnswer::shown = 0;
    Send(slider, kRightPress, {5, 5}, kKeyCtrl);
    EXPECT_DOUBLE_EQ(real.GetValue(), 0.2);
    EXPECT_EQ(MenuAnswer::shown, 0);
    real.SetValue(0.7);
    MenuAnswer::answer = 1;
    Send(slider, kRightPress, {5, 5});
    EXPECT_EQ(MenuAnswer::captions, (std::vector<std::string>{"Default value"}));
    EXPECT_DOUBLE_EQ(real.GetValue(), 0.2);
    slider->SetHelpText(T("Gain of the band."));
    MenuAnswer::answer = -1;
    Send(slider, kRightPress, {5, 5});
    EXPECT_EQ(MenuAnswer::captions, (std::vector<std::string>{"Default value", "Help"}));
}

// ---- Choice popup and text entry

TEST(RValueControlTest, APlainMenuMarksTheCurrentStateAndChoosesByIndex)
{
    MenuAnswer menu;
    Tree tree;
    Named modes({"Clean", "Warm", "Hot"});
    modes.SetIndex(1);
    RKnob* knob = tree.Place(new RKnob(tree.window, T("Mode"), &modes, false));
    MenuAnswer::answer = 2;
    knob->ShowChoicePopup();
    EXPECT_EQ(MenuAnswer::captions, (std::vector<std::string>{"Clean", "Warm", "Hot"}));
    EXPECT_EQ(MenuAnswer::fonts[1], 12) << "font 1, colour 2";
    EXPECT_EQ(MenuAnswer::columns, 1);
    EXPECT_EQ(modes.GetIndex(), 2);

    for (const auto& [count, columns] : {std::pair{40, 1}, std::pair{64, 2}}) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i)
            names.push_back("Item" + std::to_string(i));
        Named many(names);
        knob->SetValue(&many, false);
        EXPECT_EQ(knob->BuildChoicePopupPlan().columns, columns) << count;
    }
    knob->SetValue(nullptr, false);
}

TEST(RValueControlTest, LongListsGroupByFirstWordOrByExplicitGroups)
{
    Tree tree;
    std::vector<std::string> names;
    for (const char* word : {"Hall", "Room", "Plate", "Spring", "Church"})
        for (const char* letter : {"A", "B", "C", "D", "E"})
            names.push_back(std::string(word) + " " + letter);
    Named rooms(names);
    RKnob* knob = tree.Place(new RKnob(tree.window, T("Rooms"), &rooms, false));
    RChoicePopupPlan plan = knob->BuildChoicePopupPlan();
    ASSERT_EQ(plan.form, RChoicePopupPlan::kGrouped);
    ASSERT_EQ(plan.groups.size(), 5u);
    EXPECT_EQ(U(plan.groups[0].heading), "Hall");
    std::vector<std::string> captions;
    for (const auto& entry : plan.groups[0].entries)
        captions.push_back(U(entry.content->GetText()));
    EXPECT_EQ(captions, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    knob->valueFlags &= uint8_t(~RValueControl::kGroupsChoices);
    EXPECT_EQ(knob->BuildChoicePopupPlan().form, RChoicePopupPlan::kPlain);
    knob->valueFlags |= RValueControl::kGroupsChoices;

    // No run of five: the plain menu.
    std::vector<std::string> short_runs;
    for (int32_t i = 0; i < 24; ++i)
        short_runs.push_back((i % 8 < 4 ? "Hall " : "Room ") + std::to_string(i));
    Named mixed(short_runs);
    knob->SetValue(&mixed, false);
    EXPECT_EQ(knob->BuildChoicePopupPlan().form, RChoicePopupPlan::kPlain);

    Named kit({"Drums # Kick", "Drums # Snare", "Bass # Sub", "", "Lead"});
    knob->SetValue(&kit, false);
    plan = knob->BuildChoicePopupPlan();
    ASSERT_EQ(plan.form, RChoicePopupPlan::kGrouped);
    ASSERT_GE(plan.groups.size(), 2u);
    EXPECT_EQ(U(plan.groups[0].heading), "Drums");
    EXPECT_EQ(U(plan.groups[0].entries[0].content->GetText()), "Kick");
    int32_t shown = 0;
    for (const auto& group : plan.groups)
        shown += int32_t(group.entries.size());
    EXPECT_EQ(shown, 4) << "the empty state appears nowhere";
    knob->SetValue(nullptr, false);
}

TEST(RValueControlTest, TheEntryIsCaptionedByTheLabelAndAcceptsParsedText)
{
    Tree tree;
    RDoubleValue real(nullptr, 0.0, 10.0, 1.0);
    RValueButton* button = tree.Place(new RValueButton(tree.window, T("Gain"), &real, false));
    button->ShowValueEntry(false);
    ASSERT_NE(button->entryDialog, nullptr);
    EXPECT_EQ(U(button->entryDialog->CaptionText), "Enter new value");
    EXPECT_EQ(U(button->entryDialog->Id), "ValueByText");
    button->attachedLabel = new RLabel(tree.window, T("GainLabel"), RContentRef::MakeText(T("Gain"), 24));
    button->ShowValueEntry(false);
    EXPECT_EQ(U(button->entryDialog->CaptionText), "Enter new value : Gain");
    button->entryDialog->GetField()->SetText(T("7.5"));
    button->entryDialog->Accept();
    EXPECT_DOUBLE_EQ(real.GetValue(), 7.5);
    button->entryDialog->GetField()->SetText(T("99"));
    button->entryDialog->Accept();
    EXPECT_DOUBLE_EQ(real.GetValue(), 10.0) << "held in the range";

    // A knob names the entry by its label.
    RKnob* knob = tree.Place(new RKnob(tree.window, T("Knob"), &real, false), {10, 50});
    knob->SetLabel(RContentRef::MakeText(T("Drive"), 24));
    knob->ShowValueEntry(false);
    EXPECT_EQ(U(knob->entryDialog->CaptionText), "Enter new value : Drive");
    // Shift + click right of the knob square opens the entry; on the square it drags.
    knob->entryDialog.reset();
    Send(knob, kLeftPress, {5, 5}, kKeyShift);
    Send(knob, kLeftRelease, {5, 5}, kKeyShift);
    EXPECT_NE(knob->entryDialog, nullptr);
    knob->entryDialog.reset();
    Send(knob, kLeftPress, {knob->Size.y + 5, 5});
    EXPECT_FALSE(knob->IsDragging());
    Send(knob, kLeftRelease, {knob->Size.y + 5, 5});
    EXPECT_NE(knob->entryDialog, nullptr);
    knob->entryDialog.reset();
    Send(knob, kLeftPress, {5, 5});
    EXPECT_TRUE(knob->IsDragging());
    Send(knob, kLeftRelease, {5, 5});
}

// ---- Switcher

TEST(RSwitcherTest, StepsStopAtTheEndsWithoutAChangeEvent)
{
    Tree tree;
    Named names({"A", "B", "C", "D", "E", "F"});
    names.SetIndex(5);
    RSwitcher* switcher = tree.Place(new RSwitcher(tree.window, T("Switch"), &names, false, true));
    ChangeCounter counter(*switcher);
    Send(switcher, kKeyDown, {0, 0}, 0, 38);
    switcher->rightButton->Click({0, 0});
    Send(switcher, kWheel, {5, 5}, 0, 0, 120);
    EXPECT_EQ(names.GetIndex(), 5);
    EXPECT_EQ(counter.changes, 0);
    names.SetIndex(0);
    const struct {
        int32_t delta;
        int32_t steps;
    } wheels[] = {{360, 3}, {60, 1}, {-30, -1}};
    for (const auto& w : wheels) {
        const int32_t before = names.GetIndex();
        Send(switcher, kWheel, {5, 5}, 0, 0, w.delta);
        EXPECT_EQ(names.GetIndex() - before, w.steps) << w.delta;
    }
    EXPECT_EQ(switcher->GetResizability(), 1);
    switcher->SetValue(nullptr, false);
}

TEST(RSwitcherTest, HoldingLeftStepsAtOnceThenAfter500MsThenFasterUntilTheFirstName)
{
    ClockScope clock;
    fakeNow = 0;
    Tree tree;
    Named names({"A", "B", "C", "D", "E"});
    names.SetIndex(3);
    RSwitcher* switcher = tree.Place(new RSwitcher(tree.window, T("Switch"), &names, false, true));
    ChangeCounter counter(*switcher);
    std::vector<std::pair<int64_t, int32_t>> steps;
    RButton* left = switcher->leftButton;
    RControlEvent press;
    press.type = kLeftPress;
    press.x = left->WindowPosition.x + 1;
    press.y = left->WindowPosition.y + 1;
    left->HandleEvent(press);
    GetGlobalEventSender().ExecutePendingEvents();
    steps.push_back({fakeNow, names.GetIndex()});
    for (fakeNow = 5; fakeNow <= 2000; fakeNow += 5) {
        const int32_t before = names.GetIndex();
        RTimer::RunDue(fakeNow);
        GetGlobalEventSender().ExecutePendingEvents();
        if (names.GetIndex() != before)
            steps.push_back({fakeNow, names.GetIndex()});
    }
    EXPECT_EQ(steps, (std::vector<std::pair<int64_t, int32_t>>{{0, 2}, {500, 1}, {950, 0}}));
    EXPECT_EQ(counter.changes, 3);
    press.type = kLeftRelease;
    left->HandleEvent(press);
    switcher->SetValue(nullptr, false);
}

// ---- Help texts

TEST(RValueControlTest, HelpTextsNameEachControlAndDescribeIt)
{
    Tree tree;
    RDoubleValue real(nullptr, 0.0, 1.0, 0.5), top(nullptr, 0.0, 1.0, 0.7);
    const char* const knobItems[] = {
        "<control>Click and drag using the left mouse button</control> to change the value.",
        "<control>Right mouse button</control> shows a menu with additional options. Hold <control>ctrl/cmd</control> "
        "to select the default value.",
        "<control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using <control>middle mouse "
        "button</control> or using <control>left mouse button while holding Ctrl</control> modifies the value more "
        "precisely.",
        "<control>Home key</control> configures the minimal possible value, conversely <control>end key</control> "
        "setups the maximal one.",
        "<control>Esc or Backspace keys</control> restore the original value when either one is pressed during "
        "dragging.",
        "<control>Shift + left mouse button</control> or <control>double-click using left mouse button</control> lets "
        "you edit the value as text. You can use the virtual keyboard or type on your computer keyboard. In some "
        "cases this shows a menu with all possible values instead.",
        "<control>Alt + press then release</control> measures the time between the press and the release and applies "
        "it as time/frequency tap. Usable only for certain values of course.",
    };
    const struct {
        RControl* control;
        const char* name;
        const char* description;
        size_t items;
    } cases[] = {
        {new RKnob(tree.window, T("K"), &real, false), "Knob", "Knob simulates physical knobs used to edit various values.", 7},
        {new RValueButton(tree.window, T("V"), &real, false), "Value button",
         "Value button is an alternative to the knobs and its main advantage is that it is very small. In some cases "
         "the button simply serves as a clickable item and a menu is shown when clicked. However the mouse wheel and "
         "other controls still do work.",
         7},
        {new RTracker(tree.window, T("T"), &real, false), "Tracker",
         "Slider is an alternative to knob control, which is used by dragging the handle horizontally. This way it is "
         "quicker to set the value roughly, but fine tuning is needed to get higher accuracy.",
         7},
        {new RTracker(tree.window, T("I"), &real, false, &top, false), "Interval tracker",
         "Slider is an alternative to knob control, which is used by dragging the handle horizontally. This way it is "
         "quicker to set the value roughly, but fine tuning is needed to get higher accuracy.",
         8},
        {new RVTracker(tree.window, T("VT"), &real, false), "Value button",
         "Vertical slider is used in special cases, where the value has vertical meaning. It's operated the same way "
         "as knobs and value buttons, mainly using vertical dragging.",
         7},
        {new RSwitcher(tree.window, T("S"), &real, false, false), "Switcher",
         "Switcher is an alternative to a tracker or knob control, but it has a limited set of values.", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RXmlElement help(T("help"));
        c.control->CollectHelp(help);
        EXPECT_EQ(U(help.GetAttributeText("controlname")), c.name);
        EXPECT_EQ(U(help.GetAttributeText("control")), c.description);
        std::vector<std::string> items;
        for (RXmlElement* item = help.GetFirstChild(); item; item = item->GetNextSibling())
            items.push_back(U(item->GetValue().GetString()));
        EXPECT_EQ(items.size(), c.items);
        if (c.control == cases[0].control)
            EXPECT_EQ(items, std::vector<std::string>(std::begin(knobItems), std::end(knobItems)));
    }
    for (const auto& c : cases)
        static_cast<RValueControl*>(c.control)->SetValue(nullptr, false);
}

// ---- Allocation

TEST(RDragValueControlTest, MovesOfADragOnABoundParameterAllocateNothing)
{
    Tree tree;
    RRealParameterPlain parameter;
    parameter.Setup(nullptr, T("Gain"), T("Gain"), RString());
    RKnob* knob = tree.Place(new RKnob(tree.window, T("Knob"), parameter.GetValueObject(), false));
    parameter.AttachControl(knob);
    Send(knob, kLeftPress, {10, 15});
    for (int32_t i = 0; i < 10; ++i)  // warm-up
        Send(knob, kMouseMove, {10, 15 + (i % 2 ? 1 : -1)});
    RTest::RAllocationCounter counter;
    for (int32_t i = 0; i < 1000; ++i)
        Send(knob, kMouseMove, {10, 15 + (i % 2 ? 3 : -3)});
    EXPECT_EQ(counter.Allocations(), 0);
    Send(knob, kLeftRelease, {10, 15});
}
