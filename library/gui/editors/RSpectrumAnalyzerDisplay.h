#pragma once

// RSpectrumAnalyzerDisplay: the screen side of one RSpectrumAnalyzer. The analyzer (signal code)
// keeps its settings, sources and the stored zoom; what only a graph editor needs lives here and
// is made when an editor shows the analyzer:
// - eight channel layers, layer k showing channel k / 2 of source A (k even) or B (k odd);
// - the comparison layer (the analyzer's stored comparison curve) and the sonogram layer (channel
//   0 of source A, which it listens to);
// - the frequency axis (20 Hz .. 20 kHz) and the level axis, from the analyzer's display floor
//   ("ResolutiondB", where the curves' bottom lies) to 0 "dB", set up again when the floor
//   changes.
// The layers are their own curve-settings blocks, bound to the analyzer's settings
// (BindCurveSettings); the sonogram's rows go without the smoothing bank.
//
// Threads: made, updated and destroyed on the user-interface thread; the analyzer outlives it.
// Construction and destruction register the sonogram with source A under the analyzer's locks,
// so that no feed runs meanwhile.

#include "core/REvent.h"
#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "gui/editors/RGraphAxis.h"
#include "gui/editors/RSonogramLayer.h"
#include "gui/editors/RSpectrumCurveLayer.h"

class RGraphEditor;
struct RControlPayload;

class RSpectrumAnalyzerDisplay : public REventReceiver {
public:
    explicit RSpectrumAnalyzerDisplay(RSpectrumAnalyzer& analyzer);
    ~RSpectrumAnalyzerDisplay() override;
    RSpectrumAnalyzerDisplay(const RSpectrumAnalyzerDisplay&) = delete;
    RSpectrumAnalyzerDisplay& operator=(const RSpectrumAnalyzerDisplay&) = delete;

    // Copies the analyzer's display records and looks into the layers: opacity, line, width,
    // fill, peak labels (source A only), colour values and their strip order, colours, rainbow,
    // and which layers show.
    void ApplyDisplaySettings();
    // Takes the display settings again, fetches every shown curve (UpdateCurve) and keeps the
    // largest maximum as the analyzer's peak reference; resets the sonogram when the analyzer
    // cleared it.
    void Update();
    // Shows the layers in the editor (sonogram below the curves), with the axes and the
    // analyzer's stored "Zoom"; every paint of the editor updates the curves first.
    void Attach(RGraphEditor& editor);

    RSpectrumAnalyzer& Analyzer;

    RAnalyzerChannelLayer ChannelLayers[2 * RSpectrumAnalyzer::kChannels];
    RComparisonLayer ComparisonLayer;
    RAnalyzerSonogram SonogramLayer;

    RFrequencyAxis FrequencyAxis;
    RGraphAxis LevelAxis;

private:
    void OnBeforePaint(const RControlPayload&);
    int32_t seenSonogramClears = 0;
    int32_t levelAxisFloor = -30;  // the floor the level axis was set up for
};
