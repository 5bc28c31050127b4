#include "gui/editors/RSampleLayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/RColor.h"
#include "gui/editors/RGraphLayerFixture.h"
#include "io/audio/RSampleBuffer.h"

namespace {

struct SampleLayerTest : testing::Test, RTest::GraphLayerEditor {
    SampleLayerTest() { Take(layer); }
    void Fill(int32_t channels, int32_t frames, float (*value)(int32_t channel, int32_t frame))
    {
        sample.SetSize(channels, frames);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < frames; ++i)
                sample.GetChannel(c)[i] = value(c, i);
        layer.SetSample(&sample);
    }
    void View(double x0, double x1, double y0, double y1)
    {
        editor->ViewMinX.Write(x0);
        editor->ViewMaxX.Write(x1);
        editor->ViewMinY.Write(y0);
        editor->ViewMaxY.Write(y1);
        layer.UpdateMapping(*editor);
    }
    // The cache rows that hold painted pixels.
    std::vector<int32_t> PaintedRows() const
    {
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < layer.Cache.GetHeight(); ++y)
            for (int32_t x = 0; x < layer.Cache.GetWidth(); ++x)
                if (layer.Cache.PixelAt(x, y).alpha != 0) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }

    RSampleLayer layer;
    RSampleBuffer sample;
};

TEST_F(SampleLayerTest, TheCacheIsRenderedAgainOnlyForANewSampleOrView)
{
    RTest::LayerCanvas canvas(*editor);
    Fill(1, 1000, [](int32_t, int32_t i) { return float(std::sin(i * 0.05)) * 0.8f; });
    layer.Paint(*editor, canvas.drawer);
    EXPECT_EQ(layer.GetRenderCount(), 1);
    EXPECT_EQ(layer.Cache.GetWidth(), editor->GraphRect.right - editor->GraphRect.left + 1);
    layer.Paint(*editor, canvas.drawer);
    layer.Paint(*editor, canvas.drawer);
    EXPECT_EQ(layer.GetRenderCount(), 1);
    View(0.0, 0.5, 0.0, 1.0);
    layer.Paint(*editor, canvas.drawer);
    EXPECT_EQ(layer.GetRenderCount(), 2);
    layer.SetSample(&sample);
    layer.Paint(*editor, canvas.drawer);
    EXPECT_EQ(layer.GetRenderCount(), 3);
    // Without a buffer nothing is drawn and the cache goes.
    layer.SetSample(nullptr);
    layer.Paint(*editor, canvas.drawer);
    EXPECT_EQ(layer.GetRenderCount(), 3);
    EXPECT_EQ(layer.Cache.GetWidth(), 0);
}

// Samples 250..500 at +0.5, the rest at -0.8: a view of 0.25..0.5 shows only the +0.5 run; a Y
// view of 0.5..1 shows 0..+1, so +0.5 lands on the middle row.
TEST_F(SampleLayerTest, TheSpanAndTheAmplitudeWindowFollowTheView)
{
    RTest::LayerCanvas canvas(*editor);
    Fill(1, 1000, [](int32_t, int32_t i) { return i >= 250 && i <= 500 ? 0.5f : -0.8f; });
    View(0.25, 0.5, 0.5, 1.0);
    layer.UpdateCache(*editor, canvas.drawer);
    const int32_t h = layer.Cache.GetHeight();
    const std::vector<int32_t> rows = PaintedRows();
    ASSERT_FALSE(rows.empty());
    for (const int32_t row : rows)
        EXPECT_NEAR(row, h / 2.0, 2.0) << "row " << row;
    // The full view shows both levels: +0.5 a quarter down, -0.8 near the bottom.
    View(0.0, 1.0, 0.0, 1.0);
    layer.UpdateCache(*editor, canvas.drawer);
    const std::vector<int32_t> all = PaintedRows();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](int32_t r) { return std::abs(r - h / 4) <= 2; }));
    EXPECT_TRUE(
        std::any_of(all.begin(), all.end(), [&](int32_t r) { return std::abs(r - h * 9 / 10) <= 2; }));
}

TEST_F(SampleLayerTest, ChannelColoursFollowTheStyleOrTheOwnColour)
{
    RTest::LayerCanvas canvas(*editor);
    // Channel 0 in the upper half, channel 1 in the lower half.
    Fill(2, 400, [](int32_t c, int32_t) { return c == 0 ? 0.5f : -0.5f; });
    layer.UpdateCache(*editor, canvas.drawer);
    const int32_t h = layer.Cache.GetHeight(), x = layer.Cache.GetWidth() / 2;
    auto strongest = [&](int32_t y0, int32_t y1) {
        RColor best;
        for (int32_t y = y0; y < y1; ++y)
            if (layer.Cache.PixelAt(x, y).alpha > best.alpha)
                best = layer.Cache.PixelAt(x, y);
        return best;
    };
    const RColor even = strongest(0, h / 2), odd = strongest(h / 2, h);
    ASSERT_GT(even.alpha, 0);
    ASSERT_GT(odd.alpha, 0);
    EXPECT_GE(even.red, 64);
    EXPECT_LE(int(even.green) + even.blue, 40);
    // Hue 96 of 256: a green leaning to cyan.
    EXPECT_GE(odd.green, 64);
    EXPECT_GT(odd.green, odd.blue);
    EXPECT_LE(odd.red, 8);

    // An own colour: odd channels turned 40 hue steps.
    layer.OwnColour = RColor::FromRGB(40, 80, 220, 255);
    layer.SetSample(&sample);
    layer.UpdateCache(*editor, canvas.drawer);
    const RColor ownEven = strongest(0, h / 2), ownOdd = strongest(h / 2, h);
    uint8_t h0, s0, v0, h1, s1, v1;
    RGBToHSV(RColor::FromRGB(ownEven.red, ownEven.green, ownEven.blue, 255), h0, s0, v0);
    RGBToHSV(RColor::FromRGB(ownOdd.red, ownOdd.green, ownOdd.blue, 255), h1, s1, v1);
    EXPECT_NEAR(int(uint8_t(h1 - h0)), 40, 3);
}

// The picture is blitted at the layer colour's alpha times 0.75: 191 for an opaque style colour.
TEST_F(SampleLayerTest, ThePictureIsBlittedAtThreeQuartersOfTheLayerAlpha)
{
    RTest::LayerCanvas canvas(*editor);
    EXPECT_EQ(layer.AlphaFactor, 0.75f);
    Fill(1, 400, [](int32_t, int32_t) { return 0.0f; });
    RColor colour;
    layer.GetColor(colour, *editor, canvas.drawer);
    RColor style;
    canvas.drawer.GetStyleColor(style, 1);
    EXPECT_EQ(colour.alpha, uint8_t(style.alpha * 0.75f));
    layer.Paint(*editor, canvas.drawer);
    // The zero line, drawn in full red into the cache, lands on black at that alpha.
    const RRect& g = editor->GraphRect;
    const int32_t y = (g.top + g.bottom) / 2;
    int32_t brightest = 0;
    for (int32_t dy = -2; dy <= 2; ++dy)
        brightest = std::max<int32_t>(brightest, canvas.bitmap.PixelAt((g.left + g.right) / 2, y + dy).red);
    EXPECT_GT(brightest, 0);
    EXPECT_LE(brightest, 255 * colour.alpha / 255 + 2);
}

}  // namespace
