#include "gui/editors/RSpectrumAnalyzerDisplay.h"

RSpectrumAnalyzerDisplay::RSpectrumAnalyzerDisplay(RSpectrumAnalyzer& analyzer)
    : Analyzer(analyzer), FrequencyAxis(20, 20000), LevelAxis(-30.0, 0.0, 10, u"dB")
{
    for (RGraphLayer& layer : ChannelLayers)
        layer.Owner = &analyzer;
    ComparisonLayer.Owner = &analyzer;
    SonogramLayer.Owner = &analyzer;
    analyzer.BindCurveSettings(CurveSettings, true);
    analyzer.BindCurveSettings(SonogramSettings, false);
}
