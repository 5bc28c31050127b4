// Level bars and their layers, painted through the window painter into an in-memory bitmap.

#include "gui/controls/RLevelBar.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/controls/RListTestSupport.h"
#include "gui/window/RButton.h"
#include "gui/window/RControlDrawer.h"

using namespace RTest;

namespace {

const RColor kRed = RColor::FromRGB(255, 0, 0), kGreen = RColor::FromRGB(0, 255, 0);

// A bar at (10, 5) in the owner window; layer colours are opaque (metric 30 = 255), the
// background bar is the style's grey at its default alpha.
struct LevelBarTest : testing::Test {
    LevelBarTest()
    {
        screen.style->metrics[int32_t(RStyleMetric::BarMeterAlpha)] = 255;
        screen.style->metrics[int32_t(RStyleMetric::BarMeterLineSize)] = 1;
        bar = new RLevelBar(screen.owner.get(), RString("Bar"));
        bar->Position = bar->WindowPosition = {10, 5};
        layer.ColorIndex1 = 2;  // red
        layer.ColorIndex2 = 3;  // green
    }
    void Show(RPoint size)
    {
        bar->Size = size;
        bar->Layout();
        screen.service.bitmap.Fill(RColor::FromRGB(0, 0, 0));
        screen.Paint(bar);
    }
    RColor At(int32_t x, int32_t y) const { return screen.service.bitmap.GetRow(5 + y)[10 + x]; }
    static bool Same(RColor a, RColor b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }
    // The bar's own background at a point, painted without layers.
    RColor Background(RPoint size, int32_t x, int32_t y)
    {
        std::vector<RBarLayer*> layers;
        layers.swap(bar->Layers);
        Show(size);
        layers.swap(bar->Layers);
        return At(x, y);
    }

    RMenuScreen screen;
    RLevelBar* bar = nullptr;
    RTwoZoneBarLayer layer;
};

TEST_F(LevelBarTest, AHorizontalBarShowsItsZonesAtWholePixels)
{
    const RPoint size{101, 8};
    const RColor background = Background(size, 100, 3);
    EXPECT_FALSE(Same(background, RColor::FromRGB(0, 0, 0)));  // the background bar is painted
    bar->Layers.push_back(&layer);

    // 0.5 of a 101-pixel bar is 51 pixels from the left edge.
    layer.EndValue = 0.5;
    layer.Threshold = 1.0;
    Show(size);
    EXPECT_TRUE(Same(At(0, 0), kRed));
    EXPECT_TRUE(Same(At(50, 7), kRed));
    EXPECT_TRUE(Same(At(51, 3), background));

    // Two zones: zone 1 up to the threshold, zone 2 from it to the end.
    layer.EndValue = 0.7;
    layer.Threshold = 0.5;
    Show(size);
    EXPECT_TRUE(Same(At(49, 3), kRed));
    EXPECT_TRUE(Same(At(50, 3), kGreen));
    EXPECT_TRUE(Same(At(70, 3), kGreen));
    EXPECT_TRUE(Same(At(71, 3), background));

    // Below the threshold only zone 1.
    layer.EndValue = 0.3;
    Show(size);
    EXPECT_TRUE(Same(At(30, 3), kRed));
    EXPECT_TRUE(Same(At(31, 3), background));
}

TEST_F(LevelBarTest, EmptySpansDisabledLayersAndAnEmptyRangePaintNothing)
{
    const RPoint size{101, 8};
    const RColor background = Background(size, 0, 0);
    bar->Layers.push_back(&layer);
    struct Case {
        const char* what;
        double start, end;
        bool enabled;
        double minimum, maximum;
    } cases[] = {{"start equals end", 0.4, 0.4, true, 0.0, 1.0},
                 {"disabled", 0.0, 1.0, false, 0.0, 1.0},
                 {"maximum equals minimum", 0.0, 1.0, true, 1.0, 1.0},
                 {"maximum below minimum", 0.0, 1.0, true, 1.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layer.StartValue = c.start;
        layer.EndValue = c.end;
        layer.Enabled = c.enabled;
        layer.Start = layer.End = -5.0;
        bar->Minimum = c.minimum;
        bar->Maximum = c.maximum;
        Show(size);
        for (int32_t x : {0, 40, 100})
            EXPECT_TRUE(Same(At(x, 3), c.maximum > c.minimum ? background : RColor::FromRGB(0, 0, 0)));
        // A disabled layer is not even updated.
        EXPECT_EQ(layer.Start, c.enabled ? c.start : -5.0);
    }
}

TEST_F(LevelBarTest, AVerticalBarOfPitchFourShowsShadeColourShadeAndAGap)
{
    // 10 x 41: vertical by its shape; pitch 4 gives ten segments over the whole range.
    const RPoint size{10, 41};
    bar->SegmentSize = 4;
    layer.EndValue = 1.0;
    layer.Threshold = 1.0;
    bar->Layers.push_back(&layer);
    Show(size);
    // The shade of full red is 255 x (255 - 32) / 255.
    const RColor shade = RColor::FromRGB(223, 0, 0);
    for (int32_t y = 4; y <= 40; y += 4) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(Same(At(5, y - 3), RColor::FromRGB(0, 0, 0)));  // the gap, untouched
        EXPECT_TRUE(Same(At(5, y - 2), shade));
        EXPECT_TRUE(Same(At(0, y - 1), kRed));
        EXPECT_TRUE(Same(At(9, y), shade));
    }
    // Growing upwards: half the range fills the lower half only.
    layer.EndValue = 0.5;
    Show(size);
    EXPECT_TRUE(Same(At(5, 19), kRed));
    EXPECT_TRUE(Same(At(5, 23), kRed));
    EXPECT_FALSE(Same(At(5, 15), kRed));
}

TEST_F(LevelBarTest, ZoneColoursTakeAnOverridesColourAndScaleTheStyleAlpha)
{
    RControlDrawer drawer(*bar);
    const RColor plain = bar->GetZoneColor(drawer, 2, RColor::FromRGB(255, 255, 255, 0));
    EXPECT_TRUE(Same(plain, kRed));
    const RColor tinted = bar->GetZoneColor(drawer, 2, RColor::FromRGB(1, 2, 3, 127));
    EXPECT_TRUE(Same(tinted, RColor::FromRGB(1, 2, 3)));
    EXPECT_EQ(tinted.alpha, (255 * 128) >> 8);
}

TEST_F(LevelBarTest, TheTextButtonSitsBesideTheBarAndItsClicksAreTheBars)
{
    RLevelBar* meter = new RLevelBar(screen.owner.get(), RString("Meter"), true, true, 3, 40, 0);
    RButton* text = meter->GetTextButton();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Id, RString("text"));
    EXPECT_EQ(text->FontNumber, 3);
    EXPECT_EQ(text->MinimalClientSize.x, 40);
    EXPECT_FALSE(meter->Has(RControl::TabStop));
    RCounter<RControlPayload> clicks;
    meter->ClickEvent.Connect(&clicks, &RCounter<RControlPayload>::On);
    text->Click(RPoint{});
    Drain();
    EXPECT_EQ(clicks.count, 1);
    EXPECT_EQ(clicks.last.control, meter);
    EXPECT_EQ(bar->GetTextButton(), nullptr);
}

}  // namespace
