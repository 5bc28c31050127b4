// The product's own editor under Xvfb, opened as a host opens it, checked by pixels against a
// numpy/PIL model of the product definition and its image block (product_editor_model.py): each
// control's rectangle holds the frame of its strip for its value, pointers point where their
// values are, and outside the controls the background shows. Both drawers, at the size menu's
// 50, 100, 150 and 200 % (windows 300 to 1200 pixels wide at display scale 1); then a drag with
// xdotool on the first element's Mix ring moves its picture and shows its value label. With both
// drawers at one size each: the level bars while a thread of the test plays a signal through the
// plug-in, the slider handles along their bars, and the buttons over the element pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RProductTestSupport.h"
#include "RProductWindowTestSupport.h"
#include "core/RModule.h"
#include "gui/controls/RImageKnob.h"
#include "gui/controls/RImagePicture.h"
#include "gui/controls/RImageSlider.h"
#include "gui/controls/RImageSwitch.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductModule.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/parameters/RValue.h"
#include "support/RAllocationCounter.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

// Last: Xlib's macros would rename the framework's words.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace RPlatform;
using namespace RProductTest;

namespace {

int64_t HostProc(RNativeWindow, uint32_t, uint64_t, int64_t)
{
    return 0;
}

// Rows y0 .. y0 + rows - 1 of the window's pixels as the server holds them (0xRRGGBB).
bool GrabRows(RNativeWindow window, int32_t width, int32_t y0, int32_t rows, std::vector<uint32_t>& into)
{
    Display* display = GetX11Display();
    XImage* image =
        XGetImage(display, Window(window), 0, y0, unsigned(width), unsigned(rows), AllPlanes, ZPixmap);
    if (!image)
        return false;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x)
            into[size_t(y0 + y) * size_t(width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    return true;
}

int64_t CountOff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int64_t off = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        off += a[i] != b[i];
    return off;
}

struct RModelCase {
    int32_t drawer;  // 0 software, 1 OpenGL
    int32_t width;   // of the window; the background is 1200 x 1248
};

std::string CaseName(const testing::TestParamInfo<RModelCase>& info)
{
    return std::string(info.param.drawer ? "OpenGL" : "Software") + "Percent" +
           std::to_string(info.param.width / 6);
}

class ProductEditorModelX11 : public testing::TestWithParam<RModelCase> {
protected:
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_PYTHON("numpy", "PIL");
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = GetParam().drawer;
        RGlobalGUISettings::hdpi = false;
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        product = std::make_unique<RProductModuleScope>();
        module = product->module;
        host = std::make_unique<RQuietHost>();
        ASSERT_TRUE(host->AttachPlugin(new CustomPlugin(product->context), RString()));
        plugin = static_cast<CustomPlugin*>(host->GetPlugin());
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        CloseHostAndWindows(host, hostWindow, module);
        product.reset();
        RWindows::Get().freeWindowPlacement = false;
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }

    int32_t Width() const { return GetParam().width; }
    int32_t Height() const { return int32_t(std::lround(GetParam().width * 1248.0 / 1200.0)); }

    void Open()
    {
        plugin->editorWidth = Width();
        plugin->editorHeight = Height();
        hostWindow = CreateNativeWindow("Host", "Host", 0, 0, Width(), Height(), &HostProc, nullptr);
        ShowNativeWindow(hostWindow, true);
        ASSERT_TRUE(OpenEditorIn(*plugin, hostWindow));
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(EditorNative()));
        // The host's resize, as a view's onSize makes it, when the first size differs.
        if (Editor().Size != RPoint{Width(), Height()}) {
            MoveNativeWindow(EditorNative(), 0, 0, Width(), Height(), false);
            RTest::PumpNativeUntil([&] { return Editor().Size == RPoint{Width(), Height()}; }, 3.0);
        }
        // Taller than the test's screen (1024 rows): the window may lie beyond it.
        if (Editor().Size != RPoint{Width(), Height()}) {
            RWindows::Get().freeWindowPlacement = true;
            Editor().SetSize(Width(), Height());
            Editor().RelayoutWindow();
            RTest::PumpNativeUntil([&] { return Editor().Size == RPoint{Width(), Height()}; }, 3.0);
            ASSERT_EQ(Editor().Size, (RPoint{Width(), Height()}));
        }
        Settle();
    }
    RProductWindow& Editor()
    {
        return static_cast<RProductWindow&>(plugin->editorWindow->GetWindowControl());
    }
    RNativeWindow EditorNative() { return RWin32WindowSystemX11::FindData(&Editor())->window; }
    RMultiParameter& Multi(int32_t number) { return *AsMultiParameter(plugin->multiParameters[number - 1]); }

    // Pumps for a while: the timer's repaints and the server's exposures done.
    void Settle(int32_t milliseconds = 400)
    {
        const int64_t until = GetMillisecondClock() + milliseconds;
        while (GetMillisecondClock() < until) {
            RTest::PumpNativePending(double(std::max<int64_t>(0, until - GetMillisecondClock())) / 1000.0);
            RWindows::Get().OnTimer();
            SleepMilliseconds(10);
        }
        SyncNativeDisplay();
    }

    // The whole window, read in bands of the rows that lie on the screen: a window taller than
    // the screen is moved up for each further band and given back its place at the end.
    // With onScreen, only the rows on the screen as the window lies now (the others black): the
    // window is not moved under a held button.
    RTest::RWindowImage Grab(bool onScreen = false)
    {
        RTest::RWindowImage image{Width(), Height(),
                                  std::vector<uint32_t>(size_t(Width()) * size_t(Height()))};
        Display* display = GetX11Display();
        const int32_t screenRows = DisplayHeight(display, DefaultScreen(display));
        // Read again until two readings agree: on a loaded machine a repaint may still be under
        // way, for as long as the GUI tests' limit.
        auto settled = [&](int32_t first, int32_t count) {
            std::vector<uint32_t> again(image.pixels.size());
            EXPECT_TRUE(GrabRows(hostWindow, Width(), first, count, image.pixels));
            const int64_t end = GetMillisecondClock() + int64_t(RTest::kGuiWaitSeconds * 1000);
            while (GetMillisecondClock() < end) {
                Settle(150);
                EXPECT_TRUE(GrabRows(hostWindow, Width(), first, count, again));
                const size_t from = size_t(first) * size_t(Width()),
                             to = size_t(first + count) * size_t(Width());
                if (std::equal(again.begin() + from, again.begin() + to, image.pixels.begin() + from))
                    return;
                std::copy(again.begin() + from, again.begin() + to, image.pixels.begin() + from);
            }
            ADD_FAILURE() << "the window's rows from " << first << " never settled";
        };
        if (onScreen) {
            settled(0, std::min(Height(), screenRows));
            return image;
        }
        bool moved = false;
        for (int32_t row = 0; row < Height();) {
            int32_t rootX = 0, rootY = 0;
            Window child = 0;
            XTranslateCoordinates(display, Window(hostWindow), DefaultRootWindow(display), 0, 0, &rootX,
                                  &rootY, &child);
            const int32_t first = std::max(row, -rootY), last = std::min(Height(), screenRows - rootY);
            if (first != row || last <= first) {
                MoveNativeWindow(hostWindow, 0, -row, Width(), Height(), true);
                Editor().Invalidate();
                Settle();
                moved = true;
                XTranslateCoordinates(display, Window(hostWindow), DefaultRootWindow(display), 0, 0, &rootX,
                                      &rootY, &child);
                if (std::max(row, -rootY) != row || std::min(Height(), screenRows - rootY) <= row) {
                    ADD_FAILURE() << "rows from " << row << " cannot be brought onto the screen";
                    break;
                }
                continue;
            }
            settled(first, last - first);
            row = last;
        }
        if (moved) {
            MoveNativeWindow(hostWindow, 0, 0, Width(), Height(), true);
            Editor().Invalidate();
            Settle();
        }
        return image;
    }

    // The placed controls as the model reads them: class, rectangle, value, drawing order. A
    // control in shown is given the value there instead of its own.
    std::string Manifest(const std::map<RControl*, double>& shown = {})
    {
        std::ostringstream out;
        out << "{\"width\": " << Width() << ", \"height\": " << Height() << ", \"controls\": [";
        const std::vector<RControl*>& children = Editor().Children;
        bool first = true;
        for (const RPlacedControl& placed : Editor().PlacedControls) {
            RControl* control = placed.control;
            std::string kind = "other";
            double value = 0.0;
            auto position = [](RNumericValue* v) {
                const double x = v ? v->GetNormalizedQuantized() : 0.0;
                return x >= 0.0 ? std::min(x, 1.0) : 0.0;
            };
            if (auto* picture = dynamic_cast<RImagePicture*>(control)) {
                kind = "picture";
                value = position(picture->value);
            } else if (auto* slider = dynamic_cast<RImageSlider*>(control)) {
                kind = "slider";
                value = position(slider->value);
            } else if (auto* knob = dynamic_cast<RImageKnob*>(control)) {
                const bool pictures = knob->images.GetCount() > 0 || knob->rotatedImages.GetCount() > 0 ||
                                      knob->highlightImages.GetCount() > 0 || knob->arcImages.GetCount() > 0;
                kind = dynamic_cast<RImageSwitch*>(control) ? "switch"
                       : pictures                           ? "knob"
                       : knob->unitsInside                  ? "label"
                                                            : "other";
                value = knob->trigger ? 0.0 : position(knob->value);
            }
            if (const auto given = shown.find(control); given != shown.end())
                value = given->second;
            const auto order = std::find(children.begin(), children.end(), control) - children.begin();
            out << (first ? "" : ", ") << "{\"kind\": \"" << kind << "\", \"x\": " << control->Position.x
                << ", \"y\": " << control->Position.y << ", \"w\": " << control->Size.x
                << ", \"h\": " << control->Size.y << ", \"value\": " << value << ", \"order\": " << order
                << ", \"visible\": " << (control->IsVisible() ? "true" : "false")
                << ", \"enabled\": " << (control->IsEnabled() ? "true" : "false") << "}";
            first = false;
        }
        out << "]}";
        return out.str();
    }

    // Runs the model over the window as it is now; its report on failure.
    void CheckAgainstModel(const std::string& name, const std::map<RControl*, double>& shown = {})
    {
        const RTest::RWindowImage image = Grab();
        const std::filesystem::path folder = sandbox.Path("model");
        std::filesystem::create_directories(folder);
        const std::string shot = (folder / (name + ".png")).string();
        const std::string manifest = (folder / (name + ".json")).string();
        ASSERT_TRUE(RTest::SaveWindowImagePng(image, shot));
        std::ofstream(manifest) << Manifest(shown);
        const std::string source = CADMIRA_SOURCE_DIR;
        const RTest::RToolResult run =
            RTest::RunTool({RTest::kPython, source + "/tests/product/product_editor_model.py",
                            source + "/product/resources/ProductDefinition.xml",
                            std::string(CADMIRA_PRODUCT_TREES_DIR) + "/ProductImages.bin", manifest, shot});
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors
                                   << "\nscreenshot kept as test-artefacts/product/" << name << ".png";
        if (run.exitCode != 0)
            RTest::KeepWindowImage(image, "product", name);
    }

    void SetValue(int32_t number, double normalized)
    {
        RParameter& value = Multi(number).valueParameter;
        value.SetNormalizedValue(normalized);
        value.QueuePendingChange();
    }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    std::unique_ptr<RProductModuleScope> product;
    RModule* module = nullptr;
    std::unique_ptr<RQuietHost> host;
    CustomPlugin* plugin = nullptr;
    RNativeWindow hostWindow = 0;
};

// Multi-parameters of the product's definition: the five Mix values (their rings and pictures),
// the four small knobs.
constexpr int32_t kMix[] = {4, 7, 10, 13, 16};
constexpr int32_t kSmallKnobs[] = {20, 22, 23, 24};

}  // namespace

TEST_P(ProductEditorModelX11, EveryControlShowsTheFrameOfItsValueAtItsPlaceAndNothingElseIsDrawn)
{
    const double mixes[] = {0.5, 0.0, 1.0, 0.25, 0.75};
    for (size_t i = 0; i < 5; ++i)
        SetValue(kMix[i], mixes[i]);
    // The minimum and the maximum, and two between.
    const double knobs[] = {0.0, 1.0, 0.3, 0.8};
    for (size_t i = 0; i < 4; ++i)
        SetValue(kSmallKnobs[i], knobs[i]);
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string name = "model" + CaseName({GetParam(), 0});
    CheckAgainstModel(name);
    // The bypass button's second frame, the controls hidden on bypass gone.
    plugin->SetBypass(true);
    Editor().Invalidate();
    Settle();
    CheckAgainstModel(name + "Bypassed");
    plugin->SetBypass(false);
    Editor().Invalidate();
    Settle();
    // The editor as a user sees it at 150 %.
    if (GetParam().drawer == 0 && Width() == 900) {
        EXPECT_TRUE(RTest::KeepWindowImage(Grab(), "product", "editor-model"));
    }
}

// A drag on the first element's Mix ring, with synthetic X events: while the button is held the
// value label shows inside the label's rectangle, centred on the ring, and the element's picture
// follows the value; released, the label goes and the picture stays at its new frame. Then a drag
// on the In meter shows the label that follows it.
TEST_P(ProductEditorModelX11, DraggingAMixRingMovesItsPictureAndShowsItsValueLabel)
{
    R_REQUIRE_TOOL("xdotool");
    SetValue(kMix[0], 0.25);
    ASSERT_NO_FATAL_FAILURE(Open());
    const double s = Width() / 1200.0;
    const int32_t cx = int32_t(std::lround(312 * s)), cy = int32_t(std::lround(480 * s));
    auto xdotool = [](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RTest::RunTool(argv).exitCode;
    };
    const RTest::RWindowImage before = Grab();
    RParameter& mix = Multi(kMix[0]).valueParameter;
    const double start = mix.GetNormalizedValue();
    ASSERT_EQ(xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "mousedown", "1"}), 0);
    Settle(150);
    for (int32_t step = 1; step <= 6; ++step) {
        ASSERT_EQ(xdotool({"mousemove", std::to_string(cx), std::to_string(cy - 12 * step)}), 0);
        Settle(60);
    }
    Settle();
    EXPECT_GT(mix.GetNormalizedValue(), start + 0.05);

    // Held: the label's white text inside its box (256 x 44 centred on the ring), centred on the
    // ring; nothing white outside it where there was none before, but in the element's field,
    // whose pictures follow the value.
    const RTest::RWindowImage held = Grab(true);
    if (GetParam().drawer == 0 && Width() == 900) {
        EXPECT_TRUE(RTest::KeepWindowImage(held, "product", "editor-model-dragging"));
    }
    // Light grey to white: the label's text, also where its glyphs are a few pixels high.
    auto white = [](uint32_t c) { return std::min({(c >> 16) & 255, (c >> 8) & 255, c & 255}) > 150; };
    const int32_t lx0 = int32_t(std::lround(184 * s)), ly0 = int32_t(std::lround(458 * s));
    const int32_t lx1 = int32_t(std::lround(440 * s)), ly1 = int32_t(std::lround(502 * s));
    // DOVI's element field, whose pictures show the frame of the dragged value.
    const int32_t ex1 = int32_t(std::lround(624 * s)), ey0 = int32_t(std::lround(168 * s));
    const int32_t ey1 = int32_t(std::lround(792 * s));
    int64_t inside = 0, outside = 0, sumX = 0, sumY = 0;
    const int32_t shownRows =
        std::min(Height(), DisplayHeight(GetX11Display(), DefaultScreen(GetX11Display())));
    for (int32_t y = 0; y < shownRows; ++y)
        for (int32_t x = 0; x < Width(); ++x) {
            if (!white(held.At(x, y)) || white(before.At(x, y)))
                continue;
            if (x >= lx0 && x < lx1 && y >= ly0 && y < ly1) {
                ++inside;
                sumX += x;
                sumY += y;
            } else if (!(x < ex1 && y >= ey0 && y < ey1)) {
                ++outside;  // the element's own picture (and its name) follows the value
            }
        }
    EXPECT_GT(inside, int64_t(40 * s * s)) << "no value label while dragging";
    EXPECT_LT(outside, inside / 20 + 4);
    if (inside > 0) {
        EXPECT_NEAR(double(sumX) / inside, cx, 12 * s + 2);
        EXPECT_NEAR(double(sumY) / inside, cy, 12 * s + 2);
    }
    // The picture shows the new value's frame (checked by the model).
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    Settle();
    const RTest::RWindowImage released = Grab();
    EXPECT_GT(CountOff(before.pixels, released.pixels), int64_t(1000 * s * s)) << "the picture did not move";
    int64_t left = 0;
    for (int32_t y = ly0; y < ly1; ++y)
        for (int32_t x = lx0; x < lx1; ++x)
            left += white(released.At(x, y)) && !white(before.At(x, y));
    EXPECT_LT(left, 4) << "the label stayed after the release";
    CheckAgainstModel("dragged" + CaseName({GetParam(), 0}));

    // The In meter under its slider: a drag there (the meter knob takes it) shows the label (256 x
    // 44 centred on the meter) that follows that knob. Compared with the window after the release, which has
    // the handle at the same place, the new light pixels are the label's text. Only where the slider is on
    // screen.
    RImageSlider* slider = nullptr;
    for (const RPlacedControl& placed : Editor().PlacedControls)
        if ((slider = dynamic_cast<RImageSlider*>(placed.control)) != nullptr)
            break;
    ASSERT_NE(slider, nullptr);
    if (slider->Position.y + slider->Size.y > shownRows)
        return;
    const RRectF handle = slider->GetHandleRect();
    const int32_t hx = slider->Position.x + int32_t(std::lround((handle.left + handle.right) / 2));
    const int32_t hy = slider->Position.y + int32_t(std::lround((handle.top + handle.bottom) / 2));
    ASSERT_EQ(xdotool({"mousemove", std::to_string(hx), std::to_string(hy), "mousedown", "1"}), 0);
    Settle(150);
    for (int32_t step = 1; step <= 3; ++step) {
        ASSERT_EQ(xdotool({"mousemove", std::to_string(hx + step * 6), std::to_string(hy)}), 0);
        Settle(60);
    }
    const RTest::RWindowImage sliding = Grab(true);
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    Settle();
    const RTest::RWindowImage slid = Grab(true);
    const int32_t sx0 = int32_t(std::lround(28 * s)), sy0 = int32_t(std::lround(1118 * s));
    const int32_t sx1 = int32_t(std::lround(284 * s)), sy1 = int32_t(std::lround(1162 * s));
    int64_t text = 0, elsewhere = 0;
    for (int32_t y = 0; y < shownRows; ++y)
        for (int32_t x = 0; x < Width(); ++x)
            if (white(sliding.At(x, y)) && !white(slid.At(x, y)))
                ++(x >= sx0 && x < sx1 && y >= sy0 && y < sy1 ? text : elsewhere);
    EXPECT_GT(text, int64_t(40 * s * s)) << "no value label while the slider is dragged";
    EXPECT_LT(elsewhere, text / 20 + 4);
}

INSTANTIATE_TEST_SUITE_P(DrawersAndSizes, ProductEditorModelX11,
                         testing::Values(RModelCase{0, 300}, RModelCase{0, 600}, RModelCase{0, 900},
                                         RModelCase{0, 1200}, RModelCase{1, 300}, RModelCase{1, 600},
                                         RModelCase{1, 900}, RModelCase{1, 1200}),
                         CaseName);

namespace {

// The editor open while a thread of the test plays audio through the plug-in as a host's audio
// thread does (blocks of 256 samples at 48 kHz), and the controls that sit on one another.
class ProductEditorSignalX11 : public ProductEditorModelX11 {
protected:
    static constexpr int32_t kBlock = 256;

    void SetUp() override
    {
        ProductEditorModelX11::SetUp();
        if (!ready)
            return;
        savedSleep = RAudioPlugin::sleepOnSilenceEnabled.load();
        plugin->hostSampleRate = 48000.0;
        plugin->maxBlockSize = kBlock;
        plugin->Setup();
    }
    void TearDown() override
    {
        if (ready)
            RAudioPlugin::sleepOnSilenceEnabled = savedSleep;
        ProductEditorModelX11::TearDown();
    }

    // Plays a 1 kHz sine of the given peak (0: silence) for the given time while this thread
    // pumps the editor; then the meters hold their last values. The meters take their values
    // at the start of a block, so they show the output up to the block before the last: returned
    // are that block's output peak and the largest over the 32 blocks before the last. Counts what
    // the audio thread allocated after its first 16 blocks.
    struct RPlayed {
        double lastPeak = 0.0, recentPeak = 0.0;
        int64_t allocations = 0, blocks = 0;
    };
    static constexpr size_t kKept = 33;
    RPlayed Play(double amplitude, int32_t milliseconds)
    {
        RPlayed played;
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)),
                out(size_t(2 * std::max(1, plugin->GetOutputBusCount())), std::vector<float>(kBlock));
            std::vector<float*> inputs{in[0].data(), in[1].data()}, outputs;
            for (std::vector<float>& channel : out)
                outputs.push_back(channel.data());
            std::array<double, kKept> peaks{};
            std::unique_ptr<RTest::RAllocationCounter> counter;
            int64_t n = 0;
            while (!stop.load()) {
                for (int32_t i = 0; i < kBlock; ++i, ++n)
                    in[0][i] = in[1][i] = float(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * n / 48000.0));
                if (played.blocks == 16)
                    counter = std::make_unique<RTest::RAllocationCounter>();
                plugin->ProcessBlock(inputs.data(), outputs.data(), kBlock, nullptr);
                if (counter)
                    played.allocations = counter->Allocations();
                double peak = 0.0;
                for (int32_t c = 0; c < 2; ++c)
                    for (float v : out[size_t(c)])
                        peak = std::max(peak, double(std::fabs(v)));
                peaks[size_t(played.blocks) % kKept] = peak;
                ++played.blocks;
                // About the pace of a host's audio thread.
                SleepMilliseconds(2);
            }
            // Block b's peak is at b % kKept; the last block is blocks - 1.
            for (int64_t b = std::max<int64_t>(0, played.blocks - int64_t(kKept)); b < played.blocks - 1; ++b)
                played.recentPeak = std::max(played.recentPeak, peaks[size_t(b) % kKept]);
            if (played.blocks >= 2)
                played.lastPeak = peaks[size_t(played.blocks - 2) % kKept];
        });
        Settle(milliseconds);
        stop = true;
        audio.join();
        Settle();
        return played;
    }

    // The control that shows a multi-parameter's value, of the given class.
    template <typename Control>
    Control* ControlOf(int32_t number)
    {
        RNumericValue* value = Multi(number).valueParameter.GetValueObject();
        for (const RPlacedControl& placed : Editor().PlacedControls)
            if (auto* control = dynamic_cast<Control*>(placed.control); control && control->value == value)
                return control;
        return nullptr;
    }

    bool savedSleep = true;
};

// Multi-parameters of the definition: the lower level bars and the gain-reduction dots, the In
// and Out sliders, each element's Enable.
constexpr int32_t kMeterGR = 120, kMeterIn = 121, kMeterOut = 122;
constexpr int32_t kIn = 18, kOut = 19;
constexpr int32_t kEnable[] = {3, 6, 9, 12, 15};

}  // namespace

// The level bars under the In and Out sliders show the square root of the block's peak (the
// input's peak on In, the output's on Out): a -12 dBFS sine half the bar, a 0 dBFS one all of it,
// silence nothing, with sleep on silence on (the plug-in asleep from its first block) and off, and
// after a signal has stopped. The gain-reduction dots stay dark. Checked by the model with the
// In bar lit to the square root of the sine's peak; the audio thread allocates nothing while the
// editor shows its levels.
TEST_P(ProductEditorSignalX11, TheLevelBarsShowTheSignalsPeakAndNothingOnSilence)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    RImageKnob* in = ControlOf<RImageKnob>(kMeterIn);
    RImageKnob* out = ControlOf<RImageKnob>(kMeterOut);
    ASSERT_TRUE(in && out && ControlOf<RImageKnob>(kMeterGR));
    const double minus12 = std::pow(10.0, -12.0 / 20.0);
    struct RStep {
        const char* name;
        bool sleeps;
        double amplitude;
        int32_t milliseconds;
    };
    // Silence for longer than the two seconds after which the plug-in falls asleep.
    const RStep steps[] = {{"Silence", true, 0.0, 800},     {"Minus12", true, minus12, 800},
                           {"Full", true, 1.0, 800},        {"SilenceAfter", true, 0.0, 2600},
                           {"Minus12NoSleep", false, minus12, 800}, {"SilenceNoSleep", false, 0.0, 800}};
    for (const RStep& step : steps) {
        SCOPED_TRACE(step.name);
        RAudioPlugin::sleepOnSilenceEnabled = step.sleeps;
        const RPlayed played = Play(step.amplitude, step.milliseconds);
        ASSERT_GT(played.blocks, 32);
        EXPECT_EQ(played.allocations, 0);
        const double shownIn = in->value->GetNormalizedQuantized(), shownOut = out->value->GetNormalizedQuantized();
        EXPECT_NEAR(shownIn, std::sqrt(step.amplitude), 0.01);
        // The bar falls from a peak, so it may stand above the block's.
        EXPECT_GE(shownOut, std::sqrt(played.lastPeak) - 0.01);
        EXPECT_LE(shownOut, std::sqrt(played.recentPeak) + 0.01);
        EXPECT_EQ(Multi(kMeterGR).valueParameter.GetNormalizedValue(), 0.0);
        CheckAgainstModel("levels" + std::string(step.name) + CaseName({GetParam(), 0}),
                          {{in, std::sqrt(step.amplitude)}});
        if (GetParam().drawer == 0 && step.amplitude == minus12 && step.sleeps) {
            EXPECT_TRUE(RTest::KeepWindowImage(Grab(), "product", "editor-levels-minus12"));
        }
    }
}

// The In and Out sliders are bars as long as their level bars, their handles (as high as the bar)
// travelling from the left end at 0 to the right end at 1; on the screen where the model puts
// them for 0, 0.5 and 1. Both the slider and its lit bar are dragged by horizontal movement.
TEST_P(ProductEditorSignalX11, TheSliderHandlesSitAlongTheBarAtTheirValues)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    for (int32_t number : {kIn, kOut}) {
        RImageSlider* slider = ControlOf<RImageSlider>(number);
        RImageKnob* bar = ControlOf<RImageKnob>(number);
        ASSERT_TRUE(slider && bar);
        EXPECT_EQ(slider->Position, bar->Position);
        EXPECT_EQ(slider->Size, bar->Size);
        EXPECT_TRUE(slider->dragFlags & RDragValueControl::kHorizontal);
        EXPECT_TRUE(bar->dragFlags & RDragValueControl::kHorizontal);
    }
    for (double v : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(v);
        SetValue(kIn, v);
        SetValue(kOut, 1.0 - v);
        Settle();
        for (int32_t number : {kIn, kOut}) {
            const RImageSlider& slider = *ControlOf<RImageSlider>(number);
            const double value = number == kIn ? v : 1.0 - v;
            const RRectF handle = slider.GetHandleRect();
            const double w = slider.Size.x, h = slider.Size.y;
            EXPECT_NEAR(handle.bottom - handle.top, h - 1, 0.01);
            EXPECT_NEAR(handle.right - handle.left, h - 1, 1.01);  // the square handle at the bar's height
            EXPECT_NEAR(handle.left, value * (w - (handle.right - handle.left + 1)), 0.01);
        }
        CheckAgainstModel("sliders" + std::to_string(int(v * 100)) + CaseName({GetParam(), 0}));
    }
}

// The In and Out sliders drag along their bar, as a user drags them with xdotool from the
// handle: to the right raises the value, to the left lowers it, and an up or down drag leaves it
// where it is. The handle is drawn where the model puts it for the value reached.
TEST_P(ProductEditorSignalX11, TheInAndOutSlidersFollowHorizontalDragsAlongTheirBar)
{
    R_REQUIRE_TOOL("xdotool");
    ASSERT_NO_FATAL_FAILURE(Open());
    auto xdotool = [](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RTest::RunTool(argv).exitCode;
    };
    // A drag from the handle's middle in three moves of (dx, dy) pixels each (the drag puts the
    // pointer back where it began after each move), its press more than a double click's time
    // after the last release.
    const auto drag = [&](RImageSlider& slider, int32_t dx, int32_t dy) {
        Settle(600);
        int32_t x = 0, y = 0;
        ASSERT_TRUE(GetNativeWindowOrigin(EditorNative(), x, y));
        const RRectF handle = slider.GetHandleRect();
        x += slider.WindowPosition.x + int32_t(std::lround((handle.left + handle.right) / 2));
        y += slider.WindowPosition.y + int32_t(std::lround((handle.top + handle.bottom) / 2));
        ASSERT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}), 0);
        Settle(100);
        for (int32_t step = 0; step < 3; ++step) {
            ASSERT_EQ(xdotool({"mousemove_relative", "--", std::to_string(dx), std::to_string(dy)}), 0);
            Settle(60);
        }
        ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
        Settle(150);
    };
    for (int32_t number : {kIn, kOut}) {
        SCOPED_TRACE(number);
        RImageSlider* slider = ControlOf<RImageSlider>(number);
        ASSERT_NE(slider, nullptr);
        const RParameter& value = Multi(number).valueParameter;
        SetValue(number, 0.5);
        Settle();
        ASSERT_NO_FATAL_FAILURE(drag(*slider, 3, 0));
        const double right = value.GetNormalizedValue();
        EXPECT_GT(right, 0.5 + 0.01) << "a drag to the right";
        EXPECT_LT(right, 1.0);
        if (GetParam().drawer == 0 && number == kIn) {
            EXPECT_TRUE(RTest::KeepWindowImage(Grab(), "product", "editor-in-slid-right"));
        }
        CheckAgainstModel("slidRight" + std::to_string(number) + CaseName({GetParam(), 0}));
        ASSERT_NO_FATAL_FAILURE(drag(*slider, 0, -3));
        EXPECT_EQ(value.GetNormalizedValue(), right) << "an up drag";
        ASSERT_NO_FATAL_FAILURE(drag(*slider, 0, 3));
        EXPECT_EQ(value.GetNormalizedValue(), right) << "a down drag";
        ASSERT_NO_FATAL_FAILURE(drag(*slider, -6, 0));
        EXPECT_LT(value.GetNormalizedValue(), right - 0.01) << "a drag to the left";
        CheckAgainstModel("slidLeft" + std::to_string(number) + CaseName({GetParam(), 0}));
    }
}

// Every button lies above each element picture (a picture that shows a value) that it overlaps, so each element's power button
// shows its own two frames over its pictures: at Mix 0, 0.5 and 1 the button's rectangle differs
// between on and off by most of what its two frames differ by, and the window is the model's.
TEST_P(ProductEditorSignalX11, ButtonsDrawAboveTheElementPicturesAtEveryMix)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::vector<RControl*>& children = Editor().Children;
    auto at = [&](RControl* control) { return std::find(children.begin(), children.end(), control) - children.begin(); };
    auto overlaps = [](const RControl& a, const RControl& b) {
        return a.Position.x < b.Position.x + b.Size.x && b.Position.x < a.Position.x + a.Size.x &&
               a.Position.y < b.Position.y + b.Size.y && b.Position.y < a.Position.y + a.Size.y;
    };
    for (const RPlacedControl& button : Editor().PlacedControls) {
        if (!dynamic_cast<RImageSwitch*>(button.control))
            continue;
        for (const RPlacedControl& picture : Editor().PlacedControls)
            if (auto* shown = dynamic_cast<RImagePicture*>(picture.control);
                shown && shown->value && overlaps(*button.control, *picture.control)) {
                EXPECT_GT(at(button.control), at(picture.control))
                    << "a button at " << button.left << "," << button.top << " under the picture at " << picture.left
                    << "," << picture.top;
            }
    }
    for (double mix : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(mix);
        for (int32_t number : kMix)
            SetValue(number, mix);
        RTest::RWindowImage shots[2];
        for (int32_t on : {0, 1}) {
            for (int32_t number : kEnable)
                SetValue(number, on);
            Settle();
            shots[on] = Grab();
            CheckAgainstModel("buttons" + std::string(on ? "On" : "Off") + std::to_string(int(mix * 100)) +
                              CaseName({GetParam(), 0}));
        }
        for (int32_t number : kEnable) {
            const RImageSwitch& button = *ControlOf<RImageSwitch>(number);
            double sum = 0.0;
            for (int32_t y = button.Position.y; y < button.Position.y + button.Size.y; ++y)
                for (int32_t x = button.Position.x; x < button.Position.x + button.Size.x; ++x)
                    for (int32_t shift : {0, 8, 16})
                        sum += std::abs(int32_t((shots[1].At(x, y) >> shift) & 255) -
                                        int32_t((shots[0].At(x, y) >> shift) & 255)) / 3.0;
            // The two frames of the power buttons differ by 83 to 113 on average.
            EXPECT_GT(sum / (button.Size.x * button.Size.y), 50.0) << "the power button of Enable " << number;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drawers, ProductEditorSignalX11, testing::Values(RModelCase{0, 900}, RModelCase{1, 600}),
                         CaseName);
