#pragma once

// RReverbEqualizerStage: one of the reverb's two equalizer stages (stage 0 on the channels as they
// are, stage 1 on the mid/side pair), held by value in RBriskReverbPlugin. It is the band
// equalizer engine plus the stage's spectrum analyzer, its tab section, its on/off group and its
// location in the module's signal flow. The engine's own creators make its bands, dry/wet, shift,
// soft saturation and master pass filters; their identifiers carry the stage's text ("EQ" or
// "EQMS"), so that both stages' identifiers differ.
//
// Threads: CreateParameters runs once during the module's initialisation; the engine's own
// threading rules apply to the rest (REqualizerEngine.h).

#include <cstdint>

#include "core/RString.h"
#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "modules/equalizer/REqualizerEngine.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RAudioPlugin;

class RReverbEqualizerStage : public REqualizerEngine
{
public:
    // Where the stage runs in the module's signal flow.
    enum Location : int32_t
    {
        kInput = 0,
        kInputAfterDynamics = 1,
        kReverb = 2,
        kReverbAfterDynamics = 3,
        kOutput = 4,
    };
    static constexpr int32_t kLocationCount = 5;
    static const char* const kLocationNames[kLocationCount];

    RReverbEqualizerStage() = default;

    // The equalizer panel of stage `index` (0 left/right, 1 mid/side), registered with `owner`.
    void CreateParameters(RAudioPlugin* owner, int32_t index);

    static constexpr int32_t kBandCount = 5;

    RString Title;  // the band editor's title: "Equalizer" or "Equalizer M/S"

    // What an editor shows of the stage (no display exists yet: only the flags are kept). The
    // editor-side update clears them and repaints.
    bool GraphChanged = false;
    bool BandDisplayChanged[2] = {false, false};

    // The stage's own members.
    RSpectrumAnalyzer Analyzer;
    RSectionParameter Section;
    RGroupParameter Enable;
    REnumParameter LocationChoice;
};
