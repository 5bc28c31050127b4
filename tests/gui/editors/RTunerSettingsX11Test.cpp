// The tuner settings window in a real top-level window on a private Xvfb, painted by the
// product's style with both drawers: opened from a polytuner's display it shows the preset bar
// of the installed preset manager in its caption ("Presets", "Previous", "Next", no "Random"),
// the "Tuner settings" panel disabled and the string notes enabled. Screenshots kept under
// test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gui/editors/RTunerDisplay.h"
#include "gui/editors/RTunerSettingsPanel.h"
#include "gui/plugin/RInstalledPresetManager.h"
#include "gui/styles/RCaptionFit.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RStyledScreen.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

namespace {

int32_t Brightness(uint32_t p)
{
    return int32_t((p >> 16) & 255) + int32_t((p >> 8) & 255) + int32_t(p & 255);
}

RPlatform::RNativeWindow NativeOf(RControl* window)
{
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(window);
    return data ? data->window : 0;
}

// The product's own style (its built-in resources) as the module's style, a plain owner window
// holding a polytuner's display.
struct TunerSettingsX11 : testing::TestWithParam<int32_t> {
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
        owner->Set(RControl::NoResizabilityClamp, true);
        owner->Set(RControl::AutoSaveState, false);
        owner->CreateWindowWithOwner(RString("Owner"), true, {900, 20}, {320, 120}, nullptr, false);
        owner->Position = {900, 20};
        owner->Size = {320, 120};
        display = new RTunerDisplay(owner.get(), RString("Strings"), &poly, nullptr);
        display->Position = {10, 10};
        display->Size = {300, 100};
        owner->Set(RControl::Visible, true);
        owner->Set(RControl::LayoutEnabled, true);
        owner->RelayoutWindow();
        screen->attached.service.Show(owner.get());
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(NativeOf(owner.get())));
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
    // The item of that name in the window's caption, or null.
    static RCaptionItem* Item(RControl& window, const char* name)
    {
        for (const auto& item : window.CaptionItems)
            if (item->name == RString(name))
                return item.get();
        return nullptr;
    }

    RTest::RTestSandbox sandbox;
    RTest::RInstalledPresetManager presets;
    std::unique_ptr<RStyleTest::StyledScreen> screen;
    RControl root;
    std::unique_ptr<RControl> owner;
    RPolyTuner poly;
    RTunerDisplay* display = nullptr;
    int32_t savedEnable = 0;
    bool ready = false;
};

}  // namespace

TEST_P(TunerSettingsX11, APolytunersWindowShowsItsPresetBarAndTheTunerPanelDisabled)
{
    display->OpenSettingsWindow();
    RTunerSettingsPanel* window = display->GetSettingsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->Presets, nullptr);
    for (const char* name : {"Presets", "Previous", "Next"})
        EXPECT_NE(Item(*window, name), nullptr) << name;
    EXPECT_EQ(Item(*window, "Random"), nullptr);
    EXPECT_FALSE(window->TunerPanel->IsEnabled());
    EXPECT_TRUE(window->PolyTunerPanel->IsEnabled());

    RTest::RWindowImage image;
    std::string error;
    // Shown once every bar button has its place and the window painted them.
    ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] {
        const RPlatform::RNativeWindow native = NativeOf(window);
        if (!native || RPlatform::HasNativeUpdateRect(native) || !RTest::CaptureWindow(native, image, error))
            return false;
        for (const char* name : {"Presets", "Previous", "Next"}) {
            const RCaptionItem* item = Item(*window, name);
            if (!item || !item->button || item->button->Size.x < 4)
                return false;
        }
        return true;
    })) << error;
    EXPECT_TRUE(
        RTest::KeepWindowImage(image, "gui/editors", GetParam() ? "TunerSettingsGL" : "TunerSettings"));
    // The title is whole beside the bar's buttons: the window is as wide as its caption needs.
    RTest::ExpectCaptionFits(*window, image);

    // Each bar button is painted: more than one colour inside it.
    for (const char* name : {"Presets", "Previous", "Next"}) {
        SCOPED_TRACE(name);
        const RControl& b = *Item(*window, name)->button;
        std::vector<uint32_t> colours;
        for (int32_t y = 0; y < b.Size.y; ++y)
            for (int32_t x = 0; x < b.Size.x; ++x)
                colours.push_back(image.At(b.WindowPosition.x + x, b.WindowPosition.y + y));
        std::sort(colours.begin(), colours.end());
        EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 3);
    }
    // The disabled panel's caption is dimmer than the enabled one's: the brightest pixel of the
    // caption band (the panel's first 20 rows) is darker.
    const auto brightest = [&](const RControl* panel) {
        int32_t high = 0;
        for (int32_t y = 0; y < std::min(20, panel->Size.y); ++y)
            for (int32_t x = 0; x < panel->Size.x; ++x)
                high = std::max(
                    high, Brightness(image.At(panel->WindowPosition.x + x, panel->WindowPosition.y + y)));
        return high;
    };
    EXPECT_LT(brightest(window->TunerPanel) + 150, brightest(window->PolyTunerPanel));
}

INSTANTIATE_TEST_SUITE_P(Drawers, TunerSettingsX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param ? "OpenGL" : "Software");
                         });
