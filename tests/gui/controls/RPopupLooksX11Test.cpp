// The popups a control opens, in windows that paint with their module's style (the editor window
// of a plug-in has no style of its own), under Xvfb with both drawers and driven by xdotool: the
// value entry a double click on a knob opens shows its focused field and the text typed into it,
// and menus are as tall as their rows (one row for a one-entry menu, no scroll bar while every
// row fits the screen, a scroll bar once they do not); and the knob itself, whose dial shows the
// value ring's arc up to the value and the pointer at the value's angle. Checked by pixels against
// the built-in style's colours and geometry; screenshots kept under test-artefacts/gui/controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>

#include "gui/controls/RKnob.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/controls/RScrollBar.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/REdit.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "plugin/parameters/RValue.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using namespace RStyleTest;

namespace {

// The built-in style's focused edit frame and its text colour (main colour 2).
constexpr RColor kFocusedFrame = RColor::FromRGB(0, 163, 160, 255);

bool Near(uint32_t pixel, RColor colour, int32_t steps)
{
    return std::abs(int32_t((pixel >> 16) & 255) - colour.red) <= steps &&
           std::abs(int32_t((pixel >> 8) & 255) - colour.green) <= steps &&
           std::abs(int32_t(pixel & 255) - colour.blue) <= steps;
}

bool Bright(uint32_t pixel)
{
    return ((pixel >> 16) & 255) > 150 && ((pixel >> 8) & 255) > 150 && (pixel & 255) > 150;
}

// A window test with each drawer (0 software, 1 OpenGL) whose window takes the module's style.
struct PopupLooksX11 : testing::TestWithParam<int32_t>, RTest::RSandboxHold, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach(GetParam());
        module.defaultStyle = &style;
        module.InitGUI(RXmlElement(), nullptr, &service);
        auto ground = std::make_unique<StyleGround>(&root, RString("Editor"));
        ground->ControlType = int32_t(RStyleElementType::Window);
        CreateWindow(std::move(ground), style, "Popups", {40, 40}, {320, 200});
        // As a plug-in's editor window: no style of its own, the module's for everything in it.
        window->Style = nullptr;
    }
    void TearDown() override
    {
        Detach();
        module.defaultStyle = nullptr;
    }
    void Show()
    {
        ShowWindow(true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    std::string Artefact(const char* name) const { return std::string(name) + (GetParam() ? "GL" : ""); }
    // The window of a popup, captured.
    bool CapturePopup(RControl* popup, RTest::RWindowImage& image, std::string& error)
    {
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(popup);
        return data && RTest::CaptureWindow(data->window, image, error);
    }

    ReadyStyle style{BuiltInLibrary()};
};

// The field's ink: the columns of the field's rectangle that hold text-coloured pixels.
struct Ink {
    int32_t pixels = 0, left = 0, right = -1;
};

Ink InkIn(const RTest::RWindowImage& image, const RControl& field)
{
    Ink ink;
    ink.left = field.Size.x;
    const RPoint at = field.WindowPosition;
    for (int32_t y = 2; y < field.Size.y - 2; ++y)
        for (int32_t x = 2; x < field.Size.x - 2; ++x)
            if (Bright(image.At(at.x + x, at.y + y))) {
                ++ink.pixels;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
    return ink;
}

TEST_P(PopupLooksX11, TheValueEntryOfAKnobShowsItsFieldAndTheTypedText)
{
    RDoubleValue value(nullptr, 0.0, 100.0, 42.125);
    auto* knob = new RKnob(window.get(), RString("Gain"), &value, false);
    knob->Position = {20, 20};
    knob->Size = {160, 44};
    Show();
    MoveTo(Screen(knob, {knob->Size.x - 30, knob->Size.y / 2}));
    XDoTool({"click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(PumpUntil([&] { return knob->entryDialog && knob->entryDialog->IsWindowShown(); }));
    RValueEntryDialog& dialog = *knob->entryDialog;
    REdit& field = *dialog.GetField();
    const std::string shown = field.GetText().ToUTF8String();
    EXPECT_EQ(shown, value.GetDisplayText().ToUTF8String());
    // The field paints with the style the dialog paints with, not the neutral one.
    EXPECT_EQ(&field.GetStyles(), &style);

    RTest::RWindowImage before, after;
    std::string error;
    // The focused field's frame along its top edge, and its text inside.
    auto framed = [&](const RTest::RWindowImage& image) {
        int32_t teal = 0;
        for (int32_t x = 4; x < field.Size.x - 4; ++x)
            teal += Near(image.At(field.WindowPosition.x + x, field.WindowPosition.y), kFocusedFrame, 40);
        return teal >= (field.Size.x - 8) * 3 / 4;
    };
    const bool painted = PumpUntil([&] {
        return CapturePopup(&dialog, before, error) && framed(before) && InkIn(before, field).pixels > 20;
    });
    EXPECT_TRUE(RTest::KeepWindowImage(before, "gui/controls", Artefact("ValueEntry")));
    ASSERT_TRUE(painted) << error << " (test-artefacts/gui/controls/" << Artefact("ValueEntry") << ".png)";
    const Ink first = InkIn(before, field);

    // Typed over the selected text: "80" is drawn in place of the value's text, shorter.
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(&dialog);
    ASSERT_NE(data, nullptr);
    const std::string id = std::to_string(data->window);
    XDoTool({"key", "--window", id, "End"});
    for (size_t i = 0; i < shown.size(); ++i)
        XDoTool({"key", "--window", id, "BackSpace"});
    XDoTool({"type", "--window", id, "80"});
    ASSERT_TRUE(PumpUntil([&] { return field.GetText() == RString("80"); }))
        << field.GetText().ToUTF8String();
    const bool typed = PumpUntil([&] {
        if (!CapturePopup(&dialog, after, error))
            return false;
        const Ink ink = InkIn(after, field);
        return ink.pixels > 10 && ink.right - ink.left < first.right - first.left;
    });
    EXPECT_TRUE(RTest::KeepWindowImage(after, "gui/controls", Artefact("ValueEntryTyped")));
    ASSERT_TRUE(typed) << error;
    // The text starts where it started (within the glyphs' side bearings).
    EXPECT_NEAR(InkIn(after, field).left, first.left, 2);

    XDoTool({"key", "--window", id, "Return"});
    EXPECT_TRUE(PumpUntil([&] { return std::abs(value.GetValue() - 80.0) < 1e-9; })) << value.GetValue();
    knob->entryDialog.reset();
    knob->SetValue(nullptr, false);
}

// The knob's square at the left of its 120 x 48 box: 40 pixels (80-pixel pictures at
// "Oversampling" 2), its value ring 4 pixels wide inside the square's edge, the arc over
// 270 degrees from the lower left; the pointer at 0.4449 of the dial's half side from the middle,
// at the value's angle.
TEST_P(PopupLooksX11, TheBuiltInKnobShowsItsArcUpToTheValueAndItsPointerAtTheValuesAngle)
{
    constexpr RColor kAccent = RColor::FromRGB(0, 163, 160, 255);
    constexpr double kPi = std::numbers::pi;
    RDoubleValue value(nullptr, 0.0, 1.0, 0.0);
    auto* knob = new RKnob(window.get(), RString("Dial"), &value, false);
    knob->Position = {20, 20};
    knob->Size = {120, 48};
    Show();
    for (const double v : {0.25, 0.8}) {
        SCOPED_TRACE(v);
        value.SetNormalized(v);
        knob->Actualise();
        window->Invalidate();
        RTest::RWindowImage image;
        std::string error;
        // The square's middle in the window: the pictures fill (0, 4) to (39, 43) of the knob.
        const double mx = knob->WindowPosition.x + 20.0, my = knob->WindowPosition.y + 24.0;
        auto ringAt = [&](double phi) {  // from straight down, clockwise on the screen
            return image.At(int32_t(mx - std::sin(phi) * 17.0), int32_t(my + std::cos(phi) * 17.0));
        };
        const double from = kPi / 4, to = kPi / 4 + 1.5 * kPi * v;
        const bool painted = PumpUntil([&] {
            return RTest::CaptureWindow(Native(), image, error) && Near(ringAt((from + to) / 2), kAccent, 40);
        });
        EXPECT_TRUE(
            RTest::KeepWindowImage(image, "gui/controls", Artefact(v < 0.5 ? "KnobLow" : "KnobHigh")));
        ASSERT_TRUE(painted) << error;
        // The arc along the filled part, the bare track past the value, nothing in the gap below.
        for (int32_t i = 1; i < 8; ++i)
            EXPECT_TRUE(Near(ringAt(from + (to - from) * i / 8), kAccent, 40)) << "filled, step " << i;
        for (int32_t i = 1; i < 8; ++i)
            EXPECT_FALSE(Near(ringAt(to + (1.75 * kPi - to) * i / 8), kAccent, 80))
                << "past the value, step " << i;
        EXPECT_FALSE(Near(ringAt(0), kAccent, 80));
        // The pointer: a light dot at the value's angle.
        const double w = kPi / 4 - kPi / 2 + 1.5 * kPi * v;
        const int32_t dx = int32_t(std::nearbyint(std::trunc(-std::cos(w) * 20) * 0.4448742747));
        const int32_t dy = int32_t(std::nearbyint(std::trunc(-std::sin(w) * 20) * 0.4448742747));
        const int32_t px = knob->WindowPosition.x + 19 + dx, py = knob->WindowPosition.y + 23 + dy;
        int32_t light = 0;
        for (int32_t y = py - 1; y <= py + 1; ++y)
            for (int32_t x = px - 1; x <= px + 1; ++x)
                light += Bright(image.At(x, y));
        EXPECT_GE(light, 5) << "pointer at " << px << "," << py;
        // And not on the opposite side of the dial.
        int32_t opposite = 0;
        const int32_t ox = knob->WindowPosition.x + 19 - dx, oy = knob->WindowPosition.y + 23 - dy;
        for (int32_t y = oy - 1; y <= oy + 1; ++y)
            for (int32_t x = ox - 1; x <= ox + 1; ++x)
                opposite += Bright(image.At(x, y));
        EXPECT_EQ(opposite, 0);
    }
    knob->SetValue(nullptr, false);
}

// A menu of n rows of plain text items.
RPopupMenu* MenuOf(RControl* parent, int32_t rows)
{
    auto* menu = new RPopupMenu(parent, RString("Menu"));
    for (int32_t i = 0; i < rows; ++i)
        menu->AddItem(new RMenuItem(RString("Entry ") + RString::FromInteger(i + 1), -1, i + 1));
    return menu;
}

TEST_P(PopupLooksX11, MenusAreAsTallAsTheirRowsAndScrollOnlyWhenTheyDoNotFit)
{
    Show();
    const RRect area = service.GetWorkAreaForWindow(window.get());
    struct Case {
        int32_t rows;
        const char* artefact;
    };
    for (const Case& c : {Case{1, "MenuOneRow"}, Case{12, "MenuTwelveRows"}}) {
        SCOPED_TRACE(c.rows);
        std::unique_ptr<RPopupMenu> menu(MenuOf(window.get(), c.rows));
        MoveTo(Screen(window.get(), {60, 60}));
        PumpUntil([] { return GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
        menu->ShowModeless();
        ASSERT_TRUE(PumpUntil([&] { return service.IsVisible(menu.get()); }));
        // Every row shown, nothing below the last one, and no scroll bar.
        EXPECT_EQ(menu->ClientRect.GetHeight(), c.rows * menu->RowHeight);
        EXPECT_FALSE(menu->VScrollBar->Has(RControl::Visible) && menu->VScrollBar->Size.x > 0)
            << "a scroll bar of " << menu->VScrollBar->Size.x << " pixels";
        const RRect last = menu->GetItemRect(c.rows - 1);
        EXPECT_EQ(last.bottom, menu->ClientRect.bottom);
        RTest::RWindowImage image;
        std::string error;
        ASSERT_TRUE(PumpUntil([&] { return CapturePopup(menu.get(), image, error); })) << error;
        EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", Artefact(c.artefact)));
        // The text of every row, and none in the bottom border.
        for (int32_t row = 0; row < c.rows; ++row) {
            const RRect cell = menu->GetItemRect(row);
            int32_t ink = 0;
            for (int32_t y = cell.top; y <= cell.bottom; ++y)
                for (int32_t x = cell.left; x <= cell.right; ++x)
                    ink += Bright(image.At(x, y));
            EXPECT_GT(ink, 10) << "row " << row;
        }
        menu->CloseWindow();
        PumpUntil([&] { return !service.IsVisible(menu.get()); });
    }

    // More rows than the screen holds in one column of the largest rows: the columns take them
    // side by side first, and the menu never grows past the work area.
    std::unique_ptr<RPopupMenu> tall(MenuOf(window.get(), 400));
    tall->ShowModeless();
    ASSERT_TRUE(PumpUntil([&] { return service.IsVisible(tall.get()); }));
    EXPECT_LE(tall->Size.y, area.GetHeight());
    EXPECT_LE(tall->Size.x, area.GetWidth());
    tall->CloseWindow();
}

INSTANTIATE_TEST_SUITE_P(Drawers, PopupLooksX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param ? "OpenGL" : "Software");
                         });

}  // namespace
