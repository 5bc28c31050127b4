#pragma once

// RSpectrumAnalyzerDisplay: the screen side of one RSpectrumAnalyzer. The analyzer (signal code)
// keeps its settings, sources and the stored zoom; what only a graph editor needs lives here and
// is made when an editor shows the analyzer:
// - eight channel layers, layer k showing channel k / 2 of source A (k even) or B (k odd);
// - the comparison layer and the sonogram layer;
// - the frequency axis (20 Hz .. 20 kHz) and the level axis (-30 .. 0 "dB").
// The layers read the analyzer's settings through the curve-settings blocks the analyzer binds
// (BindCurveSettings); the sonogram's rows go without the smoothing bank.
//
// Threads: made and destroyed on the user-interface thread; the analyzer outlives it.

#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "dsp/analyzer/RSpectrumCurveSettings.h"
#include "gui/editors/RGraphAxis.h"
#include "gui/editors/RGraphLayer.h"

class RSpectrumAnalyzerDisplay {
public:
    explicit RSpectrumAnalyzerDisplay(RSpectrumAnalyzer& analyzer);
    RSpectrumAnalyzerDisplay(const RSpectrumAnalyzerDisplay&) = delete;
    RSpectrumAnalyzerDisplay& operator=(const RSpectrumAnalyzerDisplay&) = delete;

    RSpectrumAnalyzer& Analyzer;

    RGraphLayer ChannelLayers[2 * RSpectrumAnalyzer::kChannels];
    RGraphLayer ComparisonLayer;
    RGraphLayer SonogramLayer;
    RSpectrumCurveSettings CurveSettings;     // the channel and comparison layers' chain
    RSpectrumCurveSettings SonogramSettings;  // the sonogram's rows: no smoothing

    RFrequencyAxis FrequencyAxis;
    RGraphAxis LevelAxis;
};
