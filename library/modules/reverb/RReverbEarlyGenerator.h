#pragma once

// RReverbEarlyGenerator: one early-reflections generator of the reverb (four per module, members
// of RBriskReverbPlugin). It turns its input into up to 64 discrete reflections per channel,
// arranged by one of seven modes, from a plain multi-tap delay ("Direct") to chains and networks
// of all-pass and comb filters. The tap times and levels are parameters of their own: two sets
// of 64 (one per channel pair position, or one shared set in monophonic mode); Complexity,
// Length, Decay and Deform turn those raw values into the delays and gains the mode uses.
//
// Threads: the module's panel (RBriskReverbPlugin::CreateEarlyParameters) names and ranges the
// parameters once; Setup runs on the module's set-up path (allocates); Process runs on the audio
// thread. A tap line that must grow past its power-of-two storage grows there only offline; in
// real time it keeps its length until the module's ring job has made a larger ring
// (RReverbRingSpares). The predelay lines have room for their whole range from the set-up.

#include <cstdint>
#include <vector>

#include "dsp/RDelayLine.h"
#include "dsp/delay/RVariableDelayLine.h"
#include "dsp/filters/RBiquad.h"
#include "modules/reverb/RReverbModulationLines.h"
#include "modules/reverb/RReverbParameterKinds.h"
#include "modules/reverb/RReverbRingSpares.h"
#include "modules/reverb/RReverbTapLayer.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RBriskReverbPlugin;
class RGraphEditor;

class RReverbEarlyGenerator
{
public:
    static constexpr int32_t kTapCount = 64;
    static constexpr int32_t kTapSetCount = 2;
    // "Direct" runs its multi-tap line in chunks of at most this many samples.
    static constexpr int32_t kDirectChunk = 1024;
    enum Mode { kDirect, kDiffuser, kRoom, kReverb1, kReverb2, kCanyon, kRinger, kModeCount };

    RReverbEarlyGenerator();
    RReverbEarlyGenerator(const RReverbEarlyGenerator&) = delete;
    RReverbEarlyGenerator& operator=(const RReverbEarlyGenerator&) = delete;

    // Sizes the per-channel state for the module's channel count and rate and clears every line;
    // the modulation phase takes the next value of `seed` (a 48-bit generator state shared by the
    // calls of one update pass). The lines get the storage the current parameters need, so the
    // first block allocates nothing.
    void Setup(RBriskReverbPlugin& module, uint64_t& seed);
    // One block of `count` samples (at most the module's scratch length) from `input` into
    // `output`; `mixScratch` may receive the modulated input, `phases` is scratch of `count`
    // doubles. Returns the compensation factor (the caller treats one above 10000, or one that
    // is not finite, as 1.0).
    double Process(RBriskReverbPlugin& module, float* const* input, float** output, float** mixScratch,
                   double* phases, int32_t count);

    // The delay (samples, at least 1) and gain of every tap of `tapSet` for the current shape
    // parameters; returns the tap count N. Stored tap values outside their ranges are clamped
    // here: times to [0, 1], levels to [-1, 1], not-a-number to 0.
    int32_t ComputeTaps(int32_t tapSet, double lengthSamples, int32_t* delays, float* gains) const;

    RReverbModulationLines ModulationLines;
    std::vector<BiquadState> HighPassStates;
    std::vector<BiquadState> LowPassStates;
    std::vector<RVariableDelayLine> PredelayLines;  // one per channel; a change of the predelay glides
    // The tap graph's layer: point c x 64 + t shows tap t of tap set c.
    RReverbTapLayer TapLayer;
    // The tap graph control while an editor shows it (not owned), else null.
    RGraphEditor* TapGraph = nullptr;
    double TapViewLength = 0.1;  // the tap graph's time axis ends at the Length (seconds)
    std::vector<RDelayLine> DirectLines;  // one per channel
    std::vector<RDelayLine> TapLines[kTapCount];  // tap k: one line per channel
    RReverbRingSpares TapSpares[kTapCount];  // tap k: one record per channel, as TapLines

    RSectionParameter Section;
    RGroupParameter Switch;
    REnumParameter ModeE;
    RRealParameterPlain ComplexityE;
    RRealParameterTime LengthE;
    RRealParameterDecibelRamped DecayE;
    RRealParameterPercent DeformE;
    RRealParameterTime PredelayE;
    RRealParameterGainRamped VolumeE;
    RRealParameterT<RDoubleValuePanorama> PanoramaE;
    RRealParameterPercentOff WideningE;
    RRealParameterPercent CrossE;
    RMixParameter InputE{RMixValue::Texts::PreviousDry};
    RMixParameter OutputE{RMixValue::Texts::OutPrevious};
    RSwitchParameter MonophonicE;
    RSwitchParameter InvertE;
    RGroupParameter ModulationE;
    RRealParameterPercent ModulationDepthE;
    RRealParameterFineLog ModulationRateE;
    RGroupParameter HPE;
    RRealParameterPlain HPEF;
    RRealParameterT<RFourthPowerCurve<RDoubleValue>> HPEQ;
    RGroupParameter LPE;
    RRealParameterPlain LPEF;
    RRealParameterT<RFourthPowerCurve<RDoubleValue>> LPEQ;
    RGroupParameter Taps;
    RRealParameterTime TapTimes[kTapSetCount][kTapCount];
    RRealParameterPercent TapLevels[kTapSetCount][kTapCount];
    int32_t LastMode = 0;

private:
    // Zeroes every direct and tap line (a mode change: the new mode starts from silence).
    void ClearLines();
    // Sets the line of `tap` on `channel` to `delay` samples, its storage growing in power-of-two
    // steps so that most changes of the delay allocate nothing: here offline, else by the ring
    // job (`queue` set), the line keeping its length (at least one sample) until then.
    void SetTapDelay(int32_t tap, int32_t channel, int32_t delay, bool offline, bool& queue);
    // The kernels of one channel: x in, y out, N taps.
    double ProcessDirect(int32_t channel, const float* x, float* y, int32_t count, int32_t taps,
                         const int32_t* delays, const float* gains, double lengthSamples, bool offline);
    void ProcessTapLines(int32_t mode, int32_t channel, const float* x, float* y, int32_t count, int32_t taps,
                         const int32_t* delays, float* gains, double& factor, bool offline, bool& queue);
};
