#include "modules/delay/RDelayTapKernel.h"

namespace {

template <DelayAlgorithm Algorithm>
inline float Read(RVariableDelayLine& line)
{
    if constexpr (Algorithm == DelayAlgorithm::Tape)
        return line.ReadStretch();
    else
        return line.ReadCrossfade();
}

template <DelayAlgorithm Algorithm>
inline void Store(RVariableDelayLine& line, float value)
{
    line.Write(value);
    if constexpr (Algorithm == DelayAlgorithm::Modern)
        line.EndCrossfadeSample();
}

// The value about to be stored, through the shaper at the current drive (saturating instances);
// silent instances store 0 after the shaper's state has moved.
template <bool Silence, bool Saturate>
inline float WriteValue(RWaveshaper& shaper, WaveshaperState& shaperState, double amount, float value)
{
    if constexpr (Saturate)
    {
        shaper.mix = static_cast<float>(amount);
        value = shaper.perSample(shaper, shaperState, value);
    }
    if constexpr (Silence)
        return 0.0f;
    else
        return value;
}

struct PanFactors
{
    float ll, rl, lr, rr;  // kAB: share of side A's echo in output B
};

inline PanFactors StereoPan(double p, double g)
{
    const double c = 2.0 * g;
    if (p < 0.0)
        return {static_cast<float>(c), static_cast<float>(-p * c), 0.0f, static_cast<float>((1.0 + p) * c)};
    // Not-a-number takes this row too.
    return {static_cast<float>((1.0 - p) * c), 0.0f, static_cast<float>(p * c), static_cast<float>(c)};
}

template <DelayAlgorithm Algorithm, bool Silence, bool Saturate>
void ProcessStereo(const TapBlockValues& values, RDelayState& state, int32_t tap, float** inputs,
                   float** outputs, int32_t start, int32_t count)
{
    const double fb = values.Feedback;
    const PanFactors k = StereoPan(values.Panorama, values.Gain);
    const float* inL = inputs[0] + start;
    const float* inR = inputs[1] + start;
    float* outL = outputs[0] + start;
    float* outR = outputs[1] + start;
    RVariableDelayLine& L1 = state.mainLines[tap][0];
    RVariableDelayLine& R1 = state.mainLines[tap][1];
    RWaveshaper& shaper = state.saturator;
    double amount = values.Saturation;
    if (!state.shuffleActive[tap])
    {
        WaveshaperState& sL = state.saturatorStates[tap][0];
        WaveshaperState& sR = state.saturatorStates[tap][1];
        for (int32_t i = 0; i < count; ++i)
        {
            const float xL = inL[i];
            const float xR = inR[i];
            const float yL = Read<Algorithm>(L1);
            const float yR = Read<Algorithm>(R1);
            const float wL = static_cast<float>(static_cast<double>(xL + yL) * fb);
            const float wR = static_cast<float>(static_cast<double>(xR + yR) * fb);
            Store<Algorithm>(L1, WriteValue<Silence, Saturate>(shaper, sL, amount, wL));
            Store<Algorithm>(R1, WriteValue<Silence, Saturate>(shaper, sR, amount, wR));
            outL[i] += yR * k.rl + yL * k.ll;
            outR[i] += yR * k.rr + yL * k.lr;
            if constexpr (Saturate)
                amount += values.SaturationStep;
        }
        return;
    }
    RVariableDelayLine& L2 = state.shuffleLines[tap][0];
    RVariableDelayLine& R2 = state.shuffleLines[tap][1];
    WaveshaperState& pL = state.pairSaturatorStates[tap][0];
    WaveshaperState& pR = state.pairSaturatorStates[tap][1];
    WaveshaperState& sL = state.saturatorStates[tap][0];
    WaveshaperState& sR = state.saturatorStates[tap][1];
    for (int32_t i = 0; i < count; ++i)
    {
        const float xL = inL[i];
        const float xR = inR[i];
        const float y1L = Read<Algorithm>(L1);
        const float y1R = Read<Algorithm>(R1);
        const float y2L = Read<Algorithm>(L2);
        const float y2R = Read<Algorithm>(R2);
        const float w1L = static_cast<float>(static_cast<double>(xL + y2L) * fb);
        const float w1R = static_cast<float>(static_cast<double>(xR + y2R) * fb);
        const float w2L = static_cast<float>(static_cast<double>(y1L) * fb);
        const float w2R = static_cast<float>(static_cast<double>(y1R) * fb);
        Store<Algorithm>(L1, WriteValue<Silence, Saturate>(shaper, pL, amount, w1L));
        Store<Algorithm>(R1, WriteValue<Silence, Saturate>(shaper, pR, amount, w1R));
        Store<Algorithm>(L2, WriteValue<Silence, Saturate>(shaper, sL, amount, w2L));
        Store<Algorithm>(R2, WriteValue<Silence, Saturate>(shaper, sR, amount, w2R));
        const float sumL = y2L + y1L;
        const float sumR = y2R + y1R;
        outL[i] += sumR * k.rl + sumL * k.ll;
        outR[i] += sumR * k.rr + sumL * k.lr;
        if constexpr (Saturate)
            amount += values.SaturationStep;
    }
}

template <DelayAlgorithm Algorithm, bool Silence, bool Saturate>
void ProcessChannel(const TapBlockValues& values, RDelayState& state, int32_t tap, int32_t c, const float* in,
                    float* out, int32_t count)
{
    const double fb = values.Feedback;
    const double g = values.Gain;
    RWaveshaper& shaper = state.saturator;
    RVariableDelayLine& main = state.mainLines[tap][c];
    WaveshaperState& single = state.saturatorStates[tap][c];
    double amount = values.Saturation;  // every channel starts again from the block's value
    if (!state.shuffleActive[tap])
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const float x = in[i];
            const float y = Read<Algorithm>(main);
            const float w = static_cast<float>(static_cast<double>(x + y) * fb);
            Store<Algorithm>(main, WriteValue<Silence, Saturate>(shaper, single, amount, w));
            out[i] += static_cast<float>(static_cast<double>(y) * g);
            if constexpr (Saturate)
                amount += values.SaturationStep;
        }
        return;
    }
    RVariableDelayLine& second = state.shuffleLines[tap][c];
    WaveshaperState& pair = state.pairSaturatorStates[tap][c];
    for (int32_t i = 0; i < count; ++i)
    {
        const float x = in[i];
        const float y1 = Read<Algorithm>(main);
        const float y2 = Read<Algorithm>(second);
        const float w1 = static_cast<float>(static_cast<double>(x + y2) * fb);
        const float w2 = static_cast<float>(static_cast<double>(y1) * fb);
        Store<Algorithm>(main, WriteValue<Silence, Saturate>(shaper, pair, amount, w1));
        Store<Algorithm>(second, WriteValue<Silence, Saturate>(shaper, single, amount, w2));
        out[i] += static_cast<float>(static_cast<double>(y2 + y1) * g);
        if constexpr (Saturate)
            amount += values.SaturationStep;
    }
}

}  // namespace

template <DelayAlgorithm Algorithm, bool Silence, bool Saturate>
void ProcessDelayTap(int32_t channels, const TapBlockValues& values, RDelayState& state, int32_t tap,
                     float** inputs, float** outputs, int32_t start, int32_t count)
{
    if (count <= 0 || channels <= 0)
        return;
    if (channels == 2)
    {
        ProcessStereo<Algorithm, Silence, Saturate>(values, state, tap, inputs, outputs, start, count);
        return;
    }
    for (int32_t c = 0; c < channels; ++c)
        ProcessChannel<Algorithm, Silence, Saturate>(values, state, tap, c, inputs[c] + start, outputs[c] + start,
                                                     count);
}

namespace {

template <DelayAlgorithm Algorithm>
constexpr DelayTapKernel kKernels[4] = {
    &ProcessDelayTap<Algorithm, false, false>, &ProcessDelayTap<Algorithm, false, true>,
    &ProcessDelayTap<Algorithm, true, false>, &ProcessDelayTap<Algorithm, true, true>};

}  // namespace

DelayTapKernel SelectDelayTapKernel(DelayAlgorithm algorithm, bool silence, bool saturate)
{
    const int index = (silence ? 2 : 0) + (saturate ? 1 : 0);
    return algorithm == DelayAlgorithm::Modern ? kKernels<DelayAlgorithm::Modern>[index]
                                               : kKernels<DelayAlgorithm::Tape>[index];
}

#define INSTANTIATE_DELAY_TAP(A, S, T)                                                                  \
    template void ProcessDelayTap<DelayAlgorithm::A, S, T>(int32_t, const TapBlockValues&, RDelayState&, \
                                                           int32_t, float**, float**, int32_t, int32_t);
INSTANTIATE_DELAY_TAP(Tape, false, false)
INSTANTIATE_DELAY_TAP(Tape, false, true)
INSTANTIATE_DELAY_TAP(Tape, true, false)
INSTANTIATE_DELAY_TAP(Tape, true, true)
INSTANTIATE_DELAY_TAP(Modern, false, false)
INSTANTIATE_DELAY_TAP(Modern, false, true)
INSTANTIATE_DELAY_TAP(Modern, true, false)
INSTANTIATE_DELAY_TAP(Modern, true, true)
#undef INSTANTIATE_DELAY_TAP
