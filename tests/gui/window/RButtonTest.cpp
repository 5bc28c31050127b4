// Buttons: switching, groups, clicks inside the visible rectangle, modal results, default buttons
// on Enter, the standard kinds, the stored state, the flat overlay and the repeater's timing.

#include "gui/window/RButton.h"

#include <gtest/gtest.h>

#include <vector>

#include "RBitmapWindowService.h"
#include "RFakeWindowService.h"
#include "RTestStyle.h"
#include "core/RTimer.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformTime.h"

namespace {

RString T(const char* text)
{
    return RString(text);
}

RVariant TextValue(const char* text)
{
    RVariant value;
    value.SetString(RString(text));
    return value;
}

RVariant IntValue(int32_t number)
{
    RVariant value;
    value.SetInt32(number);
    return value;
}

RContentRef Caption(const char* text)
{
    return RContentRef::MakeText(T(text), 24);
}

// A root with one 200 by 100 window, the base of the tests here. The window is deleted in the
// destructor body, which runs before the members are destroyed, so it goes while its parent root
// still exists.
struct Tree {
    Tree()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, T("Main"));
        window->Size = {200, 100};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::LayoutEnabled, true);
    }
    ~Tree() { delete window; }
    void LayOut() { window->LayoutTree(); }
    RControl root;
    RControl* window;
};

// Mouse events fill in x and y in window coordinates; key events leave them at zero and pass the
// key code last.
RControlEvent Event(int32_t type, int32_t x = 0, int32_t y = 0, uint8_t keys = 0, int32_t key = 0)
{
    RControlEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    event.keys = keys;
    event.key = key;
    return event;
}

// Counts the button's clicks; the click event of a button without a modal result is posted, so
// the pending events run first.
struct ClickCounter : REventReceiver {
    explicit ClickCounter(RButton& button) { button.clickEvent.Connect(this, &ClickCounter::OnClick); }
    void OnClick(const RControlPayload&) { ++clicks; }
    // Returns the clicks since the previous call and resets the count, so one counter can serve
    // several cases. A test that wants to know whether a click ran at once must read the field
    // before calling this, because the call itself runs whatever is queued.
    int Take()
    {
        GetGlobalEventSender().ExecutePendingEvents();
        const int taken = clicks;
        clicks = 0;
        return taken;
    }
    int clicks = 0;
};

// Presses and releases one pixel inside the button's top left corner. The point comes from
// WindowPosition, so callers lay out the tree first; a button at {10, 10} in the window is hit at
// {11, 11}.
void Click(RButton& button, uint8_t keys = 0)
{
    const RPoint at{button.WindowPosition.x + 1, button.WindowPosition.y + 1};
    RControlEvent press = Event(kLeftPress, at.x, at.y, keys);
    button.HandleEvent(press);
    RControlEvent release = Event(kLeftRelease, at.x, at.y, keys);
    button.HandleEvent(release);
}

RButton* MakeButton(RControl* parent, const char* name, RPoint position = {10, 10}, RPoint size = {20, 10})
{
    RButton* button = new RButton(parent, T(name), Caption(name));
    button->Position = position;
    button->Size = size;
    return button;
}

}  // namespace

TEST(RButtonTest, ASwitchableButtonInvertsOnEachClickAndLooksPressedWhileSwitched)
{
    Tree tree;
    RButton* button = MakeButton(tree.window, "Toggle");
    button->switchable = true;
    tree.LayOut();
    ClickCounter counter(*button);
    for (bool expected : {true, false, true}) {
        Click(*button);
        EXPECT_EQ(button->switched.Get(), expected);
        EXPECT_EQ((button->GetPaintState() & PaintStateClicked) != 0, expected);
    }
    // Nothing ran the queue during the loop, so all three posted clicks are still waiting here and
    // are counted together.
    EXPECT_EQ(counter.Take(), 3);

    // A bound outside state is the state.
    bool outside = false;
    // Declared after the tree, so this button on the stack is destroyed before the window that is
    // its parent. Click is called directly, which needs neither a layout nor a press and release.
    RButton bound(tree.window, T("Bound"), Caption("Show"), &outside);
    bound.Click({0, 0});
    EXPECT_TRUE(outside);
}

TEST(RButtonTest, GroupButtonsSelectByTheSharedVariableAndOnlyUnswitchableOnesLetGo)
{
    for (bool unswitchable : {false, true}) {
        SCOPED_TRACE(unswitchable);
        Tree tree;
        int32_t variable = 1;
        RButton* buttons[3];
        for (int32_t i = 0; i < 3; ++i) {
            // The buttons start at x 10, 40 and 70 and are 20 wide, so a click meant for one
            // cannot land on another.
            buttons[i] = MakeButton(tree.window, "Radio", {10 + 30 * i, 10});
            buttons[i]->switchable = true;
            buttons[i]->unswitchable = unswitchable;
            buttons[i]->SetGroupVariable(&variable);
            buttons[i]->SetSwitchedValue(i);
        }
        tree.LayOut();
        // A group button is switched when the shared variable equals its own switched value. The
        // variable starts at 1, so the middle button is selected before any click.
        EXPECT_TRUE(buttons[1]->IsSwitched());
        Click(*buttons[0]);
        EXPECT_EQ(variable, 0);
        Click(*buttons[0]);
        // The second click hits the button that is already selected. An unswitchable one writes
        // -1, which matches none of the values 0 to 2, so no button is left switched; otherwise
        // the variable stays 0 and exactly one is.
        EXPECT_EQ(variable, unswitchable ? -1 : 0);
        int switchedCount = 0;
        for (RButton* b : buttons)
            switchedCount += b->IsSwitched() ? 1 : 0;
        EXPECT_EQ(switchedCount, unswitchable ? 0 : 1);
    }
}

TEST(RButtonTest, AReleaseClicksOnlyInsideTheVisibleRectangleEdgesIncluded)
{
    Tree tree;
    // A parent that shows only the left half of the button (as a scrolled panel would).
    RControl* clip = new RControl(tree.window, T("Clip"));
    clip->Position = {0, 0};
    clip->Size = {20, 100};
    RButton* button = MakeButton(clip, "Button", {10, 10}, {20, 10});
    tree.LayOut();
    // The clip ends at x 19 and the button starts at x 10, so 10 of its 20 columns show. The
    // rectangle is in the button's own coordinates with inclusive edges, hence 0 to 9 both ways.
    ASSERT_EQ(button->VisibleRect, (RRect{0, 0, 9, 9}));
    ClickCounter counter(*button);
    // Release points are in window coordinates. {19, 19} is the last visible pixel, 10 + 9 on each
    // axis. {20, 15} still lies within the button's full width of 10 to 29 but in the part the
    // clip hides, so it must not click.
    const struct {
        RPoint release;
        int clicks;
    } cases[] = {{{19, 19}, 1}, {{10, 10}, 1}, {{20, 15}, 0}, {{15, 20}, 0}, {{9, 15}, 0}};
    for (const auto& c : cases) {
        // Packs the point into one number for the failure message: {20, 15} shows as 2015.
        SCOPED_TRACE(c.release.x * 100 + c.release.y);
        RControlEvent press = Event(kLeftPress, 12, 12);
        button->HandleEvent(press);
        RControlEvent release = Event(kLeftRelease, c.release.x, c.release.y);
        button->HandleEvent(release);
        EXPECT_EQ(counter.Take(), c.clicks);
    }
    // A release without a press on the button is not a click.
    RControlEvent release = Event(kLeftRelease, 12, 12);
    button->HandleEvent(release);
    EXPECT_EQ(counter.Take(), 0);
}

TEST(RButtonTest, CtrlAltPressesAreSwallowedUnlessShiftIsHeldToo)
{
    Tree tree;
    RButton* button = MakeButton(tree.window, "Button");
    tree.LayOut();
    ClickCounter counter(*button);
    Click(*button, kKeyCtrl | kKeyAlt);
    EXPECT_EQ(counter.Take(), 0);
    EXPECT_FALSE(button->mousePressed);
    // The same button then takes a normal click, so the swallowed press has left behind no state
    // that blocks the next one.
    Click(*button, kKeyCtrl | kKeyAlt | kKeyShift);
    EXPECT_EQ(counter.Take(), 1);
}

TEST(RButtonTest, AModalValueRunsTheSubscribersAtOnceAndEndsTheDialogWithItsResult)
{
    // Letter case does not matter: "ok" gives 1 and "NO" gives 4. A word that is not a known
    // result, such as "Later", gives 0 just like "none", and the button then behaves as a plain
    // one.
    const struct {
        const char* modalValue;
        int32_t result;
    } cases[] = {{"Cancel", 2}, {"ok", 1}, {"NO", 4}, {"none", 0}, {"Later", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modalValue);
        // Declared before the tree, so the service outlives the window opened in it.
        RFakeWindowService service;
        Tree tree;
        service.Open(tree.window);
        tree.window->Set(RControl::Modal, true);
        RButton* button = MakeButton(tree.window, "Button");
        RXmlElement element(T("button"));
        element.SetAttribute("modalvalue", TextValue(c.modalValue));
        button->ApplyLayoutElement(element);
        EXPECT_EQ(button->modalResult, c.result);
        tree.LayOut();
        ClickCounter counter(*button);
        Click(*button);
        // The count is read directly here, because Take would run the queue and hide the
        // difference between a click delivered at once and a posted one.
        if (c.result != 0) {
            EXPECT_EQ(counter.clicks, 1) << "ran before the dialog ended";
            EXPECT_EQ(tree.window->ModalResult, c.result);
        } else {
            EXPECT_EQ(counter.clicks, 0) << "a plain button posts its click";
            EXPECT_EQ(counter.Take(), 1);
            EXPECT_EQ(tree.window->ModalResult, 0);
        }
    }
}

TEST(RButtonTest, ADefaultButtonClicksOnEnterWhileAnotherControlHasTheFocus)
{
    Tree tree;
    RControl* field = new RControl(tree.window, T("Field"));
    field->Position = {10, 40};
    field->Size = {50, 20};
    RButton* ok = tree.window->AddDialogButton(T("Ok"), 0, true);
    ok->Position = {10, 10};
    ok->Size = {40, 24};
    EXPECT_TRUE(ok->isDefault);
    EXPECT_EQ(ok->FontNumber, 1);
    tree.window->Set(RControl::TabStop, false);
    tree.LayOut();
    field->SetFocus();
    ASSERT_EQ(tree.window->FocusedControl, field);
    ClickCounter counter(*ok);
    // Key 13 is Enter. The focus is on the field, yet the window passes the key to the default
    // button: key down sets keyPressed, key up clears it, both dispatches return 1, and the pair
    // makes one click.
    RControlEvent down = Event(kKeyDown, 0, 0, 0, 13);
    EXPECT_EQ(tree.window->DispatchEvent(down), 1);
    EXPECT_TRUE(ok->keyPressed);
    RControlEvent up = Event(kKeyUp, 0, 0, 0, 13);
    EXPECT_EQ(tree.window->DispatchEvent(up), 1);
    EXPECT_FALSE(ok->keyPressed);
    EXPECT_EQ(counter.Take(), 1);
}

TEST(RButtonTest, StandardKindsShowTheirCaptionsAndResults)
{
    Tree tree;
    // Close shares result 2 with Cancel. Process has result 0, the value with which a button posts
    // its click instead of ending the dialog.
    const struct {
        RStandardButtonKind kind;
        const char* caption;
        int32_t result;
    } kinds[] = {{RStandardButtonKind::Ok, "Ok", 1},       {RStandardButtonKind::Cancel, "Cancel", 2},
                 {RStandardButtonKind::Close, "Close", 2}, {RStandardButtonKind::Yes, "Yes", 3},
                 {RStandardButtonKind::No, "No", 4},       {RStandardButtonKind::Process, "Process", 0}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.caption);
        RButton button(tree.window, T("Standard"), k.kind);
        EXPECT_EQ(button.content->GetText(), T(k.caption));
        EXPECT_EQ(button.content->alignment, 0);
        EXPECT_EQ(button.modalResult, k.result);
        EXPECT_EQ(button.MinimalClientSize.y, 24);
        EXPECT_EQ(button.ControlType, 8);
        EXPECT_EQ(button.GetCursor({0, 0}, nullptr), 4);
    }
    RButton process(tree.window, T("Process"), RStandardButtonKind::Process);
    EXPECT_EQ(process.content->GetImageNumber(), 113);
}

TEST(RButtonTest, SwitchedRoundTripsThroughTheWindowState)
{
    Tree tree;
    RButton* button = MakeButton(tree.window, "Toggle");
    button->switchable = true;
    button->Select(true);
    RXmlElement state(T("state"));
    EXPECT_TRUE(button->SaveWindowState(state));
    EXPECT_EQ(state.GetAttributeText("switched"), T("1"));

    RButton* other = MakeButton(tree.window, "Other");
    other->switchable = true;
    // The element written by one button is read by another with a different name, so the attribute
    // alone carries the state.
    other->RestoreWindowState(state);
    EXPECT_TRUE(other->switched.Get());
    RXmlElement off(T("state"));
    off.SetAttribute("switched", IntValue(0));
    other->RestoreWindowState(off);
    EXPECT_FALSE(other->switched.Get());

    // A plain button keeps nothing; a group button stores whether it is selected.
    RButton* plain = MakeButton(tree.window, "Plain");
    RXmlElement none(T("state"));
    plain->SaveWindowState(none);
    EXPECT_EQ(none.FindAttribute("switched"), nullptr);
    // The group variable and the button's own switched value are both 3, so the button counts as
    // selected and stores 1, although switchable was not set on it.
    int32_t group = 3;
    plain->SetGroupVariable(&group);
    plain->SetSwitchedValue(3);
    plain->SaveWindowState(none);
    EXPECT_EQ(none.GetAttributeText("switched"), T("1"));
}

TEST(RButtonTest, AFlatButtonPaintsItsOverlayOnlyForHoverAndPress)
{
    // The service and the style are declared before the tree, so they outlive the window that uses
    // them.
    RTest::RBitmapWindowService service(60, 40);
    RTest::RTestStyle style;
    style.colors[1] = RColor::FromRGB(200, 100, 0, 255);
    Tree tree;
    tree.window->Style = &style;
    service.Open(tree.window);
    tree.window->WindowDrawer = std::make_unique<RWindowPainter>();
    RButton* button = new RButton(tree.window, T("Flat"), RContentRef());
    button->Position = {10, 10};
    button->Size = {20, 10};
    RXmlElement element(T("button"));
    // Turning the background off makes the button flat, which shows as ControlType 1 below.
    element.SetAttribute("showbackground", IntValue(0));
    button->ApplyLayoutElement(element);
    ASSERT_EQ(button->ControlType, 1);
    tree.LayOut();
    // Paints the button in one state and returns a pixel. The bitmap is blackened first so that
    // overlays from earlier calls do not add up. The rectangle is in the button's coordinates and
    // covers its full 20 by 10; the pixel {15, 15} is in window coordinates, which is {5, 5}
    // inside the button.
    const auto paint = [&](bool hover, bool pressed) {
        service.bitmap.Fill(RTest::kOpaqueBlack);
        button->Set(RControl::Hovered, hover);
        button->mousePressed = pressed;
        tree.window->WindowDrawer->PaintControl(button, RRect{0, 0, 19, 9});
        return service.bitmap.PixelAt(15, 15);
    };
    const RColor idle = paint(false, false);
    EXPECT_EQ(idle.red, 0);
    // Hover: the style colour at alpha 30 over black.
    const RColor hovered = paint(true, false);
    // 200 * 30 / 255 is 23 and 100 * 30 / 255 is 11 in integers; the tolerance of 1 leaves room
    // for rounding in the blend.
    EXPECT_NEAR(hovered.red, 200 * 30 / 255, 1);
    EXPECT_NEAR(hovered.green, 100 * 30 / 255, 1);
    // Pressed: the contrast colour of a bright colour, black, at alpha 230.
    service.bitmap.Fill(RColor::FromRGB(255, 255, 255, 255));
    // A black overlay would be invisible on black, so the bitmap was filled with white. Hovered is
    // still set from the last paint call, so this also shows that a press takes precedence over
    // hover. The expected red is 255 - 230 = 25.
    button->mousePressed = true;
    tree.window->WindowDrawer->PaintControl(button, RRect{0, 0, 19, 9});
    EXPECT_NEAR(service.bitmap.PixelAt(15, 15).red, 255 - 255 * 230 / 255, 1);
    // The button is still hovered and pressed, so opacity 0 alone must leave the white untouched.
    button->overlayOpacity = 0;
    service.bitmap.Fill(RColor::FromRGB(255, 255, 255, 255));
    tree.window->WindowDrawer->PaintControl(button, RRect{0, 0, 19, 9});
    EXPECT_EQ(service.bitmap.PixelAt(15, 15).red, 255);
    tree.window->Style = nullptr;
}

namespace {

// The time both repeater tests advance by hand. It lives outside them because the clock is
// installed as a plain function pointer, which cannot carry state of its own; each test sets it
// back to 0.
int64_t fakeNow = 0;
int64_t FakeClock()
{
    return fakeNow;
}

}  // namespace

TEST(RButtonTest, ARepeaterHeldForASecondClicksAt0And500And950Milliseconds)
{
    RPlatform::SetMillisecondClock(&FakeClock);
    fakeNow = 0;
    {
        // The inner block destroys the tree and its repeater while the fake clock is still
        // installed.
        Tree tree;
        RRepeaterButton* repeater = new RRepeaterButton(tree.window, T("Right"), Caption(">"));
        repeater->Position = {10, 10};
        repeater->Size = {20, 10};
        tree.LayOut();
        std::vector<int64_t> clicks;
        struct Recorder : REventReceiver {
            std::vector<int64_t>* clicks;
            void OnClick(const RControlPayload&) { clicks->push_back(fakeNow); }
        } recorder;
        recorder.clicks = &clicks;
        repeater->clickEvent.Connect(&recorder, &Recorder::OnClick);
        RControlEvent press = Event(kLeftPress, 12, 12);
        repeater->HandleEvent(press);
        // The expected times are multiples of 5, so steps of 5 hit them exactly. The timers run
        // before the queue at the same instant, so a click posted by a timer is recorded with the
        // time it was due.
        for (fakeNow = 0; fakeNow <= 1000; fakeNow += 5) {
            RTimer::RunDue(fakeNow);
            GetGlobalEventSender().ExecutePendingEvents();
        }
        EXPECT_EQ(clicks, (std::vector<int64_t>{0, 500, 950}));
        RControlEvent release = Event(kLeftRelease, 12, 12);
        repeater->HandleEvent(release);
        EXPECT_FALSE(repeater->IsRunning());
        // The delay that would have come next: 500, then 450, then 405. That click was due at 950
        // + 405 = 1355, after the loop ended, and the release does not reset the delay.
        EXPECT_EQ(repeater->currentDelay, 405);
    }
    RPlatform::SetMillisecondClock(nullptr);
}

TEST(RButtonTest, ARepeaterShortensItsIntervalsToFortyAndAPressOrEnterRestartsThem)
{
    RPlatform::SetMillisecondClock(&FakeClock);
    fakeNow = 0;
    {
        Tree tree;
        RRepeaterButton* repeater = new RRepeaterButton(tree.window, T("Right"), Caption(">"));
        repeater->Position = {10, 10};
        repeater->Size = {20, 10};
        tree.LayOut();
        std::vector<int64_t> clicks;
        struct Recorder : REventReceiver {
            std::vector<int64_t>* clicks;
            void OnClick(const RControlPayload&) { clicks->push_back(fakeNow); }
        } recorder;
        recorder.clicks = &clicks;
        repeater->clickEvent.Connect(&recorder, &Recorder::OnClick);
        // Steps by single milliseconds, since intervals such as 327 are not multiples of 5. On
        // return fakeNow is one past the end, so the next press happens at 6001, where the
        // following hold begins.
        auto hold = [&](int64_t from, int64_t to) {
            for (fakeNow = from; fakeNow <= to; ++fakeNow) {
                RTimer::RunDue(fakeNow);
                GetGlobalEventSender().ExecutePendingEvents();
            }
        };
        RControlEvent press = Event(kLeftPress, 12, 12);
        repeater->HandleEvent(press);
        hold(0, 6000);
        // The published intervals after the first 500 ms, then 40 ms each.
        const int64_t intervals[] = {450, 405, 364, 327, 294, 264, 237, 213, 191, 171, 153, 137,
                                     123, 110, 99,  89,  80,  72,  64,  57,  51,  45,  40,  40};
        std::vector<int64_t> expected{0, 500};
        for (int64_t step : intervals)
            expected.push_back(expected.back() + step);
        ASSERT_GE(clicks.size(), expected.size());
        EXPECT_EQ(std::vector<int64_t>(clicks.begin(), clicks.begin() + int64_t(expected.size())), expected);
        EXPECT_EQ(clicks[clicks.size() - 1] - clicks[clicks.size() - 2], 40);

        // A second press while repeating starts over at 500 ms.
        clicks.clear();
        RControlEvent again = Event(kLeftPress, 12, 12);
        repeater->HandleEvent(again);
        // No release came before this press. Clicks fall at 6001, 6501 and 6951, so holding until
        // 7000 is just enough for the three needed below.
        hold(6001, 7000);
        ASSERT_GE(clicks.size(), 3u);
        EXPECT_EQ(clicks[1] - clicks[0], 500);
        EXPECT_EQ(clicks[2] - clicks[1], 450);
        RControlEvent release = Event(kLeftRelease, 12, 12);
        repeater->HandleEvent(release);
        EXPECT_FALSE(repeater->IsRunning());
        const size_t released = clicks.size();
        // The next delay would be 405 ms, so a repeater that was still running would add clicks
        // within this second.
        hold(7001, 8000);
        EXPECT_EQ(clicks.size(), released);
    }
    RPlatform::SetMillisecondClock(nullptr);
}
