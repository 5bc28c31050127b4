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
