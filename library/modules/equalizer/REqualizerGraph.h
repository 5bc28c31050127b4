#pragma once

// REqualizerGraph: the layers through which a graph editor shows and edits a band equalizer
// engine: the response of each channel, the band points with their width and dynamics handles
// (REqualizerBandLayer), and the high-pass and low-pass markers once the engine has their
// parameters. The layers are the side-chain equalizer's over the engine's band type: the shape
// graph's snapshot copies the engine's processing bands, and the band layer edits the engine's
// own band objects.
//
// An edit of a band writes its values under the owner's processing lock and marks the engine for
// a rebuild; the band's parameters are then re-applied, so the host and the links see the new
// values. A press on a point or a handle opens one host gesture for every band it will move (the
// pressed band, and the other selected ones), and the release closes them.
//
// Owned by whoever shows the engine; the engine outlives it. While attached the graph is the
// engine's shape-graph display (RefreshDisplay repaints it). Threads: the user-interface thread.

#include <bitset>
#include <cstdint>

#include "gui/editors/EqShapeGraphCurve.h"
#include "gui/editors/RPointEditorLayer.h"
#include "gui/editors/RValueMarkerLayer.h"
#include "modules/dynamics/EqShapeGraph.h"
#include "modules/equalizer/REqualizerBandWidthText.h"
#include "modules/equalizer/REqualizerEngine.h"

// The engine's band as the band layer sees it: frequency across, gain up, the normalised width,
// the dynamics record's depth as the dynamic gain. LowSlope and HighSlope have no width; the
// pass, notch and all-pass types no dynamic gain. The band shelves show their width as a
// percentage.
template <>
struct RPointEditorTraits<REqualizerBand> {
    static double& X(REqualizerBand& p) { return p.X; }
    static double& Y(REqualizerBand& p) { return p.Y; }
    static double& Width(REqualizerBand& p) { return p.Width; }
    static bool& Enabled(REqualizerBand& p) { return p.Enabled; }
    static bool& Selected(REqualizerBand& p) { return p.Selected; }
    static int32_t Type(const REqualizerBand& p) { return p.Type; }
    static bool DynamicsEnabled(const REqualizerBand& p) { return p.Dynamics.Enabled; }
    static double& DynamicGain(REqualizerBand& p) { return p.Dynamics.Depth; }
    static void Reset(REqualizerBand& p) { p.ResetSettings(); }
    static void Store(REqualizerBand& p, const RStorer& storer) { p.Store(storer); }
    static bool HasWidth(const REqualizerBand& p)
    {
        return p.Type != kEqBandLowSlope && p.Type != kEqBandHighSlope;
    }
    static bool HasDynamicGain(const REqualizerBand& p) { return p.HasDynamicGain(); }
    static RString WidthText(const REqualizerBand& p)
    {
        return p.Type >= kEqBandShelfHO && p.Type <= kEqBandHighShelfHO
                   ? FormatBandWidth(p.Type, p.Width)
                   : RPointEditorLayerBase::FormatWidthText(p.Width);
    }
};

// The engine's side of the shape graph: every processing band of a band that is not muted (with
// a solo band, that band's alone while it is enabled) contributes the sections of the filter of
// the layer's channel (filter 0 unless the band filters each channel apart), on the channels it
// is enabled for; then the master cascades. A pending update is built first, under the lock.
template <>
struct REqualizerShapeSource<REqualizerBand> {
    using Core = REqualizerEngine;

    static double GetSampleRate(const REqualizerEngine& engine) { return engine.GetSampleRate(); }
    static void GetLevelRange(const REqualizerEngine*, double& lo, double& hi)
    {
        lo = -24.0;
        hi = 24.0;
    }
    static void Snapshot(EqShapeGraph<REqualizerBand>& graph, REqualizerEngine& engine);
};

// The band point layer of the engine's shape graph: the band editor layer over the engine's
// bands, with the host gestures of the band parameters around each press.
class REqualizerBandLayer : public RBandEditorLayer<REqualizerBand> {
public:
    explicit REqualizerBandLayer(REqualizerEngine& engine);
    // Ends any open gesture.
    ~REqualizerBandLayer() override;

    int32_t HandleEvent(RGraphEditor& editor, RControlEvent& event) override;

    // The bands with an open gesture (bit i: band i).
    const std::bitset<REqualizerEngine::kMaxBands>& GetGestureBands() const { return gestureBands; }

private:
    void BeginGestures(RGraphEditor& editor, int32_t index);
    void EndGestures();
    void SendGesture(int32_t band, int32_t kind);

    REqualizerEngine& engine;
    std::bitset<REqualizerEngine::kMaxBands> gestureBands;
    uint8_t gestureKinds = 0;  // which of the bands' parameters the open gestures move
    void* gestureControl = nullptr;
};

class REqualizerGraph : public REventReceiver, public REqualizerDisplay {
public:
    using Curve = EqShapeGraphCurve<EqShapeGraph<REqualizerBand>>;

    explicit REqualizerGraph(REqualizerEngine& engine);
    // Leaves the engine's display pointer.
    ~REqualizerGraph() override;

    // Adds the layers to the editor (the band points first, so they give the editor its range and
    // see input first) and sets its frequency and gain formatters; the graph becomes the engine's
    // shape-graph display.
    void AttachTo(RGraphEditor& editor);
    void Invalidate() override;

    REqualizerEngine& Engine;
    Curve Curves[2];
    REqualizerBandLayer Bands;
    RFrequencyMarkerLayer HighPassMarker;
    RFrequencyMarkerLayer LowPassMarker;

private:
    void OnPointChanged(const RPointEditorPayload& payload);
    void OnHighPassChanged(const RValueMarkerPayload& payload);
    void OnLowPassChanged(const RValueMarkerPayload& payload);

    RGraphEditor* editor = nullptr;
};
