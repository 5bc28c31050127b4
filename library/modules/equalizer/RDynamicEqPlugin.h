#pragma once

// RDynamicEqPlugin: the catalogue modules "Dyn Eq" (a basic module) and "Dyn Eq Ex" ("EQ &
// filters", class name "RVelorin", long name "RDynamicEq"): a seven-band equalizer engine with
// dynamics per band, master high-pass and low-pass, input/output gain, dry/wet, soft saturation
// and nonlinear gain, plus spectrum matching: capture a "source" and a "target" spectrum (the
// source optionally from the side chain), then "Perform equalize" fits the engine's bands to the
// difference.
//
// The four action switches are buttons, never stored: a capture runs while its switch is on, and
// equalize acts when its switch goes from off to on.
//
// Threads: set-up, store, parameter creation and the switches run on the settings thread; the
// block paths (own and external states) on the audio thread, where they allocate nothing once
// warmed up, only try locks and feed the analyzer.

#include <cstdint>

#include "modules/equalizer/REqualizerEngine.h"
#include "modules/equalizer/RSpectrumMatchAnalysis.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/RProcessState.h"
#include "plugin/parameters/RDiscreteParameters.h"

// The memories of one external processing state: the engine's channel states and the rebuild
// they were bound for (-1: none yet).
struct RDynamicEqProcessState : RProcessState {
    int32_t Stamp = -1;
    REqualizerAttachedStates States;  // attached to the engine by UpdateProcessState
};

class RDynamicEqPlugin : public RAudioPlugin
{
public:
    static constexpr int32_t kBandCount = 7;

    explicit RDynamicEqPlugin(const RPluginCreationContext* context = nullptr);
    ~RDynamicEqPlugin() override;

    // "Dyn Eq": a basic module; "Dyn Eq Ex": the same without the basic option.
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateExtended(const RPluginCreationContext& context);

    void CreateParameters() override;
    int32_t Store(const RStorer& storer) override;
    // The engine and the analysis for the channel count and rate; the analyzer takes the
    // processing lock.
    void Setup_Locked() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    void ProcessUpdate() override;
    // 1024 samples per processing band, and 1024 more.
    int32_t GetTailSize() override { return 1024 * (Engine.GetProcessingBandCount() + 1); }
    // A host skipped samples: the analyzer's frames move on.
    void SkipSamples(int32_t count) { Analysis.Analyzer.SkipSamples(count); }
    // A block that sleep on silence skipped: the analyzer's frames while a capture or a display
    // would have fed it (SkipSamples) and the engine's ramps and pending update
    // (REqualizerEngine::Skip), as a processed block of silence leaves them.
    void ProcessSkippedBlock(int32_t samples) override;

    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    void PrepareProcessState() override;
    // a2: an RDynamicEqProcessState, a3: the inputs (main channels, then the side chain).
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    REqualizerEngine& GetEngine() { return Engine; }
    RDynamicEqAnalysis& GetAnalysis() { return Analysis; }

    RSwitchParameter AnalyseSource;            // "Perform analyse source"
    RSwitchParameter AnalyseSourceSideChain;   // "Perform analyse source from sidechain"
    RSwitchParameter AnalyseTarget;            // "Perform analyse target"
    RSwitchParameter PerformEqualize;          // "Perform equalize"

    // The editor's analyzer display (null while no editor shows one): ProcessUpdate repaints it
    // while the bands run dynamics, a capture runs, or the analyzer's curve is on.
    REqualizerDisplay* AnalyzerDisplay = nullptr;

    bool BandsPanelCollapsed = true;      // "CollapsedBandsPanel"
    bool AnalysisPanelCollapsed = false;  // "CollapsedAutoEqPanel"

private:
    void OnAnalyseSource(const RParameterEvent&);
    void OnAnalyseSourceSideChain(const RParameterEvent&);
    void OnAnalyseTarget(const RParameterEvent&);
    void OnPerformEqualize(const RParameterEvent&);
    // The action of a capture switch when its state differs from the last one handled.
    void HandleCapture(RSwitchParameter& control, bool& last, bool source, bool sideChain);
    // The side-chain inputs of a block: the second bus, or null without one.
    float* const* SideChainOf(float* const* inputs) const;
    // The display feeds run while an editor shows the module or the analyzer always runs.
    bool IsDisplayFeedWanted() const;
    // A running capture's feed (the side chain for a capture from it) and the display's input feed.
    void FeedBeforeProcessing(float* const* inputs, float* const* sideChain, int32_t samples, int32_t channels,
                              bool display);

    REqualizerEngine Engine;
    RDynamicEqAnalysis Analysis;
    bool ActionStates[4] = {};  // the switch values last handled
};
