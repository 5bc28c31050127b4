#pragma once

// The tap kernel's template body (RDelayTapKernel.h has the contract). Included only by the
// translation units that build the instance tables, each for one mode and one algorithm; they
// compile with -ffp-contract=off, so every product and sum rounds as written.

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "modules/delay/RDelayTapKernel.h"

namespace delaytap {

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

// Loop values below this are stored as 0 (about 600 dB below full scale): the echoes of a long
// silence would otherwise decay into the subnormal range, which costs many times the normal time
// per operation when the host leaves flush-to-zero off, and would reach the output.
inline constexpr float kFlushBelow = 1e-30f;

// One section in the loop, limited to +-10; not-a-number fails the first test and becomes 10.
inline double LoopFilter(const RBiquad& b, BiquadState& s, double x)
{
    double y = b.b0 * x + b.negA1 * s.y1 + b.b1 * s.x1 + b.negA2 * s.y2 + b.b2 * s.x2;
    y = y < 10.0 ? y : 10.0;
    y = y > -10.0 ? y : -10.0;
    y = std::fabs(y) < kFlushBelow ? 0.0 : y;
    s.y2 = s.y1;
    s.x2 = s.x1;
    s.y1 = y;
    s.x1 = x;
    return y;
}

// The per-sample values every line's store of one sample shares.
struct SampleContext
{
    const RBiquad* highPass;
    const RBiquad* lowPass;
    RWaveshaper* shaper;
    float drive;  // the shaper's amount, saturating instances
    float keep;   // 1 - freeze level
    float level;  // freeze level
};

// The states one line's stores move.
struct LineStates
{
    BiquadState* highPass;
    BiquadState* lowPass;
    WaveshaperState* shaper;
};

// The value the mode offers to a line, through loop filters, shaper and freeze blend, stored.
// `r` is the sample just read from this same line.
template <DelayTapFeatures F>
inline void StoreThrough(RVariableDelayLine& line, const SampleContext& k, const LineStates& s, double w, float r)
{
    if constexpr (F.loopHighPass)
        w = LoopFilter(*k.highPass, *s.highPass, w);
    if constexpr (F.loopLowPass)
        w = LoopFilter(*k.lowPass, *s.lowPass, w);
    if constexpr (F.saturate)
    {
        k.shaper->mix = k.drive;
        w = k.shaper->perSample(*k.shaper, *s.shaper, static_cast<float>(w));
    }
    float stored;
    if constexpr (F.silence)
        stored = 0.0f;
    else if constexpr (F.freezeFade)
        stored = static_cast<float>(w * k.keep + static_cast<double>(r * k.level));
    else
        stored = static_cast<float>(w);
    stored = std::fabs(stored) < kFlushBelow ? 0.0f : stored;
    Store<F.algorithm>(line, stored);
}

struct PanFactors
{
    float ll, rl, lr, rr;  // kAB: share of side A in output B
};

inline PanFactors StereoPan(double p, double g)
{
    const double c = 2.0 * g;
    if (p < 0.0)
        return {static_cast<float>(c), static_cast<float>(-p * c), 0.0f, static_cast<float>((1.0 + p) * c)};
    // Not-a-number takes this row too.
    return {static_cast<float>((1.0 - p) * c), 0.0f, static_cast<float>(p * c), static_cast<float>(c)};
}

// The values the mode offers to the two main lines; backL and backR are the returns of the left
// and right loops ("PingPong" crosses them).
template <DelayMode M>
inline void MainLineValues(float xL, float xR, float backL, float backR, const PanFactors& pan, double fb,
                           double& wL, double& wR)
{
    if constexpr (M == DelayMode::Default)
    {
        wL = static_cast<double>(xL + backL) * fb;
        wR = static_cast<double>(xR + backR) * fb;
    }
    else if constexpr (M == DelayMode::Classic)
    {
        wL = static_cast<double>(xL) + static_cast<double>(backL) * fb;
        wR = static_cast<double>(xR) + static_cast<double>(backR) * fb;
    }
    else
    {
        wL = static_cast<double>(xL * pan.ll + xR * pan.rl) + static_cast<double>(backR) * fb;
        wR = static_cast<double>(xL * pan.lr + xR * pan.rr) + static_cast<double>(backL) * fb;
    }
}

// "PingPong" plays each side's lines on their own side; the other modes pan them.
template <DelayMode M>
inline void AddStereoOutputs(float& outL, float& outR, float sumL, float sumR, const PanFactors& pan)
{
    if constexpr (M == DelayMode::PingPong)
    {
        outL += sumL;
        outR += sumR;
    }
    else
    {
        outL += sumR * pan.rl + sumL * pan.ll;
        outR += sumR * pan.rr + sumL * pan.lr;
    }
}

// The moving values of one pass over the samples.
struct Running
{
    double fb, g, p, amount;
    float level;
};

template <DelayTapFeatures F>
inline void Advance(Running& r, const TapBlockValues& v, float levelStep)
{
    if constexpr (F.ramped)
    {
        r.fb += v.FeedbackStep;
        r.p += v.PanoramaStep;
        r.g += v.GainStep;
    }
    if constexpr (F.saturate)
        r.amount += v.SaturationStep;
    if constexpr (F.freezeFade && !F.silence)
        r.level = std::max(std::min(r.level + levelStep, 1.0f), 0.0f);
}

template <DelayTapFeatures F>
inline SampleContext ContextOf(RDelayState& state, const Running& r)
{
    return {&state.highPass, &state.lowPass, &state.saturator, static_cast<float>(r.amount), 1.0f - r.level,
            r.level};
}

template <DelayTapFeatures F>
void ProcessStereo(const TapBlockValues& v, RDelayState& state, int32_t tap, float** inputs, float** outputs,
                   int32_t start, int32_t count)
{
    constexpr DelayMode M = F.mode;
    constexpr DelayAlgorithm A = F.algorithm;
    const float* inL = inputs[0] + start;
    const float* inR = inputs[1] + start;
    float* outL = outputs[0] + start;
    float* outR = outputs[1] + start;
    RVariableDelayLine& L1 = state.mainLines[tap][0];
    RVariableDelayLine& R1 = state.mainLines[tap][1];
    RVariableDelayLine& offsetL = state.offsetLines[2 * tap];
    RVariableDelayLine& offsetR = state.offsetLines[2 * tap + 1];
    const float levelStep = state.FreezeFadeStep[tap];
    Running r{v.Feedback, v.Gain, v.Panorama, v.Saturation, state.FreezeFadeLevel[tap]};
    PanFactors pan = StereoPan(r.p, r.g);
    const bool pair = state.shuffleActive[tap] != 0;
    const LineStates mainL{&state.mainHighPassStates[tap][0], &state.mainLowPassStates[tap][0],
                           pair ? &state.pairSaturatorStates[tap][0] : &state.saturatorStates[tap][0]};
    const LineStates mainR{&state.mainHighPassStates[tap][1], &state.mainLowPassStates[tap][1],
                           pair ? &state.pairSaturatorStates[tap][1] : &state.saturatorStates[tap][1]};
    // The predelay stage takes the input after the reads of the tap's lines, before any store.
    auto inputsOf = [&](int32_t i, float& xL, float& xR) {
        xL = inL[i];
        xR = inR[i];
        if constexpr (F.leftPredelayed)
        {
            const float d = offsetL.ReadStretch();
            offsetL.Write(xL);
            xL = d;
        }
        if constexpr (F.rightPredelayed)
        {
            const float d = offsetR.ReadStretch();
            offsetR.Write(xR);
            xR = d;
        }
    };
    if (!pair)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            if constexpr (F.ramped)
                pan = StereoPan(r.p, r.g);
            const float yL = Read<A>(L1);
            const float yR = Read<A>(R1);
            float xL, xR;
            inputsOf(i, xL, xR);
            double wL, wR;
            MainLineValues<M>(xL, xR, yL, yR, pan, r.fb, wL, wR);
            const SampleContext k = ContextOf<F>(state, r);
            StoreThrough<F>(L1, k, mainL, wL, yL);
            StoreThrough<F>(R1, k, mainR, wR, yR);
            AddStereoOutputs<M>(outL[i], outR[i], yL, yR, pan);
            Advance<F>(r, v, levelStep);
        }
    }
    else
    {
        RVariableDelayLine& L2 = state.shuffleLines[tap][0];
        RVariableDelayLine& R2 = state.shuffleLines[tap][1];
        const LineStates shuffleL{&state.shuffleHighPassStates[tap][0], &state.shuffleLowPassStates[tap][0],
                                  &state.saturatorStates[tap][0]};
        const LineStates shuffleR{&state.shuffleHighPassStates[tap][1], &state.shuffleLowPassStates[tap][1],
                                  &state.saturatorStates[tap][1]};
        for (int32_t i = 0; i < count; ++i)
        {
            if constexpr (F.ramped)
                pan = StereoPan(r.p, r.g);
            const float y1L = Read<A>(L1);
            const float y1R = Read<A>(R1);
            const float y2L = Read<A>(L2);
            const float y2R = Read<A>(R2);
            float xL, xR;
            inputsOf(i, xL, xR);
            double w1L, w1R, w2L, w2R;
            MainLineValues<M>(xL, xR, y2L, y2R, pan, r.fb, w1L, w1R);
            // "PingPong" crosses every line: each main line feeds the other side's shuffle line.
            if constexpr (M == DelayMode::PingPong)
            {
                w2L = static_cast<double>(y1R) * r.fb;
                w2R = static_cast<double>(y1L) * r.fb;
            }
            else
            {
                w2L = static_cast<double>(y1L) * r.fb;
                w2R = static_cast<double>(y1R) * r.fb;
            }
            const SampleContext k = ContextOf<F>(state, r);
            StoreThrough<F>(L1, k, mainL, w1L, y1L);
            StoreThrough<F>(R1, k, mainR, w1R, y1R);
            StoreThrough<F>(L2, k, shuffleL, w2L, y2L);
            StoreThrough<F>(R2, k, shuffleR, w2R, y2R);
            AddStereoOutputs<M>(outL[i], outR[i], y2L + y1L, y2R + y1R, pan);
            Advance<F>(r, v, levelStep);
        }
    }
    if constexpr (F.freezeFade && !F.silence)
        state.FreezeFadeLevel[tap] = r.level;
}

// One channel over all samples: no panorama, gain factor g, "PingPong" as "Classic".
template <DelayTapFeatures F>
void ProcessChannel(const TapBlockValues& v, RDelayState& state, int32_t tap, int32_t c, const float* in, float* out,
                    int32_t count)
{
    constexpr bool scaledInput = F.mode == DelayMode::Default;
    constexpr DelayAlgorithm A = F.algorithm;
    const float levelStep = state.FreezeFadeStep[tap];
    // Every channel starts again from the call's values and the stored fade level.
    Running r{v.Feedback, v.Gain, v.Panorama, v.Saturation, state.FreezeFadeLevel[tap]};
    RVariableDelayLine& main = state.mainLines[tap][c];
    const bool pair = state.shuffleActive[tap] != 0;
    const LineStates mainStates{&state.mainHighPassStates[tap][c], &state.mainLowPassStates[tap][c],
                                pair ? &state.pairSaturatorStates[tap][c] : &state.saturatorStates[tap][c]};
    if (!pair)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const float x = in[i];
            const float y = Read<A>(main);
            const double w = scaledInput ? static_cast<double>(x + y) * r.fb
                                         : static_cast<double>(x) + static_cast<double>(y) * r.fb;
            StoreThrough<F>(main, ContextOf<F>(state, r), mainStates, w, y);
            out[i] += static_cast<float>(static_cast<double>(y) * r.g);
            Advance<F>(r, v, levelStep);
        }
    }
    else
    {
        RVariableDelayLine& second = state.shuffleLines[tap][c];
        const LineStates secondStates{&state.shuffleHighPassStates[tap][c], &state.shuffleLowPassStates[tap][c],
                                      &state.saturatorStates[tap][c]};
        for (int32_t i = 0; i < count; ++i)
        {
            const float x = in[i];
            const float y1 = Read<A>(main);
            const float y2 = Read<A>(second);
            const double w1 = scaledInput ? static_cast<double>(x + y2) * r.fb
                                          : static_cast<double>(x) + static_cast<double>(y2) * r.fb;
            const SampleContext k = ContextOf<F>(state, r);
            StoreThrough<F>(main, k, mainStates, w1, y1);
            StoreThrough<F>(second, k, secondStates, static_cast<double>(y1) * r.fb, y2);
            out[i] += static_cast<float>(static_cast<double>(y2 + y1) * r.g);
            Advance<F>(r, v, levelStep);
        }
    }
    if constexpr (F.freezeFade && !F.silence)
        state.FreezeFadeLevel[tap] = r.level;
}

}  // namespace delaytap

template <DelayTapFeatures F>
void ProcessDelayTap(int32_t channels, const TapBlockValues& values, RDelayState& state, int32_t tap,
                     float** inputs, float** outputs, int32_t start, int32_t count)
{
    if (count <= 0 || channels <= 0)
        return;
    if (channels == 2)
    {
        delaytap::ProcessStereo<F>(values, state, tap, inputs, outputs, start, count);
        return;
    }
    // Each channel reads the stored fade level; all end on the same one.
    const float level = state.FreezeFadeLevel[tap];
    for (int32_t c = 0; c < channels; ++c)
    {
        state.FreezeFadeLevel[tap] = level;
        delaytap::ProcessChannel<F>(values, state, tap, c, inputs[c] + start, outputs[c] + start, count);
    }
}

// The 256 instances of one mode and algorithm, indexed by the eight remaining features (ramped
// outermost, silence innermost), each the canonical instance of its combination.
template <DelayMode Mode, DelayAlgorithm Algorithm>
struct DelayTapKernelTable
{
    static constexpr DelayTapFeatures At(int32_t sub)
    {
        const int32_t ramped = sub >> 7;
        const int32_t rest = sub & 127;
        return DelayTapFeaturesAt(((ramped * 3 + static_cast<int32_t>(Mode)) * 128 + rest) * 2 +
                                  static_cast<int32_t>(Algorithm));
    }

    template <std::size_t... I>
    static constexpr std::array<DelayTapKernel, 256> Build(std::index_sequence<I...>)
    {
        return {&ProcessDelayTap<CanonicalDelayTapFeatures(At(static_cast<int32_t>(I)))>...};
    }
};

#define DELAY_TAP_KERNEL_TABLE(MODE, ALGORITHM)                                                                     \
    extern const std::array<DelayTapKernel, 256> kDelayTapKernels##MODE##ALGORITHM;                               \
    constexpr std::array<DelayTapKernel, 256> kDelayTapKernels##MODE##ALGORITHM =                                 \
        DelayTapKernelTable<DelayMode::MODE, DelayAlgorithm::ALGORITHM>::Build(std::make_index_sequence<256>());
