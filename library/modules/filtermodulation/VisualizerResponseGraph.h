#pragma once

// VisualizerShapeGraph and VisualizerResponseGraph: the graph layers through which an editor
// shows what the Sweeper's filters do on one of the first two channels: the combined magnitude
// response of the enabled filters in dB over 20 Hz .. 20 kHz, at the settings the processing used
// last. An editor that shows the response adds both channels' layers to its graph, with the
// module's -60 .. 20 dB axis.
//
// The response is measured, not computed from a formula: each paint builds the filter blocks of
// the displayed types on a slot and channel state of its own, sends a unit impulse through them
// and transforms the result, so what is heard and what is drawn come from the same code. The
// module's record of the channel (RSweeperVisualizerLayer) is read once per paint under the
// owner's processing lock (its changed flag taken with acquire); everything after that runs on the
// layer's private buffers and never touches the audio thread's blocks.
//
// Threads: the user-interface thread. Buffers are sized when the sample rate changes the
// transform length, and the point list grows in powers of two, so a steady paint allocates only
// inside the delay-line blocks' own set-up.

#include <cstdint>
#include <vector>

#include "dsp/spectral/RFFT.h"
#include "dsp/spectral/RSignalWindow.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphLayer.h"
#include "modules/filtermodulation/RSweeperFilterBlock.h"

class RSweeperPlugin;
struct RSweeperVisualizerLayer;

class VisualizerShapeGraph : public RGraphLayer {
public:
    static constexpr int32_t kHighestType = 118;
    static constexpr int32_t kBins = 1024;

    // Follows the graph's horizontal and vertical zoom.
    VisualizerShapeGraph();

    // ln 20 .. ln 20000 across, -60 .. 20 dB up.
    void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) override;

    // The response computation: reads the record, then measures every shown filter into the
    // record's tables. Nothing is computed while no filter is shown (the curve is then 0 dB).
    // Runs under the framework guard ("VisualizerShapeGraph::Paint"): an exception leaves the
    // tables not yet recomputed as they were.
    void ComputeResponses();
    // Its first step: the record's filter switches, types and settings copied under the owner's
    // lock (the changed flag taken). False without an owner.
    bool ReadRecord();
    // The combined response in dB at a natural-log frequency, from the record's tables.
    double GetFilterResponseDb(double logFrequency) const;

    // The power of two nearest to sampleRate x 1024 / 3000 (a tie goes to the lower one).
    static int32_t TransformLength(double sampleRate);

    RSweeperPlugin* owner = nullptr;  // set with the channel; not owned
    int32_t channel = 0;              // 0 or 1: the record the layer shows

    // The copies of the record the last paint took.
    bool filterShown[2] = {false, false};
    int32_t filterType[2] = {-1, -1};
    RSweeperFilterSettings filterSettings[2];
    int32_t fftSize = 0;
    // Times the buffers were (re)made; tests and benchmarks read it.
    int32_t reallocations = 0;
    // A test's hook: runs inside the guarded computation, after the record was read.
    void (*computeHook)(VisualizerShapeGraph&) = nullptr;

protected:
    RSweeperVisualizerLayer* Record() const;

private:
    void Measure(int32_t k, double sampleRate, float* table);

    RFFT fft;
    RSignalWindow window;
    std::vector<float> impulse;
    std::vector<float> responses[2];
    std::vector<float> spectrum;
};

class VisualizerResponseGraph : public VisualizerShapeGraph {
public:
    // The plot area within the drawer's clip: the response computation, then the fill down to
    // the 0 dB row at FillOpacity and the line at LineOpacity and LineWidth, one point per pixel
    // column, values held in -60 .. 20 dB. The drawer's clip is restored.
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;

    RPointFArray Points;
    float LineOpacity = 1.0f;
    int32_t LineWidth = 2;  // style units; scaled by the drawer when above 1
    float FillOpacity = 0.3f;
    double FillBaseline = 0.0;  // dB
};
