#pragma once

// RBandPassPlugin: the catalogue module "BandPass" ("EQ & filters"): a switchable high-pass and a
// switchable low-pass in series (RBandPassEngine), each with its cut-off, Q and a slope from 6 to
// 120 dB per octave, then an output gain and a dry/wet mix. The product's default chain runs one
// right after its input stage.
//
// Its state is exactly its ten parameter values (the core's store). The frequencies are held as
// log10 of the frequency in Hz, as the state keeps them.
//
// Threads: set-up (Setup_Locked) sizes the filter histories and the dry copy under both
// processing locks; ProcessReset and the block path run on the audio thread under the
// processing lock and allocate nothing.

#include <cstdint>
#include <vector>

#include "modules/equalizer/RBandPassEngine.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/parameters/RRealParameter.h"

// A cut-off frequency held as log10 of Hz, shown in Hz or kHz.
class RRealParameterLog10Frequency : public RRealParameterPlain
{
public:
    RString GetValueText() const override;
    RString GetValueTextOf(double normalized) const override;
};

class RBandPassPlugin : public RAudioPlugin
{
public:
    explicit RBandPassPlugin(const RPluginCreationContext* context = nullptr);
    ~RBandPassPlugin() override;

    // The catalogue factory: a basic module for the creating container's context.
    static RAudioPlugin* Create(const RPluginCreationContext& context);

    void CreateParameters() override;
    // The core's set-up, then both filters' histories sized for the channel count and cleared,
    // both cascades designed anew.
    void Setup_Locked() override;
    // Takes the two switches and designs each enabled filter at its current values.
    void ProcessReset() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // A block that sleep on silence skipped: the filters at the end of their paths to the
    // settings and the block's ramps, as a processed block of silence leaves them.
    void ProcessSkippedBlock(int32_t samples) override;
    int32_t GetTailSize() override { return 16384; }

    const RBandPassEngine& GetEngine() const { return Engine; }

    // In table (creation) order.
    RRealParameterPercent DryWet;
    RRealParameterDecibelRamped Gain;
    RGroupParameter HighPassEnable;
    RRealParameterLog10Frequency HighPassFrequency;
    RRealParameterPlain HighPassQ;
    REnumParameter HighPassSlope;
    RGroupParameter LowPassEnable;
    RRealParameterLog10Frequency LowPassFrequency;
    RRealParameterPlain LowPassQ;
    REnumParameter LowPassSlope;

    static const char* const kHighPassSlopeNames[RBandPassEngine::kSlopeCodeCount];
    static const char* const kLowPassSlopeNames[RBandPassEngine::kSlopeCodeCount];

private:
    RBandPassSettings CurrentSettings() const;

    RBandPassEngine Engine;
    std::vector<float> Dry;  // the dry signal of shared buffers: channels x DryLength
    int32_t DryLength = 0;
};
