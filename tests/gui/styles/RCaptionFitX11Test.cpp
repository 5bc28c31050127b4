// Windows of the product's built-in style show their whole titles, on a private Xvfb with both
// drawers: the new-preset prompt ("Create new preset", which once showed "Create new pı"), the
// Information window (whose title was once sliced in half), and a prompt with a long title.
// Each title is measured against its text area and its last glyph looked for in a screenshot.
// Screenshots kept under test-artefacts/gui/styles.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/controls/RScrollerContainer.h"
#include "gui/styles/RCaptionFit.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RStyledScreen.h"
#include "gui/window/RControlContent.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

namespace {

struct CaptionFitX11 : testing::TestWithParam<int32_t> {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = GetParam();
        RGlobalGUISettings::hdpi = false;
        screen = std::make_unique<RStyleTest::StyledScreen>(sandbox.Path("plugin"),
                                                            RStyleTest::BuiltInLibrary(1.0));
        root.Set(RControl::IsRoot, true);
        owner = std::make_unique<RControl>(&root, RString("Owner"));
        owner->ControlType = int32_t(RStyleElementType::Window);
        owner->Context = &screen->module;
        owner->Set(RControl::MoveToScreenCenter, false);
        owner->Set(RControl::AutoSaveState, false);
        owner->CreateWindowWithOwner(RString("Owner"), true, {900, 20}, {200, 100}, nullptr, false);
        owner->Set(RControl::Visible, true);
        owner->Set(RControl::LayoutEnabled, true);
        owner->RelayoutWindow();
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
    std::string Drawer() const { return GetParam() ? "GL" : ""; }

    // Shows the window, waits until it is painted, keeps its screenshot and checks its title.
    void ExpectWholeTitle(RControl& window, const std::string& name, bool shown = false)
    {
        RBitmap shot;
        if (!shown) {
            ASSERT_TRUE(screen->Shoot(window, shot));
        }
        ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] {
            RWin32WindowData* data = RWin32WindowSystemX11::FindData(&window);
            return data && !RPlatform::HasNativeUpdateRect(data->window) &&
                   screen->attached.service.GetScreenshot(&window, shot);
        }));
        RStyleTest::StyledScreen::Keep(shot, "gui/styles", name + Drawer() + ".png");
        RTest::ExpectCaptionFits(window, shot.GetWidth(), shot.GetHeight(),
                                 [&](int32_t x, int32_t y) { return RTest::ToRgb(shot.PixelAt(x, y)); });
        // The title's glyphs are whole from top to bottom: no caption ink in the window's first row
        // (a title placed above the strip is cut there), and ink over several rows.
        int32_t firstRowInk = 0, inkRows = 0;
        for (int32_t y = 0; y < std::min(shot.GetHeight(), 60); ++y) {
            int32_t ink = 0;
            for (int32_t x = 0; x < shot.GetWidth(); ++x)
                ink += RTest::IsCaptionInk(RTest::ToRgb(shot.PixelAt(x, y))) ? 1 : 0;
            if (y == 0)
                firstRowInk = ink;
            inkRows += ink > 0 ? 1 : 0;
        }
        EXPECT_EQ(firstRowInk, 0);
        EXPECT_GE(inkRows, 6);
    }

    RTest::RTestSandbox sandbox;
    std::unique_ptr<RStyleTest::StyledScreen> screen;
    RControl root;
    std::unique_ptr<RControl> owner;
    int32_t savedEnable = 0;
    bool ready = false;
};

TEST_P(CaptionFitX11, PromptsShowTheirWholeTitles)
{
    for (const char* title : {"Create new preset", "Create new preset folder",
                              "Enter a new name for the selected preset of the bank"}) {
        SCOPED_TRACE(title);
        std::unique_ptr<REditDialog> dialog(
            NewModelessEditDialog(owner.get(), RString(title), RString("Warm Pad"), true, nullptr, false));
        ASSERT_NE(dialog, nullptr);
        dialog->Set(RControl::AutoSaveState, false);
        ShowModelessEditDialog(*dialog);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(RWin32WindowSystemX11::FindData(dialog.get())->window));
        ExpectWholeTitle(*dialog, "prompt-" + std::to_string(std::string(title).size()), true);
    }
}

TEST_P(CaptionFitX11, TheInformationWindowShowsItsWholeTitle)
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "Information about the module, line after line of it. ";
    auto info = std::make_unique<RControl>(&root, RString());
    info->ControlType = int32_t(RStyleElementType::Window);
    info->Context = &screen->module;
    info->Set(RControl::AutoSaveState, false);
    BuildInformationWindow(*info, owner.get(), RString("Info"), RContentRef::MakeText(RString(text.c_str()), 24),
                           RString(), false);
    info->Set(RControl::Visible, true);
    info->Set(RControl::LayoutEnabled, true);
    info->ComputeMinimalSize();
    info->SetClientSize(0, 0);
    ExpectWholeTitle(*info, "information");
}

INSTANTIATE_TEST_SUITE_P(Drawers, CaptionFitX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param ? "OpenGL" : "Software");
                         });

}  // namespace
