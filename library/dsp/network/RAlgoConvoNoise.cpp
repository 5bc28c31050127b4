/*
 * Resolves stored arguments and the current settings into a noise response for each channel, then
 * convolves the channel with it. SetArguments only keeps values and flags, so new arguments take
 * effect at the next Prepare, which also creates the engines. A channel whose engine is missing or
 * not built gives silence. PlanRoom repeats Prepare's random draw so that both leave the stream at
 * the same place.
 */
#include "dsp/network/RAlgoConvoNoise.h"

#include "dsp/network/RAlgoArgumentFields.h"

#include <algorithm>
#include <cmath>

void RAlgoConvoNoise::SetArguments(RString text)
{
    RAlgoArgumentFields fields(std::move(text));
    fields.Next();
    shape = fields.Number();
    if (!fields.Next())
        return;
    // A length of 0 leaves the flag clear, and Prepare and AddCost then take the settings' decay
    // time instead.
    length = std::clamp(fields.Number(), 0.0, 60.0);
    lengthGiven = length > 0;
    // Each value is stored when read; its flag says whether it is used.
    const struct {
        double* value;
        bool* given;
        bool positiveOnly;
    } rest[] = {{&lowPassCurve, &lowPassCurveGiven, false},
                {&lowPassQ, &lowPassQGiven, true},
                {&lowPassFrequency, &lowPassFrequencyGiven, true},
                {&highPassCurve, &highPassCurveGiven, false},
                {&highPassQ, &highPassQGiven, true},
                {&highPassFrequency, &highPassFrequencyGiven, true}};
    // Fields are positional and reading stops at the first missing one, leaving later values and
    // flags as they were. A curve of 0 counts as given, while a Q or frequency of 0 or less falls
    // back to the shelf settings.
    for (const auto& field : rest) {
        if (!fields.Next())
            return;
        *field.value = fields.Number();
        *field.given = !field.positiveOnly || *field.value > 0;
    }
}

void RAlgoConvoNoise::Reset()
{
    for (auto& engine : engines)
        engine->Reset();
}

void RAlgoConvoNoise::Prepare(int32_t channel, RAlgoContext& context)
{
    const RAlgoSettings& s = context.settings;
    const double rate = s.sampleRate;
    RNoiseResponse response;
    // For example, 2 s at 48000 Hz gives 96000 samples.
    const double samples = std::nearbyint((lengthGiven ? length : s.decayTime) * rate);
    // The engine makes a length below one sample one sample, and cuts very long ones.
    response.length =
        samples >= 1 ? static_cast<int32_t>(std::min(samples, double(kMaxNoiseResponseLength))) : 0;
    const uint32_t x = context.DrawBits();
    // The factor channel + 1 gives channels different seeds from equal draws and keeps channel 0
    // from always getting seed 0. The unsigned product wraps: a draw of 5 gives channel 1 the seed
    // 10.
    response.seed = static_cast<uint32_t>(channel + 1) * (x == 0xFFFFFFFFu ? 0u : x);
    response.shape = shape;
    // A given argument wins, then the shelf if it is on, then a fixed value.
    response.lowPassFrequency =
        lowPassFrequencyGiven ? lowPassFrequency : (s.highShelfOn ? s.highShelfFrequency : 100000.0);
    response.lowPassQ = lowPassQGiven ? lowPassQ : (s.highShelfOn ? s.highShelfQ : 100000.0);
    response.lowPassCurve = lowPassCurveGiven ? lowPassCurve : 0.0;
    response.highPassFrequency =
        highPassFrequencyGiven ? highPassFrequency : (s.lowShelfOn ? s.lowShelfFrequency : 0.0);
    response.highPassQ = highPassQGiven ? highPassQ : (s.lowShelfOn ? s.lowShelfQ : 0.0);
    response.highPassCurve = highPassCurveGiven ? highPassCurve : 0.0;

    // Preparing channel 2 first also creates engines 0 and 1, which stay unconfigured until their
    // own turn.
    while (static_cast<int32_t>(engines.size()) <= channel)
        engines.push_back(std::make_unique<RNoiseConvolution>());
    engines[channel]->Offline = s.offline;
    engines[channel]->Configure(response, rate);
}

void RAlgoConvoNoise::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (channel >= static_cast<int32_t>(engines.size()) || engines[channel]->GetBuiltLength() < 1) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    engines[channel]->ProcessChannel(in, out, count);
}

void RAlgoConvoNoise::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    for (int32_t c = 0; c < channelCount; ++c)
        ProcessChannel(c, in[c], out[c], count);
}

void RAlgoConvoNoise::AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const
{
    // The switching convolver keeps the response and the spectra of its partitions twice (the
    // running and the next engine).
    const double samples = std::min(std::nearbyint((lengthGiven ? length : settings.decayTime) * settings.sampleRate),
                                    double(kMaxNoiseResponseLength));
    // For example, 96000 samples count as 7680000 bytes.
    cost.bytes += std::max(samples, 1.0) * kBytesPerResponseSample;
    cost.operations += 64.0 + 4.0 * std::log2(std::max(samples, 2.0));
}

bool RAlgoConvoNoise::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    // Drawn before the checks, so the stream advances by one value even when the answer is false.
    context.DrawBits();
    if (channel < 0 || channel >= static_cast<int32_t>(engines.size()))
        return false;
    const RNoiseConvolution& engine = *engines[static_cast<size_t>(channel)];
    return engine.GetBuiltLength() >= 1 && std::fabs(engine.GetBuiltSampleRate() - context.settings.sampleRate) < 1e-10;
}
