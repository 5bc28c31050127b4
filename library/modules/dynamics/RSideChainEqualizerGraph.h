#pragma once

// RSideChainEqualizerGraph: the layers through which a graph editor shows and edits a side-chain
// equalizer: its coloured areas, the response of each channel, the high-pass and low-pass
// markers of the sections its owner gave it, the band points with their handles, and the
// listening layer. An edit of a point or a marker takes the owner's lock, copies the band into
// its applied values, marks the filters for the display's rebuild and raises the equalizer's
// changed flag, so the audio thread rebuilds its own list at its next block.
//
// Owned by whoever shows the equalizer; the equalizer outlives it. Threads: the user-interface
// thread.

#include <cstdint>

#include "gui/editors/EqShapeGraphCurve.h"
#include "gui/editors/RListenLayer.h"
#include "gui/editors/RPointEditorLayer.h"
#include "gui/editors/RValueMarkerLayer.h"
#include "modules/dynamics/EqShapeGraph.h"
#include "modules/dynamics/RSideChainEqualizer.h"

// The side-chain band as the point editor sees it: frequency across, gain up, Q as the width;
// the band has no dynamic gain.
template <>
struct RPointEditorTraits<REqBandPoint> {
    static double& X(REqBandPoint& p) { return p.Frequency; }
    static double& Y(REqBandPoint& p) { return p.Gain; }
    static double& Width(REqBandPoint& p) { return p.Q; }
    static bool& Enabled(REqBandPoint& p) { return p.Enabled; }
    static bool& Selected(REqBandPoint& p) { return p.Selected; }
    static int32_t Type(const REqBandPoint& p) { return p.Type; }
    static bool DynamicsEnabled(const REqBandPoint&) { return false; }
    static double& DynamicGain(REqBandPoint&)
    {
        static double none;
        none = 0.0;
        return none;
    }
    static void Reset(REqBandPoint& p) { p.Reset(); }
    static void Store(REqBandPoint& p, const RStorer& storer) { p.Store(storer); }
};

class RSideChainEqualizerGraph : public REventReceiver {
public:
    using Curve = EqShapeGraphCurve<EqShapeGraph<REqBandPoint>>;

    explicit RSideChainEqualizerGraph(RSideChainEqualizer& equalizer);
    // The layers leave their editor.
    ~RSideChainEqualizerGraph() override;

    // Adds the layers to the editor (the band points first, so they give the editor its range and
    // see input first; the areas last, so they are painted under the rest) and sets its frequency
    // and gain formatters.
    void AttachTo(RGraphEditor& editor);

    RSideChainEqualizer& Equalizer;
    Curve Curves[2];
    RBandEditorLayer<REqBandPoint> Bands;
    RFrequencyMarkerLayer HighPassMarker;
    RFrequencyMarkerLayer LowPassMarker;
    RListenLayer<RSideChainEqualizer> Listen;

private:
    void OnPointChanged(const RPointEditorPayload& payload);
    void OnMarkerChanged(const RValueMarkerPayload& payload);
    // Under the owner's lock: the band's applied values follow it and the display rebuilds.
    void ApplyBand(int32_t index);
};

// Caption texts of the equalizer graph: 10^value as a frequency, and the gain in dB.
void FormatEqualizerFrequency(RString& out, RGraphEditor& editor, double log10Frequency);
void FormatEqualizerGain(RString& out, RGraphEditor& editor, double decibels);
