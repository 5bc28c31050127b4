// The product's editor in a host window under Xvfb: a test host makes a plain X11 window, passes
// its id and plays the host adapters' editor sequences (size request, open, close, destroy); the
// window tree is read with xwininfo, the paint with XGetImage against ImageMagick's resize of the
// background, and resizes come from the host as a host's view would make them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RProductTestSupport.h"
#include "RProductWindowTestSupport.h"
#include "core/RLibraryGlobals.h"
#include "core/RModule.h"
#include "core/RRandom48.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RImageSwitch.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/controls/RScrollBar.h"
#include "gui/controls/RValueControl.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RImage.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RTunerDisplay.h"
#include "gui/plugin/product/RProductControlTypes.h"
#include "gui/plugin/product/RProductMainMenu.h"
#include "gui/plugin/product/RProductSettingsFiles.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/window/RControl.h"
#include "gui/window/REdit.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductDefinition.h"
#include "instance/RProductModule.h"
#include "platform/RPlatformFile.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RPluginSharedState.h"
#include "plugin/links/RMeterHistory.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RWorkerWait.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

// Last: Xlib's macros would rename the framework's words.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace RPlatform;
using namespace RProductTest;

namespace {

// The host side of the plug-in: records the editor size requests and gestures.
class REditorHost : public RAudioPluginInterface {
public:
    void BeginEdit(int32_t index) override { calls.push_back("BeginEdit " + std::to_string(index)); }
    void PerformEdit(int32_t index, double) override
    {
        calls.push_back("PerformEdit " + std::to_string(index));
    }
    void EndEdit(int32_t index) override { calls.push_back("EndEdit " + std::to_string(index)); }
    void GenerateMIDIEvent(int32_t, const uint8_t*) override {}
    bool ChangeEditorSize(int32_t width, int32_t height) override
    {
        sizes.push_back({width, height});
        return true;
    }
    void ReportLatency(int32_t) override { ++latencyReports; }
    std::vector<std::string> calls;
    std::vector<RPoint> sizes;
    int32_t latencyReports = 0;
};

// The keys that reach the host's window.
std::vector<uint64_t> hostKeys;
int64_t HostProc(RNativeWindow, uint32_t message, uint64_t wParam, int64_t)
{
    if (message == WM_KEYDOWN)
        hostKeys.push_back(wParam);
    return 0;
}

std::string Hex(uint64_t window)
{
    char text[32];
    snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(window));
    return text;
}

// The host window's pixels as the server holds them (children included), 0xRRGGBB.
std::vector<uint32_t> GrabWindow(RNativeWindow window, int32_t width, int32_t height)
{
    Display* display = GetX11Display();
    XImage* image =
        XGetImage(display, Window(window), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels;
    if (!image)
        return pixels;
    pixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixels;
}

// The product's background with two knobs (96 x 96 pictures) on multi-parameters 1 and 2.
const std::string kTestDefinition = R"(<plugin multi="4" publicmulti="4" color0="666666FF">
  <control target="1" pos="100,200" image="knob_small" imagerotated="knob_handle_small"/>
  <control target="2" pos="700,200" image="knob_small" imagerotated="knob_handle_small"/>
</plugin>)";

class ProductEditorX11 : public testing::Test {
protected:
    // The product's own definition unless a test asks for a test definition.
    virtual bool UsesTestDefinition() const { return false; }
    virtual const std::string& TestDefinition() const { return kTestDefinition; }

    void SetUp() override
    {
        R_REQUIRE_XVFB();
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;  // the software drawer
        RGlobalGUISettings::hdpi = false;
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        product = std::make_unique<RProductModuleScope>();
        const RPluginCreationContext& context = product->context;
        module = product->module;
        host = std::make_unique<REditorHost>();
        CustomPlugin* product = UsesTestDefinition()
                                    ? new CustomPlugin(context, Bytes(TestDefinition()), Bytes(kSmallState))
                                    : new CustomPlugin(context);
        ASSERT_TRUE(host->AttachPlugin(product, RString()));
        plugin = static_cast<CustomPlugin*>(host->GetPlugin());
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        host.reset();
        if (hostWindow)
            DestroyNativeWindow(hostWindow);
        if (auto* windows = dynamic_cast<RWindowsModule*>(module))
            windows->CloseRWindows();
        product.reset();
        RWindows::Get().suppressionDeadline = 0;
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }

    RNativeWindow MakeHostWindow(int32_t width, int32_t height)
    {
        hostWindow = CreateNativeWindow("Host", "Host", 0, 0, width, height, &HostProc, nullptr);
        ShowNativeWindow(hostWindow, true);
        return hostWindow;
    }
    // The adapters' open sequence: editor, native window, parenting, open flag, show.
    bool Open() { return OpenEditorIn(*plugin, hostWindow); }
    RProductWindow& Editor()
    {
        return static_cast<RProductWindow&>(plugin->editorWindow->GetWindowControl());
    }
    RNativeWindow EditorNative() { return RWin32WindowSystemX11::FindData(&Editor())->window; }
    bool WaitPainted() { return RTest::PumpUntilShownAndPainted(EditorNative()); }
    // The editor at 600 x 624 opened in a host window of the given size and painted once.
    bool OpenPainted(int32_t hostWidth = 600, int32_t hostHeight = 624)
    {
        plugin->editorWidth = 600;
        plugin->editorHeight = 624;
        MakeHostWindow(hostWidth, hostHeight);
        return Open() && WaitPainted();
    }
    void Pump()
    {
        RTest::PumpNativePending();
        RWindows::Get().OnTimer();
    }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    std::unique_ptr<RProductModuleScope> product;
    RModule* module = nullptr;
    std::unique_ptr<REditorHost> host;
    CustomPlugin* plugin = nullptr;
    RNativeWindow hostWindow = 0;
};

}  // namespace

TEST_F(ProductEditorX11, ASizeRequestMakesTheWindowAndTheOpenParentsItAtTheStoredSize)
{
    if (!RTest::HasTool("xwininfo"))
        GTEST_SKIP() << "x11-utils missing";
    // The stored "EditorSize2" (a portrait background: the width follows the height).
    plugin->editorWidth = 500;
    plugin->editorHeight = 520;
    MakeHostWindow(800, 800);

    // The VST 2 size request: a window without a native window.
    ASSERT_TRUE(plugin->CreateEditor());
    RControl* window = &plugin->editorWindow->GetWindowControl();
    EXPECT_FALSE(window->Has(RControl::HasNativeWindow));
    EXPECT_EQ(window->Size, (RPoint{500, 520}));

    ASSERT_TRUE(Open());
    EXPECT_EQ(&plugin->editorWindow->GetWindowControl(), window);  // reused
    ASSERT_TRUE(WaitPainted());
    SyncNativeDisplay();
    const RTest::RToolResult tree = RTest::RunTool({"xwininfo", "-tree", "-id", Hex(hostWindow)});
    const size_t at = tree.output.find(Hex(EditorNative()));
    ASSERT_NE(at, std::string::npos) << tree.output;
    EXPECT_NE(tree.output.find("500x520+0+0", at), std::string::npos) << tree.output;
    EXPECT_EQ(GetNativeParent(EditorNative()), hostWindow);

    // The product's whole editor, kept as a screenshot.
    const std::vector<uint32_t> shown = GrabWindow(hostWindow, 500, 520);
    ASSERT_EQ(shown.size(), size_t(500 * 520));
    EXPECT_TRUE(RTest::KeepWindowImage(RTest::RWindowImage{500, 520, shown}, "product", "cadmira-editor"));
}

class TwoKnobEditorX11 : public ProductEditorX11 {
protected:
    bool UsesTestDefinition() const override { return true; }
};

TEST_F(TwoKnobEditorX11, TheEditorPaintsTheBackgroundAsImageMagickResizesItWithTheKnobsInPlace)
{
    if (!RTest::HasTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    ASSERT_TRUE(OpenPainted());
    SyncNativeDisplay();
    const std::vector<uint32_t> shown = GrabWindow(hostWindow, 600, 624);
    ASSERT_EQ(shown.size(), size_t(600 * 624));

    // The background at full size, halved by ImageMagick.
    RImage* background = RImage::Find(GetLibraryGlobals().images, RString("plugin"));
    ASSERT_NE(background, nullptr);
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "editor-paint";
    std::filesystem::create_directories(folder);
    const std::string full = (folder / "plugin.png").string();
    const std::string expected = (folder / "expected.png").string();
    background->GetBitmap().SavePNGFile(RString(full.c_str()));
    const RTest::RToolResult resized = RTest::RunTool({"convert", full, "-resize", "600x624!", expected});
    ASSERT_EQ(resized.exitCode, 0) << resized.output;
    RBitmap model;
    model.LoadPNGFile(RString(expected.c_str()));
    ASSERT_EQ(model.GetWidth(), 600);
    ASSERT_EQ(model.GetHeight(), 624);
    // The knobs at half their places and sizes: (50, 100) and (350, 100), 48 x 48.
    auto inKnob = [](int32_t x, int32_t y) {
        return y >= 100 && y < 148 && ((x >= 50 && x < 98) || (x >= 350 && x < 398));
    };
    ASSERT_EQ(Editor().PlacedControls.size(), 2u);
    EXPECT_EQ(Editor().PlacedControls[1].control->Position, (RPoint{350, 100}));
    EXPECT_EQ(Editor().PlacedControls[1].control->Size, (RPoint{48, 48}));
    int64_t off = 0, knobOff = 0;
    for (int32_t y = 0; y < 624; ++y)
        for (int32_t x = 0; x < 600; ++x) {
            if (inKnob(x, y)) {
                const uint32_t a = shown[size_t(y) * 600 + size_t(x)];
                const RColor b = model.PixelAt(x, y);
                knobOff += std::abs(int32_t((a >> 16) & 255) - b.red) > 24;
                continue;
            }
            const uint32_t a = shown[size_t(y) * 600 + size_t(x)];
            const RColor b = model.PixelAt(x, y);
            off += std::abs(int32_t((a >> 16) & 255) - b.red) > 24 ||
                   std::abs(int32_t((a >> 8) & 255) - b.green) > 24 ||
                   std::abs(int32_t(a & 255) - b.blue) > 24;
        }
    // Resampling filters differ on the edges of the shapes only.
    EXPECT_LT(off, 600 * 624 / 100) << off << " pixels differ";
    // The knobs' faces cover most of their squares.
    EXPECT_GT(knobOff, 2 * 48 * 48 / 2) << knobOff;
    RTest::RWindowImage kept{600, 624, shown};
    EXPECT_TRUE(RTest::KeepWindowImage(kept, "product", "editor"));
}

TEST_F(ProductEditorX11, AHostResizeRelayoutsAndIsStoredAndAnEqualReportNeverReachesTheHost)
{
    ASSERT_TRUE(OpenPainted(900, 900));
    host->sizes.clear();

    // The host sizes its window and the editor's (as a VST 3 view's onSize does).
    MoveNativeWindow(hostWindow, 0, 0, 750, 780, false);
    MoveNativeWindow(EditorNative(), 0, 0, 750, 780, false);
    ASSERT_TRUE(RTest::PumpNativeUntil([&] { return Editor().Size == RPoint{750, 780}; }));
    Pump();
    EXPECT_DOUBLE_EQ(Editor().LayoutScale, 750.0 / 1200.0);
    EXPECT_EQ(plugin->editorWidth, 750);
    EXPECT_EQ(plugin->editorHeight, 780);
    // Reported once; laying out again at the same size reports nothing.
    EXPECT_EQ(host->sizes, (std::vector<RPoint>{{750, 780}}));
    Editor().RelayoutWindow();
    EXPECT_EQ(host->sizes.size(), 1u);

    // The state keeps the size as "EditorSize2".
    RXmlElement state;
    plugin->Store(RStorer{1, &state});
    EXPECT_EQ(state.GetAttributeText(RAttributeKey("EditorSize2")).ToUTF8String(), "750,780");
}

TEST_F(ProductEditorX11, ClosingDestroysOnlyTheNativeWindowAndReopeningKeepsTheTree)
{
    ASSERT_TRUE(OpenPainted());
    RControl* window = &Editor();
    const size_t children = window->Children.size();
    const RNativeWindow first = EditorNative();

    plugin->SetEditorOpen(false);
    EXPECT_FALSE(plugin->ProcessUpdateIfGUI());
    EXPECT_FALSE(window->Has(RControl::HasNativeWindow));
    EXPECT_FALSE(IsNativeWindow(first));
    SyncNativeDisplay();
    // No window of ours is left in the host.
    int32_t x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(GetNativeWindowGeometry(hostWindow, x, y, w, h));

    ASSERT_TRUE(Open());
    EXPECT_EQ(&Editor(), window);
    EXPECT_EQ(window->Children.size(), children);
    EXPECT_NE(EditorNative(), 0u);
    ASSERT_TRUE(WaitPainted());
    EXPECT_EQ(GetNativeParent(EditorNative()), hostWindow);

    plugin->SetEditorOpen(false);
    plugin->DestroyPluginWindow();
    EXPECT_EQ(plugin->editorWindow, nullptr);
}

TEST_F(ProductEditorX11, TwentyOpenAndCloseCyclesKeepOneWindow)
{
    MakeHostWindow(600, 624);
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(Open());
        Pump();
        plugin->SetEditorOpen(false);
        Pump();
    }
    plugin->DestroyPluginWindow();
    EXPECT_EQ(plugin->editorWindow, nullptr);
}

namespace {

// The windows on the whole display, as xwininfo lists them (one line per window).
int32_t CountDisplayWindows()
{
    const RTest::RToolResult tree = RTest::RunTool({"xwininfo", "-root", "-tree"});
    if (tree.exitCode != 0)
        return -1;
    int32_t windows = 0;
    std::istringstream lines(tree.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find_first_not_of(' ');
        windows += first != std::string::npos && line.compare(first, 2, "0x") == 0 ? 1 : 0;
    }
    return windows;
}

}  // namespace

// Twenty editor windows made, shown, painted and destroyed in turn: each leaves nothing on the
// display (and, in the sanitizer build, nothing on the heap).
TEST_F(ProductEditorX11, TwentyEditorWindowsMadeAndDestroyedLeaveNoXWindowBehind)
{
    if (!RTest::HasTool("xwininfo"))
        GTEST_SKIP() << "x11-utils missing";
    MakeHostWindow(600, 624);
    SyncNativeDisplay();
    const int32_t before = CountDisplayWindows();
    ASSERT_GT(before, 0);
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(Open());
        ASSERT_TRUE(WaitPainted());
        plugin->SetEditorOpen(false);
        plugin->DestroyPluginWindow();
        ASSERT_EQ(plugin->editorWindow, nullptr);
        Pump();
        SyncNativeDisplay();
        ASSERT_EQ(CountDisplayWindows(), before);
    }
}

namespace {

// The undo shortcut of an editor window, run by the window's key-shortcut event.
struct UndoShortcut : REventReceiver {
    void OnUndo(const RKeyPayload& press)
    {
        ++runs;
        keys = press.keys;
    }
    int32_t runs = 0;
    uint8_t keys = 0;
};

}  // namespace

TEST_F(ProductEditorX11, ACtrlZKeyPressSentAsAnXEventRunsTheUndoShortcutOnce)
{
    if (!RTest::HasTool("xdotool"))
        GTEST_SKIP() << "xdotool missing";
    const bool savedInput = RGlobalGUISettings::enablePluginKeyboardInput;
    RGlobalGUISettings::enablePluginKeyboardInput = true;
    MakeHostWindow(600, 624);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitPainted());
    UndoShortcut undo;
    Editor().KeyEvent.Connect(RKeyFilter{'Z', kKeyCtrl, false, false}, &undo, &UndoShortcut::OnUndo);
    FocusNativeWindow(EditorNative());
    SyncNativeDisplay();
    const std::string window = std::to_string(EditorNative());
    ASSERT_EQ(RTest::RunTool({"xdotool", "key", "--window", window, "ctrl+z"}).exitCode, 0);
    EXPECT_TRUE(RTest::PumpNativeUntil([&] {
        RWindows::Get().OnTimer();
        return undo.runs > 0;
    }));
    // Whatever else the press and its release queued has run too.
    EXPECT_TRUE(RTest::PumpNativeUntil([&] {
        RWindows::Get().OnTimer();
        return GetGlobalEventSender().GetPendingCount() == 0;
    }));
    EXPECT_EQ(undo.runs, 1);
    EXPECT_EQ(undo.keys, kKeyCtrl);
    // Z alone is not the shortcut.
    ASSERT_EQ(RTest::RunTool({"xdotool", "key", "--window", window, "z"}).exitCode, 0);
    SyncNativeDisplay();
    RTest::PumpNativeUntil([&] {
        RWindows::Get().OnTimer();
        return GetGlobalEventSender().GetPendingCount() == 0 && !PumpNativeOnce();
    });
    EXPECT_EQ(undo.runs, 1);
    Editor().KeyEvent.Disconnect(&undo);
    RGlobalGUISettings::enablePluginKeyboardInput = savedInput;
}

TEST_F(ProductEditorX11, TheGuiTickUpdatesOnlyWhileTheEditorIsShown)
{
    MakeHostWindow(600, 624);
    ASSERT_TRUE(plugin->CreateEditor());
    EXPECT_EQ(RWindows::Get().GetTickPeriod(), 1000 / RGlobalGUISettings::fps);
    // An update request is taken by the tick; closed, the displays and modulators are not fed.
    plugin->RequestEditorUpdate();
    RWindows::Get().OnTimer();
    EXPECT_FALSE(plugin->IsEditorUpdateRequested());
    ASSERT_TRUE(Open());
    EXPECT_TRUE(plugin->ProcessUpdateIfGUI());
    plugin->SetEditorOpen(false);
    EXPECT_FALSE(plugin->ProcessUpdateIfGUI());
}

TEST_F(TwoKnobEditorX11, AClickAndADragOnAKnobMoveItsMultiParameterInOneGesture)
{
    if (!RTest::HasTool("xdotool"))
        GTEST_SKIP() << "xdotool missing";
    ASSERT_TRUE(OpenPainted());
    RMultiParameter& multi = *AsMultiParameter(plugin->multiParameters[0]);
    const double before = multi.valueParameter.GetParameterValue();
    host->calls.clear();

    // The first knob sits at (50, 100), 48 x 48: press its middle and drag upwards.
    auto xdotool = [](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RTest::RunTool(argv).exitCode;
    };
    ASSERT_EQ(xdotool({"mousemove", "74", "124", "mousedown", "1"}), 0);
    ASSERT_TRUE(RTest::PumpNativeUntil([&] { return !host->calls.empty(); }));
    for (int step = 1; step <= 4; ++step) {
        ASSERT_EQ(xdotool({"mousemove", "74", std::to_string(124 - 10 * step)}), 0);
        RTest::PumpNativeUntil([&] { return multi.valueParameter.GetParameterValue() != before; }, 2.0);
    }
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    // The gesture ends with the release (or, at the latest, with the touch time-out).
    ASSERT_TRUE(RTest::PumpNativeUntil([&] {
        Pump();
        host->ProcessTouchTimeouts();
        return std::any_of(host->calls.begin(), host->calls.end(),
                           [](const std::string& call) { return call.rfind("EndEdit", 0) == 0; });
    }));
    EXPECT_GT(multi.valueParameter.GetParameterValue(), before);
    ASSERT_FALSE(host->calls.empty());
    const std::string first = host->calls.front();
    EXPECT_EQ(first.rfind("BeginEdit ", 0), 0u) << first;
    const std::string index = first.substr(10);
    EXPECT_EQ(std::count(host->calls.begin(), host->calls.end(), "BeginEdit " + index), 1);
    EXPECT_EQ(std::count(host->calls.begin(), host->calls.end(), "EndEdit " + index), 1);
    EXPECT_GE(std::count(host->calls.begin(), host->calls.end(), "PerformEdit " + index), 1);
    EXPECT_EQ(host->calls.back(), "EndEdit " + index);
}

// The value entry of a product knob: its window takes the module's style, as the editor does,
// so its field and the text typed into it show (text-coloured pixels inside the field).
TEST_F(TwoKnobEditorX11, ADoubleClickOnAKnobOpensAnEntryThatShowsItsFieldAndTheTypedText)
{
    if (!RTest::HasTool("xdotool"))
        GTEST_SKIP() << "xdotool missing";
    ASSERT_TRUE(OpenPainted());
    ASSERT_EQ(
        RTest::RunTool({"xdotool", "mousemove", "74", "124", "click", "--repeat", "2", "--delay", "60", "1"})
            .exitCode,
        0);
    RValueControl* knob = nullptr;
    std::function<RValueControl*(RControl&)> opened = [&](RControl& control) -> RValueControl* {
        if (auto* value = dynamic_cast<RValueControl*>(&control); value && value->entryDialog)
            return value;
        for (RControl* child : control.Children)
            if (RValueControl* found = opened(*child))
                return found;
        return nullptr;
    };
    ASSERT_TRUE(RTest::PumpNativeUntil([&] {
        Pump();
        knob = opened(Editor());
        return knob && knob->entryDialog->IsWindowShown();
    }));
    RValueEntryDialog& dialog = *knob->entryDialog;
    REdit& field = *dialog.GetField();
    EXPECT_NE(&field.GetStyles(), &RStyle::GetNeutral());
    const RNativeWindow native = RWin32WindowSystemX11::FindData(&dialog)->window;
    auto ink = [&](const RTest::RWindowImage& image) {
        int32_t bright = 0;
        for (int32_t y = 2; y < field.Size.y - 2; ++y)
            for (int32_t x = 2; x < field.Size.x - 2; ++x) {
                const uint32_t p = image.At(field.WindowPosition.x + x, field.WindowPosition.y + y);
                bright += ((p >> 16) & 255) > 150 && ((p >> 8) & 255) > 150 && (p & 255) > 150;
            }
        return bright;
    };
    RTest::RWindowImage image;
    std::string error;
    EXPECT_TRUE(RTest::PumpNativeUntil([&] {
        Pump();
        return RTest::CaptureWindow(native, image, error) && ink(image) > 20;
    })) << error;
    const std::string folder =
        (std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / "product").string();
    std::filesystem::create_directories(folder);
    RTest::SaveWindowImagePng(image, folder + "/value-entry.png");
    const std::string id = std::to_string(native);
    RTest::RunTool({"xdotool", "key", "--window", id, "End"});
    for (size_t i = 0; i < 12; ++i)
        RTest::RunTool({"xdotool", "key", "--window", id, "BackSpace"});
    RTest::RunTool({"xdotool", "type", "--window", id, "80"});
    EXPECT_TRUE(RTest::PumpNativeUntil([&] {
        Pump();
        return field.GetText() == RString("80") && RTest::CaptureWindow(native, image, error) &&
               ink(image) > 10;
    })) << field.GetText().ToUTF8String();
    RTest::SaveWindowImagePng(image, folder + "/value-entry-typed.png");
    knob->entryDialog.reset();
}

TEST_F(TwoKnobEditorX11, AKeyReachesTheFocusedKnobAndAnUnhandledOneTheHostsWindow)
{
    if (!RTest::HasTool("xdotool"))
        GTEST_SKIP() << "xdotool missing";
    const bool savedInput = RGlobalGUISettings::enablePluginKeyboardInput;
    RGlobalGUISettings::enablePluginKeyboardInput = true;
    RGlobalGUISettings::forwardPluginKeyboardInput = true;
    MakeHostWindow(600, 624);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitPainted());
    hostKeys.clear();
    RMultiParameter& multi = *AsMultiParameter(plugin->multiParameters[0]);
    const double before = multi.valueParameter.GetParameterValue();
    Editor().PlacedControls[0].control->SetFocus();
    FocusNativeWindow(EditorNative());
    SyncNativeDisplay();
    const std::string window = std::to_string(EditorNative());
    ASSERT_EQ(RTest::RunTool({"xdotool", "key", "--window", window, "Up"}).exitCode, 0);
    EXPECT_TRUE(RTest::PumpNativeUntil([&] { return multi.valueParameter.GetParameterValue() > before; }));
    EXPECT_TRUE(hostKeys.empty());
    ASSERT_EQ(RTest::RunTool({"xdotool", "key", "--window", window, "a"}).exitCode, 0);
    EXPECT_TRUE(RTest::PumpNativeUntil([&] { return !hostKeys.empty(); }));
    if (!hostKeys.empty()) {
        EXPECT_EQ(hostKeys.front(), uint64_t('A'));
    }
    RGlobalGUISettings::enablePluginKeyboardInput = savedInput;
}

namespace {

// The analysis controls of the editor: an analyzer on source 1, a tuner on source 2 and a meter
// curve of multi-parameter 3, each placed on the background (1200 x 1248, shown at half size).
const std::string kAnalysisDefinition = R"(<plugin multi="4" publicmulti="4" color0="666666FF">
  <control type="analyzer" source="1" pos="100,100" size="1000,500"/>
  <control type="tuner" source="2" pos="100,700" size="800,300" polytuner="0"/>
  <control type="meter" target="3" pos="100,1050" size="400,100" color1="00000000" color2="00FF00FF"/>
</plugin>)";

class AnalysisEditorX11 : public ProductEditorX11 {
protected:
    bool UsesTestDefinition() const override { return true; }
    const std::string& TestDefinition() const override { return kAnalysisDefinition; }

    // A mono sine made by sox at the plug-in's rate, as 32-bit floats.
    std::vector<float> Sine(double frequency, double seconds)
    {
        const RTest::RToolResult made = RTest::RunTool(
            {"sox", "-n", "-t", "f32", "-r", std::to_string(int(plugin->internalSampleRate)), "-c", "1", "-",
             "synth", std::to_string(seconds), "sine", std::to_string(frequency), "vol", "0.5"});
        EXPECT_EQ(made.exitCode, 0) << made.errors;
        std::vector<float> samples(made.output.size() / sizeof(float));
        std::memcpy(samples.data(), made.output.data(), samples.size() * sizeof(float));
        return samples;
    }
    // The tones through the display taps of sources 1 and 2 in blocks of 2 ch x 512, as the
    // chain's block path leaves them.
    void FeedTaps(const std::vector<float>& analyzed, const std::vector<float>& tuned)
    {
        std::vector<RDisplayTap> taps(RPluginSharedState::kDisplayTapCount);
        RDisplayTap* saved = plugin->sharedState->displayTaps;
        plugin->sharedState->displayTaps = taps.data();
        const size_t n = std::min(analyzed.size(), tuned.size());
        for (size_t at = 0; at + 512 <= n; at += 512) {
            for (int32_t t = 0; t < 2; ++t) {
                const std::vector<float>& source = t == 0 ? analyzed : tuned;
                RDisplayTap& tap = taps[size_t(t)];
                tap.Prepare(512, 2);
                for (std::vector<float>& channel : tap.buffers)
                    std::copy(source.begin() + std::ptrdiff_t(at), source.begin() + std::ptrdiff_t(at + 512),
                              channel.begin());
                tap.sampleCount = 512;
                tap.channelCount = 2;
            }
            plugin->FeedProductDisplays();
        }
        plugin->sharedState->displayTaps = saved;
    }
    static bool Differs(uint32_t a, uint32_t b)
    {
        for (int32_t shift : {16, 8, 0})
            if (std::abs(int32_t((a >> shift) & 255) - int32_t((b >> shift) & 255)) > 40)
                return true;
        return false;
    }
};

}  // namespace

TEST_F(AnalysisEditorX11, TheAnalyzerSlotsGraphShowsAFedToneAtItsFrequencyAndTheTunerItsNote)
{
    R_REQUIRE_TOOL("sox");
    ASSERT_TRUE(OpenPainted());
    RProductDisplays& displays = plugin->Definition().displays;
    auto* analyzer = dynamic_cast<RProductAnalyzer*>(displays.analyzers[0].get());
    auto* tuner = dynamic_cast<RProductTuner*>(displays.tuners[1].get());
    ASSERT_TRUE(analyzer && tuner && analyzer->Display && tuner->Display);
    RGraphEditor& graph = *analyzer->Display;
    EXPECT_EQ(graph.Id.ToUTF8String(), "Graph");
    EXPECT_EQ(graph.Position, (RPoint{50, 50}));
    EXPECT_EQ(graph.Size, (RPoint{500, 250}));
    ASSERT_TRUE(graph.ZoomerX && graph.ZoomerY);
    EXPECT_FALSE(graph.ZoomerX->IsVisible());
    EXPECT_FALSE(graph.ZoomerY->IsVisible());
    EXPECT_EQ(tuner->Display->Position, (RPoint{50, 350}));
    SyncNativeDisplay();
    const std::vector<uint32_t> empty = GrabWindow(hostWindow, 600, 624);

    // 1 kHz into the analyzer, 440 Hz into the tuner; the editor's tick refreshes the displays.
    FeedTaps(Sine(1000, 1.5), Sine(440, 1.5));
    AsMultiParameter(plugin->multiParameters[2])->valueParameter.SetNormalizedValue(0.5);
    const RRect g{graph.WindowPosition.x + graph.GraphRect.left, graph.WindowPosition.y + graph.GraphRect.top,
                  graph.WindowPosition.x + graph.GraphRect.right,
                  graph.WindowPosition.y + graph.GraphRect.bottom};
    ASSERT_GT(g.right - g.left, 200);
    // The topmost changed row of each plot column: the curve's peak is the highest.
    int32_t peakX = -1, peakY = 0;
    std::vector<uint32_t> shown;
    const RMeterHistory& history = AsMultiParameter(plugin->multiParameters[2])->meterHistories[0];
    ASSERT_TRUE(RTest::PumpNativeUntil([&] {
        plugin->ProcessUpdateIfGUI();
        Pump();
        SyncNativeDisplay();
        shown = GrabWindow(hostWindow, 600, 624);
        peakX = -1;
        peakY = g.bottom;
        for (int32_t x = g.left; x <= g.right; ++x)
            for (int32_t y = g.top; y < peakY; ++y)
                if (Differs(shown[size_t(y) * 600 + size_t(x)], empty[size_t(y) * 600 + size_t(x)])) {
                    peakX = x;
                    peakY = y;
                    break;
                }
        return peakX >= 0 && peakY < (g.top + g.bottom) / 2 && history.GetCount() >= 30;
    }));
    // 20 Hz .. 20 kHz spread logarithmically over the plot.
    const double expected = g.left + (g.right - g.left) * std::log(1000.0 / 20.0) / std::log(1000.0);
    EXPECT_NEAR(peakX, expected, 0.03 * (g.right - g.left)) << peakY;

    double frequency = 0, deviation = 0;
    RString name;
    ASSERT_TRUE(tuner->Tuner.GetNote(frequency, deviation, name));
    EXPECT_EQ(name.ToUTF8String(), "A4");
    // The single view at the reference pitch: its name in the tuner's green.
    int32_t green = 0;
    for (int32_t y = 350; y < 500; ++y)
        for (int32_t x = 50; x < 450; ++x) {
            const uint32_t p = shown[size_t(y) * 600 + size_t(x)];
            green += std::abs(int32_t((p >> 16) & 255) - 63) <= 8 &&
                     std::abs(int32_t((p >> 8) & 255) - 127) <= 8 && std::abs(int32_t(p & 255) - 75) <= 8;
        }
    EXPECT_GT(green, 40);

    // The meter (50, 525) 200 x 50 at 0.5: filled green from its middle down at the newest
    // (right) columns, the background above.
    const auto at = [&](int32_t x, int32_t y) { return shown[size_t(y) * 600 + size_t(x)]; };
    EXPECT_EQ(at(245, 570), 0x00FF00u);
    EXPECT_EQ(at(245, 552), 0x00FF00u);
    EXPECT_NE(at(245, 528), 0x00FF00u);
    RTest::RWindowImage kept{600, 624, shown};
    EXPECT_TRUE(RTest::KeepWindowImage(kept, "product", "analysis-editor"));
}

namespace {

// The editor's command buttons on the product's background (1200 x 1248, shown at half size),
// and a main menu with the oversampling choices, a switch of multi-parameter 3 and an entry that
// names no multi-parameter.
const std::string kActionDefinition = R"(<plugin multi="4" publicmulti="4" maxoversampling="4"
    www="https://cadmira.example/" email="help@cadmira.example" color0="666666FF">
  <menu target="OverSampling"/>
  <menu target="3"/>
  <menu target="99"/>
  <control target="a" pos="96,0" image="a"/>
  <control target="b" pos="120,0" image="b"/>
  <control target="copyab" pos="144,0" image="copy"/>
  <control target="A" pos="240,0" image="a"/>
  <control target="nothing" pos="320,0" image="a"/>
  <control target="random" pos="400,0" image="a"/>
  <control target="panic" pos="480,0" image="a"/>
  <control target="oversampling" pos="560,0" image="oversampling" count="4" clickswitch="1"/>
  <control target="menu" pos="720,0" image="a"/>
  <control target="bypass" pos="0,96" image="bypass"/>
</plugin>)";

// Replaces the system's opener with a script that writes what it was asked to open into a file.
class RRecordingOpener {
public:
    explicit RRecordingOpener(const RTest::RTestSandbox& sandbox)
        : log(sandbox.Path("opened.log")), previous(RPlatform::GetOpenerProgram())
    {
        const std::filesystem::path script = sandbox.WriteFile(
            "opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + log.string() + ".part\"\nmv \"" +
                          log.string() + ".part\" \"" + log.string() + "\"\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        RPlatform::SetOpenerProgram(script.string());
    }
    ~RRecordingOpener() { RPlatform::SetOpenerProgram(previous); }
    // What the opener received (it runs without being waited for, and a loaded machine may start
    // it late).
    std::string Received() const
    {
        RTest::WaitUntil([&] { return std::filesystem::exists(log); },
                         [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
        if (!std::filesystem::exists(log))
            return "(not opened)";
        std::string text = RTest::ReadWholeFile(log);
        std::filesystem::remove(log);
        return text;
    }

    std::filesystem::path log;
    std::string previous;
};

struct RShownEntry {
    int32_t id;
    int32_t icon;
};

class ActionEditorX11 : public ProductEditorX11 {
protected:
    bool UsesTestDefinition() const override { return true; }
    const std::string& TestDefinition() const override { return kActionDefinition; }

    void OpenAtHalfSize() { ASSERT_TRUE(OpenPainted()); }
    RImageSwitch* Button(const char* target)
    {
        for (const RPlacedControl& placed : Editor().PlacedControls)
            if (placed.control->Id == RString(target))
                return dynamic_cast<RImageSwitch*>(placed.control);
        return nullptr;
    }
    bool PumpUntil(const std::function<bool()>& done)
    {
        return RTest::PumpNativeUntil([&] {
            RWindows::Get().OnTimer();
            return done();
        });
    }
    static void XDoTool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
        SyncNativeDisplay();
    }
    RPoint ScreenPoint(RPoint inWindow)
    {
        int32_t x = 0, y = 0;
        GetNativeWindowOrigin(EditorNative(), x, y);
        return {x + inWindow.x, y + inWindow.y};
    }
    // A left click on the control's middle, with the keys held until `done` (the click's event
    // reads them when it runs).
    bool Click(RControl* control, const std::function<bool()>& done, const std::string& keys = {})
    {
        PumpUntil([] { return RPlatform::GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
        const RPoint at = ScreenPoint({control->WindowPosition.x + control->Size.x / 2,
                                       control->WindowPosition.y + control->Size.y / 2});
        XDoTool({"mousemove", std::to_string(at.x), std::to_string(at.y)});
        if (!keys.empty())
            XDoTool({"keydown", keys});
        XDoTool({"click", "1"});
        const bool finished = PumpUntil(done);
        if (!keys.empty())
            XDoTool({"keyup", keys});
        PumpUntil([] { return GetGlobalEventSender().GetPendingCount() == 0; });
        return finished;
    }
    // The file selector a command shows over the editor, once it is on the screen.
    RFileSelectorWindow* ShownSelector()
    {
        for (RControl* window : Editor().SubWindows)
            if (auto* selector = dynamic_cast<RFileSelectorWindow*>(window))
                if (service.IsVisible(selector))
                    return selector;
        return nullptr;
    }
    // Runs while a modal loop of the editor runs (the loop's tick calls it).
    struct RInLoop {
        explicit RInLoop(std::function<void()> step)
        {
            RWindows::Get().tickSubscribers.push_back(std::move(step));
        }
        ~RInLoop() { RWindows::Get().tickSubscribers.pop_back(); }
    };
    // A right click on the editor's background opens the main menu; the entry of the id is
    // clicked (none: the menu is closed without a choice). `inDialog` runs on each tick after the choice
    // (a file selector the entry opens). The entries the menu showed.
    std::vector<RShownEntry> ChooseInMainMenu(int32_t id, const std::function<void()>& inDialog = {})
    {
        std::vector<RShownEntry> shown;
        bool chosen = false;
        RInLoop step([&] {
            RPopupMenu* menu = Editor().MainMenu;
            if (chosen) {
                if (inDialog)
                    inDialog();
                return;
            }
            if (!menu || !service.IsVisible(menu))
                return;
            chosen = true;
            int32_t row = -1;
            for (int32_t i = 0; i < menu->GetCount(); ++i) {
                const RMenuItem* item = menu->GetMenuItem(i);
                shown.push_back({item->Id, item->Icon});
                if (item->Id == id && row < 0)
                    row = i;
            }
            if (row < 0) {
                menu->CloseMenu(RPopupMenu::kMenuCancelled);
                return;
            }
            const RRect cell = menu->GetItemRect(row);
            XDoTool({"mousemove", std::to_string(menu->Position.x + (cell.left + cell.right) / 2),
                     std::to_string(menu->Position.y + (cell.top + cell.bottom) / 2), "click", "1"});
        });
        PumpUntil([] { return RPlatform::GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
        const RPoint background = ScreenPoint({300, 400});
        XDoTool({"mousemove", std::to_string(background.x), std::to_string(background.y), "click", "3"});
        EXPECT_TRUE(PumpUntil([&] { return chosen && !Editor().MainMenu; })) << "menu for " << id;
        return shown;
    }
    static bool Has(const std::vector<RShownEntry>& entries, int32_t id, int32_t icon = -2)
    {
        for (const RShownEntry& entry : entries)
            if (entry.id == id)
                return icon == -2 || entry.icon == icon;
        return false;
    }
    RMultiParameter& Multi(int32_t index) { return *AsMultiParameter(plugin->multiParameters[index]); }
    // The first output channel of one block of a 1 kHz tone after the set-up ran again (the
    // processing state cleared).
    std::vector<float> RenderBlock()
    {
        constexpr int32_t kSamples = 256;
        plugin->UpdateLatency();
        std::vector<std::vector<float>> in(2, std::vector<float>(kSamples));
        std::vector<std::vector<float>> out(size_t(2 * plugin->GetOutputBusCount()),
                                            std::vector<float>(kSamples));
        for (int32_t i = 0; i < kSamples; ++i)
            in[0][size_t(i)] = in[1][size_t(i)] =
                0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * float(i) / 48000.0f);
        std::vector<float*> inputs{in[0].data(), in[1].data()};
        std::vector<float*> outputs;
        for (std::vector<float>& channel : out)
            outputs.push_back(channel.data());
        plugin->ProcessBlock(inputs.data(), outputs.data(), kSamples, nullptr);
        return out[0];
    }
};

}  // namespace

// The "a", "b" and "copy" buttons clicked by xdotool: a fresh instance's first switch copies A
// into B (the sound stays), a copy of A survives changes to A, the preset name shown follows the
// slot, and the stored "a" and "b" arrays read back with python's zlib and struct.
TEST_F(ActionEditorX11, TheABButtonsSwitchAndCopyTheSlotsAndTheNamesShownFollowThem)
{
    R_REQUIRE_TOOL("xdotool");
    R_REQUIRE_PYTHON("zlib", "struct", "base64");
    plugin->hostSampleRate = 48000.0;
    plugin->maxBlockSize = 256;
    OpenAtHalfSize();
    RProductDefinition& definition = plugin->Definition();
    RImageSwitch* a = Button("a");
    RImageSwitch* b = Button("b");
    RImageSwitch* copy = Button("copyab");
    RImageSwitch* capitalA = Button("A");
    ASSERT_TRUE(a && b && copy && capitalA);
    // The indicators are the buttons' values.
    EXPECT_TRUE(a->value && b->value && capitalA->value);
    EXPECT_FALSE(copy->value);
    definition.presetNames[0][0] = RString("Warm");
    Multi(0).SetValueAndProcessing(0.25);
    Multi(1).SetValueAndProcessing(0.75);
    const std::vector<float> before = RenderBlock();
    SyncNativeDisplay();
    const std::vector<uint32_t> shownA = GrabWindow(hostWindow, 600, 624);

    ASSERT_TRUE(Click(b, [&] { return definition.abSelection == 1; }));
    EXPECT_TRUE(definition.switchB);
    EXPECT_FALSE(definition.switchA);
    EXPECT_DOUBLE_EQ(Multi(0).valueParameter.GetParameterValue(), 0.25);
    EXPECT_EQ(RenderBlock(), before);
    EXPECT_EQ(plugin->GetCurrentPresetName(RString()).ToUTF8String(), "INIT");
    // The indicators repaint: the "a" and "b" pictures change.
    std::vector<uint32_t> shownB;
    ASSERT_TRUE(PumpUntil([&] {
        SyncNativeDisplay();
        shownB = GrabWindow(hostWindow, 600, 624);
        for (int32_t y = b->WindowPosition.y; y < b->WindowPosition.y + b->Size.y; ++y)
            for (int32_t x = b->WindowPosition.x; x < b->WindowPosition.x + b->Size.x; ++x)
                if (shownB[size_t(y) * 600 + size_t(x)] != shownA[size_t(y) * 600 + size_t(x)])
                    return true;
        return false;
    }));
    EXPECT_TRUE(RTest::KeepWindowImage(RTest::RWindowImage{600, 624, shownB}, "product", "ab-buttons-on-b"));

    ASSERT_TRUE(Click(a, [&] { return definition.abSelection == 0; }));
    EXPECT_EQ(plugin->GetCurrentPresetName(RString()).ToUTF8String(), "Warm");
    // Copy A into B, change A, switch: B shows the copy; the capital "A" switches back.
    ASSERT_TRUE(Click(copy, [&] { return definition.presetNames[1][0] == RString("Warm"); }));
    EXPECT_EQ(definition.abSelection, 0);
    Multi(0).SetValueAndProcessing(0.875);
    ASSERT_TRUE(Click(b, [&] { return definition.abSelection == 1; }));
    EXPECT_DOUBLE_EQ(Multi(0).valueParameter.GetParameterValue(), 0.25);
    EXPECT_EQ(plugin->GetCurrentPresetName(RString()).ToUTF8String(), "Warm");
    ASSERT_TRUE(Click(capitalA, [&] { return definition.abSelection == 0; }));
    EXPECT_DOUBLE_EQ(Multi(0).valueParameter.GetParameterValue(), 0.875);

    // A switch that does not come from the buttons (as a state load makes it) repaints them at
    // the editor's next tick: "b" shows its on picture again.
    const auto bPixels = [&](const std::vector<uint32_t>& shown) {
        std::vector<uint32_t> part;
        for (int32_t y = b->WindowPosition.y; y < b->WindowPosition.y + b->Size.y; ++y)
            for (int32_t x = b->WindowPosition.x; x < b->WindowPosition.x + b->Size.x; ++x)
                part.push_back(shown[size_t(y) * 600 + size_t(x)]);
        return part;
    };
    plugin->ToggleAB();
    EXPECT_TRUE(PumpUntil([&] {
        SyncNativeDisplay();
        return !definition.switchesChanged && bPixels(GrabWindow(hostWindow, 600, 624)) == bPixels(shownB);
    }));
    // Switched back on another thread while the editor runs, as a host loads a state on its own
    // thread: "b" shows its off picture again (the thread checker watches the indicators' hand-off).
    std::atomic<bool> switched{false};
    std::thread host([&] {
        plugin->ToggleAB();
        switched.store(true);
    });
    const bool repainted = PumpUntil([&] {
        SyncNativeDisplay();
        return switched.load() && !definition.switchesChanged &&
               bPixels(GrabWindow(hostWindow, 600, 624)) == bPixels(shownA);
    });
    host.join();
    EXPECT_TRUE(repainted);

    RXmlElement state;
    plugin->Store(RStorer{1, &state});
    std::vector<std::string> arguments;
    for (const char* slot : {"a", "b"}) {
        RXmlElement* item = state.FindSubItem(RTextRef(slot));
        ASSERT_NE(item, nullptr);
        arguments.push_back(item->GetValue().GetString().ToUTF8String());
    }
    const RTest::RToolResult decoded = RTest::RunPython(
        "import base64, struct, sys, zlib\n"
        "for text in sys.argv[1:]:\n"
        "    data = zlib.decompress(base64.b64decode(text[1:], altchars=b'+-'))\n"
        "    print(' '.join('%g' % v for v in struct.unpack('<%dd' % (len(data) // 8), data)))\n",
        arguments);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    EXPECT_EQ(decoded.output, "0.875 0.75 0.5 0.5\n0.25 0.75 0.5 0.5\n");
}

// The other command buttons: a name of no action does nothing, "random" randomizes (with Ctrl it
// moves each value a little), "panic" reports the latency again, "oversampling" asks for 2 to
// the power of its state; the values follow the framework's 48-bit generator.
TEST_F(ActionEditorX11, CommandButtonsRunTheirActionsAndAnUnknownNameNone)
{
    R_REQUIRE_TOOL("xdotool");
    OpenAtHalfSize();
    RImageSwitch* nothing = Button("nothing");
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->ClickEvent.GetSubscriberCount(), 0);
    EXPECT_EQ(nothing->ChangeEvent.GetSubscriberCount(), 0);

    // A full draw is k / (2^32 - 1); a mutation moves by -0.1 + k x 0.2 / (2^32 - 1) (k the draw).
    auto draws = [](uint64_t seed, int32_t count) {
        std::vector<double> k;
        for (int32_t i = 0; i < count; ++i) {
            seed = (seed * 25214903917ull + 11) & ((uint64_t(1) << 48) - 1);
            k.push_back(double(seed >> 16));
        }
        return k;
    };
    for (int32_t i = 0; i < 4; ++i)
        Multi(i).SetValueAndProcessing(0.5);
    RRandom48::SetSeed(12345);
    std::vector<double> k = draws(12345, 4);
    ASSERT_TRUE(Click(Button("random"), [&] { return Multi(0).valueParameter.GetParameterValue() != 0.5; }));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(Multi(i).valueParameter.GetParameterValue(), k[size_t(i)] / 4294967295.0, 1e-12) << i;
    for (int32_t i = 0; i < 4; ++i)
        Multi(i).SetValueAndProcessing(0.5);
    RRandom48::SetSeed(777);
    k = draws(777, 4);
    ASSERT_TRUE(Click(
        Button("random"), [&] { return Multi(0).valueParameter.GetParameterValue() != 0.5; }, "ctrl"));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(Multi(i).valueParameter.GetParameterValue(), 0.4 + k[size_t(i)] * 0.2 / 4294967295.0,
                    1e-12)
            << i;

    const int32_t reports = host->latencyReports;
    ASSERT_TRUE(Click(Button("panic"), [&] { return host->latencyReports > reports; }));

    // The oversampling button's third state (2) asks for the factor 4: the "Oversampling
    // (normal)" choice 3.
    RImageSwitch* oversampling = Button("oversampling");
    ASSERT_NE(oversampling, nullptr);
    ASSERT_TRUE(oversampling->value);
    plugin->Definition().oversamplingChoice = 1;
    ASSERT_TRUE(Click(oversampling, [&] { return plugin->Definition().oversamplingChoice == 2; }));
    EXPECT_EQ(plugin->oversamplingChoice, 3);

    // "bypass" sets the plug-in's bypass switch and follows it when the host changes it.
    RImageSwitch* bypass = Button("bypass");
    ASSERT_TRUE(bypass && bypass->value);
    ASSERT_TRUE(Click(bypass, [&] { return plugin->bypassOn; }));
    plugin->SetBypass(false);
    EXPECT_TRUE(PumpUntil([&] { return bypass->value->GetNormalized() == 0.0; }));
}

TEST(MainMenuSize, APercentageScalesTheLargestBackgroundByHalfTheDisplayScale)
{
    struct {
        int32_t width, height, percent;
        double scale;
        RPoint expected;
    } cases[] = {{1000, 600, 75, 1.0, {375, 225}},
                 {1600, 1000, 100, 1.5, {1200, 750}},
                 {1200, 1248, 50, 1.0, {300, 312}},
                 {1001, 601, 75, 1.0, {375, 225}},
                 {1000, 600, 200, 2.0, {2000, 1200}}};
    for (const auto& row : cases) {
        RPoint size;
        ComputeMenuEditorSize(row.width, row.height, row.percent, row.scale, size.x, size.y);
        EXPECT_EQ(size, row.expected) << row.width << "x" << row.height << " " << row.percent << "%";
    }
}

// The main menu opened by a right click that xdotool sends, its entries clicked: the oversampling
// factors "maxoversampling" allows, a definition switch, the editor size, the three global GUI
// switches kept in "GPU.xml", the addresses through a recording opener, a screenshot through the
// file selector, and the settings through the X11 clipboard.
// The main menu's entries all fit the screen: the menu is as tall as its rows and shows no scroll
// bar.
TEST_F(ActionEditorX11, TheMainMenuIsAsTallAsItsRowsAndShowsNoScrollBar)
{
    R_REQUIRE_TOOL("xdotool");
    OpenAtHalfSize();
    bool seen = false;
    int32_t height = 0, rows = 0, rowHeight = 0;
    bool scrollBar = true;
    RInLoop step([&] {
        RPopupMenu* menu = Editor().MainMenu;
        if (seen || !menu || !service.IsVisible(menu))
            return;
        seen = true;
        height = menu->ClientRect.GetHeight();
        rows = (menu->GetCount() + std::max(1, menu->ColumnCount) - 1) / std::max(1, menu->ColumnCount);
        rowHeight = menu->RowHeight;
        scrollBar = menu->VScrollBar->Has(RControl::Visible);
        menu->CloseMenu(RPopupMenu::kMenuCancelled);
    });
    PumpUntil([] { return RPlatform::GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
    const RPoint background = ScreenPoint({300, 400});
    XDoTool({"mousemove", std::to_string(background.x), std::to_string(background.y), "click", "3"});
    ASSERT_TRUE(PumpUntil([&] { return seen && !Editor().MainMenu; }));
    EXPECT_GT(rows, 5);
    EXPECT_EQ(height, rows * rowHeight);
    EXPECT_FALSE(scrollBar);
}

TEST_F(ActionEditorX11, ARightClickOpensTheMainMenuAndItsEntriesRun)
{
    R_REQUIRE_TOOL("xdotool");
    R_REQUIRE_TOOL("identify");
    R_REQUIRE_TOOL("xclip");
    R_REQUIRE_PYTHON("base64", "zlib", "xml.etree.ElementTree");
    OpenAtHalfSize();
    using namespace RMainMenuCommand;
    RProductDefinition& definition = plugin->Definition();

    // "maxoversampling" 4: OFF, 2x and 4x, the current one checked; a switch of multi-parameter
    // 3 (ranged 0.3 .. 0.9 at 0.6) checked; the entry of no multi-parameter left out.
    RDoubleValue& range = Multi(2).valueParameter.GetValue();
    range.minimum = 0.3;
    range.maximum = 0.9;
    Multi(2).SetValueAndProcessing(0.6);
    std::vector<RShownEntry> shown = ChooseInMainMenu(kOversampling + 2);
    EXPECT_TRUE(Has(shown, kOversampling, 93));
    EXPECT_TRUE(Has(shown, kOversampling + 1, 92));
    EXPECT_TRUE(Has(shown, kOversampling + 2, 92));
    EXPECT_FALSE(Has(shown, kOversampling + 3));
    EXPECT_TRUE(Has(shown, kSwitch, 93));
    EXPECT_FALSE(Has(shown, kSwitch + 1));
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[0].id, kOversampling);
    EXPECT_EQ(shown[3].id, kSwitch);
    EXPECT_EQ(definition.oversamplingChoice, 2);
    EXPECT_EQ(plugin->oversamplingChoice, 3);  // the factor 4

    ChooseInMainMenu(kSwitch);
    EXPECT_DOUBLE_EQ(Multi(2).valueParameter.GetParameterValue(), 0.3);
    shown = ChooseInMainMenu(-1);
    EXPECT_TRUE(Has(shown, kSwitch, 92));

    // 75 % of the 1200 x 1248 background at display scale 1.
    host->sizes.clear();
    ChooseInMainMenu(kSize50 + 1);
    EXPECT_EQ(Editor().Size, (RPoint{450, 468}));
    EXPECT_FALSE(host->sizes.empty());

    // "GPU acceleration" from its default: off, then on by the user's choice.
    RGlobalGUISettings::enable = 1;
    const std::string settings = RGlobalGUISettings::GetSettingsPath().ToUTF8String();
    auto storedEnable = [&] {
        const RTest::RToolResult read = RTest::RunPython(
            "import sys, xml.etree.ElementTree as E\nprint(E.parse(sys.argv[1]).getroot().get('Enable'))\n",
            {settings});
        return read.output;
    };
    ChooseInMainMenu(kGPUAcceleration);
    EXPECT_EQ(storedEnable(), "0\n");
    ChooseInMainMenu(kGPUAcceleration);
    EXPECT_EQ(storedEnable(), "2\n");
    RGlobalGUISettings::enable = 0;

    // The sleep entries only for a plug-in that may sleep, the status only while sleeping is on.
    RGlobalGUISettings::pluginSleepOnSilence.store(true);
    plugin->capabilities |= RAudioPlugin::kMaySleep;
    shown = ChooseInMainMenu(-1);
    EXPECT_TRUE(Has(shown, kSleepOnSilence, 93));
    EXPECT_TRUE(Has(shown, kSleepStatus, 134));
    plugin->capabilities &= uint8_t(~RAudioPlugin::kMaySleep);
    shown = ChooseInMainMenu(-1);
    EXPECT_FALSE(Has(shown, kSleepOnSilence));
    EXPECT_FALSE(Has(shown, kSleepStatus));
    EXPECT_TRUE(Has(shown, kTabletMode, 92));

    {
        RRecordingOpener opener(sandbox);
        ChooseInMainMenu(kWebsite);
        EXPECT_EQ(opener.Received(), "https://www.parvane.com/Cadmira/\n");
        ChooseInMainMenu(kVersion);
        EXPECT_EQ(opener.Received(), "https://www.parvane.com/Cadmira/version-check?v=1.2\n");
        // Without "wwwhelp" the documentation is the "www" address.
        ChooseInMainMenu(kDocumentation);
        EXPECT_EQ(opener.Received(), "https://cadmira.example/\n");
        ChooseInMainMenu(kContactSupport);
        EXPECT_EQ(opener.Received(), "mailto: help@cadmira.example?subject=Cadmira\n");
        // The whole product's preset folder, shown by the system's file manager.
        ChooseInMainMenu(kPresetsFolder);
        EXPECT_EQ(opener.Received(), plugin->GetProductPresetFolder(RString(), false).ToUTF8String() + "\n");
    }

    // "Save screenshot" to "shot" writes shot.png at the window's size.
    const std::filesystem::path folder = sandbox.Path("shots");
    std::filesystem::create_directories(folder);
    ChooseInMainMenu(kScreenshot, [&] {
        if (RFileSelectorWindow* selector = ShownSelector()) {
            selector->SetFolder(RString(folder.c_str()), true);
            selector->fileNameField->SetText(RString("shot"));
            selector->PressOk();
        }
    });
    ASSERT_TRUE(std::filesystem::exists(folder / "shot.png"));
    const RTest::RToolResult size =
        RTest::RunTool({"identify", "-format", "%w %h", (folder / "shot.png").string()});
    EXPECT_EQ(size.output, std::to_string(Editor().Size.x) + " " + std::to_string(Editor().Size.y))
        << size.errors;

    // "Copy settings": xclip reads "$" + Base64 (characters 62 and 63 '+' and '-') of the
    // compressed binary tree; "Paste settings"
    // brings a changed value back.
    Multi(1).SetValueAndProcessing(0.125);
    ChooseInMainMenu(kCopySettings);
    std::atomic<bool> done{false};
    RTest::RToolResult copied;
    std::thread reader([&] {
        copied = RTest::RunTool({"xclip", "-o", "-selection", "clipboard"});
        done = true;
    });
    RTest::PumpNativeUntil([&] { return done.load(); });
    reader.join();
    ASSERT_EQ(copied.exitCode, 0) << copied.errors;
    ASSERT_EQ(copied.output.substr(0, 1), "$");
    const RTest::RToolResult decoded = RTest::RunPython(
        "import base64, sys, zlib\n"
        "print(zlib.decompress(base64.b64decode(sys.argv[1][1:].strip(), altchars=b'+-'))[:4].hex())\n",
        {copied.output});
    EXPECT_EQ(decoded.output, "00524258\n") << decoded.errors;
    Multi(1).SetValueAndProcessing(0.625);
    ChooseInMainMenu(kPasteSettings);
    EXPECT_DOUBLE_EQ(Multi(1).valueParameter.GetParameterValue(), 0.125);
    // The clipboard's text saved as a file loads as a settings file.
    Multi(1).SetValueAndProcessing(0.625);
    sandbox.WriteFile("clip.settings", copied.output + "\r\n");
    ReadProductSettingsFile(*plugin, RString(sandbox.Path("clip.settings").c_str()));
    EXPECT_DOUBLE_EQ(Multi(1).valueParameter.GetParameterValue(), 0.125);
}

// The copy button with Ctrl saves a settings file through the file selector, with Alt loads one.
TEST_F(ActionEditorX11, CtrlOnTheCopyButtonSavesASettingsFileAndAltLoadsIt)
{
    R_REQUIRE_TOOL("xdotool");
    OpenAtHalfSize();
    const std::filesystem::path folder = sandbox.Path("settings");
    std::filesystem::create_directories(folder);
    RImageSwitch* copy = Button("copyab");
    ASSERT_NE(copy, nullptr);
    Multi(1).SetValueAndProcessing(0.375);
    {
        RInLoop save([&] {
            if (RFileSelectorWindow* selector = ShownSelector()) {
                selector->SetFolder(RString(folder.c_str()), true);
                selector->fileNameField->SetText(RString("mine"));
                selector->PressOk();
            }
        });
        ASSERT_TRUE(Click(
            copy, [&] { return std::filesystem::exists(folder / "mine.settings"); }, "ctrl"));
    }
    EXPECT_EQ(RTest::ReadWholeFile(folder / "mine.settings").substr(0, 1), "$");

    Multi(1).SetValueAndProcessing(0.875);
    {
        RInLoop load([&] {
            if (RFileSelectorWindow* selector = ShownSelector()) {
                selector->SetFolder(RString(folder.c_str()), true);
                selector->SelectFileName(RString("mine.settings"), true);
                selector->PressOk();
            }
        });
        ASSERT_TRUE(Click(
            copy, [&] { return Multi(1).valueParameter.GetParameterValue() == 0.375; }, "alt"));
    }
}

namespace {

// The product's editor with the drawer of the parameter (0 software, 1 OpenGL with kept frames,
// 2 OpenGL with full frames).
class ProductEditorDrawersX11 : public ProductEditorX11, public testing::WithParamInterface<int32_t> {};

}  // namespace

// Undo and redo show their lit frame while pressed; the release repaints them unlit, however long
// the press was held (0.6 s is past the double-click time): the frame after the release is the
// frame before the press, and a whole repaint shows nothing else.
TEST_P(ProductEditorDrawersX11, UndoAndRedoLeaveTheirPressedFrameWhenAHeldPressEnds)
{
    R_REQUIRE_TOOL("xdotool");
    RGlobalGUISettings::enable = GetParam();
    ASSERT_TRUE(OpenPainted());
    auto pumpFor = [&](int32_t milliseconds) {
        const int64_t end = GetMillisecondClock() + milliseconds;
        while (GetMillisecondClock() < end) {
            Pump();
            SleepMilliseconds(5);
        }
    };
    for (const char* target : {"undo", "redo"}) {
        SCOPED_TRACE(target);
        RControl* button = nullptr;
        for (const RPlacedControl& placed : Editor().PlacedControls)
            if (placed.control->Id == RString(target))
                button = placed.control;
        ASSERT_NE(button, nullptr);
        auto shown = [&] {
            SyncNativeDisplay();
            const std::vector<uint32_t> all = GrabWindow(hostWindow, 600, 624);
            std::vector<uint32_t> part;
            for (int32_t y = button->WindowPosition.y; y < button->WindowPosition.y + button->Size.y; ++y)
                for (int32_t x = button->WindowPosition.x; x < button->WindowPosition.x + button->Size.x; ++x)
                    part.push_back(all[size_t(y) * 600 + size_t(x)]);
            return part;
        };
        pumpFor(100);
        const std::vector<uint32_t> before = shown();
        int32_t x = 0, y = 0;
        GetNativeWindowOrigin(EditorNative(), x, y);
        x += button->WindowPosition.x + button->Size.x / 2;
        y += button->WindowPosition.y + button->Size.y / 2;
        ASSERT_EQ(
            RTest::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"})
                .exitCode,
            0);
        pumpFor(600);
        const std::vector<uint32_t> pressed = shown();
        ASSERT_EQ(RTest::RunTool({"xdotool", "mouseup", "1"}).exitCode, 0);
        pumpFor(400);
        const std::vector<uint32_t> released = shown();
        EXPECT_NE(pressed, before) << "the press shows";
        EXPECT_EQ(released, before) << "the pressed frame stayed";
        Editor().Invalidate();
        pumpFor(200);
        EXPECT_EQ(shown(), released);
        RTest::RunTool({"xdotool", "mousemove", "0", "700"});
    }
}

INSTANTIATE_TEST_SUITE_P(Drawers, ProductEditorDrawersX11, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param == 0   ? "Software"
                                                : info.param == 1 ? "OpenGLKeptFrames"
                                                                  : "OpenGLFullFrames");
                         });

namespace {

// The product's editor at the zoom menu's 100 % (1) or 200 % (2).
class ProductEditorZoomsX11 : public ProductEditorX11, public testing::WithParamInterface<int32_t> {};

// A left button press or release at a point of the window, sent to it as the server sends one:
// points below the screen's edge are reached too. `time` is the server time of the event (the
// double-click timing reads it).
void SendButton(RNativeWindow window, RPoint at, bool press, Time time)
{
    Display* display = GetX11Display();
    int32_t rootX = 0, rootY = 0;
    GetNativeWindowOrigin(window, rootX, rootY);
    XEvent event{};
    XButtonEvent& button = event.xbutton;
    button.type = press ? ButtonPress : ButtonRelease;
    button.display = display;
    button.window = Window(window);
    button.root = DefaultRootWindow(display);
    button.time = time;
    button.x = at.x;
    button.y = at.y;
    button.x_root = rootX + at.x;
    button.y_root = rootY + at.y;
    button.state = press ? 0 : Button1Mask;
    button.button = Button1;
    button.same_screen = True;
    XSendEvent(display, Window(window), False, press ? ButtonPressMask : ButtonReleaseMask, &event);
    SyncNativeDisplay();
}

}  // namespace

// Every switch of the product's editor (the header's, the power buttons, the locks and the dice)
// at 100 % and 200 %: a press at its middle and 2 pixels inside each corner reaches that switch,
// and its release switches it. The logo is painted below
// AIR's power button and took the presses on the button's top.
TEST_P(ProductEditorZoomsX11, APressAnywhereOnASwitchReachesThatSwitch)
{
    const int32_t zoom = GetParam();
    ASSERT_TRUE(OpenPainted(600 * zoom, 624 * zoom));
    if (zoom != 1) {
        // Taller than the screen: the host sizes the editor, as a VST 3 view's onSize does.
        MoveNativeWindow(EditorNative(), 0, 0, 600 * zoom, 624 * zoom, false);
        ASSERT_TRUE(RTest::PumpNativeUntil([&] { return Editor().Size == RPoint{600 * zoom, 624 * zoom}; }));
        Pump();
    }
    ASSERT_EQ(Editor().LayoutScale, zoom / 2.0);
    const RNativeWindow window = EditorNative();
    Time time = 1000;
    int32_t switches = 0;
    for (const RPlacedControl& placed : Editor().PlacedControls) {
        auto* control = dynamic_cast<RImageSwitch*>(placed.control);
        const int32_t target = control ? std::atoi(control->Id.ToUTF8String().c_str()) : 0;
        // Command buttons have no parameter; a switch of a module the state leaves out (WATER's and
        // AETHER's locks) is disabled and passes its presses to the window.
        if (target <= 0 || !control->IsEnabled())
            continue;
        ++switches;
        RParameter& value = AsMultiParameter(plugin->multiParameters[target - 1])->valueParameter;
        const RPoint at = control->WindowPosition, size = control->Size;
        for (const RPoint point : {RPoint{at.x + size.x / 2, at.y + size.y / 2}, RPoint{at.x + 2, at.y + 2},
                                   RPoint{at.x + size.x - 3, at.y + 2}, RPoint{at.x + 2, at.y + size.y - 3},
                                   RPoint{at.x + size.x - 3, at.y + size.y - 3}})
            for (int32_t click = 0; click < 2; ++click) {
                SCOPED_TRACE(testing::Message() << "switch " << target << " at " << point.x << "," << point.y
                                                << " click " << click);
                const double before = value.GetNormalizedValue();
                SendButton(window, point, true, time += 1000);
                Pump();
                EXPECT_TRUE(control->Has(RControl::LeftPressed));
                RControl* hit = Editor().FindControlAt(point);
                EXPECT_EQ(hit, control) << hit->Id.ToUTF8String() << " at " << hit->WindowPosition.x << ","
                                        << hit->WindowPosition.y << " " << hit->Size.x << "x" << hit->Size.y;
                SendButton(window, point, false, time += 100);
                Pump();
                // The oversampling switch takes the state of the quarter pressed: a second click
                // there keeps it, where one of a two-state switch undoes the first.
                if (click == 0) {
                    EXPECT_NE(value.GetNormalizedValue(), before);
                }
            }
    }
    EXPECT_EQ(switches, 16);
}

INSTANTIATE_TEST_SUITE_P(Zooms, ProductEditorZoomsX11, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 1 ? std::string("At100") : std::string("At200");
                         });
