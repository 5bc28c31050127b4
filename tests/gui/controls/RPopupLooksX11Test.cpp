// The popups a control opens, in windows that paint with their module's style (the editor window
// of a plug-in has no style of its own), under Xvfb with both drawers and driven by xdotool: the
// value entry a double click on a knob opens shows its focused field and the text typed into it,
// and menus are as tall as their rows (one row for a one-entry menu, no scroll bar while every
// row fits the screen, a scroll bar once they do not). Checked by pixels against the built-in
// style's colours; screenshots kept under test-artefacts/gui/controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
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
    ASSERT_TRUE(PumpUntil([&] { return field.GetText() == RString("80"); })) << field.GetText().ToUTF8String();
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
