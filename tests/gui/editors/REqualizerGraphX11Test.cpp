// The side-chain equalizer's graph in a real window on a private Xvfb, with both drawers and at
// 100 % and 150 % style zoom: six bands with their handles, a selected band's ring, the high-pass
// and low-pass markers, two areas and the response curves of both channels, captured and checked
// against kept reference images; then xdotool drags a band point and the band's frequency and
// gain parameters follow. Screenshots kept under test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>

#include "gui/editors/RGraphEditor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"
#include "modules/dynamics/RSideChainEqualizerGraph.h"
#include "modules/dynamics/RSideChainEqualizerTestSupport.h"
#include "platform/RPlatformX11.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;

namespace {

// The built-in description at a zoom.
struct ZoomedStyle : RStyleTest::FontLibraryHold, RTexturedStyle {
    explicit ZoomedStyle(double zoom)
    {
        RXmlElement configuration("Style");
        RVariant v;
        v.SetDouble(zoom);
        configuration.SetAttribute("Resize", v);
        SetResources(RStyleTest::MakeDescription());
        LoadStyle(configuration);
        LoadDescription(nullptr);
    }
};

// A plain dark window ground under the graph, the same with both drawers.
struct Ground : RControl {
    using RControl::RControl;
    void PaintContent() override
    {
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, RColor::FromRGB(16, 20, 28, 255), DrawingMode::Copy);
        }
    }
};

struct EqualizerGraphX11 : testing::TestWithParam<std::tuple<int32_t, double>>,
                           RTest::RSandboxHold,
                           RTest::RX11Window {
    EqualizerGraphX11() : style(std::get<1>(GetParam())) {}
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach(std::get<0>(GetParam()));
        CreateWindow(std::make_unique<Ground>(&root, RString("Editor")), style, "Equalizer", {40, 40},
                     {560, 340});
        editor = new RGraphEditor(window.get(), RString("Graph"));
        editor->Position = {10, 10};
        editor->Size = {540, 320};
        // Six bands: shelves at the ends, peaks and a notch between; band 2 selected.
        const struct {
            int type;
            double hz, gain;
        } bands[] = {
            {2, 60.0, 6.0},   {0, 250.0, -9.0},  {0, 1000.0, 12.0},
            {9, 3000.0, 0.0}, {0, 6000.0, -6.0}, {3, 12000.0, 4.0},
        };
        for (int i = 0; i < 6; ++i)
            fixture.Band(i, bands[i].type, bands[i].hz, bands[i].gain);
        fixture.eq.GetPoint(2).Selected = true;
        fixture.eq.GetPoint(4).Q = 0.3;
        fixture.eq.GetPoint(5).Right = false;  // the right channel's curve differs
        fixture.SetCuts(40.0, 2, 16000.0, 3);
        fixture.eq.Setup(2, 48000.0);
        AddArea(100.0, 400.0, 0, RColor::FromRGB(255, 120, 0, 160), "Kick drum");
        AddArea(2000.0, 5000.0, 1, RColor::FromRGB(0, 160, 255, 160), "Vocals");
        graph = std::make_unique<RSideChainEqualizerGraph>(fixture.eq);
        graph->AttachTo(*editor);
    }
    void TearDown() override
    {
        Detach();
        graph.reset();
    }
    void AddArea(double from, double to, int32_t row, RColor colour, const char* name)
    {
        fixture.eq.Areas.Areas.push_back(std::make_unique<RArea>());
        RArea& a = *fixture.eq.Areas.Areas.back();
        a.Minimum = std::log10(from);
        a.Maximum = std::log10(to);
        a.Row = row;
        a.Color = colour;
        a.Name = RString(name);
    }
    // A band's centre in window pixels.
    RPoint BandInWindow(int32_t index)
    {
        const REqBandPoint& p = fixture.eq.GetPoint(index);
        auto& layer = graph->Bands;
        return {editor->WindowPosition.x + int32_t(std::lrint(layer.ToPixelX(p.Frequency))),
                editor->WindowPosition.y + int32_t(std::lrint(layer.ToPixelY(p.Gain)))};
    }
    std::string Name() const
    {
        return std::string(std::get<0>(GetParam()) ? "OpenGL" : "Software") +
               (std::get<1>(GetParam()) > 1.0 ? "150" : "100");
    }

    ZoomedStyle style;
    SideChainEqualizerFixture fixture;
    std::unique_ptr<RSideChainEqualizerGraph> graph;
    RGraphEditor* editor = nullptr;
};

TEST_P(EqualizerGraphX11, PaintsTheSixBandGraphAndADragMovesTheBandsParameters)
{
    ASSERT_NEAR(style.GetZoom(), std::get<1>(GetParam()), 1e-12);
    EXPECT_EQ(style.ScaleX(10), std::get<1>(GetParam()) > 1.0 ? 15 : 10);
    ShowWindow(true);
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    RTest::RWindowImage image;
    std::string error;
    const RPoint centre = BandInWindow(2);
    const RPoint groundPoint{editor->WindowPosition.x + editor->GraphRect.left + 3,
                             editor->WindowPosition.y + editor->GraphRect.top + 3};
    ASSERT_TRUE(PumpUntil([&] {
        return RTest::CaptureWindow(Native(), image, error) &&
               image.At(centre.x, centre.y) != image.At(groundPoint.x, groundPoint.y);
    })) << error;
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/editors", "EqualizerGraph" + Name()));
    // The software drawer gives the same pixels everywhere; Mesa's software OpenGL may round the
    // anti-aliased curves and text a little differently on another processor.
    const bool openGL = std::get<0>(GetParam()) != 0;
    EXPECT_LE(RTest::CountOffReference(image, "tests/gui/editors/data/equalizer-graph-" + Name() + ".png",
                                       openGL ? 24 : 2),
              openGL ? 60 : 0)
        << "test-artefacts/gui/editors/EqualizerGraph" + Name() + ".png";

    // Drag band 2 by (+60, -40) pixels through the window service.
    REqBandPoint& band = fixture.eq.GetPoint(2);
    const double frequency = band.Frequency, gain = band.Gain;
    int32_t sx = 0, sy = 0;
    GetNativeWindowOrigin(Native(), sx, sy);
    MoveTo({sx + centre.x, sy + centre.y});
    XDoTool({"mousedown", "1"});
    for (int step = 1; step <= 4; ++step)
        MoveTo({sx + centre.x + 15 * step, sy + centre.y - 10 * step});
    XDoTool({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return fixture.eq.SelectedBand == -1 && band.Frequency != frequency; }));
    auto& layer = graph->Bands;
    EXPECT_NEAR(band.Frequency, frequency + 60 * layer.InvScaleX, 1e-9);
    EXPECT_NEAR(band.Gain, gain - 40 * layer.InvScaleY, 1e-9);
    REqBandParameters& group = fixture.eq.Parameters.GetGroup(2);
    EXPECT_DOUBLE_EQ(group.Frequency.GetValue().GetValue(), band.Frequency);
    EXPECT_DOUBLE_EQ(group.Gain.GetValue().GetValue(), band.Gain);
    EXPECT_DOUBLE_EQ(band.ReferenceGain, band.Gain);
    const RPoint moved = BandInWindow(2);
    ASSERT_TRUE(PumpUntil([&] {
        return RTest::CaptureWindow(Native(), image, error) &&
               image.At(moved.x, moved.y) != image.At(groundPoint.x, groundPoint.y);
    })) << error;
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/editors", "EqualizerGraphDragged" + Name()));
}

INSTANTIATE_TEST_SUITE_P(DrawersAndZooms, EqualizerGraphX11,
                         testing::Combine(testing::Values(0, 1), testing::Values(1.0, 1.5)));

}  // namespace
