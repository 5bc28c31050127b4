#pragma once

// The delay module's tap kernel: for one tap and one (sub-)block it reads the tap's lines, stores
// the new samples into them and adds the tap's echoes to the outputs. It is one template over ten
// compile-time features, so that no feature is tested per sample; the drivers pick the instance
// for the tap's state once per tap and (sub-)block through a constant table.
//
// Features: `ramped` (feedback, gain and panorama advance by their steps per sample), `mode`
// ("Default": (input + return) x feedback enters the line, so even the first echo depends on the
// feedback; "Classic": input + return x feedback; "PingPong": in stereo the input panned into
// both lines plus the other side's return x feedback, echoes alternating sides), the left and
// right predelay lines (stereo offsets), the loop high-pass and low-pass (each limited to +-10),
// `saturate` (the module's shaper, its drive ramping by SaturationStep), `freezeFade` (the store
// blends towards the sample just read, so the lines recirculate), `silence` (zeros are stored,
// the lines play out what they hold) and the length-change scheme (`Tape` glides and bends the
// pitch, `Modern` crossfades).
//
// A stored value passes, in this order: the offset line (in place of the input), the mode's
// formula, high-pass, low-pass, shaper, freeze blend, store. Lines and buffers are float; gains,
// feedback and ramps are double; a value is rounded to float once, when it is stored.
//
// Tested per call, not per feature: two channels take the stereo path with panorama (gain factor
// 2 x Gain), any other count the per-channel path (factor Gain, no panorama, predelays unused,
// "PingPong" acting as "Classic"); the tap's shuffle pair; each line's own transition.
//
// Inputs are read before outputs are written, so outputs may be the inputs. Thread: the audio
// thread. Nothing allocates, except a crossfade that ends with a pending longer request whose
// ring was not reserved (RVariableDelayLine::EndCrossfadeSample).

#include <cstdint>
#include <optional>

#include "modules/delay/RDelayState.h"

// The eight values a driver passes to every kernel call of a tap, in this order.
struct TapBlockValues
{
    double Panorama = 0.0;        // -1 left .. +1 right, first sample
    double PanoramaStep = 0.0;    // per sample (ramped instances)
    double Gain = 0.0;            // the square of the tap's "Gain"
    double GainStep = 0.0;
    double Saturation = 0.0;      // the module's "Saturation", first sample
    double SaturationStep = 0.0;  // per sample, in every saturating instance
    double Feedback = 0.0;        // the square of the tap's "Feedback"
    double FeedbackStep = 0.0;
};

enum class DelayAlgorithm : int32_t
{
    Tape = 0,
    Modern = 1
};

enum class DelayMode : int32_t
{
    Default = 0,
    Classic = 1,
    PingPong = 2
};

// The ten compile-time features of one instance.
struct DelayTapFeatures
{
    bool ramped = false;
    DelayMode mode = DelayMode::Default;
    bool leftPredelayed = false;
    bool rightPredelayed = false;
    bool loopHighPass = false;
    bool loopLowPass = false;
    bool saturate = false;
    bool freezeFade = false;
    bool silence = false;
    DelayAlgorithm algorithm = DelayAlgorithm::Tape;

    constexpr bool operator==(const DelayTapFeatures&) const = default;
};

// The call form of every instance. `channels` is the module's channel count; the tap's main
// lines (and shuffle lines while its pair is in use) hold one line of length 1 or more per
// channel, the filter and shaper state arrays one entry per channel, and every buffer holds
// start + count samples.
using DelayTapKernel = void (*)(int32_t channels, const TapBlockValues& values, RDelayState& state, int32_t tap,
                                float** inputs, float** outputs, int32_t start, int32_t count);

constexpr int32_t kDelayTapFeatureCount = 1536;

// Position of a combination among all 1536: ramped outermost, then mode, left and right
// predelay, high-pass, low-pass, saturate, freeze fade, silence, algorithm innermost.
constexpr int32_t DelayTapFeatureIndex(const DelayTapFeatures& f)
{
    int32_t i = (f.ramped ? 1 : 0) * 3 + static_cast<int32_t>(f.mode);
    for (bool bit : {f.leftPredelayed, f.rightPredelayed, f.loopHighPass, f.loopLowPass, f.saturate, f.freezeFade,
                     f.silence})
        i = i * 2 + (bit ? 1 : 0);
    return i * 2 + static_cast<int32_t>(f.algorithm);
}

constexpr DelayTapFeatures DelayTapFeaturesAt(int32_t index)
{
    DelayTapFeatures f;
    f.algorithm = static_cast<DelayAlgorithm>(index & 1);
    index >>= 1;
    bool* bits[] = {&f.silence, &f.freezeFade, &f.saturate, &f.loopLowPass, &f.loopHighPass, &f.rightPredelayed,
                    &f.leftPredelayed};
    for (bool* bit : bits)
    {
        *bit = (index & 1) != 0;
        index >>= 1;
    }
    f.mode = static_cast<DelayMode>(index % 3);
    f.ramped = index / 3 != 0;
    return f;
}

// The combination whose instance serves `f`. While silent the freeze blend is not applied (and
// the fade level stays put), so the fade feature makes no difference; silent, unsaturated and
// unfiltered, "Default" and "Classic" differ only in a value nothing uses. 1136 instances remain.
constexpr DelayTapFeatures CanonicalDelayTapFeatures(DelayTapFeatures f)
{
    if (f.silence)
    {
        f.freezeFade = false;
        if (!f.saturate && !f.loopHighPass && !f.loopLowPass && f.mode == DelayMode::Classic)
            f.mode = DelayMode::Default;
    }
    return f;
}

DelayTapKernel SelectDelayTapKernel(const DelayTapFeatures& features);

// ---- The state path's key: the same instances under eight switches.

enum class DelayLoopFilters : int32_t
{
    None = 0,
    LowPass = 1,
    HighPass = 2,
    Both = 3
};

enum class DelayLineState : int32_t
{
    Normal = 0,
    Silence = 1,
    Freeze = 2
};

struct DelayTapKey
{
    bool ramped = false;
    DelayMode mode = DelayMode::Default;
    bool leftPredelay = false;
    bool rightPredelay = false;
    DelayLoopFilters loopFilters = DelayLoopFilters::None;
    bool saturated = false;
    DelayLineState lineState = DelayLineState::Normal;
    DelayAlgorithm algorithm = DelayAlgorithm::Tape;

    constexpr bool operator==(const DelayTapKey&) const = default;
};

constexpr int32_t kDelayTapKeyCount = 1152;

// The key's place in the state path's instance table (ramped outermost, algorithm innermost).
constexpr int32_t DelayTapKeyIndex(const DelayTapKey& k)
{
    int32_t i = (k.ramped ? 1 : 0) * 3 + static_cast<int32_t>(k.mode);
    i = i * 2 + (k.leftPredelay ? 1 : 0);
    i = i * 2 + (k.rightPredelay ? 1 : 0);
    i = i * 4 + static_cast<int32_t>(k.loopFilters);
    i = i * 2 + (k.saturated ? 1 : 0);
    i = i * 3 + static_cast<int32_t>(k.lineState);
    return i * 2 + static_cast<int32_t>(k.algorithm);
}

constexpr DelayTapFeatures DelayTapKeyFeatures(const DelayTapKey& k)
{
    DelayTapFeatures f;
    f.ramped = k.ramped;
    f.mode = k.mode;
    f.leftPredelayed = k.leftPredelay;
    f.rightPredelayed = k.rightPredelay;
    f.loopHighPass = k.loopFilters == DelayLoopFilters::HighPass || k.loopFilters == DelayLoopFilters::Both;
    f.loopLowPass = k.loopFilters == DelayLoopFilters::LowPass || k.loopFilters == DelayLoopFilters::Both;
    f.saturate = k.saturated;
    f.freezeFade = k.lineState == DelayLineState::Freeze;
    f.silence = k.lineState == DelayLineState::Silence;
    f.algorithm = k.algorithm;
    return f;
}

// What the state path knows of one tap when its turn reaches the kernel.
struct DelayTapInputs
{
    bool perSampleModulation = false;
    int32_t mode = 0;
    int32_t leftPredelayLength = 0;
    int32_t rightPredelayLength = 0;
    bool filtersInFeedback = false;
    bool highPassActive = false;
    bool lowPassActive = false;
    bool saturationOff = true;
    bool freezeFadeActive = false;
    bool silence = false;
    int32_t algorithm = 0;
};

// The key of the instance to call, or none when "Mode" is outside 0..2.
std::optional<DelayTapKey> DecideDelayTapKey(const DelayTapInputs& in);
// The instance bound to the key at `index` (0 .. kDelayTapKeyCount - 1).
DelayTapKernel GetDelayTapKeyKernel(int32_t index);
