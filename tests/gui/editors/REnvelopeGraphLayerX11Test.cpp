// The envelope layer in a real window on a private Xvfb, with both drawers: an envelope with a
// point of every curve type, smoothing bars, a selected and a locked point and the hint of the
// point under the mouse, captured through the window service and checked at chosen pixels; then
// a point dragged by xdotool lands where the pointer left it and the owner hears one change.
// Screenshots kept under test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/RLock.h"
#include "dsp/envelope/REnvelope.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/REnvelopeGraphLayer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;

namespace {

// The pixel checks measure against this black, two of them with tolerance 0, so changing it also
// means recalculating the blended colours the test expects.
constexpr RColor kGround = RColor::FromRGB(0, 0, 0, 255);
constexpr RColor kCurve = RColor::FromRGB(60, 140, 255, 255);

using GraphStyle = RStyleTest::ReadyStyle;

// A plain window that paints its whole area black, so whatever a capture shows in another colour
// was drawn by the controls on top of it.
struct Ground : RControl {
    using RControl::RControl;
    void PaintContent() override
    {
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
            // The right and bottom edges name the last pixel, not one past it: a 560 by 320 window
            // gives 559 and 319.
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, kGround, DrawingMode::Copy);
        }
    }
};

struct Changes : REventReceiver {
    void OnChange(const REnvelopeChange&) { ++count; }
    int count = 0;
};

// Runs the test once per drawer. The parameter is written straight into
// RGlobalGUISettings::enable, 0 for software and 1 for OpenGL, before the window is created.
struct EnvelopeLayerX11 : testing::TestWithParam<int32_t> {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = GetParam();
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
        window->CreateWindowWithOwner(RString("Envelope"), true, {40, 40}, {560, 320}, nullptr, false);
        window->Position = {40, 40};
        window->Size = {560, 320};
        editor = new RGraphEditor(window.get(), RString("Graph"));
        editor->Position = {10, 10};
        // Leaves a 10 pixel margin on each side: 10 + 540 + 10 = 560 and 10 + 300 + 10 = 320.
        editor->Size = {540, 300};
        editor->Options[0] = RGraphEditor::kZoomX | RGraphEditor::kZoomY;
        editor->Options[1] = 0;
        // A point of every curve type, alternating low and high, with some smoothing.
        envelope.Lock = &lock;
        // The bound is inclusive, so there is one point more than there are types: the last sits
        // at X = 1 and wraps round to type 0. Even indices are low (0.25) and odd ones high
        // (0.75). Points go in by ascending X, and the test later addresses them by this same i,
        // up to index 9.
        for (int32_t i = 0; i <= kCurveTypeCount; ++i) {
            auto* p = new REnvelopePoint(double(i) / kCurveTypeCount, i % 2 ? 0.75 : 0.25, 0.0);
            p->Type = i % kCurveTypeCount;
            p->Curvature = 0.4;
            p->SmoothX1 = p->SmoothX2 = 0.3;
            envelope.AddPoint(p);
        }
        envelope.GetPoint(3).Flags |= REnvelopePoint::kSelected;
        envelope.GetPoint(5).Flags |= REnvelopePoint::kLocked;
        envelope.Update();
        {
            RGlobalLockGuard global;
            envelope.OnChange.Connect(&changes, &Changes::OnChange);
        }
        layer.SetEnvelope(&envelope);
        layer.OwnColour = kCurve;
        // The fill is off so that a lit pixel in a column comes from the line and not from an area
        // under it. The cast is needed because ~ works on an int.
        layer.Options &= uint8_t(~(REnvelopeGraphLayer::kFillArea | REnvelopeGraphLayer::kReportAtOnce));
        editor->AddLayer(&layer, true);
        ready = true;
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp ended early. In that case no window exists and
        // the global settings were not yet changed, so there is nothing to undo.
        if (!ready)
            return;
        // The window goes first, while its service is still registered. Left to the member
        // destructors it would outlive the layer and envelope, which are declared after it and so
        // destroyed before it.
        window.reset();
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    // The timer runs before each look at the condition, so work that depends on it can advance
    // while waiting. The condition may be called many times and must tolerate that.
    bool PumpUntil(const std::function<bool()>& done)
    {
        return RTest::PumpNativeUntil([&] {
            RWindows::Get().OnTimer();
            return done();
        });
    }
    void Show()
    {
        RWindows::Get().suppressionDeadline = 0;
        window->Set(RControl::Visible, true);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        service.Show(window.get());
        window->Set(RControl::Active, true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    // Usable once the service holds data for the window, because the result of the lookup is
    // dereferenced unchecked.
    RNativeWindow Native() const { return RWin32WindowSystemX11::FindData(window.get())->window; }
    // Sends real input through the X server, then syncs, drains the pending native events and runs
    // the timer, so that the next step starts with the input delivered. It returns void because
    // ASSERT_EQ needs that.
    void XDoTool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
        SyncNativeDisplay();
        RTest::PumpNativePending();
        RWindows::Get().OnTimer();
    }
    // Turns a position inside the editor into a screen position. The window's origin is asked for
    // each time instead of assuming the requested 40, 40.
    RPoint Screen(RPoint at)
    {
        int32_t sx = 0, sy = 0;
        GetNativeWindowOrigin(Native(), sx, sy);
        return {sx + editor->WindowPosition.x + at.x, sy + editor->WindowPosition.y + at.y};
    }
    void MoveTo(RPoint p) { XDoTool({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }
    // Gives the point's present place in editor pixels, rounded to the nearest one. It follows the
    // point when it moves, so the test keeps copies from before the drag.
    RPoint PointAt(int32_t i) const
    {
        const REnvelopePoint& p = envelope.GetPoint(i);
        return {int32_t(std::lround(layer.PixelOfX(p.X))), int32_t(std::lround(layer.PixelOfY(p.Y)))};
    }
    // The capture starts at the window's corner, so the editor's offset is added but, unlike in
    // Screen, not the window's origin.
    RColor At(const RBitmap& shot, RPoint p) const
    {
        return shot.PixelAt(editor->WindowPosition.x + p.x, editor->WindowPosition.y + p.y);
    }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    GraphStyle style;
    RControl root;
    std::unique_ptr<Ground> window;
    RGraphEditor* editor = nullptr;
    RCriticalSection lock;
    REnvelope envelope;
    REnvelopeGraphLayer layer;
    Changes changes;
};

// Compares channel by channel and ignores alpha; a tolerance of 0 demands an exact match.
bool Near(RColor c, RColor want, int tolerance)
{
    return std::abs(c.red - want.red) <= tolerance && std::abs(c.green - want.green) <= tolerance &&
           std::abs(c.blue - want.blue) <= tolerance;
}

// Pixels are appended row by row from the top, so pixel (x, y) ends up at index y * width + x.
RTest::RWindowImage ToImage(const RBitmap& shot)
{
    RTest::RWindowImage image;
    image.width = shot.GetWidth();
    image.height = shot.GetHeight();
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            image.pixels.push_back(RTest::ToRgb(shot.PixelAt(x, y)));
    return image;
}

}  // namespace

TEST_P(EnvelopeLayerX11, PaintsEveryCurveTypeAndADraggedPointReportsOnce)
{
    Show();
    // The mouse over point 7: its hint box shows right of and below it.
    const RPoint hovered = PointAt(7);
    MoveTo(Screen(hovered));
    RBitmap shot;
    const RPoint selected = PointAt(3), locked = PointAt(5), plain = PointAt(8);
    const RPoint hintCorner{hovered.x + 20, hovered.y + 20};
    // Repaints and captures until both the selected point and the hint show. A failed capture
    // stops the condition before any pixel is read, and the capture that passes serves all the
    // checks below.
    ASSERT_TRUE(PumpUntil([&] {
        window->Invalidate();
        return editor->TakeWindowScreenshot(shot) &&
               Near(At(shot, selected), RColor::FromRGB(0, 255, 0), 2) &&
               !Near(At(shot, hintCorner), kGround, 4);
    }));
    EXPECT_TRUE(RTest::KeepWindowImage(ToImage(shot), "gui/editors",
                                       GetParam() == 0 ? "EnvelopeGraph" : "EnvelopeGraphGL"));
    EXPECT_TRUE(Near(At(shot, locked), RColor::FromRGB(255, 0, 0), 2)) << "a locked point";
    // A plain point over its smoothing bar: the curve colour at alpha 200 blended twice over
    // black; the bar beside it at least once.
    EXPECT_TRUE(Near(At(shot, plain), RColor::FromRGB(57, 133, 243), 8)) << "a plain point";
    // One blend at alpha 200 over black gives blue 200 and red 47, two give 243 and 57; the limits
    // of 190 and 60 admit both.
    const RColor bar = At(shot, {plain.x + 6, plain.y});
    EXPECT_TRUE(bar.blue >= 190 && bar.red <= 60) << "its smoothing bar";
    EXPECT_TRUE(Near(At(shot, {plain.x, plain.y - 30}), kGround, 0)) << "above it";
    // The hint's frame, and the ground just outside it.
    EXPECT_TRUE(Near(At(shot, {hintCorner.x - 1, hintCorner.y - 1}), kGround, 0));
    // The curve between points 8 and 9 runs through the column in the middle of them.
    const RPoint next = PointAt(9);
    const int32_t column = (plain.x + next.x) / 2;
    // Counts pixels that differ from black by more than 30 in some channel, so faint traces do not
    // pass for the curve. One is enough, as the height of the curve there depends on its type.
    int32_t lit = 0;
    for (int32_t y = editor->GraphRect.top; y <= editor->GraphRect.bottom; ++y)
        lit += !Near(At(shot, {column, y}), kGround, 30);
    EXPECT_GT(lit, 0);

    // A drag of point 8 by 30 pixels right and 40 up: it lands under the pointer; one report.
    const double wantX = layer.ValueOfX(plain.x + 30), wantY = layer.ValueOfY(plain.y - 40);
    changes.count = 0;
    MoveTo(Screen(plain));
    XDoTool({"mousedown", "1"});
    // The button must have taken hold of point 8 before the pointer moves on, or the motion would
    // not drag it.
    ASSERT_TRUE(PumpUntil([&] { return layer.Pointers[0].PointIndex == 8; }));
    // The drag goes in two steps, so the single report expected at the end also shows that the
    // intermediate position sent none.
    MoveTo(Screen({plain.x + 15, plain.y - 20}));
    MoveTo(Screen({plain.x + 30, plain.y - 40}));
    XDoTool({"mouseup", "1"});
    // An index of -1 means the pointer has let go of the point; the results are read after that.
    ASSERT_TRUE(PumpUntil([&] { return layer.Pointers[0].PointIndex == -1; }));
    // The expected values come from the pointer's whole pixel, not from the old value plus a
    // distance, so the rounding in PointAt does not upset the narrow tolerance.
    EXPECT_NEAR(envelope.GetPoint(8).X, wantX, 1e-9);
    EXPECT_NEAR(envelope.GetPoint(8).Y, wantY, 1e-9);
    EXPECT_EQ(changes.count, 1);
}

INSTANTIATE_TEST_SUITE_P(Drawers, EnvelopeLayerX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 0 ? std::string("Software") : std::string("OpenGL");
                         });
