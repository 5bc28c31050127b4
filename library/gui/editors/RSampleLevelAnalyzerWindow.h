#pragma once

// RSampleLevelAnalyzerWindow: "Convert audio level into graph", the modal window of the envelope
// graph menu's "Analyse audio". The user loads an audio file, marks the portion to analyse with
// the "Start" and "End" markers on its waveform and picks the time per point ("Detail"); the
// envelope of the graph layer is rebuilt from the portion's windowed peak levels
// (AnalyseSampleLevels) at once on every change. The window and its sample live only while it is
// shown; the envelope keeps the last analysis.
//
// RGraphExpressionWindow: "Expression evaluator", the modal window of the menu's "Expression
// evaluator": a formula in x and the "Number of points" (2 to 256); the envelope is rebuilt from
// them (BuildEnvelopeFromExpression) when the text or the count changes. A formula that does not
// parse changes nothing and shows nothing.
//
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/editors/RGraphAxis.h"
#include "gui/editors/RPositionMarkerLayer.h"
#include "gui/editors/RSampleLayer.h"
#include "gui/window/RControl.h"
#include "gui/window/REditDialog.h"
#include "io/audio/RSampleBuffer.h"
#include "plugin/parameters/RValue.h"

class RButton;
class RGraphEditor;
class RValueButton;
class REnvelopeGraphLayer;

class RSampleLevelAnalyzerWindow : public RControl {
public:
    // The window over the layer's envelope, not shown.
    RSampleLevelAnalyzerWindow(RControl* parent, REnvelopeGraphLayer* layer);
    ~RSampleLevelAnalyzerWindow() override;

    // "Load file": asks for an audio file and analyses it.
    void OnLoadFile(const RControlPayload& = RControlPayload());
    // Rebuilds the envelope from the sample, the markers and Detail; nothing without frames.
    void Analyse();
    // The graph follows the sample: its X range, the markers' maximum, the time axis.
    void UpdateView();
    // Shows a sample that is already loaded (what OnLoadFile does after the file dialog).
    void TakeSample();

    REnvelopeGraphLayer* Layer;
    RSampleBuffer Sample;
    RString SampleName;
    double StartTime = 0.0, EndTime = 1.0;
    double Detail = 0.01;
    RDoubleValue DetailValue;
    RSampleLayer SampleLayer;
    RPositionMarkerLayer StartMarker, EndMarker;
    RGraphAxis TimeAxis, LevelAxis;
    RGraphEditor* Graph = nullptr;
    RButton* LoadButton = nullptr;
    RValueButton* DetailButton = nullptr;

private:
    void OnDetailChange(const RControlPayload&) { Analyse(); }
    void OnMarkerChange(const RValueMarkerPayload&) { Analyse(); }
};

class RGraphExpressionWindow : public REditDialog {
public:
    RGraphExpressionWindow(RControl* parent, REnvelopeGraphLayer* layer);
    ~RGraphExpressionWindow() override;

    // Rebuilds the envelope from the text and Count; a failing formula changes nothing.
    void Generate();

    REnvelopeGraphLayer* Layer;
    int32_t Count = 16;
    RIntValue CountValue;
    RValueButton* CountButton = nullptr;

private:
    void OnTextChange(const RControlPayload&) { Generate(); }
    void OnTextEntered(const RTextEnteredPayload&) { Generate(); }
};
