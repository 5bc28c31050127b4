// Every secondary window of the product's editor draws alike with both drawers: the value entry (a
// double click on a knob), a knob's context menu (a right click), the preset window (its button),
// the "Create new preset" prompt (the preset window's New) and the file window (Ctrl on the copy
// button). Each is opened by xdotool as the first thing after the editor opens, in a process of
// its own (this program started again with a window and a drawer: the software drawer, OpenGL
// with full frames, the start-up default, and OpenGL with kept frames), and read back from its own
// Xvfb with xwd. OpenGL stays within the bound the dialogs keep against the software drawer: at
// most 40 pixels more than 48 steps off in a channel (the focused field, whose caret blinks, left
// out). The screen where the window shows (read from the root) holds the window's own picture
// within the same bound: a GL window with a colormap no manager installed read there as black. A
// host's audio thread plays a tone meanwhile and allocates nothing. Screenshots kept under
// test-artefacts/product.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RProductTestSupport.h"
#include "RProductWindowTestSupport.h"
#include "core/REvent.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RImageKnob.h"
#include "gui/controls/RImageSwitch.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/plugin/product/RProductPresetWindow.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/window/RButton.h"
#include "gui/window/RControl.h"
#include "gui/window/REdit.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "instance/CustomPlugin.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "plugin/RAudioPluginInterface.h"
#include "support/RAllocationCounter.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

#include <X11/Xlib.h>

using namespace RPlatform;
using namespace RProductTest;

namespace {

constexpr const char* kWindowVariable = "CADMIRA_SECONDARY_WINDOW";
constexpr const char* kDrawerVariable = "CADMIRA_SECONDARY_DRAWER";
constexpr const char* kOutputVariable = "CADMIRA_SECONDARY_OUTPUT";

const char* const kWindows[] = {"value-entry", "context-menu", "preset-window", "new-preset", "file-window"};

std::string DrawerName(int32_t drawer)
{
    return drawer == 0 ? "software" : drawer == 1 ? "opengl-kept-frames" : "opengl-full-frames";
}

// What a child writes: the window's picture and the rectangle left out of the block check.
struct RShot {
    RTest::RWindowImage image;
    RRect excluded{0, 0, -1, -1};
};

bool WriteShot(const RShot& shot, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << shot.image.width << ' ' << shot.image.height << ' ' << shot.excluded.left << ' '
        << shot.excluded.top << ' ' << shot.excluded.right << ' ' << shot.excluded.bottom << '\n';
    out.write(reinterpret_cast<const char*>(shot.image.pixels.data()),
              std::streamsize(shot.image.pixels.size() * sizeof(uint32_t)));
    return bool(out);
}

bool ReadShot(const std::string& path, RShot& shot)
{
    std::ifstream in(path, std::ios::binary);
    RRect& r = shot.excluded;
    if (!(in >> shot.image.width >> shot.image.height >> r.left >> r.top >> r.right >> r.bottom))
        return false;
    in.get();
    if (shot.image.width <= 0 || shot.image.height <= 0 || shot.image.width > 4096 ||
        shot.image.height > 4096)
        return false;
    shot.image.pixels.resize(size_t(shot.image.width) * size_t(shot.image.height));
    in.read(reinterpret_cast<char*>(shot.image.pixels.data()),
            std::streamsize(shot.image.pixels.size() * sizeof(uint32_t)));
    return bool(in);
}

// ---- The child: one window, one drawer, in a process of its own.

class ProductSecondaryWindowChild : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv(kWindowVariable))
            GTEST_SKIP() << "started by ProductSecondaryWindowsX11 only";
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        ASSERT_NE(GetX11Display(), nullptr);
        RGlobalGUISettings::enable = std::atoi(std::getenv(kDrawerVariable));
        RGlobalGUISettings::hdpi = false;
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        scope = std::make_unique<RProductModuleScope>();
        host = std::make_unique<RQuietHost>();
        ASSERT_TRUE(host->AttachPlugin(new CustomPlugin(scope->context), RString()));
        plugin = static_cast<CustomPlugin*>(host->GetPlugin());
        plugin->editorWidth = 600;
        plugin->editorHeight = 624;
        ready = true;
        hostWindow = CreateNativeWindow("Host", "Host", 0, 0, 600, 624, &IgnoreMessages, nullptr);
        ShowNativeWindow(hostWindow, true);
        ASSERT_TRUE(OpenEditorIn(*plugin, hostWindow));
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(NativeOf(&Editor())));
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(&Editor());
        ASSERT_EQ(data->openGLDrawer && data->openGLDrawer->HasContext(), RGlobalGUISettings::enable != 0)
            << "the editor paints with another drawer than asked for";
    }
    void TearDown() override
    {
        if (!ready)
            return;
        CloseHostAndWindows(host, hostWindow, scope->module);
        scope.reset();
        RWindows::Get().SetWindowService(nullptr);
    }

    RProductWindow& Editor()
    {
        return static_cast<RProductWindow&>(plugin->editorWindow->GetWindowControl());
    }
    RPoint ScreenCentre(RControl* control)
    {
        int32_t x = 0, y = 0;
        GetNativeWindowOrigin(NativeOf(control->Window), x, y);
        return {x + control->WindowPosition.x + control->Size.x / 2,
                y + control->WindowPosition.y + control->Size.y / 2};
    }
    // Pumps as the host's idle does (the window service, the GUI tick, posted events) until done.
    bool PumpUntil(const std::function<bool()>& done)
    {
        const int64_t end = GetMillisecondClock() + 30000;
        while (GetMillisecondClock() < end) {
            RTest::PumpNativePending();
            RWindows::Get().OnTimer();
            GetGlobalEventSender().ExecutePendingEvents();
            if (done())
                return true;
            SleepMilliseconds(5);
        }
        return false;
    }
    RImageKnob* FirstKnob()
    {
        for (const RPlacedControl& placed : Editor().PlacedControls)
            if (auto* knob = dynamic_cast<RImageKnob*>(placed.control))
                if (!dynamic_cast<RImageSwitch*>(knob) && knob->value && knob->IsVisible() &&
                    knob->Size.x >= 40)
                    return knob;
        return nullptr;
    }
    RControl* PresetButton()
    {
        for (RControl* child : Editor().Children)
            if (auto* button = dynamic_cast<RProductPresetButton*>(child))
                return button;
        return nullptr;
    }
    // The registered window of the kind asked for that shows, other than the editor.
    static RControl* FindShown(const std::string& kind)
    {
        for (RControl* window : RWindows::Get().GetWindows()) {
            const bool matches =
                kind == "value-entry"     ? dynamic_cast<RValueEntryDialog*>(window) != nullptr
                : kind == "context-menu"  ? dynamic_cast<RPopupMenu*>(window) != nullptr
                : kind == "preset-window" ? dynamic_cast<RProductPresetWindow*>(window) != nullptr
                : kind == "new-preset"    ? dynamic_cast<REditDialog*>(window) != nullptr
                                          : dynamic_cast<RFileSelectorWindow*>(window) != nullptr;
            if (matches && window->IsWindowShown())
                return window;
        }
        return nullptr;
    }

    bool ready = false;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    std::unique_ptr<RProductModuleScope> scope;
    std::unique_ptr<RQuietHost> host;
    CustomPlugin* plugin = nullptr;
    RNativeWindow hostWindow = 0;
};

TEST_F(ProductSecondaryWindowChild, OpensTheWindowAskedForAndKeepsItsPicture)
{
    const std::string kind = std::getenv(kWindowVariable);
    const int32_t drawer = RGlobalGUISettings::enable;
    // A host's audio thread plays a -12 dBFS tone all along (the meters post to the editor); from
    // its warm-up on it allocates nothing while the window opens, paints and closes.
    plugin->hostSampleRate = 48000.0;
    plugin->maxBlockSize = 256;
    plugin->Setup();
    // The host plays at once: what the set-up posted (the modules' oversampling changes among
    // it) is delivered by the pump below while blocks run.
    std::atomic<bool> warm{false}, stop{false};
    std::atomic<int64_t> audioAllocations{0};
    std::thread audio([&] {
        std::vector<std::vector<float>> in(2, std::vector<float>(256)),
            out(size_t(2 * plugin->GetOutputBusCount()), std::vector<float>(256));
        for (int32_t i = 0; i < 256; ++i)
            in[0][size_t(i)] = in[1][size_t(i)] =
                0.25f * std::sin(2.0f * 3.14159265f * 1000.0f * float(i) / 48000.0f);
        std::vector<float*> inputs{in[0].data(), in[1].data()}, outputs;
        for (std::vector<float>& channel : out)
            outputs.push_back(channel.data());
        for (int32_t block = 0; block < 50; ++block)
            plugin->ProcessBlock(inputs.data(), outputs.data(), 256, nullptr);
        RTest::RAllocationCounter counter;
        warm = true;
        while (!stop) {
            plugin->ProcessBlock(inputs.data(), outputs.data(), 256, nullptr);
            SleepMilliseconds(2);
        }
        audioAllocations = counter.Allocations();
    });
    struct RStopAudio {
        std::atomic<bool>& stop;
        std::thread& audio;
        ~RStopAudio()
        {
            stop = true;
            if (audio.joinable())
                audio.join();
        }
    } stopAudio{stop, audio};
    ASSERT_TRUE(PumpUntil([&] { return warm.load(); }));
    // The capture runs on the GUI tick, inside a modal window's loop too: once the window has
    // shown with nothing left to paint for three ticks, it is read from the server and closed.
    RShot shot;
    bool captured = false;
    int32_t settled = 0;
    RWindows::Get().tickSubscribers.push_back([&] {
        RControl* window = captured ? nullptr : FindShown(kind);
        const RNativeWindow native = NativeOf(window);
        int32_t x = 0, y = 0;
        if (!native || !GetNativeWindowOrigin(native, x, y))
            return;
        SyncNativeDisplay();
        if (HasNativeUpdateRect(native)) {
            settled = 0;
            return;
        }
        if (++settled < 3)
            return;
        std::string error;
        captured = RTest::CaptureWindow(native, shot.image, error);
        EXPECT_TRUE(captured) << error;
        // What the screen shows where the window is, read from the root as a screen grab
        // does: a GL window with a colormap no manager installed read there as black while
        // reading the window itself showed its picture.
        RTest::RWindowImage screen;
        ASSERT_TRUE(
            RTest::CaptureWindow(XDefaultRootWindow(static_cast<Display*>(GetX11Display())), screen, error))
            << error;
        int64_t offOnScreen = 0;
        for (int32_t row = 0; captured && row < shot.image.height; ++row)
            for (int32_t column = 0; column < shot.image.width; ++column) {
                const int32_t sx = x + column, sy = y + row;
                if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height) {
                    ++offOnScreen;
                    continue;
                }
                const uint32_t p = shot.image.At(column, row), q = screen.At(sx, sy);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int32_t((p >> (8 * c)) & 0xFF) - int32_t((q >> (8 * c)) & 0xFF)) > 48) {
                        ++offOnScreen;
                        break;
                    }
            }
        // The focused field's caret may blink between the two reads.
        EXPECT_LE(offOnScreen, 40) << "the screen does not show the window's picture";
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(window);
        EXPECT_EQ(data->openGLDrawer && data->openGLDrawer->HasContext(), drawer != 0)
            << "the window paints with another drawer than asked for";
        if (REdit* field = dynamic_cast<REdit*>(window->FocusedControl))
            shot.excluded = RRect{field->WindowPosition.x, field->WindowPosition.y,
                                  field->WindowPosition.x + field->Size.x - 1,
                                  field->WindowPosition.y + field->Size.y - 1};
        if (auto* menu = dynamic_cast<RPopupMenu*>(window))
            menu->CloseMenu(RPopupMenu::kMenuCancelled);
        else if (window->Has(RControl::Modal) && !window->Has(RControl::NoModalLoop))
            window->EndModal(2);
    });
    struct RUnsubscribe {
        ~RUnsubscribe() { RWindows::Get().tickSubscribers.pop_back(); }
    } unsubscribe;

    if (kind == "value-entry" || kind == "context-menu") {
        RImageKnob* knob = FirstKnob();
        ASSERT_NE(knob, nullptr);
        const RPoint at = ScreenCentre(knob);
        ASSERT_TRUE(XDo({"mousemove", std::to_string(at.x), std::to_string(at.y)}));
        if (kind == "value-entry")
            ASSERT_TRUE(XDo({"click", "--repeat", "2", "--delay", "60", "1"}));
        else
            ASSERT_TRUE(XDo({"click", "3"}));
    } else if (kind == "preset-window" || kind == "new-preset") {
        RControl* button = PresetButton();
        ASSERT_NE(button, nullptr);
        const RPoint at = ScreenCentre(button);
        ASSERT_TRUE(XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"}));
        if (kind == "new-preset") {
            RProductPresetWindow* presets = nullptr;
            ASSERT_TRUE(PumpUntil([&] {
                presets = static_cast<RProductPresetWindow*>(plugin->productPresetWindow);
                return presets && presets->IsWindowShown();
            }));
            // A hidden window swallows clicks for a moment, as it would a hand's late click.
            PumpUntil([] { return GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
            const RPoint newAt = ScreenCentre(presets->NewPresetButton);
            ASSERT_TRUE(XDo({"mousemove", std::to_string(newAt.x), std::to_string(newAt.y), "click", "1"}));
        }
    } else {
        RControl* copy = nullptr;
        for (const RPlacedControl& placed : Editor().PlacedControls)
            if (placed.control->Id == RString("copyab"))
                copy = placed.control;
        ASSERT_NE(copy, nullptr);
        const RPoint at = ScreenCentre(copy);
        ASSERT_TRUE(
            XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "keydown", "ctrl", "click", "1"}));
    }
    const bool done = PumpUntil([&] { return captured; });
    XDo({"keyup", "ctrl"});
    ASSERT_TRUE(done) << kind << " never showed painted";
    // The closing's own paints and posts.
    const int64_t closed = GetMillisecondClock() + 300;
    PumpUntil([&] { return GetMillisecondClock() >= closed; });
    stop = true;
    audio.join();
    EXPECT_EQ(audioAllocations.load(), 0) << "allocations on the audio thread";
    EXPECT_TRUE(
        RTest::KeepWindowImage(shot.image, "product", "secondary-" + kind + "-" + DrawerName(drawer)));
    EXPECT_TRUE(WriteShot(shot, std::getenv(kOutputVariable)));
}

// ---- The comparison: each window once per drawer, each in a fresh process.

class ProductSecondaryWindowsX11 : public testing::TestWithParam<const char*> {};

TEST_P(ProductSecondaryWindowsX11, OpenedFirstInAFreshProcessItDrawsWithOpenGLAsWithTheSoftwareDrawer)
{
    if (!RTest::HasTool("Xvfb") || !RTest::HasTool("xdotool") || !RTest::HasTool("xwd"))
        GTEST_SKIP() << "Xvfb, xdotool and xwd are needed";
    const std::string kind = GetParam();
    RTest::RTestSandbox sandbox;
    auto run = [&](int32_t drawer, RShot& shot) {
        const std::string output = sandbox.Path(kind + "-" + DrawerName(drawer) + ".shot").string();
        setenv(kWindowVariable, kind.c_str(), 1);
        setenv(kDrawerVariable, std::to_string(drawer).c_str(), 1);
        setenv(kOutputVariable, output.c_str(), 1);
        const RTest::RToolResult child = RTest::RunTool(
            {"/proc/self/exe",
             "--gtest_filter=ProductSecondaryWindowChild.OpensTheWindowAskedForAndKeepsItsPicture"});
        unsetenv(kWindowVariable);
        unsetenv(kDrawerVariable);
        unsetenv(kOutputVariable);
        EXPECT_EQ(child.exitCode, 0) << DrawerName(drawer) << ":\n" << child.output << child.errors;
        return child.exitCode == 0 && ReadShot(output, shot);
    };
    RShot software;
    ASSERT_TRUE(run(0, software));
    for (const int32_t drawer : {2, 1}) {
        SCOPED_TRACE(DrawerName(drawer));
        RShot opengl;
        ASSERT_TRUE(run(drawer, opengl));
        ASSERT_EQ(opengl.image.width, software.image.width);
        ASSERT_EQ(opengl.image.height, software.image.height);
        // Pixels more than 48 steps off in a channel, outside the focused field: OpenGL's text
        // and anti-aliased edges differ a little from the software drawer's (the bound of the
        // dialogs' own tests); a window left black is off almost everywhere.
        int64_t off = 0;
        for (int32_t y = 0; y < software.image.height; ++y)
            for (int32_t x = 0; x < software.image.width; ++x) {
                const RRect at{x, y, x, y};
                if (!at.Intersected(software.excluded).IsEmpty() ||
                    !at.Intersected(opengl.excluded).IsEmpty())
                    continue;
                const uint32_t p = software.image.At(x, y), q = opengl.image.At(x, y);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int32_t((p >> (8 * c)) & 0xFF) - int32_t((q >> (8 * c)) & 0xFF)) > 48) {
                        ++off;
                        break;
                    }
            }
        EXPECT_LE(off, 40) << "of " << software.image.width << " x " << software.image.height << " pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, ProductSecondaryWindowsX11, testing::ValuesIn(kWindows),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 if (*c != '-')
                                     name += *c;
                             return name;
                         });

}  // namespace
