// Under Xvfb with the software drawer: the bar-meter page of a limiter's time graph, fed by the
// running limiter. The gain-reduction bar of each channel hangs from the top as far as the
// reduction's display position says (1 + log10 of the gain, from the top), checked on the captured
// pixels; the screenshot is kept under test-artefacts/modules/dynamics/TimeGraphBarMeters.png.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RDynamicsModuleTestTools.h"
#include "gui/editors/RBarMeterPanel.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "modules/dynamics/RDynamicsTimeGraph.h"
#include "modules/dynamics/RLimiterPlugin.h"
#include "platform/RPlatformX11.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RDynamicsModuleTest;
using namespace RPlatform;
using namespace RStyleTest;
using RTest::ToRgb;

namespace {

constexpr RColor kGround = RColor::FromRGB(10, 20, 30, 255);
constexpr RColor kValue = RColor::FromRGB(250, 200, 60, 255);
constexpr RColor kZone2 = RColor::FromRGB(40, 200, 240, 255);

// A plain ground, opaque bars in two known zone colours.
struct MeterStyle : ReadyStyle {
    MeterStyle()
    {
        for (RStyleElementState* v : {&WindowElement.image.Normal(), &ControlElement.image.Normal()})
            PlainVariant(*v, kGround);
    }
    void GetColor(RColor& out, int32_t n, const RControl* control, uint8_t paintState) const override
    {
        if (n == 2)
            out = kZone2;
        else
            RTexturedStyle::GetColor(out, n, control, paintState);
    }
    void GetBarMeterColor(RColor& out, const RControl&) const override { out = kValue; }
    int32_t GetMetric(int32_t n) const override
    {
        return n == int32_t(RStyleMetric::BarMeterAlpha) ? 255 : RTexturedStyle::GetMetric(n);
    }
};

struct TimeGraphX11 : RTest::RX11WindowTest {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach();
        auto ground = std::make_unique<StyleGround>(&root, RString("Editor"));
        ground->ControlType = int32_t(RStyleElementType::Window);
        CreateWindow(std::move(ground), style, "Meters", {40, 40}, {240, 280});
        page = new RPanel(window.get(), RString("BarMeters"), false);
        page->Position = {10, 10};
        page->Size = {220, 260};
        new RStackLayout(page, 0);

        limiter = dynamic_cast<RLimiterPlugin*>(chain.Module());
        ASSERT_NE(limiter, nullptr);
        limiter->MetersEnabled = true;
        limiter->MeterGraph = &graph;
        chain.list.Setup();
        Edit(*limiter, limiter->Threshold, 0.1);
    }
    void TearDown() override
    {
        if (limiter)
            limiter->MeterGraph = nullptr;
        RTest::RX11WindowTest::TearDown();
    }
    void Run(double seconds, float amplitude)
    {
        const size_t n = size_t(seconds * kRate);
        std::vector<float> left(n), right(n), outLeft(n), outRight(n);
        for (size_t i = 0; i < n; ++i)
            left[i] = right[i] = amplitude * float(std::sin(2.0 * M_PI * 220.0 * double(i) / kRate));
        for (size_t start = 0; start + kBlock <= n; start += kBlock) {
            float* in[4] = {left.data() + start, right.data() + start, nullptr, nullptr};
            float* out[2] = {outLeft.data() + start, outRight.data() + start};
            chain.list.ProcessBasicPlugin(in, out, kBlock);
        }
    }

    MeterStyle style;
    RDynamicsTimeGraph graph;
    RModuleInList chain{"Limiter"};
    RLimiterPlugin* limiter = nullptr;
    RPanel* page = nullptr;
};

TEST_F(TimeGraphX11, TheBarMeterPageShowsTheRunningLimitersReduction)
{
    RTimeGraph& g = graph.Graph;
    g.SetUp = true;
    g.ViewWindow = window.get();
    g.SetBarMeterPage(page);
    RBarMeterPanel* panel = g.GetPanel(graph.Meter.GetView());
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->GetBarCount(), 8);
    for (int32_t k = 0; k < panel->GetBarCount(); ++k)
        panel->GetBar(k)->SegmentSize = 2;
    g.RefreshView();
    Show();
    limiter->SetEditorShown(true);
    limiter->ProcessUpdate();
    ASSERT_TRUE(graph.IsFeedActive());
    // A sine of twice the threshold: some 6 dB of reduction.
    Run(1.0, 0.02f);
    limiter->ProcessUpdate();
    window->Invalidate();

    const RGainReductionCurve& curve = *graph.Meter.GetCurve();
    const double gain = curve.GetChannelLevel(0);
    ASSERT_LT(gain, 0.8);
    ASSERT_GT(gain, 0.32);  // the whole bar in the upper zone (above 0.5)
    const double position = curve.LevelToPosition(gain);
    RTest::RWindowImage image;
    std::string error;
    // The lowest row of each shown channel's bar in the value colour, from its top edge.
    auto depth = [&](const RLevelBar& bar) {
        const int32_t x = bar.WindowPosition.x + (bar.ClientRect.left + bar.ClientRect.right) / 2;
        int32_t lowest = -1;
        for (int32_t y = bar.ClientRect.top; y <= bar.ClientRect.bottom; ++y)
            if (image.At(x, bar.WindowPosition.y + y) == ToRgb(kZone2))
                lowest = y - bar.ClientRect.top;
        return lowest;
    };
    const RLevelBar& first = *panel->GetBar(0);
    const int32_t height = first.ClientRect.bottom - first.ClientRect.top;
    const int32_t expected = int32_t(std::lround((1.0 - position) * height));
    ASSERT_TRUE(PumpUntil([&] {
        return RTest::CaptureWindow(Native(), image, error) && std::abs(depth(first) - expected) <= 3;
    })) << error
        << " depth " << depth(first) << " for " << expected << " of " << height;
    EXPECT_TRUE(RTest::KeepWindowImage(image, "modules/dynamics", "TimeGraphBarMeters"));
    EXPECT_NEAR(depth(*panel->GetBar(1)), expected, 3);
    // The hidden channels show nothing; the value text shows the reduction.
    EXPECT_FALSE(panel->GetBar(2)->Has(RControl::Visible));
    ASSERT_NE(panel->GetValueText(), nullptr);
    EXPECT_FALSE(panel->GetValueText()->GetContent(nullptr, {0, 0})->GetText().IsEmpty());
}

}  // namespace
