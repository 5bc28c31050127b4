// The spectrum curve layers: the decay hold and normalisation against numpy models, the display
// mapping of the analyzer's floor, the samplers' choice by zoom, peak finding and the peak's
// interpolated frequency, and what a paint draws (bars, labels) on a bitmap.

#include "gui/editors/RSpectrumCurveLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "gui/editors/RGraphLayerFixture.h"
#include "support/RTestTools.h"

namespace {

constexpr int32_t kN = RSpectrumLayerBase::kPoints;

// A curve layer fed from a list of curves, one per update.
struct FedLayer : RSpectrumCurveLayer {
    void FetchCurve(float* out) override
    {
        const std::vector<float>& next = feed[size_t(fetched++ % int32_t(feed.size()))];
        std::copy(next.begin(), next.end(), out);
    }
    std::vector<std::vector<float>> feed;
    int32_t fetched = 0;
};

std::vector<double> Doubles(const float* values, int32_t n)
{
    return std::vector<double>(values, values + n);
}

// Records the bars a paint fills.
struct BarSpy : RDrawerToRBitmap {
    using RDrawerToRBitmap::RDrawerToRBitmap;
    void FillRectangleGradient(RRect& rect, const RColor& first, const RColor& second, int32_t direction,
                               DrawingMode mode) override
    {
        bars.push_back(rect);
        RDrawerToRBitmap::FillRectangleGradient(rect, first, second, direction, mode);
    }
    std::vector<RRect> bars;
};

// Records the texts a paint writes.
struct TextSpy : RDrawerToRBitmap {
    using RDrawerToRBitmap::RDrawerToRBitmap;
    void AlignedTextOut(RFont& font, const RRect& rect, const RString& text, uint8_t alignment, const RColor& color,
                        DrawingMode mode) override
    {
        texts.push_back(text.ToUTF8String());
        RDrawerToRBitmap::AlignedTextOut(font, rect, text, alignment, color, mode);
    }
    std::vector<std::string> texts;
};

}  // namespace

TEST(SpectrumCurveLayerTest, DecayHoldsTheLouderOfTheFallingHoldAndTheNewestCurve)
{
    R_REQUIRE_PYTHON("numpy");
    FedLayer layer;
    const double decay = 0.25;
    layer.Decay = &decay;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(0.0f, 2.0f);
    std::vector<double> input;
    for (int k = 0; k < 5; ++k) {
        std::vector<float> curve(kN);
        for (float& v : curve)
            v = level(random) * (k == 2 ? 0.1f : 1.0f);
        layer.feed.push_back(curve);
        input.insert(input.end(), curve.begin(), curve.end());
    }
    std::vector<double> got, maxima;
    for (int k = 0; k < 5; ++k) {
        maxima.push_back(layer.UpdateCurve());
        const std::vector<double> curve = Doubles(layer.Curve, kN);
        got.insert(got.end(), curve.begin(), curve.end());
    }
    const std::vector<double> model = RTest::RunNumpy(
        "c = data.reshape(5, 1024).astype(np.float32)\n"
        "h = np.zeros(1024, np.float32); out = []\n"
        "for k in range(5):\n"
        "    h = np.maximum(h * np.float32(np.sqrt(0.25)), c[k]); out.append(h.copy())\n"
        "out = np.array(out); emit(np.concatenate([out.ravel(), out.max(axis=1)]))\n",
        input);
    ASSERT_EQ(model.size(), got.size() + 5);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], model[i], 1e-6) << i;
    for (size_t k = 0; k < 5; ++k)
        EXPECT_NEAR(maxima[k], model[got.size() + k], 1e-6);
}

// With UsePeakMax on, normalisation divides by the owner's peak reference instead of the curve's
// own maximum.
TEST(SpectrumCurveLayerTest, UsePeakMaxNormalisesByThePeakReference)
{
    struct Case {
        bool usePeak, normalize;
        float reference, expected;
    };
    const Case cases[] = {
        {true, true, 2.0f, 0.25f},   // 0.5 / 2
        {true, true, 0.25f, 2.0f},   // a louder reference elsewhere is what matters, not this curve
        {false, true, 2.0f, 1.0f},   // its own maximum
        {true, false, 4.0f, 0.125f}, // above 0 dB by the reference: divided by it
        {true, false, 0.5f, 0.5f},   // the reference below 0 dB: left alone
    };
    for (const Case& c : cases) {
        FedLayer layer;
        const bool above0 = true;
        layer.Normalize = &c.normalize;
        layer.NormalizeAbove0 = &above0;
        layer.UsePeakMax = &c.usePeak;
        layer.PeakReference = &c.reference;
        std::fill(layer.Curve, layer.Curve + kN, 0.1f);
        layer.Curve[500] = 0.5f;
        layer.NormalizeCurve();
        EXPECT_FLOAT_EQ(layer.Curve[500], c.expected) << c.usePeak << c.normalize << " " << c.reference;
    }
}

TEST(SpectrumCurveLayerTest, NormalisationScalesByTheMaximumWhenAskedOrAboveZeroDecibels)
{
    struct Case {
        bool normalize, above0;
        float maximum, expected;
    };
    const Case cases[] = {
        {false, true, 0.5f, 0.5f},   // below 0 dB: left alone
        {false, true, 4.0f, 1.0f},   // above: divided by 4
        {true, true, 0.5f, 1.0f},    // Normalize doubles it
        {false, false, 4.0f, 4.0f},  // both off: nothing
    };
    for (const Case& c : cases) {
        FedLayer layer;
        const bool usePeak = false;
        layer.Normalize = &c.normalize;
        layer.NormalizeAbove0 = &c.above0;
        layer.UsePeakMax = &usePeak;
        const float reference = 100.0f;  // ignored: UsePeakMax is off
        layer.PeakReference = &reference;
        std::fill(layer.Curve, layer.Curve + kN, c.maximum / 4);
        layer.Curve[500] = c.maximum;
        layer.NormalizeCurve();
        EXPECT_FLOAT_EQ(layer.Curve[500], c.expected) << c.normalize << c.above0 << c.maximum;
    }
}

TEST(SpectrumCurveLayerTest, TheDisplayRangeRunsFromTheAnalyzersFloorToZeroDecibels)
{
    R_REQUIRE_PYTHON("numpy");
    std::vector<double> levels(kN);
    for (int32_t i = 0; i < kN; ++i)
        levels[size_t(i)] = std::pow(10.0, (i % 200 - 150) / 20.0);  // -150 .. +49 dB
    RSpectrumAnalyzer analyzer;
    struct Case {
        RSpectrumAnalyzer* owner;
        int32_t resolution;
        double floor;
    };
    // No owner: -80; the default -60; a stored 0 maps with -1 dB, never dividing by zero.
    for (const Case& c : {Case{nullptr, 0, -80.0}, Case{&analyzer, -60, -60.0}, Case{&analyzer, 0, -1.0}}) {
        analyzer.ResolutiondB = c.resolution;
        FedLayer layer;
        layer.Analyzer = c.owner;
        EXPECT_EQ(layer.GetDisplayFloor(), c.floor);
        for (int32_t i = 0; i < kN; ++i)
            layer.DisplayCurve[i] = float(levels[size_t(i)]);
        layer.MakeDisplayCurve();
        const std::vector<double> model = RTest::RunNumpy(
            "f = float(args[0]); db = 20 * np.log10(np.maximum(data, 1e-10))\n"
            "emit(np.clip((db - f) / -f, 0, 1))\n",
            levels, {std::to_string(c.floor)});
        ASSERT_EQ(model.size(), size_t(kN));
        for (int32_t i = 0; i < kN; ++i)
            ASSERT_NEAR(layer.DisplayCurve[i], model[size_t(i)], 2e-5) << c.floor << " at " << i;
    }
}

TEST(SpectrumCurveLayerTest, TheSamplerFollowsThePointsPerPixelAndKeepsSpikesWhenZoomedOut)
{
    FedLayer layer;
    struct Case {
        double span;
        int32_t pixels, halfWindow;
    };
    for (const Case& c : {Case{1.0, 1024, -1}, Case{1.0, 1000, 0}, Case{1.0, 342, 0}, Case{1.0, 256, 2},
                          Case{1.0, 100, 5}, Case{0.25, 256, -1}}) {
        layer.ChooseSampler(0.0, c.span, c.pixels);
        EXPECT_EQ(layer.HalfWindow, c.halfWindow) << c.span << " over " << c.pixels;
    }
    // One point lit, 4 points per pixel: some column still shows it in full.
    layer.DisplayCurve[501] = 0.8f;
    layer.ChooseSampler(0.0, 1.0, 256);
    double best = 0.0;
    for (int32_t x = 0; x < 256; ++x)
        best = std::max(best, layer.Sample(x / 255.0));
    EXPECT_FLOAT_EQ(float(best), 0.8f);
    layer.HalfWindow = -1;
    EXPECT_NEAR(layer.SampleCurveLinear(501.5 / 1023), 0.4, 1e-6);
    EXPECT_FLOAT_EQ(float(layer.SampleCurvePairMax(500.5 / 1023)), 0.8f);
}

TEST(SpectrumCurveLayerTest, PeaksMustStandAboveTheirNeighboursAndAtMostFourAreLabelled)
{
    R_REQUIRE_PYTHON("numpy");
    FedLayer layer;
    int32_t peaks[4];
    layer.DisplayCurve[100] = 0.5f;
    ASSERT_EQ(layer.FindPeaks(peaks), 1);
    EXPECT_EQ(peaks[0], 100);
    std::fill(layer.DisplayCurve, layer.DisplayCurve + kN, 0.0f);
    std::fill(layer.DisplayCurve + 300, layer.DisplayCurve + 310, 0.7f);  // a plateau
    EXPECT_EQ(layer.FindPeaks(peaks), 0);
    std::fill(layer.DisplayCurve, layer.DisplayCurve + kN, 0.0f);
    const int32_t at[6] = {50, 200, 400, 600, 800, 1000};
    const float height[6] = {0.3f, 0.9f, 0.5f, 0.5f, 0.7f, 0.2f};
    for (int k = 0; k < 6; ++k)
        layer.DisplayCurve[at[k]] = height[k];
    ASSERT_EQ(layer.FindPeaks(peaks), 4);
    // Highest first; the two equal ones keep their order.
    EXPECT_EQ(peaks[0], 200);
    EXPECT_EQ(peaks[1], 800);
    EXPECT_EQ(peaks[2], 400);
    EXPECT_EQ(peaks[3], 600);

    // The vertex of the parabola through e^v, between the log-spaced point frequencies.
    layer.DisplayCurve[399] = 0.45f;
    layer.DisplayCurve[401] = 0.2f;
    const double f = layer.GetPeakFrequency(400);
    const std::vector<double> model = RTest::RunNumpy(
        "a, b, c = np.exp(data[:3]); d = 0.5 * (a - c) / (a - 2 * b + c)\n"
        "fr = lambda k: 20 * 1000 ** (k / 1023)\n"
        "o = 401 if d >= 0 else 399\n"
        "emit([10 ** (np.log10(fr(400)) + abs(d) * (np.log10(fr(o)) - np.log10(fr(400))))])\n",
        {0.45, 0.5, 0.2});
    ASSERT_EQ(model.size(), 1u);
    EXPECT_NEAR(f, model[0], 1e-6 * model[0]);
}

TEST(SpectrumCurveLayerTest, ViewTypesDrawThirtyAndTenBarsTwoPixelsApart)
{
    RTest::GraphLayerEditor t;
    RSpectrumAnalyzer analyzer;
    for (const auto& [viewType, count] : {std::pair{1, 30}, std::pair{2, 10}}) {
        FedLayer layer;
        layer.Analyzer = &analyzer;
        analyzer.BindCurveSettings(layer, false);
        analyzer.ViewType = viewType;
        std::fill(layer.Curve, layer.Curve + kN, 0.5f);
        t.Take(layer);
        RTest::LayerCanvasOf<BarSpy> canvas(*t.editor);
        layer.Paint(*t.editor, canvas.drawer);
        ASSERT_EQ(int32_t(canvas.drawer.bars.size()), count);
        EXPECT_EQ(layer.LastBarCount, count);
        for (size_t i = 1; i < canvas.drawer.bars.size(); ++i)
            EXPECT_EQ(canvas.drawer.bars[i].left, canvas.drawer.bars[i - 1].right + 2);
        EXPECT_EQ(canvas.drawer.bars.back().right, t.editor->GraphRect.right);
        t.editor->RemoveLayer(&layer);
    }
}

TEST(SpectrumCurveLayerTest, APaintLabelsThePeaksInsideTheRangeAndDrawsTheCurve)
{
    RTest::GraphLayerEditor t;
    RSpectrumAnalyzer analyzer;
    FedLayer layer;
    layer.Analyzer = &analyzer;
    analyzer.BindCurveSettings(layer, false);
    layer.OwnPeakLabels = true;
    layer.ShowColorValues = false;
    layer.OwnColour = RColor::FromRGB(0, 200, 0, 255);
    std::fill(layer.Curve, layer.Curve + kN, 1e-6f);
    layer.Curve[300] = 1.0f;   // 0 dB
    layer.Curve[700] = 0.25f;  // -12 dB
    t.Take(layer);
    RTest::LayerCanvas canvas(*t.editor);
    layer.Paint(*t.editor, canvas.drawer);
    EXPECT_EQ(layer.LastLabelCount, 2);
    EXPECT_EQ(layer.LastBarCount, 0);
    // The curve's column at point 300 reaches the top of the plot.
    const RRect& g = t.editor->GraphRect;
    const int32_t x = int32_t(std::lrint(layer.ToPixelX(300.0 / 1023)));
    EXPECT_GT(canvas.bitmap.PixelAt(x, g.top + 1).green, 0);
    t.editor->RemoveLayer(&layer);
}

// A peak's label is its frequency, a line feed and the nearest note (numbers from python's
// log2 of the point frequencies 20 x 1000^(k / 1023)); a peak the analyzer's axis puts above
// 20 kHz gets none.
TEST(SpectrumCurveLayerTest, PeakLabelsReadFrequencyAndNoteAndSkipPeaksOutsideTheAudibleRange)
{
    RTest::GraphLayerEditor t;
    RSpectrumAnalyzer analyzer;
    const auto paint = [&](RSpectrumAnalyzer& owner, std::initializer_list<int32_t> at) {
        FedLayer layer;
        layer.Analyzer = &owner;
        owner.BindCurveSettings(layer, false);
        layer.OwnPeakLabels = true;
        layer.ShowColorValues = false;
        layer.OwnColour = RColor::FromRGB(0, 200, 0, 255);
        std::fill(layer.Curve, layer.Curve + kN, 1e-6f);
        for (int32_t i : at)
            layer.Curve[i] = 1.0f;  // symmetric neighbours: the vertex is the point itself
        t.Take(layer);
        RTest::LayerCanvasOf<TextSpy> canvas(*t.editor);
        layer.Paint(*t.editor, canvas.drawer);
        t.editor->RemoveLayer(&layer);
        EXPECT_EQ(layer.LastLabelCount, int32_t(canvas.drawer.texts.size()));
        return canvas.drawer.texts;
    };
    std::vector<std::string> texts = paint(analyzer, {300, 700});
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"151.6 Hz\nD#3", "2258 Hz\nC#7"}));

    // Analysed up to 24 kHz, the top points lie above 20 kHz.
    RSpectrumAnalyzer wide;
    wide.SetupAnalysis(48000.0, 4096, 24000, 0.05);
    ASSERT_GE(wide.FullMapper.GetPointCount(), kN);
    ASSERT_GT(wide.FullMapper.GetFrequencies()[1015], 20000.0f);
    ASSERT_LT(wide.FullMapper.GetFrequencies()[300], 20000.0f);
    texts = paint(wide, {300, 1015});
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].find("kHz"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find('\n'), std::string::npos);
}
