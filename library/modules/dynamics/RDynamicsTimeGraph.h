#pragma once

// RDynamicsTimeGraph: the real meter graph of a dynamics module. It is the module's
// RDynamicsMeterGraph in front of a time graph (RTimeGraph) that holds one gain-reduction bundle
// (feed, bar meter and curve meter), so the module's gain history reaches the editor's bar-meter
// page and curve display. The editor side reaches the graph through Graph.
//
// Threads: as RDynamicsMeterGraph: AppendHistory and IsFeedActive on the audio thread (with the
// lock given to SetChannels tried by the module), allocating nothing; the rest on the set-up and
// editor side.

#include "gui/editors/RTimeGraph.h"
#include "modules/dynamics/RDynamicsMeterGraph.h"
#include "plugin/RGainReductionMeter.h"

class RDynamicsTimeGraph : public RDynamicsMeterGraph {
public:
    // The bundle is named caption (its bar meter) and secondText (its curve meter).
    explicit RDynamicsTimeGraph(const RString& caption = RString("Gain Reduction"),
                                const RString& secondText = RString("Reduction"));
    ~RDynamicsTimeGraph() override;

    void SetChannels(RLock* lock, int32_t channels, double sampleRate) override;
    void Reset() override;
    void RefreshView() override;
    void UpdateActivity() override;
    bool IsFeedActive() const override;
    int32_t GetChannelCount() const override { return Graph.ChannelCount; }
    void AppendHistory(const float* const* gains, int32_t samples, int32_t channels) override;
    void Store(const RStorer& storer) override;

    RTimeGraph Graph;
    RGainReductionMeter Meter;
};
