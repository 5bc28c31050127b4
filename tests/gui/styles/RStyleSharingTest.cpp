// The module's style: creation from the built-in description, the settings file or the defaults;
// sharing between modules with equal settings, copy on write and release; the settings file; the
// reference counts under two threads; a window repainted with a changed style under Xvfb.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "core/RException.h"
#include "gui/draw/RDrawer.h"
#include "gui/styles/RBuiltInStyle.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RXvfb.h"

using namespace RStyleTest;

namespace {

// The last block of the first test compares this text with the exception's message character for
// character, so any change to the library's wording has to be repeated here.
const char kNoStyle[] =
    "No style couldn't be created. Ensure you have any fonts installed in your operating system. Consider "
    "reinstalling the software and/or operating system.";

// Looks the pointer up by value and never dereferences it, so it may be called with a style that
// has already been deleted, as the sharing test does after closing its modules.
bool IsRegistered(RStyle* style)
{
    const std::vector<RStyle*>& styles = RWindows::Get().GetStyles();
    return std::find(styles.begin(), styles.end(), style) != styles.end();
}

// The reference form of the cast throws std::bad_cast when the style is of another class, which
// fails the test at that point. The pointer itself must not be null.
RTexturedStyle& Textured(RStyle* style)
{
    return dynamic_cast<RTexturedStyle&>(*style);
}

struct StyleSharingTest : testing::Test {
    // The framework's resources are the test's own: the embedded built-in style is not loaded
    // when a module starts the services.
    void SetUp() override
    {
        InstallTexturedStyle();
        RegisterEmbeddedLibraryResources(nullptr, 0);
        GetLibraryGlobals().resources.Clear();
        std::filesystem::create_directories(folder);
    }
    // The resources are global to the process, so the built-in ones are registered again for tests
    // that run later.
    void TearDown() override
    {
        GetLibraryGlobals().resources.Clear();
        RegisterBuiltInResources();
    }

    // Writes the shared settings file.
    void WriteSettings(const std::vector<std::pair<const char*, const char*>>& keys)
    {
        RXmlElement settings(RString("StyleConfiguration"));
        for (const auto& [key, value] : keys)
            SetText(settings, key, value);
        // The path comes from a plain module, while the styles are created by ModuleInFolder,
        // which has its own filePath and dataFolderName. The tests rely on the shared path being
        // the same for both.
        RWindowsModule probe;
        settings.SaveXMLToFile(probe.GetStyleSettingsPath(false), false);
    }

    // Must stay declared before folder: members are initialised in declaration order and folder
    // calls sandbox.Path.
    RTest::RTestSandbox sandbox;
    std::filesystem::path folder = sandbox.Path("plugin");
    RWindows& windows = RWindows::Get();
};

TEST_F(StyleSharingTest, CreateStyleTriesTheBuiltInDescriptionThenTheSettingsThenTheDefaults)
{
    WriteStyleFile(folder / "Neon.rstyle", *MakeDescription("Neon"));
    WriteStyleFile(folder / "Dark.rstyle", *MakeDescription("Dark"));
    RXmlElement defaults;
    SetText(defaults, "MainColor2", "405060FF");

    {  // The built-in description, with the defaults on its root; each module its own style.
        BuiltInDescription builtIn(*MakeDescription("builtin"));
        // The settings name an existing style, Dark, so the marker "builtin" below shows that the
        // built-in description wins over the file.
        WriteSettings({{"Style", "Dark"}});
        ModuleInFolder module(folder);
        module.CreateStyle(&defaults);
        RTexturedStyle& style = Textured(module.defaultStyle);
        EXPECT_TRUE(style.ResourcesGiven);
        EXPECT_EQ(Marker(style.GetResources()), "builtin");
        // The description's own main colour 2 is white, so this value can only come from the
        // defaults. It equals 405060 scaled until its largest part is full: 96 becomes 255, 64
        // becomes 170 (AA) and 80 becomes 212 (D4).
        EXPECT_EQ(FormatColorHex(style.Colors[0]).ToUTF8String(), "AAD4FFFF");
        EXPECT_EQ(style.referenceCount.load(), 1);
        EXPECT_EQ(style.module, &module);
    }
    {  // A built-in resource that does not read: the settings file.
        BuiltInDescription broken(std::string("not a library"));
        ModuleInFolder module(folder);
        const size_t before = windows.GetStyles().size();
        module.CreateStyle(&defaults);
        RTexturedStyle& style = Textured(module.defaultStyle);
        EXPECT_EQ(style.StyleName.ToUTF8String(), "Dark");
        EXPECT_FALSE(style.ResourcesGiven);
        // Origin 0 stands for the shared settings file, 1 for the module's own file and -1 for no
        // file read; the round-trip test below goes through all three.
        EXPECT_EQ(module.styleSettingsOrigin, 0);
        EXPECT_EQ(windows.GetStyles().size(), before + 1);  // the failed built-in style is gone
    }
    // The built-in description is already gone with the scope above, so removing the file leaves
    // only the defaults for the next two blocks.
    std::filesystem::remove(RWindowsModule().GetStyleSettingsPath(false).ToUTF8String());
    {  // No settings file: the defaults.
        ModuleInFolder module(folder);
        RXmlElement named;
        SetText(named, "Style", "Dark");
        module.CreateStyle(&named);
        EXPECT_EQ(Textured(module.defaultStyle).StyleName.ToUTF8String(), "Dark");
        EXPECT_EQ(module.styleSettingsOrigin, -1);
    }
    {  // No style file either.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ModuleInFolder module(folder);
        // Caught by hand rather than with EXPECT_THROW because the message is checked too;
        // ADD_FAILURE reports the case where nothing is thrown.
        try {
            module.CreateStyle(&defaults);
            ADD_FAILURE();
        } catch (const RException& e) {
            EXPECT_EQ(e.GetMessage().ToUTF8String(), kNoStyle);
        }
        EXPECT_EQ(module.defaultStyle, nullptr);
    }
}

TEST_F(StyleSharingTest, EqualSettingsShareOneStyleUntilOneModuleChangesIt)
{
    WriteStyleFile(folder / "Neon.rstyle", *MakeDescription("Neon"));
    WriteSettings({{"Style", "Neon"}, {"MainColor2", "FFFFFFFF"}});
    ModuleInFolder first(folder), second(folder);
    first.CreateStyle(nullptr);
    second.CreateStyle(nullptr);
    RStyle* shared = first.defaultStyle;
    ASSERT_EQ(second.defaultStyle, shared);
    // One reference for each module, although both point at the same object.
    EXPECT_EQ(shared->referenceCount.load(), 2);

    // With two references the call gives up one of them and returns a copy that starts at one. The
    // caller has to store the result, since its old pointer no longer stands for a reference it
    // holds.
    RStyle* own = windows.MakeStyleUnique(second.defaultStyle);
    second.defaultStyle = own;
    ASSERT_NE(own, shared);
    EXPECT_EQ(shared->referenceCount.load(), 1);
    EXPECT_EQ(own->referenceCount.load(), 1);
    EXPECT_EQ(Textured(own).StyleName.ToUTF8String(), "Neon");
    RXmlElement change;
    SetText(change, "Style", "Neon");
    SetText(change, "MainColor2", "405060FF");
    // The new settings go in first, then the description is read with them, and UpdateStyle comes
    // last, once the style is complete.
    own->LoadStyle(change);
    own->LoadDescription(&second);
    windows.UpdateStyle(own);
    EXPECT_EQ(FormatColorHex(Textured(own).Colors[1]).ToUTF8String(), "AAD4FFFF");
    EXPECT_EQ(FormatColorHex(Textured(shared).Colors[1]).ToUTF8String(), "FFFFFFFF");
    // A style with a single reference is already private, so the same pointer comes back and no
    // copy is made.
    EXPECT_EQ(windows.MakeStyleUnique(own), own);

    // Re-creating a shared module's style gives it a private copy with the file's settings.
    ModuleInFolder third(folder);
    third.CreateStyle(nullptr);
    // The shared style's count goes from 1 to 2 here and back to 1 when the second CreateStyle
    // moves this module to its copy. That leaves the first module as the last holder.
    ASSERT_EQ(third.defaultStyle, shared);
    third.CreateStyle(nullptr);
    EXPECT_NE(third.defaultStyle, shared);
    EXPECT_EQ(shared->referenceCount.load(), 1);

    // The last reference deletes the style.
    first.CloseRWindows();
    EXPECT_FALSE(IsRegistered(shared));
    second.CloseRWindows();
    EXPECT_FALSE(IsRegistered(own));
}

TEST_F(StyleSharingTest, TheSettingsFileRoundTripsThroughTheModulesAndTheSharedPath)
{
    WriteStyleFile(folder / "Neon.rstyle", *MakeDescription("Neon"));
    ModuleInFolder module(folder);
    RXmlElement defaults;
    SetText(defaults, "Style", "Neon");
    SetText(defaults, "MainColor1", "171717FF");
    SetText(defaults, "InvertColors", "1");
    SetText(defaults, "Resize", "1.25");
    module.CreateStyle(&defaults);
    RXmlElement expected;
    // Taken from the live style rather than from the defaults, so the comparisons below cover the
    // whole stored configuration, not just the four keys set above.
    module.StoreStyleConfiguration(expected);
    EXPECT_EQ(expected.GetName().ToUTF8String(), "StyleConfiguration");

    // The argument uses the same numbers as styleSettingsOrigin: 1 writes the module's own file, 0
    // the shared one.
    module.SaveStyleSettings(1);
    module.SaveStyleSettings(0);
    // Python's XML reader sees the root and the keys as written.
    const std::string script =
        "import sys,xml.etree.ElementTree as E\n"
        "r=E.parse(sys.argv[1]).getroot()\n"
        "print(r.tag,r.get('Style'),r.get('MainColor1'),r.get('InvertColors'),r.get('Resize'))\n";
    for (const bool own : {true, false}) {
        const RTest::RToolResult read = RTest::RunTool(
            {"/usr/bin/python3", "-c", script, module.GetStyleSettingsPath(own).ToUTF8String()});
        EXPECT_EQ(read.output, "StyleConfiguration Neon 171717FF 1 1.25\n") << own;
    }
    struct Case {
        bool perModule, ownFile;
        // The expected result of LoadStyleSettings: true only when the module wanted its own file
        // and the shared one was read instead.
        bool sharedStoodIn;
        int32_t origin;
    };
    // The order matters: the own file is deleted in the second row and not written again, so the
    // row that needs it comes first. The third row does not ask for an own file, so reading the
    // shared one does not count as standing in.
    const Case cases[] = {{true, true, false, 1}, {true, false, true, 0}, {false, false, false, 0}};
    for (const Case& c : cases) {
        if (!c.ownFile)
            std::filesystem::remove(module.GetStyleSettingsPath(true).ToUTF8String());
        module.usePerUserStyleSettings = c.perModule;
        RXmlElement read;
        EXPECT_EQ(module.LoadStyleSettings(read), c.sharedStoodIn);
        EXPECT_EQ(module.styleSettingsOrigin, c.origin);
        EXPECT_EQ(read.Compare(expected), 0);
    }
    // Both files are now gone, so loading must throw and the origin must fall back from 0 to -1.
    std::filesystem::remove(module.GetStyleSettingsPath(false).ToUTF8String());
    RXmlElement none;
    EXPECT_THROW(module.LoadStyleSettings(none), RException);
    EXPECT_EQ(module.styleSettingsOrigin, -1);
}

TEST_F(StyleSharingTest, CountsStayExactWithTwoThreadsTakingAndReleasingReferences)
{
    WriteStyleFile(folder / "Neon.rstyle", *MakeDescription("Neon"));
    ModuleInFolder module(folder);
    RXmlElement settings;
    SetText(settings, "Style", "Neon");
    const size_t before = windows.GetStyles().size();
    constexpr int kTaken = 200;
    // The first latch counts both workers and the main thread, so the checks start only when all
    // references are taken. The second holds the workers back until the checks are done.
    std::latch taken(3), release(1);
    std::vector<RStyle*> got[2];
    // Each worker fills only its own list, so the lists need no lock; the main thread reads them
    // after the latch.
    auto worker = [&](int index) {
        for (int i = 0; i < kTaken; ++i)
            got[index].push_back(windows.GetOrCreateStyle(&module, settings));
        taken.count_down();
        release.wait();
        for (RStyle* style : got[index])
            windows.ReleaseStyle(style);
    };
    std::thread a(worker, 0), b(worker, 1);
    taken.arrive_and_wait();
    RStyle* style = got[0].front();
    for (const auto& list : got)
        for (RStyle* s : list)
            ASSERT_EQ(s, style);
    // 2 * 200 = 400 references on one style; a lost update between the threads would leave the
    // count lower.
    EXPECT_EQ(style->referenceCount.load(), 2 * kTaken);
    EXPECT_EQ(windows.GetStyles().size(), before + 1);
    // From here on the workers may delete the style, so the pointer must not be used again; only
    // the number of registered styles is checked.
    release.count_down();
    a.join();
    b.join();
    EXPECT_EQ(windows.GetStyles().size(), before);
}

// ---- Under Xvfb: a window of the control tree repainted with the changed style

// Fills its rectangle with the style's shape colour.
struct Swatch : RControl {
    using RControl::RControl;
    bool PaintBackground() override
    {
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        RColor color;
        GetStyles().GetScaledStyle(*Window).GetColor(color, 1, this, GetPaintState());
        // The right and bottom edges are the last pixels covered, hence the -1: a width of 60
        // starting at x = 10 ends at 69.
        RRect all{WindowPosition.x, WindowPosition.y, WindowPosition.x + Size.x - 1,
                  WindowPosition.y + Size.y - 1};
        drawer->FillRectangle(all, color, DrawingMode::Copy);
        return true;
    }
};

TEST_F(StyleSharingTest, AWindowRepaintsWithTheStyleAfterUpdateStyle)
{
    R_REQUIRE_XVFB();
    RWin32WindowSystemX11 service;
    windows.SetWindowService(&service);
    service.Attach(&windows);
    // Declared after the service and so destroyed before it, which also covers an early return
    // from an ASSERT: the window manager is never left with a pointer to a dead service.
    struct ServiceReset {
        ~ServiceReset() { RWindows::Get().SetWindowService(nullptr); }
    } reset;

    BuiltInDescription builtIn(*MakeDescription("builtin"));
    ModuleInFolder module(folder);
    module.CreateStyle(nullptr);
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Window"));
    window->Context = &module;
    window->Set(RControl::MoveToScreenCenter, false);
    window->CreateWindowWithOwner(RString("Window"), true, {20, 20}, {120, 80}, nullptr, false);
    window->Size = {120, 80};
    window->Set(RControl::Visible, true);
    auto* swatch = new Swatch(window.get(), RString("Swatch"));
    swatch->Position = {10, 10};
    swatch->Size = {60, 40};
    window->RelayoutWindow();
    service.Show(window.get());
    // An ASSERT, because the next line dereferences the result.
    ASSERT_NE(RWin32WindowSystemX11::FindData(window.get()), nullptr);
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(RWin32WindowSystemX11::FindData(window.get())->window));

    // Returns the colour at (30, 30), which lies inside the swatch placed at (10, 10) with size 60
    // by 40, and keeps the picture as a PNG for looking at by eye.
    auto shot = [&](const char* name) {
        RBitmap image;
        EXPECT_TRUE(service.GetScreenshot(window.get(), image));
        image.SavePNGFile(RString((std::string(CADMIRA_BINARY_DIR) + "/tests/" + name).c_str()));
        return FormatColorHex(image.PixelAt(30, 30)).ToUTF8String();
    };
    // White is the main colour 2 that MakeDescription sets when none is given.
    EXPECT_EQ(shot("style-before-update.png"), "FFFFFFFF");

    RStyle* style = windows.MakeStyleUnique(module.defaultStyle);
    module.defaultStyle = style;
    RXmlElement settings;
    SetText(settings, "MainColor2", "405060FF");
    style->LoadStyle(settings);
    style->LoadDescription(&module);
    windows.UpdateStyle(style);
    // The same scaling of 405060 as in the first test, this time read from the window's pixels,
    // with no event pumping by the test after UpdateStyle.
    EXPECT_EQ(shot("style-after-update.png"), "AAD4FFFF");
    window.reset();
}

}  // namespace
