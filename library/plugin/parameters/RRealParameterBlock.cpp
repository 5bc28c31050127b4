/*
 * Prepares a parameter's movement over one block and renders it with modulation, as a single
 * number or as a buffer. PrepareBlock has to run first for each block: it records the ends of the
 * value ramp and whether value and modulation stand still, and the query and render methods work
 * from these records. The plain methods work on the kind's curve, the logarithmic ones on the
 * logarithm of the range; both apply the modulation there and map back at the end.
 */
#include <algorithm>
#include <cmath>

#include "plugin/modulators/RModulationState.h"
#include "plugin/parameters/RRealParameter.h"

namespace {

// The control-curve position of a value: normalised into the range, clamped to 0..1.
double CurveOf(const RDoubleValue& v, double value)
{
    const double range = v.maximum - v.minimum;
    return v.CurveFromNormalized(range != 0.0 ? std::clamp((value - v.minimum) / range, 0.0, 1.0) : 0.0);
}

// The logarithmic ends of a range; a minimum at or below 0 has no logarithm.
struct LogEnds
{
    // The declaration order matters: l0 and l1 are initialised from minimum, so it has to stay the
    // first member.
    double minimum, l0, l1;

    explicit LogEnds(const RDoubleValue& v)
        : minimum(std::max(v.minimum, 1e-300)), l0(std::log(minimum)), l1(std::log(std::max(v.maximum, minimum)))
    {
    }
    double Position(double value) const
    {
        // In a range of 20 .. 20000 the value 200 lies at ln 10 / ln 1000 = 1/3. A range without
        // extent gives 0 instead of a division by zero.
        return l1 > l0 ? (std::log(std::max(value, minimum)) - l0) / (l1 - l0) : 0.0;
    }
    double Value(double position) const { return std::exp(l0 + position * (l1 - l0)); }
};

// Fills the ramp from `start` to `end` over count samples; constant when it hardly moves or when
// the modulation alone moves the block.
template <typename T>
void FillBlockRamp(T* out, int32_t count, double start, double end, bool constant)
{
    // count must be above 0; both callers return before this for an empty block. A ramp from 0 to
    // 1 over 4 samples writes 0, 0.25, 0.5, 0.75, so the end itself is left to the next block.
    const double step = (end - start) / count;
    // The negated comparison also sends a step that is not a number to the constant fill.
    if (constant || !(std::fabs(step) >= 1e-10))
    {
        std::fill(out, out + count, static_cast<T>(start));
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<T>(start + i * step);
}

}  // namespace

void RRealParameter::PrepareBlock(RModulationVoice* voice, int32_t count)
{
    RModulationState* state = GetModulationState();
    if (!state)
        return;
    const double now = GetAppliedValue();
    blockStart = MoveRampStart(now);
    blockEnd = now;
    const double d = std::fabs(blockStart - blockEnd);
    // Written as a negation so that a difference that is not a number counts as a change.
    valueChanged = !(d < 1e-10);
    modulated = state->IsModulationActive();
    // Active modulation without a voice cannot be asked whether it rests, so it counts as moving.
    modulationSteady = !modulated || (voice && state->IsStaticForBlock(*voice, count));
    blockConstant = d < 1e-10 && modulationSteady;
}

bool RRealParameter::IsBlockConstantFor(RModulationVoice* voice, int32_t count) const
{
    if (blockConstant)
        return true;
    RModulationState* state = GetModulationState();
    // The block may have been prepared with another voice or with none, so the modulation is asked
    // again for this voice; a value that moved rules out a constant block whatever the voice.
    return !valueChanged && modulated && voice && state && state->IsStaticForBlock(*voice, count);
}

double RRealParameter::GetBlockValue(RModulationVoice* voice, int32_t count) const
{
    RModulationState* state = GetModulationState();
    // Without a modulation state PrepareBlock returns before recording anything, so the applied
    // value is read instead of blockEnd.
    if (!state || !modulated || !voice)
        return state ? blockEnd : GetAppliedValue();
    const RDoubleValue& v = GetValue();
    const double c = state->ApplyModulation(CurveOf(v, blockStart), *voice, count);
    return v.minimum + (v.maximum - v.minimum) * v.CurveToNormalized(c);
}

double RRealParameter::GetBlockValueLogarithmic(RModulationVoice* voice, int32_t count) const
{
    RModulationState* state = GetModulationState();
    if (!state || !modulated || !voice)
        return state ? blockEnd : GetAppliedValue();
    const LogEnds ends(GetValue());
    return ends.Value(state->ApplyModulation(ends.Position(blockStart), *voice, count));
}

namespace {

// The ramp on the control curve, the voice's modulation added, mapped back into the range.
template <typename T>
void RenderOnCurve(const RRealParameter& p, RModulationVoice* voice, int32_t count, T* out)
{
    if (count <= 0)
        return;
    const RDoubleValue& v = p.GetValue();
    FillBlockRamp(out, count, CurveOf(v, p.blockStart), CurveOf(v, p.blockEnd), p.modulated && !p.valueChanged);
    RModulationState* state = p.GetModulationState();
    if (state && p.modulated && voice)
    {
        if constexpr (sizeof(T) == sizeof(float))
            state->ApplyToBuffer(*voice, out, count);
        else
            state->ApplyModulationToBuffer(*voice, out, count);
    }
    const double range = v.maximum - v.minimum;
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<T>(v.minimum + range * v.CurveToNormalized(out[i]));
}

}  // namespace

void RRealParameter::RenderBlock(RModulationVoice* voice, int32_t count, float* out) const
{
    RenderOnCurve(*this, voice, count, out);
}

void RRealParameter::RenderBlockDouble(RModulationVoice* voice, int32_t count, double* out) const
{
    RenderOnCurve(*this, voice, count, out);
}

void RRealParameter::RenderBlockLogarithmic(RModulationVoice* voice, int32_t count, double* out) const
{
    if (count <= 0)
        return;
    const LogEnds ends(GetValue());
    FillBlockRamp(out, count, ends.Position(blockStart), ends.Position(blockEnd), modulated && !valueChanged);
    RModulationState* state = GetModulationState();
    if (state && modulated && voice)
        state->ApplyModulationToBuffer(*voice, out, count);
    for (int32_t i = 0; i < count; ++i)
        out[i] = ends.Value(out[i]);
}
