#pragma once

// RTremoloPlugin: the catalogue module "Tremolo" (class name "RTremolo", category "Modulation"),
// and through CreateMultiBand its six-band variant "TremoloMB". It turns the LFO of its base into
// a gain per sample and channel: with m = (x + 1) / 2 from the oscillator value x and the depth
// d, the gain is (m - 1) d + 1, or 1 - m d with "invert" on. "phasediff" offsets each channel's
// LFO phase from the previous channel's (stereo width).
//
// Two paths run it. The block path (ProcessBasicPlugin) ramps a depth change over the block and
// lets the LFO override replace the oscillator; the per-band path of the module hosts
// (PrepareProcessState once per block, then ProcessBasicPluginState per RModulationBuffer state)
// reads the depth once per block and always follows the shape.
//
// Threads: Setup_Locked sizes the phase offsets and the oscillator's declick states; both paths
// run on the audio thread under the processing lock and allocate nothing.

#include <cstdint>

#include "core/RInlineArray.h"
#include "modules/modulation/RModulationPluginBase.h"
#include "plugin/links/RRealParameterPhase.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RTremoloPlugin : public RModulationPluginBaseT
{
public:
    // The longest stretch one gain buffer on the stack covers; longer calls run in pieces.
    static constexpr int32_t kPieceLength = 1024;

    explicit RTremoloPlugin(const RPluginCreationContext* context = nullptr);
    ~RTremoloPlugin() override;

    // The catalogue factories of "Tremolo" (a basic module) and "TremoloMB".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateMultiBand(const RPluginCreationContext& context);

    void CreateParameters() override;
    // The sync note rate, then the per-channel phase offsets from "phasediff".
    void ProcessReset() override;
    // The base's store; "noinvert" marks states that know the switch (older ones load "invert" on).
    int32_t Store(const RStorer& storer) override;
    // The base's set-up; the oscillator back to phase 0 with one declick state per channel, and
    // the phase offsets for the channel count.
    void Setup_Locked() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // The depth's ramp and every channel's voice, as the block path leaves them.
    void SkipModulation(int32_t samples) override;

    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    // a2: the band's RModulationBuffer, a3: the inputs. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    RModulationBuffer* GetModulationSource() override { return &ModulationBuffer; }
    double GetPhaseOffset(int32_t channel) const { return PhaseOffsets[channel]; }

    RRealParameterPercent Depth;
    RRealParameterPhase Width;
    RSwitchParameter Invert;

private:
    // gain = the rendered block turned into gains for depth start + j step (+1 when inverted).
    void ApplyDepth(float* gain, int32_t samples, double start, double step) const;
    // One piece of the block path.
    void ProcessPiece(float** inputs, float** outputs, int32_t offset, int32_t samples, double depthStart,
                      double depthStep);

    RSmallAlignedArray<double> PhaseOffsets;
    RModulationBuffer ModulationBuffer;
};
