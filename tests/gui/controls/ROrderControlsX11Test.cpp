// The XY pad, the splitter and the order editor in a real window on a private Xvfb, painted by
// the textured style and driven by xdotool: a fine (Ctrl) drag of the pad's handle that puts the
// pointer back where it began, a drag of a splitter bar and of an order bar; screenshots of the
// pad and the order editor kept under test-artefacts/gui/controls.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/ROrderEditor.h"
#include "gui/controls/RSplitter.h"
#include "gui/controls/RXYPad.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformX11.h"
#include "plugin/parameters/RValue.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using RTest::ToRgb;

namespace {

constexpr RColor kGround = RColor::FromRGB(10, 20, 30, 255);

// Paints a plain ground, so that the controls stand on a known colour.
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

struct OrderControlsX11 : RTest::RX11WindowTest, REventReceiver {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach();
        CreateWindow(std::make_unique<Ground>(&root, RString("Editor")), style, "Order", {40, 40},
                     {400, 260});

        pad = new RXYPad(window.get(), RString("Pad"), RString("Gain"), &x, RString("Mix"), &y, 0, false, 4);
        pad->Position = {10, 10};
        pad->Size = {160, 160};

        splitter = new RSplitter(window.get(), RString("Split"), false);
        splitter->Position = {190, 10};
        splitter->Size = {200, 160};
        for (const char* name : {"Left", "Right"}) {
            RControl* pane = new Ground(splitter, RString(name));
            pane->MinimalSize = {19, 10};
        }
        splitter->SetGridSize(2, 1);
        splitter->SetCellControl(0, 0, splitter->Children[0]);
        splitter->SetCellControl(1, 0, splitter->Children[1]);

        order = new ROrderEditor(window.get(), RString("Order"), &orderValue);
        order->Position = {10, 190};
        order->Size = {300, 40};
        const RColor colours[] = {RColor::FromRGB(230, 40, 40, 255), RColor::FromRGB(40, 200, 40, 255),
                                  RColor::FromRGB(40, 80, 230, 255)};
        for (RColor c : colours)
            order->AddElement(RContentRef(), c);
        order->GetOrder().Reset(3);
        order->OnOrderChange.Connect(this, &OrderControlsX11::OnOrder);
    }
    void OnOrder(const RControlPayload&) { ++orderChanges; }
    void Show()
    {
        // Closing an earlier test's window swallows clicks for a moment; this window is new.
        RWindows::Get().suppressionDeadline = 0;
        RX11WindowTest::Show();
    }
    // The window's image once the condition on it holds; saved as the named artefact.
    bool Capture(RTest::RWindowImage& image, const char* name, const std::function<bool()>& ready)
    {
        std::string error;
        const bool ok = PumpUntil([&] { return RTest::CaptureWindow(Native(), image, error) && ready(); });
        EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", name));
        return ok;
    }

    RStyleTest::ReadyStyle style;
    RDoubleValue x{nullptr, 0.0, 1.0, 0.5}, y{nullptr, 0.0, 1.0, 0.5};
    RDoubleValue orderValue{nullptr, 0.0, 1.0, 0.0};
    RXYPad* pad = nullptr;
    RSplitter* splitter = nullptr;
    ROrderEditor* order = nullptr;
    int32_t orderChanges = 0;
};

TEST_F(OrderControlsX11, APadDragWithCtrlIsFineAndPutsThePointerBack)
{
    Show();
    const RPointF handle = pad->GetHandlePosition();
    RTest::RWindowImage image;
    const RRect client = pad->ClientRect;
    // The handle is painted in the shape colour where the values put it.
    RColor shape;
    style.GetColor(shape, 1, pad, pad->GetPaintState());
    const int32_t hx = pad->WindowPosition.x + int32_t(handle.x),
                  hy = pad->WindowPosition.y + int32_t(handle.y);
    EXPECT_TRUE(Capture(image, "XYPad", [&] { return image.At(hx, hy) == ToRgb(shape); }))
        << std::hex << image.At(hx, hy) << " for " << ToRgb(shape);
    EXPECT_NE(image.At(pad->WindowPosition.x + client.left, pad->WindowPosition.y + client.bottom - 20),
              image.At(pad->WindowPosition.x + client.left + 7, pad->WindowPosition.y + client.bottom - 20))
        << "the left axis stands out from the pad";

    const RPoint start = Screen(pad, {80, 80});
    MoveTo(start);
    XDoTool({"keydown", "ctrl"});
    XDoTool({"mousedown", "1"});
    EXPECT_TRUE(PumpUntil([&] { return (pad->stateFlags & RXYPadBase::kDragging) != 0; }));
    XDoTool({"mousemove_relative", "--", "20", "-10"});
    // Fine: a fifth of the pixels over max(200, width).
    EXPECT_TRUE(PumpUntil([&] { return std::abs(x.GetNormalized() - 0.52) < 1e-9; })) << x.GetNormalized();
    EXPECT_NEAR(y.GetNormalized(), 0.51, 1e-9);
    EXPECT_TRUE(PumpUntil([&] { return Pointer() == start; }))
        << "the pointer goes back where the drag began";
    XDoTool({"mouseup", "1"});
    XDoTool({"keyup", "ctrl"});
    EXPECT_TRUE(PumpUntil([&] { return !(pad->stateFlags & RXYPadBase::kDragging); }));
}

TEST_F(OrderControlsX11, ASplitterBarAndAnOrderBarFollowTheirDrags)
{
    Show();
    // Two columns of 100 weight each in 200 - 10 pixels: 95 and 95; the bar at 95 .. 104.
    ASSERT_EQ(splitter->Column(0).size.Get(), 95.0);
    MoveTo(Screen(splitter, {98, 60}));
    XDoTool({"mousedown", "1"});
    EXPECT_TRUE(PumpUntil([&] { return splitter->draggedColumnBar == 0; })) << "pressed on the bar";
    XDoTool({"mousemove_relative", "--", "30", "0"});
    EXPECT_TRUE(PumpUntil([&] { return splitter->Column(0).size.Get() == 125.0; }))
        << splitter->Column(0).size.Get();
    XDoTool({"mouseup", "1"});
    EXPECT_EQ(splitter->Column(1).size.Get(), 65.0);
    EXPECT_TRUE(PumpUntil([&] { return splitter->draggedColumnBar == -1; }));
    EXPECT_TRUE(PumpUntil([&] { return splitter->Children[1]->Position.x == 135; }))
        << splitter->Children[1]->Position.x;

    // The first bar dragged onto the last: one move, one order event.
    const RRect first = order->elements[0].rect;
    const RRect last = order->elements[2].rect;
    MoveTo(Screen(order, {first.left + 10, 20}));
    XDoTool({"mousedown", "1"});
    EXPECT_TRUE(PumpUntil([&] { return order->dragPosition >= 0; })) << "pressed on the bar";
    XDoTool({"mousemove", std::to_string(Screen(order, {last.left + 10, 20}).x),
             std::to_string(Screen(order, {0, 20}).y)});
    EXPECT_TRUE(PumpUntil([&] { return orderChanges == 1; })) << orderChanges;
    XDoTool({"mouseup", "1"});
    EXPECT_EQ(order->GetOrder().order[2], 0);
    EXPECT_EQ(order->GetCurrent(), 2);
    EXPECT_DOUBLE_EQ(orderValue.GetNormalized(), order->GetOrder().index / 479001599.0);

    // The bars repainted in their new order: red last, green first.
    RTest::RWindowImage image;
    const int32_t row = order->WindowPosition.y + 20;
    const auto red = [&](int32_t at) { return (image.At(order->WindowPosition.x + at, row) >> 16) & 0xFF; };
    const auto green = [&](int32_t at) { return (image.At(order->WindowPosition.x + at, row) >> 8) & 0xFF; };
    EXPECT_TRUE(Capture(image, "OrderEditor",
                        [&] {
                            return order->dragPosition < 0 &&
                                   red(last.left + 10) > green(last.left + 10) + 40 &&
                                   green(first.left + 10) > red(first.left + 10) + 40;
                        }))
        << std::hex << image.At(order->WindowPosition.x + last.left + 10, row);
}

}  // namespace
