// A path parameter's folder chooser in a real window on a private Xvfb, painted by the built-in
// style: a file manager's XDND drop of a file inside the base folder sets the parameter to the
// file relative to it; one from the sibling folder "Samples2" sets the absolute path with the
// custom path on. The chooser's picture is kept under test-artefacts/gui/plugin.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/controls/RCheckBox.h"
#include "gui/plugin/RPathControls.h"
#include "gui/styles/RStyledScreen.h"
#include "gui/window/RGlobalGUISettings.h"
#include "platform/RPlatformX11.h"
#include "plugin/parameters/RPathParameter.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

// Last: Xlib's macros would rename the framework's words.
#include <X11/Xlib.h>

#include "support/RXdndSource.h"

using namespace RStyleTest;

namespace {

class PathChooserX11 : public testing::Test {
protected:
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xwd");
        R_REQUIRE_TOOL("xdotool");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;  // the software drawer
        RGlobalGUISettings::hdpi = false;
        for (const char* file :
             {"Samples/Pads/Warm.wav", "Samples/Pads/Cold.wav", "Samples/Kick.wav", "Samples2/Snare.wav"})
            sandbox.WriteFile(file, "x");
        parameter.Setup(nullptr, RString("Sample"), RString("S"), RString(), RString("Kick.wav"),
                        RPathParameter::kFolderFile);
        parameter.SetBaseFolder(RString(sandbox.Path("Samples").string().c_str()));
        screen = std::make_unique<StyledScreen>(sandbox.Path("plugin"), BuiltInLibrary(1.0));
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Chooser"));
        window->ControlType = int32_t(RStyleElementType::Window);
        window->Context = &screen->module;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSaveState, false);
        window->CreateWindowWithOwner(RString("Chooser"), true, {40, 40}, {560, 400}, nullptr, false);
        window->Position = {40, 40};
        window->Size = {560, 400};
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        window.reset();
        screen.reset();
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    RPlatform::RNativeWindow Native() const { return RWin32WindowSystemX11::FindData(window.get())->window; }
    void Show()
    {
        window->Set(RControl::Visible, true);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        screen->attached.service.Show(window.get());
        window->Set(RControl::Active, true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    // Drags the file onto the control's point and drops it; true when the target finished.
    bool Drop(const RControl* over, const std::string& path)
    {
        int32_t x = 0, y = 0;
        RPlatform::GetNativeWindowOrigin(Native(), x, y);
        const RPoint at{x + over->WindowPosition.x + 40, y + over->WindowPosition.y + 30};
        // The drop lands where the pointer is, as under a file manager's drag.
        if (RTest::RunTool({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y)}).exitCode !=
            0)
            return false;
        RPlatform::SyncNativeDisplay();
        RTest::RX11Window::PumpUntil([&] { return !RPlatform::HasNativeUpdateRect(Native()); });
        RTest::RXdndSource source;
        const std::string uris = "file://" + path + "\r\n";
        source.Send(Native(), "XdndEnter", 5L << 24, long(source.Intern("text/uri-list")), 0, 0);
        source.Send(Native(), "XdndPosition", 0, long(at.x) << 16 | at.y, CurrentTime,
                    long(source.Intern("XdndActionCopy")));
        if (!RTest::RX11Window::PumpUntil([&] {
                source.Serve(uris);
                return source.status >= 0;
            }))
            return false;
        source.Send(Native(), "XdndDrop", 0, CurrentTime, 0, 0);
        return RTest::RX11Window::PumpUntil([&] {
                   source.Serve(uris);
                   return source.finished >= 0;
               }) &&
               source.finished == 1;
    }

    RTest::RTestSandbox sandbox;
    RPathParameter parameter;
    std::unique_ptr<StyledScreen> screen;
    RControl root;
    std::unique_ptr<RControl> window;
    bool ready = false;
    int32_t savedEnable = 0;
};

TEST_F(PathChooserX11, AFileDroppedByXdndSetsThePathRelativeOnlyInsideTheBaseFolder)
{
    auto* chooser = new RPathChooser(window.get(), RString("Sample"), parameter);
    window->SetClientControl(chooser);
    Show();
    RTest::RWindowImage image;
    ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] {
        std::string error;
        return !RPlatform::HasNativeUpdateRect(Native()) && RTest::CaptureWindow(Native(), image, error);
    }));
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/plugin", "PathChooser"));
    // The bottom row lies below the folder tree and the file list.
    EXPECT_GT(chooser->CustomPathBox->WindowPosition.y,
              chooser->List->WindowPosition.y + chooser->List->Size.y - 1);
    ASSERT_NE(chooser->List->GetCurrentEntry(), nullptr);
    EXPECT_EQ(chooser->List->GetCurrentEntry()->Name, RString("Kick.wav"));

    ASSERT_TRUE(Drop(chooser->List, sandbox.Path("Samples/Pads/Warm.wav").string()));
    EXPECT_EQ(parameter.GetText().ToUTF8String(), "Pads/Warm.wav");
    EXPECT_FALSE(parameter.HasCustomPath());
    ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] {
        return chooser->List->GetCurrentEntry() &&
               chooser->List->GetCurrentEntry()->Name == RString("Warm.wav");
    }));

    ASSERT_TRUE(Drop(chooser->List, sandbox.Path("Samples2/Snare.wav").string()));
    EXPECT_EQ(parameter.GetText().ToUTF8String(), sandbox.Path("Samples2/Snare.wav").string());
    EXPECT_TRUE(parameter.HasCustomPath());
    ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] { return chooser->CustomPathBox->GetState() == 1; }));
}

}  // namespace
