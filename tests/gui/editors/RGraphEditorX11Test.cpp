// The graph editor in a real window on a private Xvfb, with both drawers: an editor with axes,
// grid, a test layer and a hint, captured through the window service and checked at chosen
// pixels; then a wheel turn and an Alt drag sent by xdotool change the owner's view range.
// Screenshots kept under test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "io/RGraphViewRange.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;

namespace {

constexpr RColor kGround = RColor::FromRGB(0, 0, 0, 255);
constexpr RColor kGrid = RColor::FromRGB(255, 255, 255, 255);
constexpr RColor kLayer = RColor::FromRGB(30, 200, 90, 255);
constexpr RColor kHintText = RColor::FromRGB(100, 0, 0, 255);

using GraphStyle = RStyleTest::ReadyStyle;

struct Ground : RControl {
    using RControl::RControl;
    void PaintContent() override
    {
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, kGround, DrawingMode::Copy);
        }
    }
};

// Fills a block near the graph's top-left corner and sets a hint at a fixed place.
struct BlockLayer : RGraphLayer {
    void Paint(RGraphEditor& editor, RDrawer& drawer) override
    {
        const RRect& g = editor.GraphRect;
        RRect block{g.left + 40, g.top + 40, g.left + 70, g.top + 70};
        drawer.FillRectangle(block, kLayer, DrawingMode::Copy);
        RColor text = kHintText;
        editor.SetHint(RString("hint"), &text);
        editor.HintPos = {g.left + 150, g.top + 20};
        size = {drawer.GetWidth(), drawer.GetHeight()};
        ++paints;
    }
    int paints = 0;
    RPoint size;  // the drawer's, at the last paint
};

struct GraphEditorX11 : testing::TestWithParam<int32_t> {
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
        window->CreateWindowWithOwner(RString("Graph"), true, {40, 40}, {440, 300}, nullptr, false);
        window->Position = {40, 40};
        window->Size = {440, 300};
        editor = new RGraphEditor(window.get(), RString("Graph"));
        editor->Position = {10, 10};
        editor->Size = {420, 280};
        xAxis.SetupIntRange(0, 100, 25);
        yAxis.SetupIntRange(0, 100, 50);
        editor->XAxis = &xAxis;
        editor->YLeftAxis = &yAxis;
        editor->GridColour = kGrid;
        editor->AddLayer(&layer, false);
        editor->AttachViewRange(&range);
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
        ASSERT_TRUE(PumpUntil([&] { return layer.paints > 0 || layer.Editor == nullptr; }));
    }
    RNativeWindow Native() const { return RWin32WindowSystemX11::FindData(window.get())->window; }
    void XDoTool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
        SyncNativeDisplay();
        RTest::PumpNativePending();
        RWindows::Get().OnTimer();
    }
    RPoint Screen(RPoint at)
    {
        int32_t sx = 0, sy = 0;
        GetNativeWindowOrigin(Native(), sx, sy);
        return {sx + editor->WindowPosition.x + at.x, sy + editor->WindowPosition.y + at.y};
    }
    void MoveTo(RPoint p) { XDoTool({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }
    // A window pixel of the screenshot, in editor coordinates.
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
    RGraphAxis xAxis, yAxis;
    BlockLayer layer;
    RGraphViewRange range;
};

bool Near(RColor c, RColor want, int tolerance)
{
    return std::abs(c.red - want.red) <= tolerance && std::abs(c.green - want.green) <= tolerance &&
           std::abs(c.blue - want.blue) <= tolerance;
}

// Keeps the screenshot as an artefact and returns it as a window image.
RTest::RWindowImage SaveArtefact(const RBitmap& shot, const std::string& name)
{
    RTest::RWindowImage image;
    image.width = shot.GetWidth();
    image.height = shot.GetHeight();
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            image.pixels.push_back(RTest::ToRgb(shot.PixelAt(x, y)));
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/editors", name));
    return image;
}

}  // namespace

TEST_P(GraphEditorX11, PaintsAxesGridLayerAndHintAndTheGesturesWriteTheOwnersRange)
{
    Show();
    const RRect g = editor->GraphRect;
    RBitmap shot;
    // The marks of the last paint: X at 0, 25 .. 100 %, the inner ones drawn as major lines.
    ASSERT_TRUE(PumpUntil([&] {
        return editor->TakeWindowScreenshot(shot) && Near(At(shot, {g.left + 50, g.top + 50}), kLayer, 0);
    }));
    const RTest::RWindowImage image = SaveArtefact(shot, GetParam() == 0 ? "GraphEditor" : "GraphEditorGL");
    // The whole window against its kept reference (made by the software drawer): grid, captions,
    // zoomers, layer and hint, within 2 steps a channel (OpenGL's blending of text edges: 4).
    // OpenGL lines light their end pixels less, which shows at the three ends of the axis lines
    // (the corner drawn once instead of twice).
    EXPECT_LE(
        RTest::CountOffReference(image, "tests/gui/editors/data/grapheditor.png", GetParam() == 0 ? 2 : 4),
        GetParam() == 0 ? 0 : 3)
        << "test-artefacts/gui/editors/" << (GetParam() == 0 ? "GraphEditor" : "GraphEditorGL") << ".png";
    const int32_t row = g.top + 100;
    const int32_t quarter = g.left + int32_t(0.25 * (g.right - g.left));
    const int32_t half = g.left + int32_t(0.5 * (g.right - g.left));
    EXPECT_TRUE(Near(At(shot, {half, row}), kGrid, 2)) << "a major grid column";
    EXPECT_TRUE(Near(At(shot, {quarter, g.bottom - 3}), kGrid, 2)) << "a major grid column";
    EXPECT_TRUE(Near(At(shot, {half + 5, row}), kGround, 0)) << "inside a cell";
    const int32_t middle = g.bottom - int32_t(0.5 * (g.bottom - g.top));
    // The scale places the 50 % row to within a pixel of the middle.
    int32_t rows = 0;
    for (int32_t y = middle - 1; y <= middle + 1; ++y)
        rows += Near(At(shot, {g.right - 20, y}), kGrid, 2);
    EXPECT_EQ(rows, 1) << "a major grid row";
    // The hint box's frame: the text colour brightened to (255, 0, 0), in grey 76.
    const RPoint hint{g.left + 150, g.top + 20};
    EXPECT_TRUE(Near(At(shot, hint), RColor::FromRGB(76, 76, 76), 2));
    EXPECT_TRUE(Near(At(shot, {hint.x - 1, hint.y}), kGround, 0));

    // A wheel turn over the graph zooms the owner's range in.
    const RPoint centre{(g.left + g.right) / 2, (g.top + g.bottom) / 2};
    MoveTo(Screen(centre));
    XDoTool({"click", "4"});
    ASSERT_TRUE(PumpUntil([&] { return range.MaxX - range.MinX < 0.9; })) << range.MaxX - range.MinX;
    EXPECT_NEAR(range.MaxX - range.MinX, 0.8, 1e-9);
    EXPECT_NEAR(range.MaxY - range.MinY, 0.8, 1e-9);

    // An Alt drag over a quarter of the width zooms X to it.
    const double u0 = editor->ToViewX(g.left + 40), u1 = editor->ToViewX(g.left + 140);
    MoveTo(Screen({g.left + 40, g.top + 30}));
    XDoTool({"keydown", "alt"});
    XDoTool({"mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return (editor->Options[0] & RGraphEditor::kZoomRectDrag) != 0; }));
    MoveTo(Screen({g.left + 140, g.top + 130}));
    XDoTool({"mouseup", "1"});
    XDoTool({"keyup", "alt"});
    ASSERT_TRUE(PumpUntil([&] { return (editor->Options[0] & RGraphEditor::kZoomRectDrag) == 0; }));
    EXPECT_NEAR(range.MinX, u0, 1e-9);
    EXPECT_NEAR(range.MaxX, u1, 1e-9);
}

// In software drawing a layer that wants a control of its own paints through it, in the
// editor's coordinates; under OpenGL the editor paints it.
TEST_P(GraphEditorX11, ALayerOfItsOwnPaintsInPlace)
{
    editor->RemoveLayer(&layer);
    BlockLayer own;
    own.Flags |= RGraphLayer::kOwnChildInSoftware;
    editor->AddLayer(&own, false);
    EXPECT_EQ(own.LayerControl != nullptr, GetParam() == 0);
    Show();
    const RRect g = editor->GraphRect;
    ASSERT_TRUE(PumpUntil([&] { return own.paints > 0; }));
    RBitmap shot;
    EXPECT_TRUE(PumpUntil([&] {
        return editor->TakeWindowScreenshot(shot) && Near(At(shot, {g.left + 41, g.top + 41}), kLayer, 0) &&
               Near(At(shot, {g.left + 70, g.top + 70}), kLayer, 0);
    }));
    EXPECT_FALSE(Near(At(shot, {g.left + 72, g.top + 55}), kLayer, 0));
    // Its drawer reaches as far as the layer area, not the window's width and height.
    if (GetParam() == 0) {
        EXPECT_EQ(own.size, (RPoint{editor->LayerArea.right + 1, editor->LayerArea.bottom + 1}));
    }
}

INSTANTIATE_TEST_SUITE_P(Drawers, GraphEditorX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 0 ? std::string("Software") : std::string("OpenGL");
                         });
