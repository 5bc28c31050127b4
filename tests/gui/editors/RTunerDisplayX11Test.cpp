// Tuner displays in a real window on a private Xvfb, painted by both drawers (software and
// OpenGL) and the textured style: the single view at the reference pitch and at +0.3 semitone,
// the compact layout, the polytuner view chosen by the number of heard strings, the three
// "Disabled" texts, clicks that switch the shown analyser and the settings window a right click
// opens.
// Screenshots are kept under test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "core/RColor.h"
#include "gui/editors/RTunerDisplay.h"
#include "gui/editors/RTunerSettingsPanel.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformX11.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using RTest::ToRgb;

namespace {

constexpr RColor kGround = RColor::FromRGB(10, 20, 30, 255);

struct Ground : RControl {
    using RControl::RControl;
    void PaintContent() override
    {
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, kGround, DrawingMode::Copy);
        }
    }
};

// Colour c at alpha a over the ground, as the software drawer blends (within 2 per channel).
bool IsBlend(uint32_t pixel, RColor c, int32_t a)
{
    const int32_t channels[3][2] = {{c.red, kGround.red}, {c.green, kGround.green}, {c.blue, kGround.blue}};
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t got = static_cast<int32_t>((pixel >> (16 - 8 * i)) & 0xFF);
        const int32_t want = (channels[i][0] * a + channels[i][1] * (255 - a)) / 255;
        if (std::abs(got - want) > 2)
            return false;
    }
    return true;
}

// Counts the presses and double clicks it switches on.
struct CountingDisplay : RTunerDisplay {
    using RTunerDisplay::RTunerDisplay;
    int32_t HandleEvent(RControlEvent& event) override
    {
        if (event.type == kLeftPress || event.type == kLeftDoubleClick)
            ++switches;
        return RTunerDisplay::HandleEvent(event);
    }
    int32_t switches = 0;
};

// The parameter is the drawer: 0 software, 1 OpenGL.
struct TunerDisplayX11 : testing::TestWithParam<int32_t>, RTest::RSandboxHold, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach(GetParam());
        CreateWindow(std::make_unique<Ground>(&root, RString("Tuners")), style, "Tuner", {40, 40},
                     {640, 480});
        single = new CountingDisplay(window.get(), RString("Single"), &poly, &tuner);
        Place(single, {10, 10}, {300, 100});
        compact = Place(new RTunerDisplay(window.get(), RString("Compact"), &compactPoly, &compactTuner),
                        {330, 10}, {110, 100});
        compact->MinimalClientSize = {0, 0};  // narrower than a display's usual minimum
        strings = Place(new RTunerDisplay(window.get(), RString("Strings"), &stringsPoly, &stringsTuner),
                        {10, 130}, {300, 120});
        onlyTuner = Place(new RTunerDisplay(window.get(), RString("OnlyTuner"), nullptr, &offTuner),
                          {10, 270}, {300, 50});
        onlyPoly = Place(new RTunerDisplay(window.get(), RString("OnlyPoly"), &offPoly, nullptr), {10, 330},
                         {300, 50});
        both = Place(new RTunerDisplay(window.get(), RString("Both"), &offPoly2, &offTuner2), {10, 390},
                     {300, 50});
        for (RTunerDisplay* d : {onlyTuner, onlyPoly, both})
            d->ShownSwitch() = false;
    }
    RTunerDisplay* Place(RTunerDisplay* display, RPoint at, RPoint size)
    {
        display->Position = at;
        display->Size = size;
        display->ControlType = 1;
        return display;
    }
    void TearDown() override { Detach(); }
    void Show()
    {
        RWindows::Get().suppressionDeadline = 0;
        ShowWindow(true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    // The window's image once every display repainted and the condition holds; kept as `name`
    // ("GL" appended for the OpenGL drawer).
    bool Capture(RTest::RWindowImage& image, const char* name, const std::function<bool()>& ready)
    {
        window->Invalidate();
        std::string error;
        const bool ok = PumpUntil([&] { return RTest::CaptureWindow(Native(), image, error) && ready(); });
        EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/editors", std::string(name) + (GetParam() ? "GL" : "")))
            << error;
        return ok;
    }
    // Pixels of exactly colour c in the display's rectangle part (relative, inclusive).
    int32_t Count(const RTest::RWindowImage& image, const RControl* d, RRect part, RColor c) const
    {
        int32_t n = 0;
        for (int32_t y = part.top; y <= part.bottom; ++y)
            for (int32_t x = part.left; x <= part.right; ++x)
                n += image.At(d->WindowPosition.x + x, d->WindowPosition.y + y) == ToRgb(c);
        return n;
    }
    uint32_t At(const RTest::RWindowImage& image, const RControl* d, int32_t x, int32_t y) const
    {
        return image.At(d->WindowPosition.x + x, d->WindowPosition.y + y);
    }
    // The first and last column (relative) holding a pixel other than the ground.
    std::pair<int32_t, int32_t> InkColumns(const RTest::RWindowImage& image, const RControl* d) const
    {
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < d->Size.x; ++x)
            for (int32_t y = 0; y < d->Size.y; ++y)
                if (At(image, d, x, y) != ToRgb(kGround)) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }

    RStyleTest::ReadyStyle style;
    RTuner tuner, compactTuner, stringsTuner, offTuner, offTuner2;
    RPolyTuner poly, compactPoly, stringsPoly, offPoly, offPoly2;
    CountingDisplay* single = nullptr;
    RTunerDisplay *compact = nullptr, *strings = nullptr;
    RTunerDisplay *onlyTuner = nullptr, *onlyPoly = nullptr, *both = nullptr;
};

constexpr RColor kGreen = RColor::FromRGB(63, 127, 75, 255);
constexpr RColor kBlue = RColor::FromRGB(63, 100, 127, 255);

TEST_P(TunerDisplayX11, SingleViewAtTheReferenceAndSharp)
{
    tuner.analysis.pitchFrequency = 440.0;
    compactTuner.analysis.pitchFrequency = 440.0;
    stringsTuner.analysis.pitchFrequency = 440.0 * std::exp2(0.3 / 12.0);
    Show();
    RTest::RWindowImage image;
    const int32_t w = 300, cx = 149, yMid = 49, y1 = 99;
    // At the reference: a green name, no bar (the ground on both sides of the black centre mark).
    ASSERT_TRUE(Capture(image, "TunerSingleReference", [&] {
        return Count(image, single, {w / 3, 0, 2 * w / 3, yMid}, kGreen) > 20;
    }));
    EXPECT_EQ(At(image, single, cx, y1 - 3), ToRgb(RColor::FromRGB(0, 0, 0, 255)));
    EXPECT_EQ(At(image, single, cx + 40, y1 - 3), ToRgb(kGround));
    EXPECT_EQ(At(image, single, cx - 40, y1 - 3), ToRgb(kGround));
    EXPECT_EQ(Count(image, single, {0, 0, w - 1, yMid}, kBlue), 0);

    // The compact layout: the name and "ok" side by side, both green.
    EXPECT_GT(Count(image, compact, {0, 0, 54, 49}, kGreen), 10);
    EXPECT_GT(Count(image, compact, {55, 0, 109, 49}, kGreen), 10);

    // +0.3 semitone, with both analysers and no string heard: the single view, "+30" implied by
    // a full blue glow in the right third, a blue name and a blue bar to the right.
    tuner.analysis.pitchFrequency = 440.0 * std::exp2(0.3 / 12.0);
    ASSERT_TRUE(
        Capture(image, "TunerSingleSharp", [&] { return At(image, single, w - 3, 2) == ToRgb(kBlue); }));
    const int32_t o = static_cast<int32_t>(std::nearbyint((w - 10) * 0.3));
    EXPECT_TRUE(IsBlend(At(image, single, cx + 5 + o / 2, y1 - 3), kBlue, 240))
        << std::hex << At(image, single, cx + 5 + o / 2, y1 - 3);
    EXPECT_FALSE(IsBlend(At(image, single, cx + 5 + o + 3, y1 - 3), kBlue, 240));
    EXPECT_EQ(At(image, single, cx - 40, y1 - 3), ToRgb(kGround));
    EXPECT_GT(Count(image, single, {w / 3 + 5, 0, 2 * w / 3 - 5, yMid}, kBlue), 20);
}

TEST_P(TunerDisplayX11, PolyViewOnlyWithMoreThanFourStringsHeard)
{
    stringsTuner.analysis.pitchFrequency = 440.0;
    for (int32_t s = 1; s <= 4; ++s) {
        stringsPoly.detected[static_cast<size_t>(s)] = true;
        stringsPoly.displayedDeviation[static_cast<size_t>(s)] = 0.3;
    }
    Show();
    RTest::RWindowImage image;
    ASSERT_TRUE(Capture(image, "TunerFourStrings", [&] {
        return Count(image, strings, {100, 0, 200, 59}, kGreen) > 20;  // the single view's name
    }));
    EXPECT_FALSE(strings->ShowsPolyView());

    // A fifth string: the columns of the six default notes, each heard one with a full-length
    // sharp bar from its name up to the lane's top in the slot's colour.
    stringsPoly.detected[5] = true;
    stringsPoly.displayedDeviation[5] = 0.3;
    EXPECT_TRUE(strings->ShowsPolyView());
    const int32_t lane = 300 / 6;
    auto slotColour = [&](int32_t slot) {
        RColor hsv, out;
        HSVToRGB(hsv, static_cast<uint8_t>((255 - 47 * slot) & 255), 128, 128);
        hsv.alpha = 255;
        style.AdjustColor(out, hsv, strings, strings->GetPaintState());
        return out;
    };
    ASSERT_TRUE(Capture(image, "TunerFiveStrings",
                        [&] { return At(image, strings, lane / 2, 3) == ToRgb(slotColour(1)); }));
    for (int32_t s = 1; s <= 5; ++s)
        EXPECT_EQ(At(image, strings, (s - 1) * lane + lane / 2, 3), ToRgb(slotColour(s))) << s;
    // Slot 6 is not heard: no bar, the ground at its lane's top.
    EXPECT_EQ(At(image, strings, 5 * lane + lane / 2, 3), ToRgb(kGround));
}

TEST_P(TunerDisplayX11, SwitchedOffDisplaysNameTheirAnalysers)
{
    Show();
    RTest::RWindowImage image;
    ASSERT_TRUE(Capture(image, "TunerDisabled", [&] { return InkColumns(image, onlyPoly).first >= 0; }));
    RFont& font = style.GetFont(0, both);
    struct Case {
        RTunerDisplay* display;
        const char* text;
    } cases[] = {{onlyTuner, "Tuner Disabled"}, {onlyPoly, "PolyTuner Disabled"}, {both, "Disabled"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto [first, last] = InkColumns(image, c.display);
        ASSERT_GE(first, 0);
        EXPECT_NEAR(last - first + 1, font.GetTextWidth(RString(c.text)), 3);
        EXPECT_NEAR((first + last) / 2, 150, 3);
    }
}

TEST_P(TunerDisplayX11, ClicksSwitchTheAnalyserAndTheRightButtonOpensTheSettings)
{
    tuner.analysis.pitchFrequency = 440.0;
    Show();
    const RPoint at = Screen(single, {150, 30});
    XDoTool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return single->switches == 1; }));
    EXPECT_FALSE(single->GetSettings().TunerEnabled.load());
    // A double click delivers a press and a double click: the switch ends where it was.
    XDoTool({"click", "--repeat", "2", "--delay", "50", "1"});
    ASSERT_TRUE(PumpUntil([&] { return single->switches == 3; }));
    EXPECT_FALSE(single->GetSettings().TunerEnabled.load());
    XDoTool({"click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return single->switches == 4; }));
    EXPECT_TRUE(single->GetSettings().TunerEnabled.load());

    XDoTool({"click", "3"});
    ASSERT_TRUE(PumpUntil([&] { return single->GetSettingsWindow() != nullptr; }));
    RTunerSettingsPanel* settings = single->GetSettingsWindow();
    EXPECT_TRUE(settings->TunerPanel->IsEnabled());
    EXPECT_TRUE(settings->PolyTunerPanel->IsEnabled());
}

INSTANTIATE_TEST_SUITE_P(Drawers, TunerDisplayX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param ? "OpenGL" : "Software");
                         });

}  // namespace
