// The envelope edit dialog in its real modal loop on a private Xvfb, painted by the built-in
// style with both drawers (software and OpenGL), driven by xdotool: a right click on empty
// ground opens the general envelope graph menu, one on a point the one-point menu; "Mirror Y"
// mirrors that point's level, "Close" ends the menu, and Escape ends the dialog with the points
// of the moment it opened. Each menu is checked at chosen pixels and kept under
// test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/RTimer.h"
#include "dsp/envelope/REnvelope.h"
#include "gui/editors/REnvelopeEditDialog.h"
#include "gui/editors/REnvelopeGraphMenu.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RSampleLevelAnalyzerWindow.h"
#include "gui/plugin/RInstalledPresetManager.h"
#include "gui/styles/RCaptionFit.h"
#include "gui/styles/RStyledScreen.h"
#include "gui/window/RButton.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWindows.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RStyleTest;

namespace {

RPlatform::RNativeWindow NativeOf(RControl* window)
{
    RWin32WindowData* data = window ? RWin32WindowSystemX11::FindData(window) : nullptr;
    return data ? data->window : 0;
}

bool ShownAndPainted(RControl* window)
{
    const RPlatform::RNativeWindow native = NativeOf(window);
    int32_t x = 0, y = 0;
    if (!native || !RPlatform::GetNativeWindowOrigin(native, x, y))
        return false;
    RPlatform::SyncNativeDisplay();
    return !RPlatform::HasNativeUpdateRect(native);
}

bool XDo(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const bool ran = RTest::RunTool(argv).exitCode == 0;
    RPlatform::SyncNativeDisplay();
    return ran;
}

// A point of a control in screen coordinates.
RPoint OnScreen(RControl* control, RPoint at)
{
    int32_t x = 0, y = 0;
    RPlatform::GetNativeWindowOrigin(NativeOf(control->Window), x, y);
    return {x + control->WindowPosition.x + at.x, y + control->WindowPosition.y + at.y};
}

bool ClickAt(RPoint at, int32_t button)
{
    return XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", std::to_string(button)});
}

RButton* FindCaption(RControl* control, const char* caption)
{
    for (RControl* child : control->Children) {
        if (auto* button = dynamic_cast<RButton*>(child);
            button && button->content && button->content->GetText() == RString(caption))
            return button;
        if (RButton* found = FindCaption(child, caption))
            return found;
    }
    return nullptr;
}

bool ClickOn(RControl* control)
{
    return control && ClickAt(OnScreen(control, {control->Size.x / 2, control->Size.y / 2}), 1);
}

// Runs the steps from the GUI tick while the test pumps with the dialogs open: each tick runs the
// current step until it answers true. Past the time limit it ends the open dialogs so a failing
// test ends.
struct ModalDriver : RTimer {
    explicit ModalDriver(std::vector<std::function<bool()>> list) : steps(std::move(list))
    {
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(int(RTest::kGuiWaitSeconds));
        Start(10);
    }
    void OnTimer() override
    {
        if (next < steps.size() && steps[next]())
            ++next;
        if (next < steps.size() && std::chrono::steady_clock::now() > deadline && dialog) {
            if (RControl* menu = openMenu ? openMenu() : nullptr)
                menu->EndModal(2);
            dialog->EndModal(2);
        }
    }
    bool Finished() const { return next == steps.size(); }
    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    RControl* dialog = nullptr;
    std::function<RControl*()> openMenu;
    std::chrono::steady_clock::time_point deadline;
};

class EnvelopeDialogX11 : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = GetParam();
        RGlobalGUISettings::hdpi = false;
        screen = std::make_unique<StyledScreen>(sandbox.Path("plugin"), BuiltInLibrary(1.0));
        // The menu is a popup under the module's GUI root.
        screen->module.InitGUI(RXmlElement(), nullptr, &screen->attached.service);
        root.Set(RControl::IsRoot, true);
        owner = std::make_unique<RControl>(&root, RString("Editor"));
        owner->ControlType = int32_t(RStyleElementType::Window);
        owner->Context = &screen->module;
        owner->Set(RControl::MoveToScreenCenter, false);
        owner->Set(RControl::NoResizabilityClamp, true);
        owner->Set(RControl::AutoSaveState, false);
        owner->CreateWindowWithOwner(RString("Editor"), true, {900, 20}, {200, 120}, nullptr, false);
        owner->Position = {900, 20};
        owner->Size = {200, 120};
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        owner.reset();
        screen.reset();
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    void ShowOwner()
    {
        owner->Set(RControl::Visible, true);
        owner->Set(RControl::LayoutEnabled, true);
        owner->RelayoutWindow();
        screen->attached.service.Show(owner.get());
        owner->Set(RControl::Active, true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(NativeOf(owner.get())));
    }
    // The envelope graph menu shown now, or null.
    REnvelopeGraphMenu* OpenMenu() const
    {
        for (RControl* window : RWindows::Get().GetWindows())
            if (auto* menu = dynamic_cast<REnvelopeGraphMenu*>(window);
                menu && screen->attached.service.IsVisible(menu))
                return menu;
        return nullptr;
    }
    std::string Drawer() const { return GetParam() == 0 ? "software" : "opengl"; }

    RTest::RTestSandbox sandbox;
    // The preset and clipboard bars in the captions.
    RTest::RInstalledPresetManager presets;
    std::unique_ptr<StyledScreen> screen;
    RControl root;
    std::unique_ptr<RControl> owner;
    bool ready = false;
    int32_t savedEnable = 0;
};

// The menu's chosen pixels, read back through the window's drawer: the selected curve type's
// cell carries the selection fill (its corner differs from an unselected cell's), its icon is
// drawn, and the caption bar differs from the menu's body. False while the picture is not there
// yet (a drawer's first frame may come a moment after the paint).
bool CheckMenuPixels(REnvelopeGraphMenu* menu, int32_t selectedType, const std::string& name)
{
    RBitmap shot;
    menu->Invalidate();
    if (!menu->TakeWindowScreenshot(shot) || shot.GetWidth() < menu->Size.x ||
        shot.GetHeight() < menu->Size.y)
        return false;
    auto rgb = [&](int32_t x, int32_t y) { return RTest::ToRgb(shot.PixelAt(x, y)); };
    const uint32_t caption = rgb(menu->Size.x / 2, 4), body = rgb(menu->Size.x / 2, menu->Size.y / 2);
    if (caption == body)
        return false;
    StyledScreen::Keep(shot, "gui/editors", name + ".png");
    RSelector* selector = menu->CurveTypeSelector;
    EXPECT_NE(selector, nullptr);
    if (!selector)
        return true;
    EXPECT_EQ(selector->GetIndex(), selectedType);
    const int32_t other = selectedType == 0 ? 1 : 0;
    auto corner = [&](int32_t item) {
        const RRect& cell = selector->GetCell(item);
        return rgb(selector->WindowPosition.x + cell.left + 1, selector->WindowPosition.y + cell.top + 1);
    };
    EXPECT_NE(corner(selectedType), corner(other)) << name;
    const RRect& cell = selector->GetCell(selectedType);
    int32_t inked = 0;
    const uint32_t ground = corner(selectedType);
    for (int32_t y = cell.top; y <= cell.bottom; ++y)
        for (int32_t x = cell.left; x <= cell.right; ++x)
            inked += rgb(selector->WindowPosition.x + x, selector->WindowPosition.y + y) != ground;
    EXPECT_GT(inked, 40) << name;
    return true;
}

TEST_P(EnvelopeDialogX11, RightClicksOpenTheMenusAndEscapeRestoresTheEnvelope)
{
    ShowOwner();
    REnvelope envelope;
    envelope.AddPoint(new REnvelopePoint(0.0, 0.2, 0.0));
    envelope.AddPoint(new REnvelopePoint(0.5, 0.3, 0.0));
    envelope.AddPoint(new REnvelopePoint(1.0, 0.9, 0.0));
    envelope.GetPoint(1).Type = kCurveSaw;
    REnvelopeEditDialog dialog(owner.get(), RString("EnvelopeEditor"), RString("Edit the envelope"),
                               &envelope);
    dialog.Set(RControl::AutoSaveState, false);
    RGraphEditor* graph = dialog.GraphEditor;
    REnvelopeGraphLayer* layer = dialog.Layer;
    auto pointOnScreen = [&](int32_t i) {
        const REnvelopePoint& p = envelope.GetPoint(i);
        return OnScreen(graph, {int32_t(layer->PixelOfX(p.X) + 0.5), int32_t(layer->PixelOfY(p.Y) + 0.5)});
    };
    double mirrored = -1.0;
    ModalDriver driver({
        [&] {
            if (!ShownAndPainted(&dialog))
                return false;
            RTest::RWindowImage image;
            std::string error;
            EXPECT_TRUE(RTest::CaptureWindow(NativeOf(&dialog), image, error)) << error;
            EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/editors", "envelopedialog-" + Drawer()));
            // Empty ground between the first two points, well above the curve.
            const RPoint a = pointOnScreen(0), b = pointOnScreen(1);
            return ClickAt({(a.x + b.x) / 2, std::min(a.y, b.y) - 80}, 3);
        },
        [&] {
            REnvelopeGraphMenu* menu = OpenMenu();
            if (!menu || !ShownAndPainted(menu))
                return false;
            EXPECT_EQ(menu->CaptionText.ToUTF8String(), "Properties of all points");
            EXPECT_NE(menu->InsertButton, nullptr);
            return CheckMenuPixels(menu, kCurveMode2, "envelopemenu-general-" + Drawer()) &&
                   ClickOn(FindCaption(menu, "Close"));
        },
        [&] {
            if (OpenMenu())
                return false;
            return ClickAt(pointOnScreen(1), 3);
        },
        [&] {
            REnvelopeGraphMenu* menu = OpenMenu();
            if (!menu || !ShownAndPainted(menu))
                return false;
            EXPECT_EQ(menu->CaptionText.ToUTF8String(), "Point properties");
            EXPECT_EQ(menu->InsertButton, nullptr);
            return CheckMenuPixels(menu, kCurveSaw, "envelopemenu-point-" + Drawer()) &&
                   ClickOn(FindCaption(menu, "Mirror Y"));
        },
        [&] {
            if (envelope.GetPoint(1).Y == 0.3)
                return false;
            mirrored = envelope.GetPoint(1).Y;
            return ClickOn(FindCaption(OpenMenu(), "Close"));
        },
        [&] {
            if (OpenMenu())
                return false;
            return XDo({"key", "Escape"});
        },
    });
    driver.dialog = &dialog;
    driver.openMenu = [&]() -> RControl* { return OpenMenu(); };
    EXPECT_EQ(RTest::RX11Window::ShowModalAndPump([&](RModalDone done) { dialog.ShowModal(done); }), 2);
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
    // Mirror Y within 0..1: 1 - 0.3 + 0; the other points stayed.
    EXPECT_DOUBLE_EQ(mirrored, 0.7);
    ASSERT_EQ(envelope.GetPointCount(), 3);
    EXPECT_EQ(envelope.GetPoint(0).Y, 0.2);
    EXPECT_EQ(envelope.GetPoint(1).Y, 0.3);
    EXPECT_EQ(envelope.GetPoint(2).Y, 0.9);
}

// The level analyzer with a sox-made file loaded (a 200 Hz tone at half scale fading in over its
// 2 s): near its end the waveform fills the rows of -0.4 .. +0.4 and nothing above 0.7, the "End"
// marker's column is drawn; dragging that marker by X events from 1 s to 0.5 s re-runs the
// analysis on the first half second only, which raises the curve (its loudest window is earlier).
TEST_P(EnvelopeDialogX11, TheAnalyzerShowsItsFileAndADraggedMarkerRedoesTheAnalysis)
{
    R_REQUIRE_TOOL("sox");
    ShowOwner();
    const std::string file = sandbox.Path("tone.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "48000", "-c", "1", file, "synth", "2", "sine", "200", "vol",
                              "0.5", "fade", "t", "2"})
                  .exitCode,
              0);
    REnvelope envelope;
    REnvelopeGraphLayer layer;
    layer.SetEnvelope(&envelope);
    RSampleLevelAnalyzerWindow window(owner.get(), &layer);
    window.Set(RControl::AutoSaveState, false);
    window.Sample.LoadFile(RString(file.c_str()));
    window.TakeSample();
    ASSERT_EQ(envelope.GetPointCount(), 100);
    const double quarterBefore = envelope.GetPoint(25).Y;
    RGraphEditor* graph = window.Graph;
    auto column = [&](double seconds) {
        return int32_t(window.EndMarker.ToPixelX(seconds / window.EndMarker.Maximum) + 0.5);
    };
    auto row = [&](double amplitude) {
        const RRect& g = graph->GraphRect;
        return int32_t(g.top + (1.0 - (amplitude + 1.0) / 2.0) * (g.bottom - g.top) + 0.5);
    };
    ModalDriver driver({
        [&] {
            if (!ShownAndPainted(&window) || window.SampleLayer.GetRenderCount() == 0)
                return false;
            RBitmap shot;
            window.Invalidate();
            if (!window.TakeWindowScreenshot(shot) || shot.GetWidth() < window.Size.x)
                return false;
            auto at = [&](int32_t x, int32_t y) {
                return RTest::ToRgb(shot.PixelAt(graph->WindowPosition.x + x, graph->WindowPosition.y + y));
            };
            const RRect& g = graph->GraphRect;
            // A column near the end: the waveform's colour (the style's red) from -0.4 to +0.4,
            // none of it from 0.6 up (grid lines may cross there).
            const int32_t x = column(1.93);
            auto red = [&](int32_t y) {
                const uint32_t c = at(x, y);
                return int32_t(c >> 16 & 255) > int32_t(c >> 8 & 255) + 60;
            };
            int32_t inside = 0, above = 0;
            for (int32_t y = row(0.4); y <= row(-0.4); ++y)
                inside += red(y);
            for (int32_t y = row(0.95); y <= row(0.6); ++y)
                above += red(y);
            if (inside == 0)
                return false;
            StyledScreen::Keep(shot, "gui/editors", "levelanalyzer-" + Drawer() + ".png");
            // The title is whole, and the markers' name tags sit inside the graph (the start
            // marker at 0 s once lost half its name to the graph's edge).
            RTest::ExpectCaptionFits(window, shot.GetWidth(), shot.GetHeight(),
                                     [&](int32_t px, int32_t py) { return RTest::ToRgb(shot.PixelAt(px, py)); });
            for (const RValueMarkerLayer* marker : {static_cast<const RValueMarkerLayer*>(&window.StartMarker),
                                                    static_cast<const RValueMarkerLayer*>(&window.EndMarker)}) {
                const RRect& tag = marker->GetLabelRect();
                SCOPED_TRACE(marker->Caption.ToUTF8String());
                EXPECT_GE(tag.left - 2, g.left);
                EXPECT_LE(tag.right + 2, g.right);
                const RFont& font = graph->GetStyles().GetFont(graph->FontNumber, graph);
                EXPECT_GE(tag.right - tag.left + 1, font.GetTextWidth(marker->Caption) + 2);
            }
            EXPECT_GE(inside, (row(-0.4) - row(0.4)) * 9 / 10);
            EXPECT_EQ(above, 0);
            // The end marker's column at 1 s differs from its neighbours a few pixels off.
            const int32_t end = column(1.0), y = (g.top + g.bottom) / 2 - 30;
            EXPECT_TRUE(at(end, y) != at(end - 4, y) || at(end, y) != at(end + 4, y));
            // Drag the end marker to 0.5 s.
            const RPoint from = OnScreen(graph, {end, y}), to = OnScreen(graph, {column(0.5), y});
            return XDo({"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1"}) &&
                   XDo({"mousemove", std::to_string((from.x + to.x) / 2), std::to_string(to.y)}) &&
                   XDo({"mousemove", std::to_string(to.x), std::to_string(to.y), "mouseup", "1"});
        },
        [&] { return envelope.GetPointCount() < 80 && window.EndTime < 0.6; },
        [&] {
            window.EndModal(1);
            return true;
        },
    });
    driver.dialog = &window;
    RTest::RX11Window::ShowModalAndPump([&](RModalDone done) { window.ShowModal(done); });
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
    EXPECT_NEAR(window.EndTime, 0.5, 0.03);
    EXPECT_NEAR(envelope.GetPointCount(), 50, 3);
    // The window at 0.25 s: a quarter of the first second's peak, half of the first half second's.
    ASSERT_GT(envelope.GetPointCount(), 25);
    EXPECT_NEAR(quarterBefore, 0.25, 0.05);
    EXPECT_NEAR(envelope.GetPoint(25).Y, 0.5, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Drawers, EnvelopeDialogX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 0 ? std::string("Software") : std::string("OpenGL");
                         });

}  // namespace
