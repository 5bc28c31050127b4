// The graph editor without a screen: its geometry, the zoom and scroll gestures through synthetic
// control events, the owner's view range, snapping, help, window state and what the software
// drawer paints into a bitmap.

#include "gui/editors/RGraphEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RDocWriter.h"
#include "gui/window/RFakeWindowService.h"
#include "gui/window/RGlobalGUISettings.h"
#include "io/RFileStream.h"
#include "io/RGraphViewRange.h"
#include "io/RXmlElement.h"
#include "support/RAllocationCounter.h"
#include "support/RTestSandbox.h"

namespace {

// A layer that records its calls and paints a block in its colour.
struct ProbeLayer : RGraphLayer {
    explicit ProbeLayer(std::vector<int>* order = nullptr, int id = 0) : order(order), id(id) {}
    void Paint(RGraphEditor& editor, RDrawer& drawer) override
    {
        if (order)
            order->push_back(id);
        if (paintColour.alpha) {
            RRect r{editor.GraphRect.left + 10, editor.GraphRect.top + 10, editor.GraphRect.left + 30,
                    editor.GraphRect.top + 30};
            drawer.FillRectangle(r, paintColour, DrawingMode::Copy);
        }
        if (!hint.IsEmpty())
            editor.SetHint(hint, nullptr);
    }
    void UpdateMapping(RGraphEditor& editor) override
    {
        ++mappings;
        RGraphLayer::UpdateMapping(editor);
    }
    int32_t HandleEvent(RGraphEditor&, RControlEvent& event) override
    {
        return event.type == kWheel ? eatWheel : 0;
    }
    void AddHelpItems(RXmlElement& element) override
    {
        if (!helpName)
            return;
        RVariant v;
        v.SetString(RString(helpName));
        element.SetAttribute("controlname", v);
        RXmlElement* item = new RXmlElement(RString::Literal("controlitem"), &element);
        v.SetString(RString("drag points"));
        item->SetValue(v);
    }
    bool SaveState(RXmlElement& element) override
    {
        RVariant v;
        v.SetInt32(id);
        element.SetAttribute("id", v);
        return true;
    }
    void LoadState(RXmlElement& element) override
    {
        const RAttributeNode* node = element.FindAttribute("id");
        loaded = node ? int(node->GetValue().GetInt32()) : -1;
    }
    std::vector<int>* order;
    int id;
    int mappings = 0;
    int eatWheel = 0;
    int loaded = -2;
    const char* helpName = nullptr;
    RColor paintColour;
    RString hint;
};

struct GraphStyle : RStyleTest::FontLibraryHold, RTexturedStyle {
    GraphStyle()
    {
        SetResources(RStyleTest::MakeDescription());
        LoadDescription(nullptr);
    }
};

// A 400 x 300 editor in a window driven by a fake window service.
struct GraphTree {
    GraphTree()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        window->Size = {500, 400};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::LayoutEnabled, true);
        window->Style = &style;
        service.Open(window);
        editor = new RGraphEditor(window, RString("Graph"));
        editor->Position = {10, 20};
        editor->Size = {400, 300};
        window->LayoutTree();
    }
    ~GraphTree() { delete window; }
    int32_t Send(int32_t type, RPoint at, uint8_t keys = 0, int32_t wheel = 0, int32_t key = 0)
    {
        RControlEvent event;
        event.type = type;
        event.x = editor->WindowPosition.x + at.x;
        event.y = editor->WindowPosition.y + at.y;
        event.keys = keys;
        event.wheel = wheel;
        event.key = key;
        return editor->HandleEvent(event);
    }
    double MinX() const { return editor->ViewMinX.Get(); }
    double MaxX() const { return editor->ViewMaxX.Get(); }
    double MinY() const { return editor->ViewMinY.Get(); }
    double MaxY() const { return editor->ViewMaxY.Get(); }
    GraphStyle style;
    RFakeWindowService service;
    RControl root;
    RControl* window;
    RGraphEditor* editor;
};

struct PaintTarget {
    PaintTarget() : drawer(&(bitmap.Create(400, 300), bitmap)) { drawer.SetClipRect({0, 0, 399, 299}); }
    RBitmap bitmap;
    RDrawerToRBitmap drawer;
};

TEST(GraphEditorTest, GeometryFollowsMarginsCaptionsAndZoomBits)
{
    GraphTree tree;
    RGraphEditor& e = *tree.editor;
    const RRect c = e.ClientRect;
    // Default options: axis lines, X captions and left captions.
    EXPECT_EQ(e.GraphRect, (RRect{c.left + 5 + 36, c.top + 5, c.right - 5, c.bottom - 5 - 12}));
    EXPECT_EQ(e.FrameRect, (RRect{e.GraphRect.left - 2, e.GraphRect.top - 2, e.GraphRect.right + 2,
                                  e.GraphRect.bottom + 2}));
    EXPECT_EQ(e.LayerArea, (RRect{e.GraphRect.left - 2, c.top, c.right, e.GraphRect.bottom + 2}));
    // The zoomers take the bottom and the right edge.
    EXPECT_LT(c.bottom, 299);
    EXPECT_LT(c.right, 399);
    EXPECT_TRUE(e.ZoomerX->IsVisible());
    EXPECT_TRUE(e.ZoomerY->IsVisible());
    int32_t w = 0, h = 0;
    e.GetContentMinimalSize(w, h);
    EXPECT_EQ(w, 60 + 41 + 5);
    EXPECT_EQ(h, 5 + 17 + 30);

    // Right captions on, axis lines and the other captions off.
    e.Options[0] = (e.Options[0] & ~(RGraphEditor::kCaptionsX | RGraphEditor::kCaptionsYLeft)) |
                   RGraphEditor::kCaptionsYRight;
    e.Options[1] &= uint8_t(~RGraphEditor::kAxisLines);
    e.UpdateGeometry();
    EXPECT_EQ(e.GraphRect, (RRect{c.left + 5, c.top + 5, c.right - 41, c.bottom - 5}));
    // Neither captions nor axis lines: no margins at all; the layers' sizes count.
    e.Options[0] &= uint8_t(~RGraphEditor::kCaptionsYRight);
    e.UpdateGeometry();
    EXPECT_EQ(e.GraphRect, c);
    ProbeLayer layer;
    e.AddLayer(&layer, false);
    const int before = layer.mappings;
    e.Options[0] &= uint8_t(~RGraphEditor::kZoomY);
    e.UpdateGeometry();
    EXPECT_FALSE(e.ZoomerY->IsVisible());
    EXPECT_GT(layer.mappings, before);
    e.GetContentMinimalSize(w, h);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 30);
}

TEST(GraphEditorTest, WheelZoomsAroundThePointerAndScrollsWithModifiers)
{
    GraphTree tree;
    RGraphEditor& e = *tree.editor;
    const RRect g = e.GraphRect;
    const RPoint at{g.left + (g.right - g.left) / 4, g.top + (g.bottom - g.top) / 2};
    const double ux = e.ToViewX(at.x), vy = e.ToViewY(at.y);
    EXPECT_EQ(tree.Send(kWheel, at, 0, 120), 1);
    EXPECT_NEAR(tree.MaxX() - tree.MinX(), 0.8, 1e-12);
    EXPECT_NEAR(tree.MaxY() - tree.MinY(), 0.8, 1e-12);
    EXPECT_NEAR(e.ToViewX(at.x), ux, 1e-12);
    EXPECT_NEAR(e.ToViewY(at.y), vy, 1e-12);
    // Out again, whatever the number of notches.
    tree.Send(kWheel, at, 0, -360);
    EXPECT_NEAR(tree.MaxX() - tree.MinX(), 1.0, 1e-12);

    // Over the caption column only Y zooms, even with the Y zoom locked; below only X.
    e.ZoomerY->locked.Write(true);
    tree.Send(kWheel, {g.left - 10, at.y}, 0, 120);
    EXPECT_NEAR(tree.MaxY() - tree.MinY(), 0.8, 1e-12);
    EXPECT_NEAR(tree.MaxX() - tree.MinX(), 1.0, 1e-12);
    tree.Send(kWheel, {at.x, g.bottom + 5}, 0, 120);
    EXPECT_NEAR(tree.MaxX() - tree.MinX(), 0.8, 1e-12);
    // Over the graph the locked Y stays.
    tree.Send(kWheel, at, 0, 120);
    EXPECT_NEAR(tree.MaxX() - tree.MinX(), 0.64, 1e-12);
    EXPECT_NEAR(tree.MaxY() - tree.MinY(), 0.8, 1e-12);

    // Shift scrolls X by the bar's step per notch; a delta of 240 is two steps, 60 one.
    const double step = e.ZoomerX->scrollBar->GetStep() / double(RZoomer::kBarMaximum);
    const double x0 = tree.MinX();
    tree.Send(kWheel, at, kKeyShift, -240);
    EXPECT_NEAR(tree.MinX() - x0, 2 * step, 1e-8);
    tree.Send(kWheel, at, kKeyShift, 60);
    EXPECT_NEAR(tree.MinX() - x0, step, 1e-8);
    const double y0 = tree.MinY();
    tree.Send(kWheel, at, kKeyCtrl, -120);
    EXPECT_NE(tree.MinY(), y0);
    EXPECT_NEAR(tree.MaxX() - tree.MinX(), 0.64, 1e-12);
    // Alt + wheel is not the editor's; an active layer sees the wheel first.
    const double width = tree.MaxX() - tree.MinX();
    tree.Send(kWheel, at, kKeyAlt, 120);
    EXPECT_NEAR(tree.MaxX() - tree.MinX(), width, 1e-12);
    ProbeLayer layer;
    layer.Flags = RGraphLayer::kActive | RGraphLayer::kVisible;
    layer.eatWheel = 7;
    e.AddLayer(&layer, false);
    EXPECT_EQ(tree.Send(kWheel, at, 0, 120), 7);
    EXPECT_NEAR(tree.MaxX() - tree.MinX(), width, 1e-12);
}

TEST(GraphEditorTest, AltDragZoomsToTheBandAndCtrlAltDragScrollsWithinTheRange)
{
    GraphTree tree;
    RGraphEditor& e = *tree.editor;
    RGraphViewRange range;
    e.AttachViewRange(&range);
    const RRect g = e.GraphRect;
    const RPoint a{g.left + (g.right - g.left) / 4, g.bottom - (g.bottom - g.top) / 4};
    const RPoint b{g.left + (g.right - g.left) / 2, g.bottom - (g.bottom - g.top) / 2};
    const double ax = e.ToViewX(a.x), ay = e.ToViewY(a.y), bx = e.ToViewX(b.x), by = e.ToViewY(b.y);
    // A plain Alt click changes nothing.
    tree.Send(kLeftPress, a, kKeyAlt);
    EXPECT_EQ(e.GetCursor(a, nullptr), RGraphEditor::kCursorCross);
    tree.Send(kLeftRelease, a, kKeyAlt);
    EXPECT_DOUBLE_EQ(range.MaxX, 1.0);
    EXPECT_EQ(e.Options[0] & RGraphEditor::kZoomRectDrag, 0);
    // Dragging from b up-left to a, the band is ordered; the owner's record holds the view.
    EXPECT_EQ(tree.Send(kLeftPress, b, kKeyAlt), 1);
    tree.Send(kMouseMove, a, kKeyAlt | kKeyLeftButton);
    tree.Send(kLeftRelease, a, kKeyAlt);
    EXPECT_NEAR(range.MinX, ax, 1e-9);
    EXPECT_NEAR(range.MaxX, bx, 1e-9);
    EXPECT_NEAR(range.MinY, by < ay ? by : ay, 1e-9);
    EXPECT_NEAR(range.MaxY, by < ay ? ay : by, 1e-9);

    // Ctrl + Alt drag moves the view with the pointer and stops at the left end.
    const double width = range.MaxX - range.MinX;
    tree.Send(kLeftPress, b, kKeyAlt | kKeyCtrl);
    EXPECT_EQ(e.GetCursor(b, nullptr), RGraphEditor::kCursorMove);
    const int32_t dx = (g.right - g.left) / 10;
    const double before = range.MinX;
    tree.Send(kMouseMove, {b.x + dx, b.y}, kKeyAlt | kKeyCtrl | kKeyLeftButton);
    EXPECT_NEAR(range.MinX, before - width * dx / (g.right - g.left), 1e-9);
    EXPECT_NEAR(range.MaxX - range.MinX, width, 1e-9);
    const RPoint far{g.right + 3 * (g.right - g.left), b.y};
    tree.Send(kMouseMove, far, kKeyAlt | kKeyCtrl | kKeyLeftButton);
    EXPECT_NEAR(range.MinX, 0.0, 1e-9);
    EXPECT_NEAR(range.MaxX, width, 1e-9);
    tree.Send(kLeftRelease, far, kKeyAlt | kKeyCtrl);
    EXPECT_EQ(e.Options[0] & RGraphEditor::kScrollDrag, 0);

    // Alt double clicks: left zooms out, right zooms in.
    const double w0 = range.MaxX - range.MinX;
    tree.Send(kRightDoubleClick, b, kKeyAlt);
    EXPECT_NEAR(range.MaxX - range.MinX, w0 * 0.8, 1e-9);
    tree.Send(kLeftDoubleClick, b, kKeyAlt);
    EXPECT_NEAR(range.MaxX - range.MinX, w0, 1e-9);

    // Cursors over the caption column and row.
    EXPECT_EQ(e.GetCursor({g.left - 5, b.y}, nullptr), RGraphEditor::kCursorNorthSouth);
    EXPECT_EQ(e.GetCursor({b.x, g.bottom + 5}, nullptr), RGraphEditor::kCursorWestEast);
}

TEST(GraphEditorTest, ArrowKeysMoveTheZoomerBars)
{
    GraphTree tree;
    RGraphEditor& e = *tree.editor;
    const RRect g = e.GraphRect;
    tree.Send(kWheel, {(g.left + g.right) / 2, (g.top + g.bottom) / 2}, 0, 120);
    const int32_t page = e.ZoomerX->scrollBar->pageSize;
    const int32_t x = e.ZoomerX->scrollBar->GetPosition(), y = e.ZoomerY->scrollBar->GetPosition();
    EXPECT_EQ(tree.Send(kKeyDown, {0, 0}, 0, 0, 0x27), 1);
    EXPECT_EQ(e.ZoomerX->scrollBar->GetPosition(), x + page / 16);
    EXPECT_NEAR(tree.MinX(), double(x + page / 16) / RZoomer::kBarMaximum, 1e-8);
    tree.Send(kKeyDown, {0, 0}, 0, 0, 0x26);
    // The zoomer maps its double position back onto the bar, which may round by one unit.
    EXPECT_NEAR(e.ZoomerY->scrollBar->GetPosition(), y - e.ZoomerY->scrollBar->pageSize / 16, 1);
    EXPECT_EQ(tree.Send(kKeyUp, {0, 0}, 0, 0, 0x25), 1);
}

TEST(GraphEditorTest, ViewRangeStoresNonDefaultsAndALoadedRecordShowsAfterLayout)
{
    RXmlElement settings(RString::Literal("Settings"));
    {
        GraphTree tree;
        RGraphViewRange range;
        tree.editor->AttachViewRange(&range);
        StoreViewRange(range, RStorer{1, &settings}, RTextRef("Zoom"));
        EXPECT_EQ(settings.FindSubItem(RTextRef("Zoom")), nullptr);
        const RRect g = tree.editor->GraphRect;
        tree.Send(kWheel, {(g.left + g.right) / 2, (g.top + g.bottom) / 2}, 0, 120);
        StoreViewRange(range, RStorer{1, &settings}, RTextRef("Zoom"));
        ASSERT_NE(settings.FindSubItem(RTextRef("Zoom")), nullptr);
    }
    GraphTree tree;
    RGraphViewRange range;
    tree.editor->AttachViewRange(&range);
    StoreViewRange(range, RStorer{0, &settings}, RTextRef("Zoom"));
    tree.window->LayoutTree();
    EXPECT_NEAR(range.MaxX - range.MinX, 0.8, 1e-9);
    EXPECT_NEAR(tree.editor->ZoomerX->GetPageSize(), 0.8, 1e-9);
    EXPECT_NEAR(tree.editor->ZoomerY->GetPosition(), 1 - range.MaxY, 1e-9);
    // The record's locks are the zoomers' locks.
    range.LockY = true;
    EXPECT_TRUE(tree.editor->ZoomerY->IsLocked());
    const RRect g = tree.editor->GraphRect;
    tree.Send(kWheel, {(g.left + g.right) / 2, (g.top + g.bottom) / 2}, 0, 120);
    EXPECT_NEAR(range.MaxX - range.MinX, 0.64, 1e-9);
    EXPECT_NEAR(range.MaxY - range.MinY, 0.8, 1e-9);
}

TEST(GraphEditorTest, SnapUsesTheLastGridCompletedWithTheEnds)
{
    GraphTree tree;
    RGraphEditor& e = *tree.editor;
    EXPECT_DOUBLE_EQ(e.SnapX(0.37), 0.37);
    e.XSnapValues = {0.5, 0.25};
    struct Case {
        double in, out;
    } cases[] = {{0.375, 0.5}, {0.9, 1.0}, {0.1, 0.0}, {0.2, 0.25}, {-3.0, 0.0}, {7.0, 1.0}, {0.5, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_DOUBLE_EQ(e.SnapX(c.in), c.out);
    }
    EXPECT_EQ(e.XSnapValues, (std::vector<double>{0.0, 0.25, 0.5, 1.0}));
    EXPECT_DOUBLE_EQ(e.SnapY(0.6), 0.6);
}

TEST(GraphEditorTest, HelpListsZoomItemsByTheZoomBitsAndVisibleLayers)
{
    auto items = [](RXmlElement& element) {
        int n = 0;
        for (RXmlElement* c = element.GetFirstChild(); c; c = c->GetNextSibling())
            n += c->GetName() == RString::Literal("controlitem");
        return n;
    };
    auto info = [](RXmlElement& element) {
        const RAttributeNode* node = element.FindAttribute("info");
        return node ? node->GetValue().GetString() : RString();
    };
    struct Case {
        uint8_t zoom;
        int count;
    } cases[] = {{RGraphEditor::kZoomX | RGraphEditor::kZoomY, 4}, {RGraphEditor::kZoomX, 1}, {0, 0}};
    for (const Case& c : cases) {
        GraphTree tree;
        tree.editor->Options[0] =
            (tree.editor->Options[0] & ~(RGraphEditor::kZoomX | RGraphEditor::kZoomY)) | c.zoom;
        RXmlElement help;
        tree.editor->CollectHelp(help);
        EXPECT_EQ(items(help), c.count);
        EXPECT_EQ(help.FindAttribute("controlname")->GetValue().GetString(), RString("Graph editor"));
    }
    GraphTree tree;
    ProbeLayer named, unnamed, hidden;
    named.helpName = "Envelope";
    hidden.helpName = "Hidden";
    hidden.Flags = 0;
    tree.editor->AddLayer(&named, false);
    tree.editor->AddLayer(&unnamed, false);
    tree.editor->AddLayer(&hidden, false);
    RXmlElement help;
    tree.editor->CollectHelp(help);
    EXPECT_EQ(info(help), RString("<header1>Envelope</header1><li>drag points</li>"));
}

TEST(GraphEditorTest, WindowStateKeepsEachLayerUnderItsIndex)
{
    RXmlElement state(RString::Literal("state"));
    {
        GraphTree tree;
        ProbeLayer a(nullptr, 10), b(nullptr, 11), c(nullptr, 12);
        tree.editor->AddLayer(&a, false);
        tree.editor->AddLayer(&b, false);
        tree.editor->AddLayer(&c, false);
        EXPECT_TRUE(tree.editor->SaveWindowState(state));
    }
    for (const char* name : {"graph0", "graph1", "graph2"})
        EXPECT_NE(state.FindSubItem(RTextRef(name)), nullptr) << name;
    // Through a settings file and back.
    RTest::RTestSandbox sandbox;
    const RString file(sandbox.Path("window.xml").string().c_str());
    {
        RFileStream out(file, RFileStream::kOpenWriteNew);
        state.SaveXML(out, false, false);
    }
    RXmlElement loaded(RString::Literal("state"));
    {
        RFileStream in(file, RFileStream::kOpenRead);
        loaded.LoadXML(in);
    }
    GraphTree tree;
    ProbeLayer a, b;
    tree.editor->AddLayer(&a, false);
    tree.editor->AddLayer(&b, false);
    tree.editor->RestoreWindowState(loaded);
    EXPECT_EQ(a.loaded, 10);
    EXPECT_EQ(b.loaded, 11);
}

TEST(GraphEditorTest, LayersDetachEitherWay)
{
    GraphTree tree;
    {
        ProbeLayer layer;
        tree.editor->AddLayer(&layer, true);
        EXPECT_EQ(layer.Editor, tree.editor);
        EXPECT_EQ(tree.editor->GetLayerCount(), 1);
    }
    EXPECT_EQ(tree.editor->GetLayerCount(), 0);
    ProbeLayer survivor;
    {
        GraphTree other;
        other.editor->AddLayer(&survivor, false);
    }
    EXPECT_EQ(survivor.Editor, nullptr);
}

// The fallback scale without axes: a grid of 7.5-pixel cells, every fourth line major; layers
// from last attached to first, the paint-after pass on top; a layer's hint box.
TEST(GraphEditorTest, PaintsTheFallbackGridLayersInOrderAndTheHint)
{
    GraphTree tree;
    RGraphEditor& e = *tree.editor;
    e.GridColour = RColor::FromRGB(255, 255, 255, 200);
    e.AxisColour = RColor::FromRGB(0, 255, 0, 255);
    std::vector<int> order;
    ProbeLayer first(&order, 1), second(&order, 2), after(&order, 3);
    after.Flags |= RGraphLayer::kPaintAfterOthers;
    first.paintColour = RColor::FromRGB(200, 0, 0, 255);
    e.AddLayer(&after, false);
    e.AddLayer(&first, false);
    e.AddLayer(&second, false);
    RBitmap bitmap;
    bitmap.Create(400, 300);
    bitmap.Fill(RColor::FromRGB(0, 0, 0, 255));
    RDrawerToRBitmap drawer(&bitmap);
    drawer.SetClipRect({0, 0, 399, 299});
    e.Paint(drawer);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
    const RRect g = e.GraphRect;
    const int32_t width = g.right - g.left + 1;
    const int32_t n = (width / 60) * 4 * 2;  // 60 / 30 = 2 lines per caption spacing
    const int32_t y = g.bottom - 3;
    auto grey = [&](int32_t x) { return int(bitmap.PixelAt(x, y).red); };
    // Major lines at alpha 200, minor at 100; none between.
    for (int32_t k = 1; k < n; ++k) {
        const int32_t x = g.left + k * width / n;
        SCOPED_TRACE(k);
        if (bitmap.PixelAt(x, y).green == 255 && bitmap.PixelAt(x, y).red == 0)
            continue;  // caption text
        EXPECT_NEAR(grey(x), k % 4 == 0 ? 200 : 100, 3);
    }
    // The axis lines on the left and bottom edge.
    EXPECT_NEAR(bitmap.PixelAt(g.left, (g.top + g.bottom) / 2).green, 255, 2);
    EXPECT_NEAR(bitmap.PixelAt((g.left + g.right) / 2, g.bottom).green, 255, 2);
    // The first layer's block.
    EXPECT_EQ(bitmap.PixelAt(g.left + 20, g.top + 20).red, 200);
    // The fallback grid adds nothing to snap to.
    EXPECT_DOUBLE_EQ(e.SnapX(0.3), 0.3);
}

TEST(GraphEditorTest, ALayerWantingItsOwnControlGetsOneOnlyInSoftwareDrawing)
{
    const int32_t saved = RGlobalGUISettings::enable;
    for (const int32_t enable : {0, 1}) {
        SCOPED_TRACE(enable);
        RGlobalGUISettings::enable = enable;
        GraphTree tree;
        std::vector<int> order;
        ProbeLayer own(&order, 1), plain(&order, 2);
        own.Flags |= RGraphLayer::kOwnChildInSoftware;
        tree.editor->AddLayer(&own, false);
        tree.editor->AddLayer(&plain, false);
        tree.editor->UpdateGeometry();
        ASSERT_EQ(own.LayerControl != nullptr, enable == 0);
        if (own.LayerControl) {
            const RRect& area = tree.editor->LayerArea;
            const RRect& client = tree.editor->ClientRect;
            EXPECT_EQ(own.LayerControl->Position, (RPoint{area.left - client.left, area.top - client.top}));
            EXPECT_EQ(own.LayerControl->Size,
                      (RPoint{area.right - area.left + 1, area.bottom - area.top + 1}));
        }
        PaintTarget target;
        tree.editor->Paint(target.drawer);
        const std::vector<int> painted = enable == 0 ? std::vector<int>{2} : std::vector<int>{2, 1};
        EXPECT_EQ(order, painted);
    }
    RGlobalGUISettings::enable = saved;
}

TEST(GraphEditorTest, HintBoxFlipsNearTheBottomRightCorner)
{
    GraphTree tree;
    RGraphEditor& e = *tree.editor;
    const RRect g = e.GraphRect;
    RRect r;
    e.GetHintRect(r, {g.left + 10, g.top + 10}, {50, 20}, false, true);
    EXPECT_EQ(r, (RRect{g.left + 10, g.top + 30, g.left + 59, g.top + 49}));
    e.GetHintRect(r, {g.right - 5, g.bottom - 5}, {50, 20}, false, true);
    EXPECT_EQ(r, (RRect{g.right - 5 - 51, g.bottom - 5 - 41, g.right - 7, g.bottom - 27}));
    // Larger than the graph: pinned to its top-left corner.
    e.GetHintRect(r, {g.left + 10, g.top + 10}, {2000, 2000}, false, false);
    EXPECT_EQ(r.left, g.left);
    EXPECT_EQ(r.top, g.top);
}

// Two marks at 0.25 and 0.5 of the axis.
struct TwoMarkAxis : RGraphAxis {
    TwoMarkAxis()
    {
        RLockGuard guard(lock);
        Append(0.25, RString("a"), 0);
        Append(0.5, RString("b"), 0);
    }
};

// A lock that can never be taken: RLockGuard raises.
struct BrokenLock : RLock {
    bool Lock(bool, bool, bool) override { return false; }
    void Unlock(bool) override {}
};

TEST(GraphEditorTest, AxisMarksDrawTheGridAndFeedTheSnapping)
{
    GraphTree tree;
    RGraphEditor& e = *tree.editor;
    TwoMarkAxis axis;
    e.XAxis = &axis;
    e.XSubdivisions = 1;
    e.Options[1] &= uint8_t(~RGraphEditor::kAxisLines);
    PaintTarget target;
    e.Paint(target.drawer);
    EXPECT_DOUBLE_EQ(e.SnapX(0.375), 0.5);
    EXPECT_DOUBLE_EQ(e.SnapX(0.9), 1.0);
    EXPECT_DOUBLE_EQ(e.SnapX(0.2), 0.25);
    // Vertical lines off: nothing to snap to after the next paint.
    e.Options[1] &= uint8_t(~RGraphEditor::kGridVertical);
    e.Paint(target.drawer);
    EXPECT_DOUBLE_EQ(e.SnapX(0.375), 0.375);
    // With axis lines on, the first and last marks draw no line and give no snap value.
    e.Options[1] |= RGraphEditor::kGridVertical | RGraphEditor::kAxisLines;
    e.Paint(target.drawer);
    EXPECT_DOUBLE_EQ(e.SnapX(0.3), 0.3);
}

TEST(GraphEditorTest, AFailingDataLockDropsTheScalesButTheLayersStillPaint)
{
    GraphTree tree;
    RGraphEditor& e = *tree.editor;
    BrokenLock lock;
    e.DataLock = &lock;
    e.GridColour = RColor::FromRGB(255, 255, 255, 255);
    std::vector<int> order;
    ProbeLayer layer(&order, 1);
    e.AddLayer(&layer, false);
    PaintTarget target;
    target.bitmap.Fill(RColor::FromRGB(0, 0, 0, 255));
    e.Paint(target.drawer);
    EXPECT_EQ(order, (std::vector<int>{1}));
    // No grid line anywhere in the graph's middle row.
    const RRect g = e.GraphRect;
    int lit = 0;
    for (int32_t x = g.left + 2; x < g.right - 2; ++x)
        lit += target.bitmap.PixelAt(x, (g.top + g.bottom) / 2).red > 0;
    EXPECT_EQ(lit, 0);
}

// The built-in scale, and scales from axes on all three edges: repaints at a steady size reuse
// the snap arrays, the axes' layout storage and the editor's caption content.
TEST(GraphEditorTest, RepaintsAtASteadySizeAllocateNothing)
{
    for (const bool axes : {false, true}) {
        SCOPED_TRACE(axes);
        GraphTree tree;
        RGraphEditor& e = *tree.editor;
        RFrequencyAxis frequencies(20, 20000);
        RDecibelAxis decibels(12);
        RGraphAxis percent;
        percent.SetupIntRange(0, 100, 20);
        if (axes) {
            e.XAxis = &frequencies;
            e.YLeftAxis = &decibels;
            e.YRightAxis = &percent;
            e.Options[0] |= RGraphEditor::kCaptionsYRight;
            e.UpdateGeometry();
        }
        ProbeLayer layer;
        e.AddLayer(&layer, false);
        PaintTarget target;
        for (int i = 0; i < 3; ++i)
            e.Paint(target.drawer);
        e.SnapX(0.3);
        e.SnapY(0.3);
        RTest::RAllocationCounter counter;
        for (int i = 0; i < 100; ++i) {
            e.Paint(target.drawer);
            e.SnapX(0.3);
            e.SnapY(0.3);
        }
        EXPECT_EQ(counter.Allocations(), 0);
        if (axes) {
            EXPECT_GT(e.XSnapValues.size(), 10u);
        }
    }
}

// The diagonals of the full extent, the crosshair at the mouse, and a right scale from an axis
// that shows captions but draws no grid.
TEST(GraphEditorTest, PaintsDiagonalsCrosshairAndARightScaleWithoutGrid)
{
    GraphTree tree;
    RGraphEditor& e = *tree.editor;
    e.GridColour = RColor::FromRGB(255, 255, 255, 255);
    e.Options[0] &= uint8_t(~(RGraphEditor::kCaptionsX | RGraphEditor::kCaptionsYLeft));
    e.Options[0] |= RGraphEditor::kCaptionsYRight;
    e.Options[1] = RGraphEditor::kRightFollowsView | RGraphEditor::kDiagonalRising |
                   RGraphEditor::kDiagonalFalling | RGraphEditor::kCrosshairVertical;
    e.Options[2] = RGraphEditor::kCrosshairHorizontal;
    RGraphAxis right;
    right.SetupIntRange(0, 100, 10);
    e.YRightAxis = &right;
    e.UpdateGeometry();
    const RRect g = e.GraphRect;
    const RPoint mouse{g.left + 37, g.top + 23};
    tree.service.cursorPoint = {e.WindowPosition.x + mouse.x, e.WindowPosition.y + mouse.y};
    // The editor's own style answers the drawer: the crosshair and the captions use its colour 1.
    RBitmap bitmap;
    bitmap.Create(400, 300);
    bitmap.Fill(RColor::FromRGB(0, 0, 0, 255));
    RControlDrawer drawer(e);
    drawer.SetTarget(&bitmap);
    drawer.SetClipRect({0, 0, 399, 299});
    e.Paint(drawer);
    EXPECT_EQ(e.MousePos, mouse);
    auto lit = [&](int32_t x, int32_t y) { return bitmap.PixelAt(x, y).red > 0; };
    // On each diagonal at a quarter of the width, within a pixel.
    const int32_t x = g.left + (g.right - g.left) / 4;
    const double t = double(x - g.left) / (g.right - g.left);
    const int32_t rising = int32_t(g.bottom - t * (g.bottom - g.top));
    const int32_t falling = int32_t(g.top + t * (g.bottom - g.top));
    EXPECT_TRUE(lit(x, rising) || lit(x, rising - 1) || lit(x, rising + 1));
    EXPECT_TRUE(lit(x, falling) || lit(x, falling - 1) || lit(x, falling + 1));
    // The crosshair's two lines cross at the mouse.
    EXPECT_TRUE(lit(g.right - 3, mouse.y));
    EXPECT_TRUE(lit(mouse.x, g.bottom - 3));
    // No grid from the right scale: a column near the right edge crosses only the two diagonals
    // and the crosshair.
    int32_t lines = 0;
    const int32_t column = g.right - 10;
    for (int32_t py = g.top + 1; py < g.bottom; ++py)
        lines += lit(column, py) && !lit(column, py - 1);
    EXPECT_EQ(lines, 3);
    // The right captions: some text right of the graph.
    int32_t text = 0;
    for (int32_t py = g.top; py <= g.bottom; ++py)
        for (int32_t px = g.right + 4; px < e.ClientRect.right; ++px)
            text += bitmap.PixelAt(px, py).green > 0;
    EXPECT_GT(text, 20);
    EXPECT_DOUBLE_EQ(e.SnapY(0.43), 0.43);
}

// Records whether the style's upper-case setting applied while the scale was laid out.
struct FlagProbeAxis : TwoMarkAxis {
    bool LayoutMarks(RCaptionMeasurer& measurer, const RRect& area, int32_t orientation,
                     RGraphAxisLayout& layout, const RGraphAxisOptions& options, double viewStart,
                     double viewEnd, int32_t font) override
    {
        upperCaseSeen = editor->Has(RControl::UpperCase);
        return TwoMarkAxis::LayoutMarks(measurer, area, orientation, layout, options, viewStart, viewEnd,
                                        font);
    }
    RGraphEditor* editor = nullptr;
    bool upperCaseSeen = true;
};

// Scales paint with plain fonts; the flag is back for the layers and after the paint, also when
// the scales fail.
TEST(GraphEditorTest, ScalesPaintWithoutTheUpperCaseFlagAndRestoreIt)
{
    struct FlagLayer : RGraphLayer {
        void Paint(RGraphEditor& editor, RDrawer&) override { seen = editor.Has(RControl::UpperCase); }
        bool seen = false;
    };
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        GraphTree tree;
        RGraphEditor& e = *tree.editor;
        FlagProbeAxis axis;
        axis.editor = &e;
        e.XAxis = &axis;
        BrokenLock lock;
        if (broken)
            e.DataLock = &lock;
        FlagLayer layer;
        e.AddLayer(&layer, false);
        ASSERT_TRUE(e.Has(RControl::UpperCase));
        PaintTarget target;
        e.Paint(target.drawer);
        if (!broken) {
            EXPECT_FALSE(axis.upperCaseSeen);
        }
        EXPECT_TRUE(layer.seen);
        EXPECT_TRUE(e.Has(RControl::UpperCase));
    }
}

// The documentation export: readying the window reaches the layers; their sub-windows are written
// one nesting level deeper, and not at all in export mode 2; the owner's event fires in every mode.
TEST(GraphEditorTest, DocumentationExportNestsTheLayersSubWindows)
{
    struct DocLayer : RGraphLayer {
        void PrepareForDoc(RGraphEditor&) override { ++prepared; }
        void AddSubWindowsDoc(RGraphEditor&, void* writer) override
        {
            nesting.push_back(static_cast<RDocWriter*>(writer)->SubWindowNesting);
        }
        int prepared = 0;
        std::vector<int32_t> nesting;
    };
    struct Counter : REventReceiver {
        void OnDoc(const RDocWriterPayload& payload)
        {
            ++events;
            writer = payload.writer;
        }
        int events = 0;
        void* writer = nullptr;
    };
    GraphTree tree;
    RGraphEditor& e = *tree.editor;
    EXPECT_EQ(e.ReservedQuery23(), 1);
    DocLayer a, b;
    e.AddLayer(&a, false);
    e.AddLayer(&b, false);
    Counter counter;
    e.OnAddSubWindowsDoc.Connect(&counter, &Counter::OnDoc);
    e.SetEnabled(false);
    tree.window->ExpandAndEnableAll();
    EXPECT_EQ(a.prepared, 1);
    EXPECT_EQ(b.prepared, 1);
    EXPECT_TRUE(e.IsEnabled());

    RDocWriter writer;
    writer.SubWindowNesting = 2;
    e.AddSubWindowsDoc(&writer);
    EXPECT_EQ(a.nesting, (std::vector<int32_t>{3}));
    EXPECT_EQ(b.nesting, (std::vector<int32_t>{3}));
    EXPECT_EQ(writer.SubWindowNesting, 2);
    EXPECT_EQ(counter.events, 1);
    EXPECT_EQ(counter.writer, &writer);

    const int32_t saved = DocExportMode;
    DocExportMode = 2;
    e.AddSubWindowsDoc(&writer);
    DocExportMode = saved;
    EXPECT_EQ(a.nesting.size(), 1u);
    EXPECT_EQ(counter.events, 2);
}

}  // namespace
