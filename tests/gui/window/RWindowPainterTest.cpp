// The window painter: dirty rectangles, painting one control through its drawer proxy, the
// measuring drawer, and a panel of statics painted by the X11 window service under Xvfb.

#include "gui/window/RWindowPainter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "RBitmapWindowService.h"
#include "RTestStyle.h"
#include "gui/draw/RFontTestFixture.h"
#include "gui/window/RControl.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RXvfb.h"

namespace {

using RTest::RTestStyle;

// A root, a window of 100 by 80 and the controls a test adds, opened in a service that draws into
// a bitmap in memory. The order of use is Add for each control, then LayOut, then Clean where a
// test needs a known start.
struct PainterTree {
    PainterTree()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Window"));
        window->Style = &style;
        window->Size = {100, 80};
        // The tests count on the window staying 100 by 80 through the layout: a control at 90, 70
        // has to stick out of it.
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSize, false);
        service.Open(window);
        // The window owns this painter; the painting tests reach it through WindowDrawer. It is
        // set after Open, so it is the one in place when they paint.
        window->WindowDrawer = std::make_unique<RWindowPainter>();
    }
    // Runs before the members are destroyed, so the style, the service and the root that the
    // window refers to are still alive.
    ~PainterTree() { delete window; }
    // The control is created under the window and no test deletes it; it is left to its parent.
    RControl* Add(const char* id, RPoint position, RPoint size)
    {
        RControl* c = new RControl(window, RString(id));
        c->Position = position;
        c->Size = size;
        return c;
    }
    // Call it after the last Add: the layout is switched on only here and then runs once over the
    // whole tree.
    void LayOut()
    {
        window->Set(RControl::LayoutEnabled, true);
        window->LayoutTree();
    }
    // Rectangles include their right and bottom edges, so -1 there makes the rectangle empty: a
    // width of -1 - 0 + 1 = 0. The flag is cleared as well, because a control can be marked dirty
    // with an empty rectangle.
    static void Clean(RControl* c)
    {
        c->HasDirtyRect = false;
        c->DirtyRect = RRect{0, 0, -1, -1};
    }
    RTest::RBitmapWindowService service;
    RTestStyle style;
    RControl root;
    RControl* window;
};

// AddDirtyRect widens the control's own rectangle and passes the new part, moved to window
// coordinates, to the window. Its result is false only where the control was already dirty there,
// not where the window stayed untouched.
TEST(WindowPainterTest, DirtyRectanglesReachTheWindowOnlyInsideIt)
{
    PainterTree tree;
    RControl* child = tree.Add("Child", {10, 10}, {50, 40});
    // Only its first 10 by 10 pixels lie in the window, which ends at 99, 79.
    RControl* beyond = tree.Add("Beyond", {90, 70}, {50, 50});
    tree.LayOut();
    PainterTree::Clean(child);
    PainterTree::Clean(tree.window);
    RWindowPainter painter;

    // Child lies at 10, 10, so its 0 to 9 become 10 to 19 in the window.
    EXPECT_TRUE(painter.AddDirtyRect(child, {0, 0, 9, 9}));
    EXPECT_TRUE(child->HasDirtyRect);
    EXPECT_EQ(child->DirtyRect, (RRect{0, 0, 9, 9}));
    EXPECT_TRUE(tree.window->HasDirtyRect);
    EXPECT_EQ(tree.window->DirtyRect, (RRect{10, 10, 19, 19})) << "moved by the control's position";

    // Child stays dirty from 0 to 9 and only the window is cleaned; a window that stays clean then
    // proves that the call ended at the child.
    PainterTree::Clean(tree.window);
    EXPECT_FALSE(painter.AddDirtyRect(child, {2, 2, 5, 5})) << "inside the dirty rectangle";
    EXPECT_TRUE(child->HasDirtyRect);
    EXPECT_FALSE(tree.window->HasDirtyRect);

    // The child holds the union, 0 to 29, but the window gets only the added part: 20 + 10 = 30 up
    // to 29 + 10 = 39.
    EXPECT_TRUE(painter.AddDirtyRect(child, {20, 20, 29, 29}));
    EXPECT_EQ(child->DirtyRect, (RRect{0, 0, 29, 29}));
    EXPECT_EQ(tree.window->DirtyRect, (RRect{30, 30, 39, 39}));

    PainterTree::Clean(tree.window);
    PainterTree::Clean(beyond);
    // In the window this starts at 90 + 20 = 110, 70 + 20 = 90, past its last pixel, so the
    // control is marked and the window is not.
    EXPECT_TRUE(painter.AddDirtyRect(beyond, {20, 20, 30, 30}));
    EXPECT_TRUE(beyond->HasDirtyRect);
    EXPECT_FALSE(tree.window->HasDirtyRect) << "outside the window's visible rectangle";

    PainterTree::Clean(beyond);
    // Right and bottom lie before left and top, so nothing is covered.
    EXPECT_TRUE(painter.AddDirtyRect(beyond, {5, 5, 4, 4}));
    EXPECT_TRUE(beyond->HasDirtyRect) << "an empty rectangle still marks the control";
    EXPECT_TRUE(beyond->DirtyRect.IsEmpty());
    EXPECT_FALSE(tree.window->HasDirtyRect);

    // With false the painter keeps the change at the control.
    RWindowPainter alone(false);
    PainterTree::Clean(child);
    EXPECT_TRUE(alone.AddDirtyRect(child, {0, 0, 3, 3}));
    EXPECT_FALSE(tree.window->HasDirtyRect) << "without propagation the window is left alone";
}

// Notes which painting steps ran and what the drawer showed at that time. The current drawer
// exists only during painting and is used here without a null check, so this control must be
// painted through a painter.
struct Recorder : RControl {
    using RControl::RControl;
    bool PaintBackground() override
    {
        ++backgrounds;
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        drawer->GetClipRect(clip);
        origin = drawer->GetOrigin();
        // The result decides whether PaintContent follows.
        return paintContent;
    }
    void PaintContent() override { ++contents; }
    bool paintContent = true;
    int32_t backgrounds = 0, contents = 0;
    RRect clip;
    RPoint origin;
};

// Paints one control directly, with no window service asking for it, and checks which steps run
// and how the area given is turned into a clip.
TEST(WindowPainterTest, PaintingOneControl)
{
    struct Case {
        const char* name;
        int32_t controlType;
        bool background, collapsed;
        int32_t backgrounds, contents;
    };
    // Collapsing, like a background that answers false, drops only the content; a control type of
    // 0 drops the background too.
    const Case cases[] = {{"plain", 4, true, false, 1, 1},
                          {"the background says no", 4, false, false, 1, 0},
                          {"collapsed", 4, true, true, 1, 0},
                          {"empty control type", 0, true, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PainterTree tree;
        Recorder* control = new Recorder(tree.window, RString("Control"));
        control->Position = {30, 20};
        control->Size = {40, 30};
        control->ControlType = c.controlType;
        control->paintContent = c.background;
        tree.LayOut();
        if (c.collapsed)
            control->SetCollapsed(true);
        // The area is in the control's coordinates. With the control at 30, 20 the window's drawer
        // is clipped to 30 + 1 = 31, 20 + 2 = 22 up to 40, 32.
        tree.window->WindowDrawer->PaintControl(control, {1, 2, 10, 12});
        EXPECT_EQ(control->backgrounds, c.backgrounds);
        EXPECT_EQ(control->contents, c.contents);
        // Nothing was painted, so the recorder's clip and origin were never filled in.
        if (c.backgrounds == 0)
            continue;
        EXPECT_EQ(control->clip, (RRect{1, 2, 10, 12})) << "the control sees its own coordinates";
        EXPECT_EQ(control->origin, (RPoint{30, 20}));
        RRect clip;
        tree.service.drawer.GetClipRect(clip);
        EXPECT_EQ(clip, (RRect{31, 22, 40, 32})) << "the window's drawer is clipped in window coordinates";
    }
    // The current drawer is set only while a control is being painted.
    EXPECT_EQ(RWindowPainter::GetCurrentDrawer(), nullptr);
}

// A drawer can be had outside painting, to ask for fonts, metrics, colours and scaled sizes. It
// has to go back through DestroyDrawer of the painter that made it.
TEST(WindowPainterTest, TheMeasuringDrawerAnswersWithTheControlsStyle)
{
    PainterTree tree;
    RFont font;
    tree.style.fonts[3] = &font;
    tree.style.metrics[7] = 11;
    tree.style.SetZoom(2.0);
    RControl* control = tree.Add("Control", {}, {10, 10});
    // Font -1 resolves through this number to entry 3 of the style.
    control->FontNumber = 3;
    RDrawer* drawer = tree.window->WindowDrawer->CreateControlDrawer(control);
    EXPECT_EQ(drawer->GetStyleFont(-1), &font) << "-1 is the control's own font";
    EXPECT_EQ(drawer->GetStyleMetric(7, 0, 0), 11);
    RColor red;
    EXPECT_EQ(drawer->GetStyleColor(red, 2), RColor::FromRGB(255, 0, 0));
    EXPECT_EQ(drawer->ScaleX(10, 0, 0), 20);
    RRect rect{0, 0, 5, 5};
    // The control covers the window's corner, so a drawer with a real target would turn pixel 0, 0
    // white.
    drawer->FillRectangle(rect, RColor::FromRGB(255, 255, 255), DrawingMode::Copy);  // draws nowhere
    EXPECT_EQ(tree.service.bitmap.PixelAt(0, 0), RTest::kOpaqueBlack);
    tree.window->WindowDrawer->DestroyDrawer(control, drawer);
}

// ---- Under Xvfb

struct ScreenFixture : RTest::RFontFixture {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        RFontFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for
        // here. TearDown runs all the same and sees from ready that nothing was installed.
        if (IsSkipped())
            return;
        UseFace(font, "DejaVu Sans Book", 13);
        // Whichever font number a static asks for, it gets the one loaded face.
        for (RFont*& f : style.fonts)
            f = &font;
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        ready = true;
    }
    void TearDown() override
    {
        if (ready) {
            // The window goes while its service is still installed. The service must then be taken
            // out of the manager, which lives as long as the process while the service dies with
            // the fixture.
            window.reset();
            RWindows::Get().SetWindowService(nullptr);
        }
        RFontFixture::TearDown();
    }
    bool ready = false;
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    RTestStyle style;
    RFont font;
    RControl root;
    std::unique_ptr<RControl> window;
};

// Pixels inside the rectangle in which one channel is lit and the other two stay dark.
int32_t CountTinted(const RBitmap& shot, const RRect& r, int32_t channel)
{
    // The rectangle's edges are inclusive and are cut to the shot, so a cell reaching past it is
    // not read there. For channel 1 the other two are 2 and 0; a pixel of 70, 0, 0 counts for
    // channel 0, a grey one for none.
    int32_t count = 0;
    for (int32_t y = std::max(0, r.top); y <= std::min(r.bottom, shot.GetHeight() - 1); ++y)
        for (int32_t x = std::max(0, r.left); x <= std::min(r.right, shot.GetWidth() - 1); ++x) {
            const RColor p = shot.PixelAt(x, y);
            const int32_t v[3] = {p.red, p.green, p.blue};
            if (v[channel] > 60 && v[(channel + 1) % 3] < 30 && v[(channel + 2) % 3] < 30)
                ++count;
        }
    return count;
}

// Two short texts share a strip at the top and a longer one fills the rest. Each has a colour of
// its own, so a text that spills into another cell shows up as a foreign tint.
TEST_F(ScreenFixture, APanelOfStaticsShowsEachTextInItsCell)
{
    window = std::make_unique<RControl>(&root, RString("Window"));
    window->Context = &module;
    window->Style = &style;
    window->Set(RControl::MoveToScreenCenter, false);
    window->Set(RControl::NoResizabilityClamp, true);
    window->CreateWindowWithOwner(RString("Layout"), true, {40, 40}, {240, 120}, nullptr, false);
    window->Position = {40, 40};
    window->Size = {240, 120};
    window->Set(RControl::Visible, true);

    RPanel* panel = new RPanel(window.get(), RString("Panel"), false);
    window->SetClientControl(panel);
    RSideLayout* strip = new RSideLayout(panel, 2);
    const struct {
        const char* text;
        int32_t color;
    } texts[] = {{"Left", 2}, {"Right", 3}};
    // The index ties things together below: 0 is Left, 1 Right and 2 the body, both for the cells
    // and for the colour channels.
    std::vector<RStatic*> statics;
    for (const auto& t : texts) {
        RContentRef content = RContentRef::MakeText(RString(t.text), 24);
        content.Write().textColor = t.color;
        statics.push_back(new RStaticText(panel, RString(t.text), content, true));
        strip->AttachControl(statics.back());
    }
    RContentRef body =
        RContentRef::MakeText(RString("A multi-line static fills the panel below the strip of two texts"), 8);
    body.Write().textColor = 4;
    RStatic* multiLine = new RStatic(panel, RString("Body"), body);
    multiLine->Set(RControl::Plastic, true);
    panel->SetClientControl(multiLine);
    statics.push_back(multiLine);
    window->RelayoutWindow();
    service.Show(window.get());
    // The screenshot below needs a window that is mapped and has painted.
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(RWin32WindowSystemX11::FindData(window.get())->window));

    // The cells: the strip as high as its texts, shared by their ratios; the rest below it.
    const RPoint size = window->Size;
    // The strip's height depends on the font, so it is read from the layout. The check keeps the
    // first two cells from being empty, where no pixel could be counted.
    const int32_t h = statics[0]->MinimalSize.y;
    ASSERT_GT(h, 5);
    const RRect cells[3] = {
        {0, 0, size.x / 2 - 1, h - 1}, {size.x / 2, 0, size.x - 1, h - 1}, {0, h, size.x - 1, size.y - 1}};
    for (int32_t i = 0; i < 3; ++i) {
        const RControl* s = statics[i];
        EXPECT_EQ((RRect{s->WindowPosition.x, s->WindowPosition.y, s->WindowPosition.x + s->Size.x - 1,
                         s->WindowPosition.y + s->Size.y - 1}),
                  cells[i])
            << s->Id.ToUTF8String();
    }

    RBitmap shot;
    ASSERT_TRUE(service.GetScreenshot(window.get(), shot));
    const std::filesystem::path folder =
        std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / "gui" / "window";
    std::filesystem::create_directories(folder);
    // Saved before the pixels are checked, so the picture is there when a check fails.
    shot.SavePNGFile(RString((folder / "PanelOfStatics.png").string().c_str()));

    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(statics[i]->Id.ToUTF8String());
        const int32_t own = i;  // red, green, blue: the style's colours 2, 3 and 4
        EXPECT_GT(CountTinted(shot, cells[i], own), 15) << "the text shows in its cell in its colour";
        for (int32_t other = 0; other < 3; ++other)
            if (other != own) {
                // A single pixel in another text's colour is a failure.
                EXPECT_EQ(CountTinted(shot, cells[i], other), 0);
            }
    }
}

}  // namespace
