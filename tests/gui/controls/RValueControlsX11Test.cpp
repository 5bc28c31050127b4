// The value controls in a real window on a private Xvfb, driven by xdotool: a knob bound to a
// plug-in parameter dragged (one gesture for the host, the pointer back where the drag began),
// the wheel on a slider, a double click that opens a value button's entry, a right click that
// opens the parameter's menu; and the pixels of a knob, a slider and a check box at two values
// against a numpy model (screenshots kept under test-artefacts/gui/controls).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/RCheckBox.h"
#include "gui/controls/RControlMenus.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RTracker.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformX11.h"
#include "plugin/RTestPlugin.h"
#include "plugin/parameters/RValue.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

#include <X11/Xlib.h>

using namespace RPlatform;

namespace {

// Both colours also go to the model script as text, so the painted and the expected pixels come
// from the same two constants.
const RColor kShape = RColor::FromRGB(90, 90, 90);
const RColor kValue = RColor::FromRGB(230, 160, 30);

// The neutral style with an opaque shape colour and value colour.
class RPlainStyle : public RStyle {
public:
    // Index 1 is the shape colour and every other index gives one light grey, whatever the control
    // or its state.
    void GetColor(RColor& out, int32_t n, const RControl*, uint8_t) const override
    {
        out = n == 1 ? kShape : RColor::FromRGB(200, 200, 200);
    }
    void GetValueButtonColor(RColor& out, const RControl&, uint8_t) const override { out = kValue; }
};

// Paints the window's background black, so that the controls' shapes stand on a known ground.
struct Ground : RControl {
    using RControl::RControl;
    // With no current drawer nothing is painted. The rectangle's corners are inclusive, hence the
    // minus one: a size of 320 by 160 is filled from 0, 0 to 319, 159.
    void PaintContent() override
    {
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, RColor::FromRGB(0, 0, 0), DrawingMode::Copy);
        }
    }
};

// Gives the decimal form the model script is passed, without alpha: kShape becomes "90,90,90".
std::string Colour(RColor c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

struct ControlsX11 : RTest::RX11WindowTest {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach(drawer);
        CreateWindow(std::make_unique<Ground>(&root, RString("Editor")), style, "Controls", {40, 40},
                     {320, 160});
    }
    // Called once the test has added its controls. It pumps until the native window can report its
    // origin, because the tests aim the pointer in screen coordinates, then syncs and pumps 100 ms
    // more so that events still on their way are handled.
    void Show()
    {
        ShowWindow(true);
        PumpUntil([&] {
            int32_t x = 0, y = 0;
            return GetNativeWindowOrigin(Native(), x, y);
        });
        SyncNativeDisplay();
        Pump(100);
    }
    void Pump(int32_t milliseconds)
    {
        // The time is counted in sleeps of 5 ms, so Pump(100) makes 20 rounds and takes at least
        // that long; the work done in PumpOnce comes on top. An amount that is no multiple of 5
        // rounds up: Pump(7) makes two rounds.
        for (int32_t t = 0; t < milliseconds; t += 5) {
            PumpOnce();
            SleepMilliseconds(5);
        }
    }
    // Each xdotool call here is followed by 40 ms of the pump.
    void AfterTool() override { Pump(40); }

    // RGlobalGUISettings::enable for the window: 0 the software drawer, 1 OpenGL.
    int32_t drawer = 0;
    RPlainStyle style;
};

// Compares whole strings, so "BeginEdit 1" does not count a "BeginEdit 12".
int Count(const std::vector<std::string>& calls, const std::string& call)
{
    return int(std::count(calls.begin(), calls.end(), call));
}

}  // namespace

TEST_F(ControlsX11, DraggingAKnobOfAHostParameterGivesTheHostOneGestureAndPutsThePointerBack)
{
    RPluginTest::RRecordingInterface host;
    host.AttachPlugin(new RPluginTest::RTestPlugin(), "VST");
    auto* plugin = static_cast<RPluginTest::RTestPlugin*>(host.GetPlugin());
    // The recorded calls name a parameter by this index, so a negative one would make the expected
    // texts below meaningless.
    const int32_t index = plugin->FindHostParameterIndex(&plugin->gain1);
    ASSERT_GE(index, 0);
    RKnob* knob = new RKnob(window.get(), RString("Gain"), plugin->gain1.GetValueObject(), false);
    knob->Position = {20, 20};
    knob->Size = {120, 48};
    plugin->gain1.AttachControl(knob);
    Show();
    // Drops whatever attaching and showing recorded, so that the first entry can be required to be
    // the BeginEdit of the drag.
    host.calls.clear();
    const double before = plugin->gain1.GetNormalizedValue();

    const RPoint start = Screen(knob, {20, 24});
    MoveTo(start);
    XDoTool({"mousedown", "1"});
    // Five moves of 6 pixels each, 30 in all, upwards. The "--" keeps xdotool from reading -6 as
    // an option.
    for (int i = 0; i < 5; ++i)
        XDoTool({"mousemove_relative", "--", "0", "-6"});
    // Read while the button is still down, to show that the pointer is put back during the drag
    // and not just by the release.
    const RPoint during = Pointer();
    XDoTool({"mouseup", "1"});
    Pump(100);

    EXPECT_GT(plugin->gain1.GetNormalizedValue(), before + 0.01);
    EXPECT_EQ(during, start) << "the pointer stays where the drag began";
    EXPECT_EQ(Pointer(), start);
    const std::string i = std::to_string(index);
    EXPECT_EQ(Count(host.calls, "BeginEdit " + i), 1);
    EXPECT_EQ(Count(host.calls, "EndEdit " + i), 1);
    EXPECT_GT(Count(host.calls, "PerformEdit " + i), 0);
    // Stops here on an empty record, since front() and back() need at least one entry. One
    // BeginEdit at the front and one EndEdit at the back together prove that every PerformEdit
    // lies between them.
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.front(), "BeginEdit " + i);
    EXPECT_EQ(host.calls.back(), "EndEdit " + i);
    // The host is local to this test, while the window with its knob belongs to the fixture and
    // lives longer, so the knob must let go of the parameter's value first.
    knob->SetValue(nullptr, false);
}

// The host's gesture of a knob lasts as long as the button is down: a drag held still for two
// seconds is still one gesture, ended by the release. A drag whose release cannot come ends its
// gesture at once: the window unmapped mid-drag (the server ends the grab), the capture lost
// with the pointer still on the knob, and the knob destroyed mid-drag. Only the held touch is
// exempt from the time-out: a wheel step on the knob ends a second after it.
TEST_F(ControlsX11, AKnobsGestureLastsWhileItsButtonIsDownAndEndsWhenTheReleaseCannotCome)
{
    RPluginTest::RRecordingInterface host;
    host.AttachPlugin(new RPluginTest::RTestPlugin(), "VST");
    auto* plugin = static_cast<RPluginTest::RTestPlugin*>(host.GetPlugin());
    const std::string i = std::to_string(plugin->FindHostParameterIndex(&plugin->gain1));
    auto* knob = new RKnob(window.get(), RString("Gain"), plugin->gain1.GetValueObject(), false);
    knob->Position = {20, 20};
    knob->Size = {120, 48};
    plugin->gain1.AttachControl(knob);
    Show();
    const RPoint start = Screen(knob, {20, 24});
    // A press more than a double click's time after the last one.
    const auto drag = [&] {
        Pump(600);
        host.calls.clear();
        MoveTo(start);
        XDoTool({"mousedown", "1"});
        for (int k = 0; k < 3; ++k)
            XDoTool({"mousemove_relative", "--", "0", "-6"});
    };
    // A failed ASSERT in here leaves just the lambda; the test itself goes on with the next step.
    // With ended false, an EndEdit that has already come is an error.
    const auto expectOneGesture = [&](bool ended) {
        EXPECT_EQ(Count(host.calls, "BeginEdit " + i), 1) << testing::PrintToString(host.calls);
        EXPECT_EQ(Count(host.calls, "EndEdit " + i), ended ? 1 : 0) << testing::PrintToString(host.calls);
        EXPECT_GT(Count(host.calls, "PerformEdit " + i), 0);
        ASSERT_FALSE(host.calls.empty());
        EXPECT_EQ(host.calls.front(), "BeginEdit " + i);
        if (ended) {
            EXPECT_EQ(host.calls.back(), "EndEdit " + i);
        }
    };
    {
        SCOPED_TRACE("held still for 2 s");
        drag();
        // Twice the second after which a wheel step's gesture ends, so a time-out wrongly applied
        // to a held button would show here as an EndEdit.
        Pump(2000);
        expectOneGesture(false);
        // The record is not cleared before these moves, so a second BeginEdit after the pause
        // would raise the count to 2 and fail.
        for (int k = 0; k < 2; ++k)
            XDoTool({"mousemove_relative", "--", "0", "-6"});
        expectOneGesture(false);
        XDoTool({"mouseup", "1"});
        Pump(100);
        expectOneGesture(true);
    }
    {
        SCOPED_TRACE("the window unmapped mid-drag");
        drag();
        XUnmapWindow(GetX11Display(), Window(Native()));
        // Sends the unmap request to the server at once; the pump after it gives the resulting
        // events time to arrive.
        SyncNativeDisplay();
        Pump(200);
        expectOneGesture(true);
        EXPECT_FALSE(knob->IsDragging());
        // The knob has ended its drag, but the server still holds the button down. Without this
        // release the next mousedown would not be a fresh press.
        XDoTool({"mouseup", "1"});
        XMapWindow(GetX11Display(), Window(Native()));
        SyncNativeDisplay();
        Pump(200);
    }
    {
        // As the window service reports a grab the server ended, the pointer still on the knob.
        SCOPED_TRACE("the capture lost mid-drag");
        drag();
        // Called directly and checked with no pump in between, so the gesture has to end inside
        // this call.
        window->CaptureLost();
        expectOneGesture(true);
        EXPECT_FALSE(knob->IsDragging());
        XDoTool({"mouseup", "1"});
        Pump(100);
    }
    {
        SCOPED_TRACE("the knob destroyed mid-drag");
        drag();
        // The EndEdit is expected as soon as the delete returns, so it must come from the
        // destruction itself and not from a later timer.
        delete knob;
        expectOneGesture(true);
        XDoTool({"mouseup", "1"});
    }
    {
        SCOPED_TRACE("a wheel step ends at the time-out");
        // Takes the place of the deleted knob with the same position and size, so the screen point
        // in start still hits it.
        knob = new RKnob(window.get(), RString("Gain"), plugin->gain1.GetValueObject(), false);
        knob->Position = {20, 20};
        knob->Size = {120, 48};
        plugin->gain1.AttachControl(knob);
        // The window is already on the screen, so the new knob needs a layout pass of its own
        // before the pointer can find it.
        window->RelayoutWindow();
        Pump(100);
        host.calls.clear();
        MoveTo(start);
        XDoTool({"click", "4"});
        // Taken after xdotool has returned and its 40 ms of pumping are over, so the measured time
        // is somewhat shorter than the real one. The limit of 900 ms leaves room for that below
        // the full second.
        const int64_t stepped = RPlatform::GetMillisecondClock();
        ASSERT_TRUE(PumpUntil([&] { return Count(host.calls, "EndEdit " + i) > 0; }));
        EXPECT_GE(RPlatform::GetMillisecondClock() - stepped, 900);
        EXPECT_EQ(Count(host.calls, "BeginEdit " + i), 1);
    }
    knob->SetValue(nullptr, false);
}

TEST_F(ControlsX11, TheWheelOnASliderStepsItsValue)
{
    RDoubleValue real(nullptr, 0.0, 1.0, 0.5);
    RTracker* slider = new RTracker(window.get(), RString("Slider"), &real, false);
    slider->Position = {20, 80};
    slider->Size = {200, 24};
    Show();
    MoveTo(Screen(slider, {30, 12}));
    XDoTool({"click", "4"});
    XDoTool({"click", "4"});
    XDoTool({"click", "5"});
    // X buttons 4 and 5 are wheel up and down, so two up and one down leave one notch. A notch is
    // 4 of the 4000 fine steps, 0.001, which makes 0.501; losing one up click would leave 0.500.
    EXPECT_TRUE(PumpUntil([&] { return std::abs(real.GetNormalized() - (0.5 + 4 / 4000.0)) < 1e-9; }))
        << real.GetNormalized();
    slider->SetValue(nullptr, false);
}

TEST_F(ControlsX11, ADoubleClickOnAValueButtonOpensItsEntry)
{
    RDoubleValue real(nullptr, 0.0, 10.0, 2.0);
    RValueButton* button = new RValueButton(window.get(), RString("Amount"), &real, false);
    button->Position = {20, 20};
    button->Size = {80, 24};
    Show();
    MoveTo(Screen(button, {40, 12}));
    // Both clicks come from one xdotool call, 60 ms apart. Two separate calls would add the start
    // of a process and 40 ms of pumping to the gap.
    XDoTool({"click", "--repeat", "2", "--delay", "60", "1"});
    // The entry does not exist until the double click is handled, so the pointer is tested before
    // it is used.
    ASSERT_TRUE(PumpUntil([&] { return button->entryDialog && button->entryDialog->IsWindowShown(); }));
    EXPECT_EQ(button->entryDialog->CaptionText.ToUTF8String(), "Enter new value");
    EXPECT_EQ(button->entryDialog->GetField()->GetText().ToUTF8String(),
              real.GetDisplayText().ToUTF8String());
    // Asks the X server instead of the program's own objects; xdotool search exits with 0 when a
    // window of that name is found.
    const RTest::RToolResult found = RTest::RunTool({"xdotool", "search", "--name", "Enter new value"});
    EXPECT_EQ(found.exitCode, 0) << "the entry is a window of its own on the screen";
    // The entry goes first, then the button's hold on the value, and the local value itself last,
    // at the end of the test.
    button->entryDialog.reset();
    button->SetValue(nullptr, false);
}

// Knobs, sliders and value buttons described in a layout take the value their "value" child
// describes, and keep continuous dragging (one step per movement unit): a one-pixel drag moves
// a real value 16 of its 4000 fine steps.
TEST_F(ControlsX11, LayoutBuiltValueControlsHoldTheirDescribedValues)
{
    const std::unique_ptr<RXmlElement> layout = RTest::Xml(R"(<window><vertical>
      <knob id="knob"><value type="double" min="0" max="100" value="40"/></knob>
      <tracker id="tracker"><value type="int" max="9" value="4"/></tracker>
      <valuebutton id="button"><value type="double" max="10" value="2.5"/></valuebutton>
    </vertical></window>)");
    window->ApplyLayoutElement(*layout);
    // Looks among the grandchildren first, where controls inside the vertical group sit, then
    // among the window's own children. The result is null for an unknown id and for a control that
    // is not a value control.
    auto find = [&](const char* id) -> RValueControl* {
        for (RControl* child : window->Children)
            for (RControl* inner : child->Children)
                if (inner->Id == RString(id))
                    return dynamic_cast<RValueControl*>(inner);
        for (RControl* child : window->Children)
            if (child->Id == RString(id))
                return dynamic_cast<RValueControl*>(child);
        return nullptr;
    };
    auto* knob = dynamic_cast<RKnob*>(find("knob"));
    RValueControl* tracker = find("tracker");
    auto* button = dynamic_cast<RValueButton*>(find("button"));
    ASSERT_TRUE(knob && tracker && button);
    ASSERT_TRUE(knob->value && tracker->value && button->value);
    // 40 in the range 0 to 100 is 0.4. The button's value gives no minimum, and 2.5 of 10 coming
    // out as 0.25 shows that it starts at 0.
    EXPECT_DOUBLE_EQ(knob->value->GetNormalized(), 0.4);
    EXPECT_EQ(tracker->value->GetDisplayText().ToUTF8String(), "4");
    EXPECT_DOUBLE_EQ(button->value->GetNormalized(), 0.25);
    EXPECT_EQ(knob->stepDivisor, 1);
    EXPECT_EQ(button->stepDivisor, 1);
    Show();

    // The layout chooses the knob's size, so the press aims at the middle of the square at its
    // left end, found from the height alone.
    const RPoint start = Screen(knob, {knob->Size.y / 2, knob->Size.y / 2});
    MoveTo(start);
    XDoTool({"mousedown", "1"});
    for (int i = 0; i < 3; ++i)
        XDoTool({"mousemove_relative", "--", "0", "-2"});
    XDoTool({"mouseup", "1"});
    EXPECT_TRUE(PumpUntil([&] {
        // Three moves of 2 pixels are 6 pixels, and 6 times 16 steps are 96. 96 / 4000 is 0.024,
        // so the knob ends at 0.424.
        return std::abs(knob->value->GetNormalized() - (0.4 + 96 / 4000.0)) < 1e-9;
    })) << knob->value->GetNormalized();
}

namespace {

// Replaces the popup menu presenter for as long as it lives and puts the previous one back when it
// goes, also when a failed ASSERT leaves the test early.
struct MenuRecorder {
    MenuRecorder() { previous = SetPopupMenuPresenter(&Show); }
    ~MenuRecorder() { SetPopupMenuPresenter(previous); }
    // Opens no menu: it notes who asked and the captions in order, then answers at once as if an
    // item had been picked.
    static int32_t Show(const RPopupMenuRequest& request)
    {
        parent = request.parent;
        captions.clear();
        for (const RPopupMenuItem& item : *request.items)
            captions.push_back(item.content->GetText().ToUTF8String());
        return 1;  // "Default value"
    }
    // Static because the presenter is installed as a plain function address and has no object to
    // write to.
    static inline RControl* parent = nullptr;
    static inline std::vector<std::string> captions;
    RPopupMenuPresenter previous;
};

}  // namespace

TEST_F(ControlsX11, ARightClickOnAKnobOpensTheParametersMenu)
{
    RPluginTest::RRecordingInterface host;
    host.AttachPlugin(new RPluginTest::RTestPlugin(), "VST");
    auto* plugin = static_cast<RPluginTest::RTestPlugin*>(host.GetPlugin());
    plugin->gain1.SetHelpText(RString("The gain of the first band."));
    RKnob* knob = new RKnob(window.get(), RString("Gain"), plugin->gain1.GetValueObject(), false);
    knob->Position = {20, 20};
    knob->Size = {120, 48};
    plugin->gain1.AttachControl(knob);
    // Moves the parameter to 0.9 first, so that the choice of the default value has something to
    // undo.
    plugin->gain1.SetNormalizedValue(0.9);
    MenuRecorder menu;
    Show();
    MoveTo(Screen(knob, {20, 24}));
    XDoTool({"click", "3"});
    ASSERT_TRUE(PumpUntil([&] { return MenuRecorder::parent == knob; }));
    EXPECT_EQ(MenuRecorder::captions, (std::vector<std::string>{"Default value", "Help"}));
    EXPECT_DOUBLE_EQ(plugin->gain1.GetNormalizedValue(), plugin->gain1.GetDefaultNormalizedValue());
    knob->SetValue(nullptr, false);
}

namespace {

// The pixel test once with each drawer.
struct ControlsX11Drawers : ControlsX11, testing::WithParamInterface<int32_t> {
    void SetUp() override
    {
        // Must be set before the base SetUp, which passes it to Attach before it creates the
        // window.
        drawer = GetParam();
        ControlsX11::SetUp();
    }
};

}  // namespace

TEST_P(ControlsX11Drawers, KnobSliderAndCheckBoxPixelsFollowTheirValues)
{
    R_REQUIRE_PYTHON("numpy", "PIL");
    R_REQUIRE_TOOL("xwd");
    const bool gpu = drawer == 1;
    if (gpu) {
        ASSERT_NE(RWin32WindowSystemX11::openGLSetUp, nullptr)
            << "the GUI module registers the OpenGL set-up";
    }
    RDoubleValue knobValue(nullptr, 0.0, 1.0, 0.0), sliderValue(nullptr, 0.0, 1.0, 0.0);
    RKnob* knob = new RKnob(window.get(), RString("Knob"), &knobValue, false);
    knob->Position = {10, 10};
    knob->Size = {48, 48};  // the square only: no value text over the model's pixels
    RTracker* slider = new RTracker(window.get(), RString("Slider"), &sliderValue, false);
    slider->Position = {10, 80};
    slider->Size = {240, 24};
    RCheckBox* box = new RCheckBox(window.get(), RString("Box"), RContentRef::MakeText(RString(), 24));
    box->Position = {10, 120};
    box->Size = {20, 20};
    Show();
    if (gpu) {
        // Proves that OpenGL is really in use. Otherwise a window painted by the software drawer
        // could pass the pixel check under the OpenGL name.
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(window.get());
        ASSERT_TRUE(data->openGLDrawer && data->openGLDrawer->HasContext())
            << "the window paints through OpenGL";
    }
    const std::filesystem::path folder =
        std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / "gui" / "controls";
    std::filesystem::create_directories(folder);
    const struct {
        double knob, slider;
        int32_t check;
        const char* file;
    } cases[] = {{0.25, 0.3, 0, "ControlsAtLowValues"}, {0.8, 0.75, 1, "ControlsAtHighValues"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        knobValue.SetNormalized(c.knob);
        sliderValue.SetNormalized(c.slider);
        box->state.Write(uint8_t(c.check));
        // The casts give the braced list a single element type; three different pointer types
        // would not compile here.
        for (RControl* control :
             {static_cast<RControl*>(knob), static_cast<RControl*>(slider), static_cast<RControl*>(box)})
            control->Actualise();
        window->Invalidate();
        Pump(200);
        // A capture taken while an update is still pending would show the previous values, so this
        // waits until the window has no area left to repaint.
        ASSERT_TRUE(PumpUntil([&] {
            SyncNativeDisplay();
            return !HasNativeUpdateRect(Native());
        }));
        RTest::RWindowImage image;
        std::string error;
        ASSERT_TRUE(RTest::CaptureWindow(Native(), image, error)) << error;
        // The drawer's name is part of the file name, as in ControlsAtLowValuesOpenGL.png, so the
        // two runs keep separate screenshots.
        const std::string path =
            (folder / (std::string(c.file) + (gpu ? "OpenGL" : "Software") + ".png")).string();
        ASSERT_TRUE(RTest::SaveWindowImagePng(image, path));
        const RRect track = slider->GetTrackRect();
        const RPoint t{slider->WindowPosition.x, slider->WindowPosition.y};
        const RPoint b{box->WindowPosition.x, box->WindowPosition.y};
        // The mark is a square of at most 14 pixels, centred over the box's height. For the height
        // of 20 that gives a side of 14, starting (20 - 14) / 2 = 3 pixels below the top of the
        // control.
        const int32_t side = std::min(box->Size.y, 14);
        const int32_t top = b.y + (box->Size.y - side) / 2;
        // The order of the arguments is a contract with the script: image, shape colour, value
        // colour, then knob, slider and check box, each with its place in the window and its value
        // last. The track's corners are relative to the slider, so its window position is added.
        // Right and bottom of the box are inclusive, hence side - 1.
        const RTest::RToolResult model = RTest::RunTool(
            {RTest::kPython, RTest::SourcePath("tests/gui/controls/controls_model.py"), path, Colour(kShape),
             Colour(kValue),
             std::to_string(knob->WindowPosition.x) + "," + std::to_string(knob->WindowPosition.y) + ",48," +
                 std::to_string(c.knob),
             std::to_string(t.x + track.left) + "," + std::to_string(t.y + track.top) + "," +
                 std::to_string(t.x + track.right) + "," + std::to_string(t.y + track.bottom) + "," +
                 std::to_string(c.slider),
             std::to_string(b.x) + "," + std::to_string(top) + "," + std::to_string(b.x + side - 1) + "," +
                 std::to_string(top + side - 1) + "," + std::to_string(c.check)});
        EXPECT_EQ(model.exitCode, 0) << model.output << model.errors;
    }
    knob->SetValue(nullptr, false);
    slider->SetValue(nullptr, false);
}

INSTANTIATE_TEST_SUITE_P(Drawer, ControlsX11Drawers, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             // Names the runs by drawer, so a failure reads Software or OpenGL
                             // instead of 0 or 1.
                             return std::string(info.param == 1 ? "OpenGL" : "Software");
                         });
