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
    for (const RGraphLayer& layer : display.ChannelLayers)
        EXPECT_EQ(layer.Owner, &analyzer);

    // The layers' chains read the analyzer's settings as they change; the sonogram's rows are
    // never smoothed.
    EXPECT_EQ(display.CurveSettings.Smoothing, &analyzer.Smoothing);
    EXPECT_EQ(display.SonogramSettings.Smoothing, nullptr);
    analyzer.Slope = 0.0;
    analyzer.Gain = 6.0;
    std::vector<float> curve(RSpectrumCurveSettings::kCurvePoints, 1.0f);
    display.SonogramSettings.Process(curve.data());
    const float doubled = curve[0];
    EXPECT_NEAR(doubled, 1.9952623f, 1e-5f);
    EXPECT_TRUE(std::all_of(curve.begin(), curve.end(), [&](float v) { return v == doubled; }));
}
