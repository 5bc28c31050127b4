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
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformX11.h"
#include "plugin/RTestPlugin.h"
#include "plugin/parameters/RValue.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RXvfb.h"

using namespace RPlatform;

namespace {

const RColor kShape = RColor::FromRGB(90, 90, 90);
const RColor kValue = RColor::FromRGB(230, 160, 30);

// The neutral style with an opaque shape colour and value colour.
class RPlainStyle : public RStyle {
public:
    void GetColor(RColor& out, int32_t n, const RControl*, uint8_t) const override
    {
        out = n == 1 ? kShape : RColor::FromRGB(200, 200, 200);
    }
    void GetValueButtonColor(RColor& out, const RControl&, uint8_t) const override { out = kValue; }
};

// Paints the window's background black, so that the controls' shapes stand on a known ground.
struct Ground : RControl {
    using RControl::RControl;
    void PaintContent() override
    {
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, RColor::FromRGB(0, 0, 0), DrawingMode::Copy);
        }
    }
};

std::string Colour(RColor c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

struct ControlsX11 : testing::Test {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;  // the software drawer
        RGlobalGUISettings::hdpi = false;
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        window = std::make_unique<Ground>(&root, RString("Editor"));
        window->Context = &module;
        window->Style = &style;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSaveState, false);
        window->CreateWindowWithOwner(RString("Controls"), true, {40, 40}, {320, 160}, nullptr, false);
        window->Position = {40, 40};
        window->Size = {320, 160};
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        window.reset();
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    void Show()
    {
        window->Set(RControl::Visible, true);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        service.Show(window.get());
        window->Set(RControl::Active, true);
        PumpUntil([&] {
            int32_t x = 0, y = 0;
            return GetNativeWindowOrigin(Native(), x, y);
        });
        SyncNativeDisplay();
        Pump(100);
    }
    RNativeWindow Native() const { return RWin32WindowSystemX11::FindData(window.get())->window; }
    // The GUI pump: native messages and the window manager's tick (timers, posted events,
    // invalidations).
    void PumpOnce()
    {
        while (PumpNativeOnce()) {
        }
        RWindows::Get().OnTimer();
    }
    bool PumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 400; ++i) {
            PumpOnce();
            if (done())
                return true;
            SleepMilliseconds(5);
        }
        return false;
    }
    void Pump(int32_t milliseconds)
    {
        for (int32_t t = 0; t < milliseconds; t += 5) {
            PumpOnce();
            SleepMilliseconds(5);
        }
    }
    void XDoTool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
        SyncNativeDisplay();
        Pump(40);
    }
    // A control's point in screen coordinates.
    RPoint Screen(RControl* control, RPoint at)
    {
        int32_t x = 0, y = 0;
        GetNativeWindowOrigin(Native(), x, y);
        return {x + control->WindowPosition.x + at.x, y + control->WindowPosition.y + at.y};
    }
    void MoveTo(RPoint point) { XDoTool({"mousemove", std::to_string(point.x), std::to_string(point.y)}); }
    RPoint Pointer()
    {
        const RTest::RToolResult where = RTest::RunTool({"xdotool", "getmouselocation", "--shell"});
        RPoint point;
        for (const std::string& line : {where.output}) {
            const size_t x = line.find("X="), y = line.find("Y=");
            if (x != std::string::npos && y != std::string::npos) {
                point.x = std::stoi(line.substr(x + 2));
                point.y = std::stoi(line.substr(y + 2));
            }
        }
        return point;
    }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    RPlainStyle style;
    RControl root;
    std::unique_ptr<Ground> window;
};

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
    const int32_t index = plugin->FindHostParameterIndex(&plugin->gain1);
    ASSERT_GE(index, 0);
    RKnob* knob = new RKnob(window.get(), RString("Gain"), plugin->gain1.GetValueObject(), false);
    knob->Position = {20, 20};
    knob->Size = {120, 48};
    plugin->gain1.AttachControl(knob);
    Show();
    host.calls.clear();
    const double before = plugin->gain1.GetNormalizedValue();

    const RPoint start = Screen(knob, {20, 24});
    MoveTo(start);
    XDoTool({"mousedown", "1"});
    for (int i = 0; i < 5; ++i)
        XDoTool({"mousemove_relative", "--", "0", "-6"});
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
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.front(), "BeginEdit " + i);
    EXPECT_EQ(host.calls.back(), "EndEdit " + i);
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
    XDoTool({"click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(PumpUntil([&] { return button->entryDialog && button->entryDialog->IsWindowShown(); }));
    EXPECT_EQ(button->entryDialog->CaptionText.ToUTF8String(), "Enter new value");
    EXPECT_EQ(button->entryDialog->GetField()->GetText().ToUTF8String(), real.GetDisplayText().ToUTF8String());
    const RTest::RToolResult found = RTest::RunTool({"xdotool", "search", "--name", "Enter new value"});
    EXPECT_EQ(found.exitCode, 0) << "the entry is a window of its own on the screen";
    button->entryDialog.reset();
    button->SetValue(nullptr, false);
}

namespace {

struct MenuRecorder {
    MenuRecorder() { previous = SetPopupMenuPresenter(&Show); }
    ~MenuRecorder() { SetPopupMenuPresenter(previous); }
    static int32_t Show(const RPopupMenuRequest& request)
    {
        parent = request.parent;
        captions.clear();
        for (const RPopupMenuItem& item : *request.items)
            captions.push_back(item.content->GetText().ToUTF8String());
        return 1;  // "Default value"
    }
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

TEST_F(ControlsX11, KnobSliderAndCheckBoxPixelsFollowTheirValues)
{
    R_REQUIRE_PYTHON("numpy", "PIL");
    R_REQUIRE_TOOL("xwd");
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
    const std::filesystem::path folder =
        std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / "gui" / "controls";
    std::filesystem::create_directories(folder);
    const struct {
        double knob, slider;
        int32_t check;
        const char* file;
    } cases[] = {{0.25, 0.3, 0, "ControlsAtLowValues.png"}, {0.8, 0.75, 1, "ControlsAtHighValues.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        knobValue.SetNormalized(c.knob);
        sliderValue.SetNormalized(c.slider);
        box->state.Write(uint8_t(c.check));
        for (RControl* control : {static_cast<RControl*>(knob), static_cast<RControl*>(slider), static_cast<RControl*>(box)})
            control->Actualise();
        window->Invalidate();
        Pump(200);
        SyncNativeDisplay();
        RTest::RWindowImage image;
        std::string error;
        ASSERT_TRUE(RTest::CaptureWindow(Native(), image, error)) << error;
        const std::string path = (folder / c.file).string();
        ASSERT_TRUE(RTest::SaveWindowImagePng(image, path));
        const RRect track = slider->GetTrackRect();
        const RPoint t{slider->WindowPosition.x, slider->WindowPosition.y};
        const RPoint b{box->WindowPosition.x, box->WindowPosition.y};
        const int32_t side = std::min(box->Size.y, 14);
        const int32_t top = b.y + (box->Size.y - side) / 2;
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
