#include "plugin/RModuleAudioHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/primitives/RPrimitives.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RRealParameter.h"

RBandValue RBandValue::Of(const RRealParameter& parameter)
{
    return RBandValue{parameter.GetAppliedValue(), nullptr};
}

namespace {

// The per-sample modulation step of the process context.
constexpr int32_t kModulationStep = 16;

void CopyChannel(float* out, const float* in, int32_t samples)
{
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
    if (value.perSample)
        std::memcpy(chunk, value.perSample + offset, static_cast<size_t>(count) * sizeof(float));
    else
        std::fill(chunk, chunk + count, static_cast<float>(value.value));
}

// The stereo pan matrix at one sample, times scale and gain.
inline void PanSample(float inL, float inR, float p, float g, float s, float& outL, float& outR)
{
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

struct RPanCoefficients
{
    float pan, gain, scale;
};

// The per-sample pan matrix through stack chunks; coefficients(pan, other) gives each sample's.
template <typename Coefficients>
void PanPerSample(const RBandValue& pan, const RBandValue& other, float** inputs, float** outputs, int32_t samples,
                  bool accumulate, Coefficients coefficients)
{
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
            PanSample(inputs[0][done + i], inputs[1][done + i], k.pan, k.gain, k.scale, l, r);
            outputs[0][done + i] = (accumulate ? outputs[0][done + i] : 0.0f) + l;
            outputs[1][done + i] = (accumulate ? outputs[1][done + i] : 0.0f) + r;
        }
    }
}

float WideningCompensation(double w)
{
    const double decibels = w >= 0.0 ? 0.55 * w * w - 4.85 * w : -2.3 * w;
    return static_cast<float>(std::exp(decibels * kDecibelExponent));
}

}  // namespace

void RAudioPlugin::ApplyGainParameterBand(RAudioPlugin& plugin, const RBandValue& decibels, float** inputs,
                                          float** outputs, int32_t samples, float extraGain, int32_t channelLimit)
{
    const int32_t channels = std::min(channelLimit, plugin.effectiveChannelCount);
    const bool extra = std::fabs(extraGain - 1.0f) >= 1e-10f;
    if (decibels.perSample)
    {
        alignas(32) float gains[kBandChunk];
        for (int32_t done = 0; done < samples; done += kBandChunk)
        {
            const int32_t count = std::min(kBandChunk, samples - done);
            for (int32_t i = 0; i < count; ++i)
                gains[i] = std::exp(decibels.perSample[done + i] * static_cast<float>(kDecibelExponent)) *
                           (extra ? extraGain : 1.0f);
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < count; ++i)
                    outputs[c][done + i] = inputs[c][done + i] * gains[i];
        }
        return;
    }
    if (extra || std::fabs(decibels.value) >= 1e-10)
    {
        const float g = static_cast<float>(std::exp(decibels.value * kDecibelExponent)) * extraGain;
        for (int32_t c = 0; c < channels; ++c)
            VectorMultiplyAdd(outputs[c], inputs[c], samples, g, 0.0f);
    }
    else if (inputs != outputs)
    {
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
        PassThrough(inputs, outputs, channels, samples, accumulate);
        return;
    }
    if (pan.perSample || law.perSample)
    {
        // The law sets the level at full pan: 6 dB keeps the sum.
        PanPerSample(pan, law, inputs, outputs, samples, accumulate, [](float p, float lawDecibels) {
            const float k = std::exp((lawDecibels - 6.0f) * static_cast<float>(kDecibelExponent));
            return RPanCoefficients{p, 1.0f, 1.0f + (k - 1.0f) * std::fabs(p)};
        });
        return;
    }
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
        ApplyVolumeParameterBand(plugin, volume, inputs, outputs, samples, accumulate);
        return;
    }
    if (volume.perSample || pan.perSample)
    {
        PanPerSample(pan, volume, inputs, outputs, samples, accumulate,
                     [](float p, float v) { return RPanCoefficients{p, v * v, 1.0f}; });
        return;
    }
    const double v = volume.value;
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
    if (plugin.effectiveChannelCount < 2)
        return;
    auto widen = [&](int32_t offset, int32_t count, double w) {
        float* left = buffers[0] + offset;
        float* right = buffers[1] + offset;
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
    for (int32_t done = 0; done < samples; done += kModulationStep)
        widen(done, std::min(kModulationStep, samples - done), widening.perSample[done]);
}

namespace
{
// wet := wet W + dry V on every channel, with the amount a of sample i from amountAt(i) giving
// W = a, V = 1 - a (or sin and cos of a pi/2 with equal power), built in stack chunks.
template <typename AmountAt>
void MixPerSample(int32_t channels, float** dry, float** wet, int32_t samples, bool equalPower, AmountAt amountAt)
{
    alignas(32) float weightWet[kBandChunk];
    alignas(32) float weightDry[kBandChunk];
    for (int32_t done = 0; done < samples; done += kBandChunk)
    {
        const int32_t count = std::min(kBandChunk, samples - done);
        for (int32_t i = 0; i < count; ++i)
        {
            const float a = amountAt(done + i);
            if (equalPower)
            {
                const float theta = a * 1.5707963705062866f;
                weightWet[i] = std::sin(theta);
                weightDry[i] = std::cos(theta);
            }
            else
            {
                weightWet[i] = a;
                weightDry[i] = 1.0f - a;
            }
        }
        for (int32_t c = 0; c < channels; ++c)
            VectorMixInPlaceBuffers(wet[c] + done, dry[c] + done, count, weightWet, weightDry);
    }
}

void MixSteady(int32_t channels, float** dry, float** wet, int32_t samples, bool equalPower, double a)
{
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
    meter.SetAppliedValue(value);
    if (meter.GetValue().GetValue() != value)
        meter.GetValue().SetValue(value);
    meter.QueuePendingChange();
}
}  // namespace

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
    if (samples <= 0)
        return;
    const double a = amount.GetAppliedValue();
    if (std::fabs(a - amount.GetRampStart()) >= 1e-10)
    {
        const double a0 = amount.MoveRampStart(a);
        const double step = (a - a0) / samples;
        MixPerSample(effectiveChannelCount, dry, wet, samples, equalPower,
                     [&](int32_t i) { return static_cast<float>(a0 + i * step); });
        return;
    }
    MixSteady(effectiveChannelCount, dry, wet, samples, equalPower, a);
}

void RAudioPlugin::SetMeterValue(RRealParameter& meter, double peak, int32_t samples)
{
    SetMeter(meter, std::max(meter.GetAppliedValue() - samples * meterFallStep, peak));
}

void RAudioPlugin::SetMeterValueDecay(RRealParameter& meter, double peak, int32_t samples)
{
    SetMeter(meter, std::max(meter.GetAppliedValue() * std::pow(meterDecay, samples), peak));
}

void RAudioPlugin::SetReductionMeterValue(RRealParameter& meter, double gain, int32_t samples)
{
    const double shown = std::exp(meter.GetAppliedValue() * kDecibelExponent);
    const double reduction = std::max((1.0 - shown) * std::pow(meterDecay, samples), 1.0 - gain);
    SetMeter(meter, std::log(std::max(1.0 - reduction, 1e-10)) * 8.685889638065037);
}
