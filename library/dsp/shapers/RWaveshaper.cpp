/*
 * Configures a saturation curve and runs it over blocks of samples. Setup turns a shape, a
 * threshold and two switches into scales, gains and a matching pair of functions, one for blocks
 * and one for single samples. The processing calls then write mix, and in one case evenWeight,
 * into the record and pick the block function for steady values or the single-sample one for
 * ramps. Both functions get the same record and channel state. Until Setup selects a curve, the
 * pair passes the input through.
 */
#include "dsp/shapers/RWaveshaper.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "dsp/primitives/RWaveshaperKernels.h"

namespace {

std::atomic<bool> saturationAntialiasing{true};

// The argument and output scales of the seven curve groups (single precision); each pair puts
// full-scale input where the curve flattens and gives unity slope at 0.
struct RGroupScales {
    float in;
    float out;
};
// In six groups the scales multiply to 1 because the raw curve has slope 1 at 0. Group 2, 1 - (z -
// 1)^2, starts with slope 2, hence its product of 0.5.
constexpr RGroupScales kGroupScales[7] = {{1.5707964f, 0.63661975f},
                                          {1.1941919f, 0.83738637f},
                                          {1.0f, 0.5f},
                                          {1.0f, 1.0f},
                                          {3.1415927f, 0.31830987f},
                                          {3.0f, 0.33333334f},
                                          {6.2831855f, 0.15915494f}};
// Shapes 7 and 8 reuse the curves of groups 1 and 6; Setup gives them the folding form.
constexpr int32_t kGroupOfShape[9] = {0, 1, 2, 3, 4, 5, 6, 1, 6};

// The group's curve at level t with the record's scales, as the direct kernels evaluate it.
float GroupCurve(int32_t group, float t, float inputScale, float outputScale)
{
    // Setup passes the distance above the threshold, 1 - threshold, so t is a magnitude. The
    // formulas of groups 1 and 2 are not odd functions and would not mirror a negative t.
    const float z = t * inputScale;
    switch (group) {
        case 0:
            return sinf(z) * outputScale;
        case 1: {
            const float q = 0.15f * (z * z);
            return (z - (q * z + q)) * outputScale;
        }
        case 2: {
            const float w = z - 1.0f;
            return (1.0f - w * w) * outputScale;
        }
        case 3:
            // The numerator is t, not z: both group scales are 1, so z times the output scale
            // would normally just give t back.
            return t / (z * z + 1.0f);
        case 4:
            return tanhf(z) * outputScale;
        case 5:
            // A rational approximation of tanh that reaches exactly 1 with zero slope at z = 3,
            // this group's input scale.
            return z * outputScale * (z * z + 27.0f) / (9.0f * z * z + 27.0f);
        default:
            return atanf(z) * outputScale;
    }
}

// One sample through a generic kernel: what the block kernel computes, for ramped parameters.
template <WaveshaperKernel Kernel>
float PerSampleOf(RWaveshaper& shaper, WaveshaperState& state, float x)
{
    float y;
    Kernel(shaper, state, &x, &y, 1);
    return y;
}

#define R_WAVESHAPER_ROW(Group)                                          \
    {&PerSampleOf<&RPrimitives::generic::Waveshape##Group##Antialiased>, \
     &PerSampleOf<&RPrimitives::generic::Waveshape##Group##Plain>,       \
     &PerSampleOf<&RPrimitives::generic::Waveshape##Group##Fold>,        \
     &PerSampleOf<&RPrimitives::generic::Waveshape##Group##Knee>,        \
     &PerSampleOf<&RPrimitives::generic::Waveshape##Group##KneeFold>},
// The row order, antialiased, plain, fold, knee, knee with fold, is what Setup's column arithmetic
// relies on.
constexpr RWaveshaper::PerSampleFunction kPerSample[7][5] = {R_WAVESHAPER_GROUPS(R_WAVESHAPER_ROW)};
#undef R_WAVESHAPER_ROW

float PassSample(RWaveshaper&, WaveshaperState&, float x)
{
    return x;
}

// memmove allows the buffers to overlap, and the count test keeps a negative count from turning
// into a huge size.
void PassBlock(RWaveshaper&, WaveshaperState&, const float* in, float* out, int32_t count)
{
    if (count > 0 && in != out)
        std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
}

}  // namespace

// Shape -1 matches none of the real shapes, so the first Setup with a shape from 0 to 8 cannot
// take the early return.
RWaveshaper::RWaveshaper()
    : mix(1.0f),
      threshold(0.0f),
      evenWeight(0.0f),
      shape(-1),
      antialiased(true),
      normalize(true),
      fullScaleCurve(0.0f),
      outputGain(0.0f),
      fullScaleValue(0.0f),
      inputScale(0.0f),
      outputScale(0.0f),
      foldFactor(0.0f),
      perSample(&PassSample),
      kernel(&PassBlock)
{
}

void SetSaturationAntialiasing(bool on)
{
    // Relaxed order is enough because the flag publishes no other data.
    saturationAntialiasing.store(on, std::memory_order_relaxed);
}

bool GetSaturationAntialiasing()
{
    return saturationAntialiasing.load(std::memory_order_relaxed);
}

void RWaveshaper::Setup(int32_t shapeType, double thresholdLevel, bool normalizeOutput, bool antialias)
{
    // The early return below compares this decision, not the argument, so flipping the global
    // switch takes effect on the next Setup even with unchanged arguments.
    const bool useAntialiasing =
        shapeType < 7 && antialias && GetSaturationAntialiasing() && thresholdLevel <= 1e-8;
    const float storedThreshold = static_cast<float>(thresholdLevel);
    if (shapeType == shape && useAntialiasing == antialiased && normalizeOutput == normalize &&
        std::fabs(static_cast<double>(threshold) - static_cast<double>(storedThreshold)) < 1e-10)
        return;
    shape = shapeType;
    threshold = storedThreshold;
    antialiased = useAntialiasing;
    normalize = normalizeOutput;

    const bool hasThreshold = thresholdLevel > 1e-8;
    if (hasThreshold) {
        // Threshold 0.75 gives a factor of 4 and an output scale of 0.25, so the range above the
        // threshold is stretched to full scale and shrunk back. Near 1 the factor is set to 1 to
        // avoid dividing by almost zero.
        const float r =
            thresholdLevel >= 0.9999999999 ? 1.0f : static_cast<float>(1.0 / (1.0 - thresholdLevel));
        inputScale = r;
        outputScale = static_cast<float>(1.0 - thresholdLevel);
        foldFactor = r < 100000.0f ? r : 100000.0f;
    } else {
        inputScale = 1.0f;
        outputScale = 1.0f;
        foldFactor = 1.0f;
    }

    // This must return before the table lookup, which has entries for 0 to 8 only.
    if (shapeType < 0 || shapeType > 8) {
        perSample = &PassSample;
        kernel = &PassBlock;
        fullScaleCurve = 1.0f;
        outputGain = 1.0f;
        fullScaleValue = 1.0f;
        return;
    }

    const int32_t group = kGroupOfShape[shapeType];
    inputScale *= kGroupScales[group].in;
    outputScale *= kGroupScales[group].out;
    const bool fold = shapeType >= 7;
    // A threshold adds 2 and folding adds 1, so both together select column 4. Column 0 needs
    // neither, since antialiasing was already ruled out for thresholds and folding shapes.
    const int32_t column = antialiased ? 0 : 1 + (hasThreshold ? 2 : 0) + (fold ? 1 : 0);
    perSample = kPerSample[group][column];
    kernel = SelectWaveshaperKernel(antialiased, hasThreshold, fold, shapeType);

    // Shape 0 with threshold 0.75 has an argument of 0.25 * 6.283, a quarter sine period, so the
    // curve value is the output scale, about 0.159.
    fullScaleCurve = GroupCurve(group, 1.0f - threshold, inputScale, outputScale);
    // The anti-aliased kernels differentiate the unscaled curve, so their gain carries the
    // output scale; that keeps both forms at the same level, normalised or not.
    const float formGain = antialiased ? outputScale : 1.0f;
    if (normalize) {
        // Continuing that example, 1 / (0.75 + 0.159) gives a gain of about 1.1. Without a
        // threshold, shape 0 gets about 1.571, or 1 in the antialiased form.
        outputGain = 1.0f / (threshold + fullScaleCurve) * formGain;
        fullScaleValue = 1.0f;
    } else {
        outputGain = formGain;
        fullScaleValue = threshold + fullScaleCurve;
    }
}

void RWaveshaper::ProcessRamped(WaveshaperState& state, const float* in, float* out, int32_t count,
                                double mixStart, double mixStep)
{
    if (std::fabs(mixStep) < 1e-10) {
        mix = static_cast<float>(mixStart);
        kernel(*this, state, in, out, count);
        return;
    }
    double value = mixStart;
    for (int32_t i = 0; i < count; ++i) {
        // The ramp accumulates in double and is narrowed per sample. Afterwards mix holds the last
        // sample's value, one step short of the ramp's end, so the next block must pass its own
        // start.
        mix = static_cast<float>(value);
        out[i] = perSample(*this, state, in[i]);
        value += mixStep;
    }
}

void RWaveshaper::ProcessRamped2(WaveshaperState& state, const float* in, float* out, int32_t count,
                                 double mixStart, double mixStep, double evenStart, double evenStep)
{
    // One moving parameter is enough to leave the block kernel, which reads a single mix and
    // evenWeight from the record for the whole call.
    if (std::fabs(mixStep) < 1e-10 && std::fabs(evenStep) < 1e-10) {
        mix = static_cast<float>(mixStart);
        evenWeight = static_cast<float>(evenStart);
        kernel(*this, state, in, out, count);
        return;
    }
    double mixValue = mixStart;
    double evenValue = evenStart;
    for (int32_t i = 0; i < count; ++i) {
        mix = static_cast<float>(mixValue);
        evenWeight = static_cast<float>(evenValue);
        out[i] = perSample(*this, state, in[i]);
        mixValue += mixStep;
        evenValue += evenStep;
    }
}
