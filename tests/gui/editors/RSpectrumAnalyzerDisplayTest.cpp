#include "gui/editors/RSpectrumAnalyzerDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(RSpectrumAnalyzerDisplayTest, ScalesAndLayersFollowTheAnalyzer)
{
    RSpectrumAnalyzer analyzer;
    RSpectrumAnalyzerDisplay display(analyzer);
    EXPECT_EQ(display.FrequencyAxis.GetMarkCount(), 57);
    ASSERT_GT(display.LevelAxis.GetMarkCount(), 0);
    EXPECT_EQ(display.LevelAxis.GetMark(0).Position, 0.0);
    for (const RAnalyzerChannelLayer& layer : display.ChannelLayers)
        EXPECT_EQ(layer.Analyzer, &analyzer);
    EXPECT_EQ(display.ChannelLayers[3].Source, &analyzer.SourceB);
    EXPECT_EQ(display.ChannelLayers[3].Channel, 1);

    // The layers' chains read the analyzer's settings as they change; the sonogram's rows are
    // never smoothed.
    EXPECT_EQ(display.ChannelLayers[0].Smoothing, &analyzer.Smoothing);
    EXPECT_EQ(display.SonogramLayer.Smoothing, nullptr);
    analyzer.Slope = 0.0;
    analyzer.Gain = 6.0;
    std::vector<float> curve(RSpectrumCurveSettings::kCurvePoints, 1.0f);
    display.SonogramLayer.Process(curve.data());
    const float doubled = curve[0];
    EXPECT_NEAR(doubled, 1.9952623f, 1e-5f);
    EXPECT_TRUE(std::all_of(curve.begin(), curve.end(), [&](float v) { return v == doubled; }));
}

TEST(RSpectrumAnalyzerDisplayTest, TheLevelAxisSpansTheDisplayFloorToZero)
{
    RSpectrumAnalyzer analyzer;
    RSpectrumAnalyzerDisplay display(analyzer);
    // Curves map the floor to the bottom and 0 dB to the top: the axis places its captions there.
    const auto caption = [&](int32_t i) { return display.LevelAxis.GetMark(i).Caption->text.ToUTF8String(); };
    const auto last = [&] { return display.LevelAxis.GetMarkCount() - 1; };
    ASSERT_GT(display.LevelAxis.GetMarkCount(), 1);
    EXPECT_EQ(caption(0), "-60 dB");
    EXPECT_EQ(caption(last()), "0 dB");
    EXPECT_DOUBLE_EQ(display.LevelAxis.GetMark(last()).Position, 1.0);
    analyzer.ResolutiondB = -90;
    display.ApplyDisplaySettings();
    EXPECT_EQ(caption(0), "-90 dB");
    for (int32_t i = 0; i <= last(); ++i)
        if (caption(i) == "-30 dB") {
            EXPECT_NEAR(display.LevelAxis.GetMark(i).Position, 2.0 / 3.0, 1e-12);
        }
}

// Each update keeps the largest maximum of the shown curves as the analyzer's peak reference, and
// a quieter update lowers it again.
TEST(RSpectrumAnalyzerDisplayTest, TheLargestCurveMaximumIsThePeakReference)
{
    RSpectrumAnalyzer analyzer;
    RSpectrumAnalyzerDisplay display(analyzer);
    analyzer.Slope = 0.0;
    analyzer.Gain = 0.0;
    analyzer.ComparisonEnable = true;
    const auto largest = [&] {
        float m = 0.0f;
        const auto of = [&](const RSpectrumLayerBase& layer) {
            m = std::max(m, *std::max_element(layer.Curve, layer.Curve + RSpectrumLayerBase::kPoints));
        };
        for (const RAnalyzerChannelLayer& layer : display.ChannelLayers)
            if (layer.Flags & RGraphLayer::kVisible)
                of(layer);
        if (analyzer.ComparisonEnable)
            of(display.ComparisonLayer);
        return m;
    };
    for (const float level : {0.5f, 4.0f, 0.05f}) {
        SCOPED_TRACE(level);
        std::fill(analyzer.ComparisonCurve, analyzer.ComparisonCurve + RSpectrumCurveSettings::kCurvePoints, level);
        display.Update();
        EXPECT_NEAR(analyzer.PeakReference, level, 1e-3 * level);
        EXPECT_EQ(analyzer.PeakReference, largest());
    }
    // Without the comparison curve only the channels count: nothing is fed, so nothing is held.
    analyzer.ComparisonEnable = false;
    display.Update();
    EXPECT_EQ(analyzer.PeakReference, largest());
    EXPECT_LT(analyzer.PeakReference, 0.05f);
}
