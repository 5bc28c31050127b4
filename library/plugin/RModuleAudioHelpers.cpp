/*
 * Applies gain, volume, pan, width, dry/wet mixes and blends to blocks of samples, and moves
 * meters. The band routines take an RBandValue, which is either one steady number or a value for
 * each sample, and choose their loop by which it is. The block routines take the parameter itself
 * and ramp from its ramp start to its applied value. Reading such a ramp also moves the ramp start
 * on, so a parameter should go through one of them once a block; a second pass would find it
 * standing still. Neutral settings mostly skip the arithmetic or reduce to a copy or a plain add.
 */
#include "plugin/RModuleAudioHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/primitives/RPrimitives.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/modulators/RModulationState.h"
#include "plugin/parameters/RRealParameter.h"

// With no sample buffer in the result, the band routines take their steady branch.
RBandValue RBandValue::Of(const RRealParameter& parameter)
{
    return RBandValue{parameter.GetAppliedValue(), nullptr};
}

// The result may point into the caller's buffer, which must then stay alive and unchanged for as
// long as the value is used. The buffer is filled only when the value really moves within the
// block; otherwise a single number stands for the whole block.
RBandValue RBandValue::Of(const RRealParameter& parameter, RModulationVoice* voice, int32_t samples, float* buffer,
                          int32_t capacity)
{
    if (!parameter.GetModulationState())
        return Of(parameter);
    // The capacity test has to come before the rendering, which writes one float per sample. With
    // a capacity of 256, a block of 512 samples gets the single block value instead.
    if (buffer && samples > 0 && samples <= capacity && !parameter.IsBlockConstantFor(voice, samples))
    {
        parameter.RenderBlock(voice, samples, buffer);
        return RBandValue{buffer[0], buffer};
    }
    return RBandValue{parameter.GetBlockValue(voice, samples), nullptr};
}

// Returns false with the fields left as they were when the parameter has no modulation state, so
// the caller must not read them then.
bool RBlockValue::Prepare(RRealParameter& parameter)
{
    RModulationState* modulation = parameter.GetModulationState();
    if (!modulation)
        return false;
    end = parameter.GetAppliedValue();
    // Hands back the old ramp start and moves it to the end value, so a second call in the same
    // block would report no ramp.
    start = parameter.MoveRampStart(end);
    ramping = std::fabs(start - end) >= 1e-10;
    // Whether the context's sources hold still is known per context; this is the module's own
    // part of the answer.
    modulated = modulation->IsModulationActive();
    // Ramping and modulation are separate reasons to change within a block: a move from 0.2 to 0.5
    // without active modulation is static but not constant.
    isStatic = !modulated;
    constant = !ramping && isStatic;
    return true;
}

namespace {

// The per-sample modulation step of the process context.
constexpr int32_t kModulationStep = 16;

void CopyChannel(float* out, const float* in, int32_t samples)
{
    // In-place calls cost nothing, and memmove also copes with buffers that partly overlap.
    if (out != in)
        std::memmove(out, in, static_cast<size_t>(samples) * sizeof(float));
}

// out = in x g, or out += in x g.
void Scale(float* out, const float* in, int32_t samples, float g, bool accumulate)
{
    if (accumulate)
        VectorMultiplyAccumulate(out, in, samples, g);
    else
        VectorMultiplyAdd(out, in, samples, g, 0.0f);
}

// Pass-through of every channel: added with accumulate, else copied where the buffers differ.
void PassThrough(float** inputs, float** outputs, int32_t channels, int32_t samples, bool accumulate)
{
    for (int32_t c = 0; c < channels; ++c)
    {
        if (accumulate)
            VectorMultiplyAccumulate(outputs[c], inputs[c], samples, 1.0f);
        else
            CopyChannel(outputs[c], inputs[c], samples);
    }
}

// Fills chunk with the value's samples from offset (the steady value repeated).
void Fill(const RBandValue& value, float* chunk, int32_t offset, int32_t count)
{
    // The offset applies only to per-sample data; a steady value is the same at any place in the
    // block.
    if (value.perSample)
        std::memcpy(chunk, value.perSample + offset, static_cast<size_t>(count) * sizeof(float));
    else
        std::fill(chunk, chunk + count, static_cast<float>(value.value));
}

// The stereo pan matrix at one sample, times scale and gain.
inline void PanSample(float inL, float inR, float p, float g, float s, float& outL, float& outR)
{
    // The side panned away from loses level, and what it loses is added to the other side, so the
    // sum of both channels is kept before scale and gain. With p = 0.5, left 1 and right 0.4
    // become 0.5 and 0.9; with p = 1 the left is silent and the right carries both.
    float ll, lr, rl, rr;
    if (p >= 0.0f)
    {
        ll = 1.0f - p;
        lr = 0.0f;
        rl = p;
        rr = 1.0f;
    }
    else
    {
        ll = 1.0f;
        lr = -p;
        rl = 0.0f;
        rr = 1.0f + p;
    }
    outL = (ll * inL + lr * inR) * s * g;
    outR = (rl * inL + rr * inR) * s * g;
}

// Gain and scale are simply multiplied together: the volume case sets the gain and leaves the
// scale at 1, the law case does the reverse.
struct RPanCoefficients
{
    float pan, gain, scale;
};

// The per-sample pan matrix through stack chunks; coefficients(pan, other) gives each sample's.
template <typename Coefficients>
void PanPerSample(const RBandValue& pan, const RBandValue& other, float** inputs, float** outputs, int32_t samples,
                  bool accumulate, Coefficients coefficients)
{
    // Both values are spread into arrays even if one of them is steady, so a single loop serves
    // every combination. The stack chunks keep the work free of allocation whatever the block
    // length.
    alignas(32) float pans[kBandChunk];
    alignas(32) float others[kBandChunk];
    for (int32_t done = 0; done < samples; done += kBandChunk)
    {
        const int32_t count = std::min(kBandChunk, samples - done);
        Fill(pan, pans, done, count);
        Fill(other, others, done, count);
        for (int32_t i = 0; i < count; ++i)
        {
            const RPanCoefficients k = coefficients(pans[i], others[i]);
            float l, r;
            // Both results are worked out before either output is written, because with in-place
            // buffers the first write would destroy an input the second channel still needs.
            PanSample(inputs[0][done + i], inputs[1][done + i], k.pan, k.gain, k.scale, l, r);
            outputs[0][done + i] = (accumulate ? outputs[0][done + i] : 0.0f) + l;
            outputs[1][done + i] = (accumulate ? outputs[1][done + i] : 0.0f) + r;
        }
    }
}

// Level correction for a widening w, as a linear gain. It is 0 dB at w = 0, 0.55 - 4.85 = -4.3 dB
// (about 0.61) at w = 1, and +2.3 dB (about 1.30) at w = -1; both branches meet at 0, so there is
// no jump there.
float WideningCompensation(double w)
{
    const double decibels = w >= 0.0 ? 0.55 * w * w - 4.85 * w : -2.3 * w;
    return static_cast<float>(std::exp(decibels * kDecibelExponent));
}

}  // namespace

void RAudioPlugin::ApplyGainParameterBand(RAudioPlugin& plugin, const RBandValue& decibels, float** inputs,
                                          float** outputs, int32_t samples, float extraGain, int32_t channelLimit)
{
    // Channels from the limit upwards are neither scaled nor copied, so their outputs keep what
    // they held.
    const int32_t channels = std::min(channelLimit, plugin.effectiveChannelCount);
    const bool extra = std::fabs(extraGain - 1.0f) >= 1e-10f;
    if (decibels.perSample)
    {
        alignas(32) float gains[kBandChunk];
        for (int32_t done = 0; done < samples; done += kBandChunk)
        {
            const int32_t count = std::min(kBandChunk, samples - done);
            // The exponentials are computed once per chunk and shared by the channels. A value of
            // -6 dB gives a gain of about 0.501 before the extra gain.
            for (int32_t i = 0; i < count; ++i)
                gains[i] = std::exp(decibels.perSample[done + i] * static_cast<float>(kDecibelExponent)) *
                           (extra ? extraGain : 1.0f);
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < count; ++i)
                    outputs[c][done + i] = inputs[c][done + i] * gains[i];
        }
        return;
    }
    // Either a level other than 0 dB or an extra gain other than 1 calls for the multiplication;
    // only when both are neutral can the samples be copied.
    if (extra || std::fabs(decibels.value) >= 1e-10)
    {
        const float g = static_cast<float>(std::exp(decibels.value * kDecibelExponent)) * extraGain;
        for (int32_t c = 0; c < channels; ++c)
            VectorMultiplyAdd(outputs[c], inputs[c], samples, g, 0.0f);
    }
    else if (inputs != outputs)
    {
        // The test above compares the arrays of pointers, while CopyChannel compares the buffers
        // themselves, so two different arrays that name the same buffers still cause no copying.
        for (int32_t c = 0; c < channels; ++c)
            CopyChannel(outputs[c], inputs[c], samples);
    }
}

void RAudioPlugin::ApplyVolumeParameterBand(RAudioPlugin& plugin, const RBandValue& volume, float** inputs,
                                            float** outputs, int32_t samples, bool accumulate)
{
    const int32_t channels = plugin.effectiveChannelCount;
    if (volume.perSample)
    {
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < samples; ++i)
            {
                // The volume is squared to give the gain, so 0.5 plays at 0.25, about -12 dB. The
                // steady branch below must use the same curve, or the level would jump when
                // modulation starts or stops.
                const float g = volume.perSample[i] * volume.perSample[i];
                outputs[c][i] = (accumulate ? outputs[c][i] : 0.0f) + inputs[c][i] * g;
            }
        return;
    }
    if (std::fabs(volume.value - 1.0) >= 1e-10)
    {
        const auto g = static_cast<float>(volume.value * volume.value);
        for (int32_t c = 0; c < channels; ++c)
            Scale(outputs[c], inputs[c], samples, g, accumulate);
    }
    else
    {
        PassThrough(inputs, outputs, channels, samples, accumulate);
    }
}

void RAudioPlugin::ApplyPanoramaLawBand(RAudioPlugin& plugin, const RBandValue& pan, const RBandValue& law,
                                        float** inputs, float** outputs, int32_t samples, bool accumulate)
{
    const int32_t channels = plugin.effectiveChannelCount;
    if (channels != 2)
    {
        // Pan and law have no effect unless there are exactly two channels; the signal still has
        // to reach the outputs.
        PassThrough(inputs, outputs, channels, samples, accumulate);
        return;
    }
    if (pan.perSample || law.perSample)
    {
        // The law sets the level at full pan: 6 dB keeps the sum.
        PanPerSample(pan, law, inputs, outputs, samples, accumulate, [](float p, float lawDecibels) {
            // The correction grows linearly with the distance from the centre, from 1 there to k
            // at full pan. A law of 3 dB gives k of about 0.708, so at p = 0.5 the scale is about
            // 0.854.
            const float k = std::exp((lawDecibels - 6.0f) * static_cast<float>(kDecibelExponent));
            return RPanCoefficients{p, 1.0f, 1.0f + (k - 1.0f) * std::fabs(p)};
        });
        return;
    }
    // At the centre the law's scale is 1 whatever the law is, so the law need not be looked at.
    if (std::fabs(pan.value) < 1e-10)
    {
        PassThrough(inputs, outputs, channels, samples, accumulate);
        return;
    }
    const auto k = static_cast<float>(std::exp((law.value - 6.0) * kDecibelExponent));
    StereoPanGainLaw(outputs[0], outputs[1], inputs[0], inputs[1], samples, 1.0f, static_cast<float>(pan.value), k,
                     accumulate, nullptr);
}

void RAudioPlugin::ApplyVolumePanoramaBand(RAudioPlugin& plugin, const RBandValue& volume, const RBandValue& pan,
                                           float** inputs, float** outputs, int32_t samples, bool accumulate)
{
    if (plugin.effectiveChannelCount != 2)
    {
        // Without a stereo pair the pan is dropped, but the volume still applies.
        ApplyVolumeParameterBand(plugin, volume, inputs, outputs, samples, accumulate);
        return;
    }
    if (volume.perSample || pan.perSample)
    {
        // The pan goes first and the volume second, matching the order of the arguments the
        // function below receives; swapping one pair without the other would still compile.
        PanPerSample(pan, volume, inputs, outputs, samples, accumulate,
                     [](float p, float v) { return RPanCoefficients{p, v * v, 1.0f}; });
        return;
    }
    const double v = volume.value;
    // Steady values are sorted by cost: the pan matrix carries the squared volume as its gain, a
    // centred pan needs only the scaling, and unity volume as well leaves a plain pass.
    if (std::fabs(pan.value) >= 1e-10)
    {
        StereoPanGain(outputs[0], outputs[1], inputs[0], inputs[1], samples, static_cast<float>(v * v),
                      static_cast<float>(pan.value), accumulate, nullptr);
    }
    else if (std::fabs(v - 1.0) >= 1e-10)
    {
        for (int32_t c = 0; c < 2; ++c)
            Scale(outputs[c], inputs[c], samples, static_cast<float>(v * v), accumulate);
    }
    else
    {
        PassThrough(inputs, outputs, 2, samples, accumulate);
    }
}

void RAudioPlugin::ApplyStereoWideningBand(RAudioPlugin& plugin, const RBandValue& widening, float** buffers,
                                           int32_t samples)
{
    // Works in place on the first two channels; further channels are left alone.
    if (plugin.effectiveChannelCount < 2)
        return;
    auto widen = [&](int32_t offset, int32_t count, double w) {
        float* left = buffers[0] + offset;
        float* right = buffers[1] + offset;
        // A widening of 0 is width 1 and one of -1 is width 0. The kernel's own normalizing is
        // switched off, since the compensation gain that follows sets the level.
        StereoWidth(left, right, left, right, count, static_cast<float>(1.0 + w), false);
        const float g = WideningCompensation(w);
        VectorMultiplyAdd(left, left, count, g, 0.0f);
        VectorMultiplyAdd(right, right, count, g, 0.0f);
    };
    if (!widening.perSample)
    {
        if (std::fabs(widening.value) >= 1e-10)
            widen(0, samples, widening.value);
        return;
    }
    // The value is taken once per step of 16 samples and held, which spares an exponential for
    // each sample. A block of 40 runs as 16, 16 and 8 samples, with the values at samples 0, 16
    // and 32.
    for (int32_t done = 0; done < samples; done += kModulationStep)
        widen(done, std::min(kModulationStep, samples - done), widening.perSample[done]);
}

namespace
{
// wet := wet W + dry V on every channel, the weights of each stack chunk written by
// fillWeights(first sample, count, W, V).
template <typename FillWeights>
void MixWithWeights(int32_t channels, float** dry, float** wet, int32_t samples, FillWeights fillWeights)
{
    alignas(32) float weightWet[kBandChunk];
    alignas(32) float weightDry[kBandChunk];
    for (int32_t done = 0; done < samples; done += kBandChunk)
    {
        const int32_t count = std::min(kBandChunk, samples - done);
        // Called once per chunk, in rising order and before the channel loop. MixRamp depends on
        // this, as its callback carries its angles from one chunk to the next; calling it per
        // channel would advance the ramp too often.
        fillWeights(done, count, weightWet, weightDry);
        for (int32_t c = 0; c < channels; ++c)
            VectorMixInPlaceBuffers(wet[c] + done, dry[c] + done, count, weightWet, weightDry);
    }
}

// The mix with the amount a of each sample from amountAt(i): W = a, V = 1 - a, or with equal
// power sin and cos of a pi/2.
template <typename AmountAt>
void MixPerSample(int32_t channels, float** dry, float** wet, int32_t samples, bool equalPower, AmountAt amountAt)
{
    MixWithWeights(channels, dry, wet, samples, [&](int32_t first, int32_t count, float* w, float* v) {
        for (int32_t i = 0; i < count; ++i)
        {
            // The amount is indexed from the start of the block, the weights from the start of the
            // chunk. An amount of 0.5 gives 0.5 and 0.5, or about 0.707 each with equal power.
            const float a = amountAt(first + i);
            if (equalPower)
            {
                const float theta = a * 1.5707963705062866f;
                w[i] = std::sin(theta);
                v[i] = std::cos(theta);
            }
            else
            {
                w[i] = a;
                v[i] = 1.0f - a;
            }
        }
    });
}

// The mix along the amount ramp a0 + i step. Equal-power weights come from a rotation by the
// step's angle in double precision, which stays within 1e-12 of sin and cos over any block and
// costs a few multiplications a sample.
void MixRamp(int32_t channels, float** dry, float** wet, int32_t samples, bool equalPower, double a0, double step)
{
    if (!equalPower)
    {
        MixWithWeights(channels, dry, wet, samples, [&](int32_t first, int32_t count, float* w, float* v) {
            for (int32_t i = 0; i < count; ++i)
            {
                // Computed from the index rather than by repeated adding, so no rounding error
                // builds up. The end value belongs to the next block's first sample: from 0 to 1
                // over four samples the amounts are 0, 0.25, 0.5 and 0.75.
                const double a = a0 + (first + i) * step;
                w[i] = static_cast<float>(a);
                v[i] = static_cast<float>(1.0 - a);
            }
        });
        return;
    }
    // Four interleaved rotations (samples i, i + 1, i + 2, i + 3 turn by four steps at a time) so
    // the multiplications of one sample do not wait for the previous sample's.
    const double delta = step * 1.5707963267948966;
    // Each lane serves every fourth sample, so one turn spans four steps.
    const double turnCos = std::cos(4.0 * delta), turnSin = std::sin(4.0 * delta);
    double s[4], c[4];
    for (int k = 0; k < 4; ++k)
    {
        // Lane k starts at the angle of sample k; from there on only the rotation moves it.
        s[k] = std::sin((a0 + k * step) * 1.5707963267948966);
        c[k] = std::cos((a0 + k * step) * 1.5707963267948966);
    }
    // Chunks hold a multiple of four samples, so every chunk but the last starts on lane 0.
    static_assert(kBandChunk % 4 == 0);
    MixWithWeights(channels, dry, wet, samples, [&](int32_t, int32_t count, float* w, float* v) {
        // The loop works on local copies, which are written back after it so that the next chunk
        // goes on from the right angles.
        double ls[4] = {s[0], s[1], s[2], s[3]}, lc[4] = {c[0], c[1], c[2], c[3]};
        for (int32_t i = 0; i < count; i += 4)
        {
            // A block length that is no multiple of four leaves a short last group; this keeps the
            // writes within count. All four lanes still turn afterwards, which does no harm
            // because no chunk follows.
            const int32_t lanes = std::min(4, count - i);
            for (int k = 0; k < lanes; ++k)
            {
                w[i + k] = static_cast<float>(ls[k]);
                v[i + k] = static_cast<float>(lc[k]);
            }
            for (int k = 0; k < 4; ++k)
            {
                // Angle addition: sin(x + d) = sin x cos d + cos x sin d, and likewise for the
                // cosine. The new sine waits in a temporary because the cosine's line still needs
                // the old one.
                const double nextS = ls[k] * turnCos + lc[k] * turnSin;
                lc[k] = lc[k] * turnCos - ls[k] * turnSin;
                ls[k] = nextS;
            }
        }
        for (int k = 0; k < 4; ++k)
        {
            s[k] = ls[k];
            c[k] = lc[k];
        }
    });
}

void MixSteady(int32_t channels, float** dry, float** wet, int32_t samples, bool equalPower, double a)
{
    // Fully wet means the wet buffer already holds the result. An amount of 0 has no such
    // shortcut: the dry signal must still be brought into the wet buffer.
    if (a >= 0.9999999999)
        return;
    float wetGain = static_cast<float>(a);
    float dryGain = static_cast<float>(1.0 - a);
    if (equalPower)
    {
        const auto theta = static_cast<float>(a * 1.5707963267948966);
        wetGain = std::sin(theta);
        dryGain = std::cos(theta);
    }
    for (int32_t c = 0; c < channels; ++c)
        VectorMixInPlace(wet[c], dry[c], samples, wetGain, dryGain);
}

// The meter's common end: held in its range, applied, and carried to the editor.
void SetMeter(RRealParameter& meter, double value)
{
    const RDoubleValue& range = meter.GetValue();
    value = std::max(std::min(value, range.maximum), range.minimum);
    // The applied value moves on even if the editor's update below is refused, so the next block's
    // fall continues from here and not from what the editor shows.
    meter.SetAppliedValue(value);
    // A still meter posts nothing, so an editor showing it has nothing to repaint. The editor's
    // value is kept only once its change is posted: a post refused by the busy global lock
    // leaves the old one, and the next block posts again.
    const double shown = meter.GetValue().GetValue();
    if (shown == value)
        return;
    meter.GetValue().SetValue(value);
    if (!meter.TryQueuePendingChange())
        meter.GetValue().SetValue(shown);
}
}  // namespace

// The result replaces the wet buffers and the dry ones are only read. The parameter's ramp start
// plays no part, as any movement is already in the per-sample values.
void RAudioPlugin::MixDryWetBand(RAudioPlugin& plugin, const RBandValue& amount, float** dry, float** wet,
                                 int32_t samples, bool equalPower)
{
    const int32_t channels = plugin.effectiveChannelCount;
    if (amount.perSample)
        MixPerSample(channels, dry, wet, samples, equalPower, [&](int32_t i) { return amount.perSample[i]; });
    else
        MixSteady(channels, dry, wet, samples, equalPower, amount.value);
}

void RAudioPlugin::MixDryWet(RRealParameter& amount, float** dry, float** wet, int32_t samples, bool equalPower)
{
    // Leaving before the ramp is touched keeps a pending change for the next real block, and
    // avoids the division by zero below.
    if (samples <= 0)
        return;
    const double a = amount.GetAppliedValue();
    if (std::fabs(a - amount.GetRampStart()) >= 1e-10)
    {
        // The old start is returned and the new amount put in its place, so the next block takes
        // the steady path if nothing changes. Moving from 0.2 to 0.6 over 400 samples gives a step
        // of 0.001.
        const double a0 = amount.MoveRampStart(a);
        MixRamp(effectiveChannelCount, dry, wet, samples, equalPower, a0, (a - a0) / samples);
        return;
    }
    MixSteady(effectiveChannelCount, dry, wet, samples, equalPower, a);
}

// Falls by a fixed amount per sample, while a higher peak shows at once.
void RAudioPlugin::SetMeterValue(RRealParameter& meter, double peak, int32_t samples)
{
    SetMeter(meter, std::max(meter.GetAppliedValue() - samples * meterFallStep, peak));
}

void RAudioPlugin::SetMeterValueDecay(RRealParameter& meter, double peak, int32_t samples)
{
    // Raising the decay to the number of samples makes the fall independent of the block size:
    // without a new peak, two blocks of 64 fall as far as one of 128.
    SetMeter(meter, std::max(meter.GetAppliedValue() * std::pow(meterDecay, samples), peak));
}

void RAudioPlugin::SetReductionMeterValue(RRealParameter& meter, double gain, int32_t samples)
{
    // The meter holds decibels, but the fall works on the reduction, 1 minus the linear gain, so
    // it is converted here and back at the end.
    const double shown = std::exp(meter.GetAppliedValue() * kDecibelExponent);
    // A deeper reduction shows at once and a smaller one is approached by decay. From about -6 dB
    // the reduction is 0.5; if it decays by half while the gain is 1, 0.25 remains, which shows as
    // about -2.5 dB.
    const double reduction = std::max((1.0 - shown) * std::pow(meterDecay, samples), 1.0 - gain);
    // The floor keeps the logarithm finite when the gain reaches 0 (it then gives -200 dB), and
    // SetMeter holds the result in the meter's range. The factor is 20 / ln 10.
    SetMeter(meter, std::log(std::max(1.0 - reduction, 1e-10)) * 8.685889638065037);
}

// ---- Block routines: channel chores, gain ramps, pan, width and blend. They run inside the block
// loop, which already holds the plug-in's locks, and take none themselves; each leaves the samples
// alone in its no-work case (unity gain, centred pan, unchanged width, a blend of 0).

namespace
{
// A step or a difference below this counts as none.
constexpr double kLeast = 1e-10;

// The pan of one block. A parameter that moved since the last block ramps from its old value
// (plus the offset, held in -1..1) by a difference limited so that the ramp ends inside -1..1;
// otherwise the pan is the current value plus the offset, held in -1..1.
struct RPanCourse
{
    bool ramped = false;
    float start = 0.0f;
    float step = 0.0f;
};

// Needs a positive sample count, which the callers check first, because the ramp's step is divided
// by it. Each call uses up the parameter's ramp for the block.
RPanCourse PanOfBlock(RRealParameter& pan, int32_t samples, double offset)
{
    RPanCourse course;
    const double current = pan.GetAppliedValue();
    if (std::fabs(current - pan.GetRampStart()) >= kLeast)
    {
        const double previous = pan.MoveRampStart(current);
        const double p0 = std::clamp(previous + offset, -1.0, 1.0);
        double difference = current - previous;
        // The offset can push the start close to an end, so the travel is cut to the room left.
        // Going from 0.5 to 1.0 with an offset of 0.3 starts at 0.8 and moves by 0.2 rather than
        // 0.5.
        difference = difference > 0.0 ? std::min(difference, 1.0 - p0) : std::max(difference, -1.0 - p0);
        course.ramped = true;
        course.start = static_cast<float>(p0);
        course.step = static_cast<float>(difference / samples);
        return course;
    }
    course.start = static_cast<float>(std::clamp(current + offset, -1.0, 1.0));
    return course;
}

// A centred pan passes the signal: added with accumulate, else copied where the buffers differ.
void PassStereo(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int32_t samples,
                bool accumulate)
{
    if (accumulate)
    {
        VectorMultiplyAccumulate(outLeft, inLeft, samples, 1.0f);
        VectorMultiplyAccumulate(outRight, inRight, samples, 1.0f);
        return;
    }
    CopyChannel(outLeft, inLeft, samples);
    CopyChannel(outRight, inRight, samples);
}

// x^p as exp(ln(x) p); a gain at or below 0 stays 0 (its logarithm has no value).
double GainPower(double x, double exponent)
{
    return x > 0.0 ? std::exp(std::log(x) * exponent) : 0.0;
}

// The weights of one blend amount u: first min(u, 1), second min(2 - u, 1), with equal power both
// times 0.70710677 at u = 1 rising linearly to 1 at either end.
void BlendWeights(float u, bool equalPower, float& first, float& second)
{
    // The amount runs from 0 to 2: at 0 only the second signal sounds, at 2 only the first, and at
    // 1 both have full weight. At 0.5 the weights are 0.5 and 1.
    first = std::min(u, 1.0f);
    second = std::min(2.0f - u, 1.0f);
    if (equalPower)
    {
        const float away = std::fabs(u - 1.0f);
        // Gives 0.707 in the middle and 1 at both ends. At u = 0.5 it is about 0.854, which turns
        // the weights 0.5 and 1 into about 0.427 and 0.854.
        const float c = 0.70710677f - away * 0.70710677f + away;
        first *= c;
        second *= c;
    }
}
}  // namespace

void RAudioPlugin::CopyInputsToOutputs(float** inputs, float** outputs, int32_t samples)
{
    for (int32_t c = 0; c < effectiveChannelCount; ++c)
        CopyChannel(outputs[c], inputs[c], samples);
}

void RAudioPlugin::ClearChannels(float** buffers, int32_t samples)
{
    // A negative count would become a huge size once converted to size_t, so it is held at 0.
    for (int32_t c = 0; c < effectiveChannelCount; ++c)
        std::memset(buffers[c], 0, sizeof(float) * static_cast<size_t>(std::max(samples, 0)));
}

void RAudioPlugin::ScaleChannels(float** buffers, int32_t samples, float gain)
{
    for (int32_t c = 0; c < effectiveChannelCount; ++c)
        Scale(buffers[c], buffers[c], samples, gain, false);
}

void RAudioPlugin::ApplyGainRamp(RRealParameter& gain, float** buffers, int32_t samples, double rampArgument)
{
    double start = 0.0, step = 0.0;
    // Read once, ahead of the loop, so that all channels follow the same ramp. The return value is
    // not needed, as the kernel judges by the step whether the gain moves.
    gain.GetRamp(samples, start, step, rampArgument);
    for (int32_t c = 0; c < effectiveChannelCount; ++c)
        ApplyGainRampKernel(buffers[c], buffers[c], samples, start, step, false);
}

void RAudioPlugin::ApplyGainRampPower(RRealParameter& gain, float** buffers, int32_t samples, double rampArgument,
                                      double exponent)
{
    double start = 0.0, step = 0.0;
    if (gain.GetRamp(samples, start, step, rampArgument))
    {
        // Only the two ends are raised to the power and the gain runs straight between them. From
        // 0 to 1 with an exponent of 2, the middle of the block gets 0.5, not 0.25.
        const double end = GainPower(start + step * samples, exponent);
        start = GainPower(start, exponent);
        step = samples > 0 ? (end - start) / samples : 0.0;
    }
    else
    {
        // One raised to any power is still one, so the buffers can stay as they are.
        if (std::fabs(start - 1.0) < kLeast)
            return;
        start = GainPower(start, exponent);
        step = 0.0;
    }
    for (int32_t c = 0; c < effectiveChannelCount; ++c)
        ApplyGainRampKernel(buffers[c], buffers[c], samples, start, step, false);
}

void RAudioPlugin::ApplyGainRampCopy(RRealParameter& gain, float** inputs, float** outputs, int32_t samples,
                                     double rampArgument, bool accumulate)
{
    double start = 0.0, step = 0.0;
    gain.GetRamp(samples, start, step, rampArgument);
    for (int32_t c = 0; c < effectiveChannelCount; ++c)
        ApplyGainRampKernel(inputs[c], outputs[c], samples, start, step, accumulate);
}

void RAudioPlugin::ApplyGainRampToBuffer(RRealParameter& gain, const float* source, float* destination,
                                         int32_t samples, double rampArgument, bool accumulate)
{
    double start = 0.0, step = 0.0;
    gain.GetRamp(samples, start, step, rampArgument);
    ApplyGainRampKernel(source, destination, samples, start, step, accumulate);
}

// The source comes first here and the destination second, the reverse of the vector routines it
// calls. Both may be the same buffer, as the in-place ramps use it.
void RAudioPlugin::ApplyGainRampKernel(const float* source, float* destination, int32_t samples, double start,
                                       double step, bool accumulate)
{
    if (samples <= 0)
        return;
    const auto startF = static_cast<float>(start);
    const auto stepF = static_cast<float>(step);
    if (accumulate)
    {
        // When adding, the gain that needs no work is 0, since it contributes nothing; a gain of 1
        // must still be added.
        if (std::fabs(stepF) >= kLeast)
            VectorMultiplyAccumulateRamp(destination, source, samples, startF, stepF);
        else if (std::fabs(startF) >= kLeast)
            VectorMultiplyAccumulate(destination, source, samples, startF);
        return;
    }
    // When replacing, the neutral gain is 1, and even that needs a copy into a different
    // destination. A gain of 0 has to go through the scaling, or old samples would remain in the
    // output.
    if (std::fabs(stepF) >= kLeast)
        VectorMultiplyByRamp(destination, source, samples, startF, stepF);
    else if (std::fabs(startF - 1.0) >= kLeast)
        Scale(destination, source, samples, startF, false);
    else
        CopyChannel(destination, source, samples);
}

void RAudioPlugin::ApplyPan(RRealParameter& pan, const float* inLeft, const float* inRight, float* outLeft,
                            float* outRight, int32_t samples, bool accumulate)
{
    // Must come before PanOfBlock, which divides by the count and uses up the ramp.
    if (samples <= 0)
        return;
    const RPanCourse course = PanOfBlock(pan, samples, 0.0);
    if (course.ramped)
        StereoPanGainRamped(outLeft, outRight, inLeft, inRight, samples, 1.0f, 0.0f, course.start, course.step,
                            accumulate, nullptr);
    else if (std::fabs(course.start) >= kLeast)
        StereoPanGain(outLeft, outRight, inLeft, inRight, samples, 1.0f, course.start, accumulate, nullptr);
    else
        PassStereo(inLeft, inRight, outLeft, outRight, samples, accumulate);
}

void RAudioPlugin::ApplyPanWithLaw(RRealParameter& pan, RRealParameter& law, const float* inLeft,
                                   const float* inRight, float* outLeft, float* outRight, int32_t samples,
                                   bool accumulate)
{
    // The level at full pan: 10^((law - 6) / 20).
    const double factor = std::exp(law.GetAppliedValue() * kDecibelExponent - 0.6907755278982137);
    // A law of 6 dB gives a factor of 1, where the law changes nothing and the plain pan does the
    // same job; a law of 3 dB gives about 0.708.
    if (std::fabs(factor - 1.0) < 1e-5)
    {
        ApplyPan(pan, inLeft, inRight, outLeft, outRight, samples, accumulate);
        return;
    }
    if (samples <= 0)
        return;
    const auto k = static_cast<float>(factor);
    const RPanCourse course = PanOfBlock(pan, samples, 0.0);
    // Only the pan is ramped. The law's applied value is used for the whole block, so a change of
    // law takes effect at a block's start.
    if (course.ramped)
        StereoPanGainLawRamped(outLeft, outRight, inLeft, inRight, samples, 1.0f, 0.0f, course.start, course.step,
                               k, 0.0f, accumulate, nullptr);
    else if (std::fabs(course.start) >= kLeast)
        StereoPanGainLaw(outLeft, outRight, inLeft, inRight, samples, 1.0f, course.start, k, accumulate, nullptr);
    else
        PassStereo(inLeft, inRight, outLeft, outRight, samples, accumulate);
}

void RAudioPlugin::ApplyGainAndPan(RRealParameter& gain, RRealParameter& pan, float** inputs, float** outputs,
                                   int32_t samples, double rampArgument, double panOffset, bool accumulate)
{
    if (effectiveChannelCount != 2)
    {
        // The pan's ramp start is not moved on this path, as the pan is never read.
        ApplyGainRampCopy(gain, inputs, outputs, samples, rampArgument, accumulate);
        return;
    }
    if (samples <= 0)
        return;
    const RPanCourse course = PanOfBlock(pan, samples, panOffset);
    // The gain's ramp has not been read yet at this point, so the call below can read it itself
    // without a second reading in the same block.
    if (!course.ramped && std::fabs(course.start) < kLeast)
    {
        ApplyGainRampCopy(gain, inputs, outputs, samples, rampArgument, accumulate);
        return;
    }
    double start = 0.0, step = 0.0;
    const bool moving = gain.GetRamp(samples, start, step, rampArgument);
    // If either of the two moves, the ramped kernel handles both; a pan that stands still has a
    // step of 0 there.
    if (!course.ramped && !moving)
        StereoPanGain(outputs[0], outputs[1], inputs[0], inputs[1], samples, static_cast<float>(start),
                      course.start, accumulate, nullptr);
    else
        StereoPanGainRamped(outputs[0], outputs[1], inputs[0], inputs[1], samples, static_cast<float>(start),
                            static_cast<float>(step), course.start, course.step, accumulate, nullptr);
}

void RAudioPlugin::ApplyStereoWidth(RRealParameter& width, float** buffers, int32_t samples, bool normalize)
{
    if (effectiveChannelCount < 2 || samples <= 0)
        return;
    const double w = width.GetAppliedValue();
    if (std::fabs(w - width.GetRampStart()) >= kLeast)
    {
        // The kernel wants the width as 1 + w. The 1 shifts the start but cancels out of the step,
        // which is therefore the plain difference over the samples.
        const double w0 = width.MoveRampStart(w);
        StereoWidthRamped(buffers[0], buffers[1], buffers[0], buffers[1], samples, w0 + 1.0, (w - w0) / samples,
                          normalize);
    }
    else if (std::fabs(w) >= kLeast)
    {
        StereoWidth(buffers[0], buffers[1], buffers[0], buffers[1], samples, static_cast<float>(w + 1.0), normalize);
    }
}

// The result is left in the second buffers and the first ones are only read.
void RAudioPlugin::MixBlend(RRealParameter& blend, float** first, float** second, int32_t samples, bool equalPower)
{
    if (samples <= 0)
        return;
    const double b = blend.GetAppliedValue();
    if (std::fabs(b - blend.GetRampStart()) < kLeast)
    {
        // At a blend of 0 the second signal has weight 1 and the first 0, so the result is already
        // in place.
        if (std::fabs(b) < kLeast)
            return;
        float firstWeight = 0.0f, secondWeight = 0.0f;
        BlendWeights(static_cast<float>(b), equalPower, firstWeight, secondWeight);
        // The weights are passed in the order of the buffers, the target's own first.
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
            VectorMixInPlace(second[c], first[c], samples, secondWeight, firstWeight);
        return;
    }
    const double b0 = blend.MoveRampStart(b);
    const double step = (b - b0) / samples;
    for (int32_t c = 0; c < effectiveChannelCount; ++c)
    {
        const float* a = first[c];
        float* out = second[c];
        for (int32_t i = 0; i < samples; ++i)
        {
            float firstWeight = 0.0f, secondWeight = 0.0f;
            // Worked out anew for each sample because the weights bend at 1 and are not one
            // straight line: a ramp from 0.5 to 1.5 raises the first weight up to the middle, then
            // lowers the second.
            BlendWeights(static_cast<float>(b0 + i * step), equalPower, firstWeight, secondWeight);
            out[i] = out[i] * secondWeight + a[i] * firstWeight;
        }
    }
}
