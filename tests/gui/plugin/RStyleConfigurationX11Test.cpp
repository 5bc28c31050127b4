// The style configuration window on a private Xvfb, driven by xdotool: a click on the editor's
// settings button opens it, a click on "Invert" inverts the editor at once (its ground shows the
// inverted main colour), and "Cancel" puts the editor back pixel for pixel (screenshots kept
// under test-artefacts/gui/plugin).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/plugin/RStyleConfiguration.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using namespace RStyleTest;

namespace {

// Paints its ground through the style; its settings button opens the configuration window.
struct Editor : RControl {
    using RControl::RControl;
    // With no current drawer there is nothing to paint through, so the styles are left alone and
    // true is returned.
    bool PaintBackground() override
    {
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        return drawer ? GetStyles().PaintBackground(*this, *drawer) : true;
    }
    // Runs from the opener's click while the test pumps events; the test waits for the settings
    // pointer to become non-null. A second call would build the new panel first and then destroy
    // the one held before.
    void OpenSettings(const RControlPayload&)
    {
        settings.reset(GetStyles().CreateSettingsPanel(this));
        settings->Set(RControl::Visible, true);
        settings->Set(RControl::LayoutEnabled, true);
        settings->RelayoutWindow();
        // The editor spans x = 40 to 280, so a panel at 320 leaves its button and its sampled
        // pixel uncovered.
        settings->MoveToScreenPoint({320, 40});
        if (RWin32WindowSystem* service = settings->GetService())
            service->Show(settings.get());
    }
    // Owns the panel for the rest of the editor's life, which is why the test can still read
    // ModalResult through a plain pointer after Cancel.
    std::unique_ptr<RControl> settings;
};

// Drops alpha and packs 0xRRGGBB, the layout Lightness takes apart: red 1, green 2, blue 3 give
// 0x010203.
uint32_t Rgb(RColor c)
{
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

// The mean of the three channels.
int32_t Lightness(uint32_t rgb)
{
    // Integer division rounds down; 0x102030 gives (16 + 32 + 48) / 3 = 32.
    return int32_t(((rgb >> 16) & 255) + ((rgb >> 8) & 255) + (rgb & 255)) / 3;
}

struct StyleConfigurationX11 : testing::Test {
    void SetUp() override
    {
        // Leaving SetUp early here or at the display check keeps `ready` false, so TearDown then
        // undoes nothing.
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;  // the software drawer
        RGlobalGUISettings::hdpi = false;
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        module = std::make_unique<ModuleInFolder>(sandbox.Path("plugin"));
        style = new RTexturedStyle;
        RWindows::Get().RegisterStyle(style);
        style->module = module.get();
        // The fixture counts as one user of the style; the ReleaseStyle call in TearDown is its
        // counterpart.
        style->referenceCount.store(1);
        style->SetResources(BuiltInLibrary(1.0));
        style->LoadDescription(module.get());
        module->defaultStyle = style;

        editor = std::make_unique<Editor>(&root, RString("Editor"));
        editor->ControlType = int32_t(RStyleElementType::Window);
        editor->Context = module.get();
        // Place and size must stay as given: pixel (200, 140) has to lie inside 240 by 160, and
        // the settings window opens just right of the editor.
        editor->Set(RControl::MoveToScreenCenter, false);
        editor->Set(RControl::NoResizabilityClamp, true);
        editor->Set(RControl::AutoSaveState, false);
        editor->CreateWindowWithOwner(RString("Editor"), true, {40, 40}, {240, 160}, nullptr, false);
        editor->Position = {40, 40};
        editor->Size = {240, 160};
        opener = new RButton(editor.get(), RString("Settings"),
                             RContentRef::MakeText(RString("Settings"), RControlContent::kValueTextOptions));
        // The button covers (10, 10) to (90, 34), clear of the sampled pixel at (200, 140).
        opener->Position = {10, 10};
        opener->Size = {80, 24};
        opener->clickEvent.Connect(editor.get(), &Editor::OpenSettings);
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        // The editor goes first, taking its settings panel along, while the window service and the
        // style are still in place.
        editor.reset();
        RWindows::Get().SetWindowService(nullptr);
        // Cleared before the release so that the module is not left pointing at a style that may
        // be gone.
        module->defaultStyle = nullptr;
        RWindows::Get().ReleaseStyle(style);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    // The timer runs before each check of the condition, so whatever it brings about is seen in
    // the same round.
    bool PumpUntil(const std::function<bool()>& done)
    {
        return RTest::PumpNativeUntil([&] {
            RWindows::Get().OnTimer();
            return done();
        });
    }
    // The window data is dereferenced directly, so the control must already have its native
    // window.
    static RNativeWindow Native(RControl* window) { return RWin32WindowSystemX11::FindData(window)->window; }
    // Aims at the control's centre: with the editor's origin at (40, 40) and the opener at (10,
    // 10) in it, the pointer goes to (90, 62). A failed tool call returns from Click alone; the
    // test itself goes on.
    void Click(RControl* control)
    {
        int32_t x = 0, y = 0;
        GetNativeWindowOrigin(Native(control->Window), x, y);
        x += control->WindowPosition.x + control->Size.x / 2;
        y += control->WindowPosition.y + control->Size.y / 2;
        for (const std::vector<std::string>& argv :
             {std::vector<std::string>{"xdotool", "mousemove", std::to_string(x), std::to_string(y)},
              std::vector<std::string>{"xdotool", "click", "1"}}) {
            ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
            SyncNativeDisplay();
        }
    }
    // The editor's image once its ground pixel at (200, 140) satisfies `wanted`.
    RTest::RWindowImage CaptureEditor(const std::function<bool(uint32_t)>& wanted)
    {
        RTest::RWindowImage image;
        std::string error;
        // Retries until a capture succeeds and its pixel fits, because a repaint follows a style
        // change with some delay. The width is tested before the pixel is read. On a timeout the
        // failure is recorded and the last image is still returned, since a fatal assertion cannot
        // be used in a function that returns a value.
        EXPECT_TRUE(PumpUntil([&] {
            return RTest::CaptureWindow(Native(editor.get()), image, error) && image.width > 200 &&
                   wanted(image.At(200, 140));
        })) << error
            << " pixel " << std::hex << (image.width > 200 ? image.At(200, 140) : 0) << " main "
            << Rgb(style->MainColors[0]);
        return image;
    }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    std::unique_ptr<ModuleInFolder> module;
    RTexturedStyle* style = nullptr;
    // Parent of the editor and declared before it, so it is destroyed later.
    RControl root;
    std::unique_ptr<Editor> editor;
    RButton* opener = nullptr;
};

TEST_F(StyleConfigurationX11, InvertShowsAtOnceAndCancelPutsTheEditorBack)
{
    editor->Set(RControl::Visible, true);
    editor->Set(RControl::LayoutEnabled, true);
    editor->RelayoutWindow();
    service.Show(editor.get());
    editor->Set(RControl::Active, true);
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native(editor.get())));
    // The ground is painted in the window element's texture, coloured by main colour 0: dark in
    // the built-in style, light once inverted.
    const RTest::RWindowImage before = CaptureEditor([](uint32_t pixel) { return Lightness(pixel) < 64; });
    // The exact colour is kept because the last capture waits for this very value, not merely for
    // a dark pixel.
    const uint32_t ground = before.At(200, 140);

    Click(opener);
    ASSERT_TRUE(PumpUntil([&] { return editor->settings != nullptr; }));
    auto* settings = dynamic_cast<RTexturedStyleConfiguration*>(editor->settings.get());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native(settings)));
    RTest::RWindowImage window;
    std::string error;
    // Taken before "Invert" is clicked, so the saved picture shows the panel as it opened.
    EXPECT_TRUE(RTest::CaptureWindow(Native(settings), window, error)) << error;

    Click(settings->GetInvertButton());
    ASSERT_TRUE(PumpUntil([&] { return style->InvertColors; }));
    // The bounds 64 and 192 lie far apart, so a frame from before the inversion cannot pass for
    // one after it.
    const RTest::RWindowImage during = CaptureEditor([](uint32_t pixel) { return Lightness(pixel) > 192; });

    Click(settings->GetCancelButton());
    ASSERT_TRUE(PumpUntil([&] { return settings->ModalResult == 2; }));
    EXPECT_FALSE(style->InvertColors);
    // One matching pixel only ends the wait; the full comparison follows below.
    const RTest::RWindowImage after = CaptureEditor([&](uint32_t pixel) { return pixel == ground; });
    const std::filesystem::path folder =
        std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / "gui" / "plugin";
    std::filesystem::create_directories(folder);
    // The pictures are written before the comparison, so they are there to look at when it fails.
    EXPECT_TRUE(RTest::SaveWindowImagePng(before, (folder / "StyleConfigurationBefore.png").string()));
    EXPECT_TRUE(RTest::SaveWindowImagePng(during, (folder / "StyleConfigurationInverted.png").string()));
    EXPECT_TRUE(RTest::SaveWindowImagePng(window, (folder / "StyleConfigurationWindow.png").string()));
    // The loop reads `after` at coordinates taken from `before`, so unequal sizes must stop the
    // test first.
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    int32_t differing = 0;
    for (int32_t y = 0; y < before.height; ++y)
        for (int32_t x = 0; x < before.width; ++x)
            differing += before.At(x, y) != after.At(x, y);
    EXPECT_EQ(differing, 0);
}

}  // namespace
