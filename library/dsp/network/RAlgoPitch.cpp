/*
 * Moves the frequencies of a channel, either by a pitch ratio or by a fixed number of hertz.
 * SetArguments reads the fields by position and stops at the first missing one, leaving the later
 * defaults in place. Prepare turns these values into the settings of the channel's shifter and
 * takes a random draw where the deciding argument is absent. PlanRoom has to repeat that draw
 * under the same condition, and ProcessChannel writes silence for a channel that has no shifter
 * yet.
 */
#include "dsp/network/RAlgoPitch.h"

#include "dsp/network/RAlgoArgumentFields.h"

#include <algorithm>
#include <cmath>

namespace {

// b^4 with the sign of b: mostly small, now and then up to 1.
double SignedFourthPower(double b)
{
    // b = -0.5 gives -0.0625, which is -0.75 formant semitones in RAlgoPitch or -62.5 Hz at a
    // range of 1000.
    const double b2 = b * b;
    return std::copysign(b2 * b2, b);
}

}  // namespace

void RAlgoPitch::SetArguments(RString text)
{
    RAlgoArgumentFields fields(std::move(text));
    fields.Next();
    frameSize = fields.FrameSize();
    if (!fields.Next())
        return;
    if (!fields.StartsWith(u'c')) {
        semitones = std::clamp(fields.Number(), -24.0, 24.0);
        semitonesGiven = true;
    }
    if (!fields.Next())
        return;
    formantSemitones = std::clamp(fields.Number(), -24.0, 24.0);
    formantGiven = true;
    if (!fields.Next())
        return;
    formantFollow = std::clamp(fields.Number(), 0.0, 1.0);
}

void RAlgoPitch::Reset()
{
    for (auto& shifter : shifters) {
        shifter->Initialize();
        // Emptied, keeping the storage: the next preparation zeroes it again.
        shifter->shiftState.outputPhases.SetCount(0);
        shifter->shiftState.resetPending = false;
    }
}

void RAlgoPitch::Prepare(int32_t channel, RAlgoContext& context)
{
    const double rate = context.settings.sampleRate;
    // Fills the list up to the channel, so preparing channel 3 first also creates shifters 0 to 2.
    while (static_cast<int32_t>(shifters.size()) <= channel)
        shifters.push_back(std::make_unique<RSpectralPitchShifter>());
    RSpectralPitchShifter& shifter = *shifters[channel];
    shifter.frameSize = ScaleFrameSizeToRate(frameSize, rate);
    shifter.SetSampleRate(rate);
    // True after Reset, which empties the phases, or when the frame size changed: a frame of 1024
    // needs 512 phases. Otherwise a repeated Prepare keeps the running state and updates just the
    // settings.
    if (shifter.shiftState.outputPhases.GetCount() != shifter.frameSize / 2)
        shifter.shiftState.Reset(shifter.frameSize);
    const double s = semitonesGiven ? semitones : context.settings.pitchShift;
    shifter.pitchRatio = std::exp2(s / 12.0);
    const double octaves = formantGiven ? formantSemitones / 12.0 : SignedFourthPower(context.DrawSigned());
    // The sign is reversed: 12 formant semitones up give a scale of 0.5.
    shifter.formantScale = std::exp2(-octaves);
    shifter.formantFollow = formantFollow;
}

void RAlgoPitch::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (channel >= static_cast<int32_t>(shifters.size())) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    RSpectralPitchShifter& shifter = *shifters[channel];
    shifter.ProcessAliased(in, out, count);
}

void RAlgoFreqShift::SetArguments(RString text)
{
    RAlgoArgumentFields fields(std::move(text));
    fields.Next();
    range = std::clamp(fields.Number(), -10000.0, 10000.0);
    if (!fields.Next())
        return;
    shift = std::clamp(fields.Number(), -10000.0, 10000.0);
    shiftGiven = true;
    if (!fields.Next())
        return;
    factor = fields.Number();
    factorGiven = true;
}

void RAlgoFreqShift::Reset()
{
    shifter.Reset();
}

void RAlgoFreqShift::Prepare(int32_t channel, RAlgoContext& context)
{
    // A factor outranks a shift, and a shift outranks the draw: range 1000, shift 200 and factor
    // 0.5 give 500 Hz.
    double s;
    if (factorGiven)
        s = range * factor;
    else if (shiftGiven)
        s = shift;
    else
        s = SignedFourthPower(context.DrawSigned()) * range;
    shifter.PrepareChannel(channel, s, context.settings.sampleRate);
}

void RAlgoFreqShift::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (channel >= shifter.GetChannelCount()) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    shifter.ProcessChannel(channel, in, out, count);
}

void RAlgoPitch::AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const
{
    const double frame = ScaleFrameSizeToRate(frameSize, settings.sampleRate);
    cost.bytes += frame * kBytesPerFrameSample;
    // The floor of 2 keeps the logarithm at 1 or more; a frame of 1024 counts 480 operations.
    cost.operations += 48.0 * std::log2(std::max(frame, 2.0));
}

void RAlgoFreqShift::AddCost(const RAlgoSettings&, RAlgoCost& cost) const
{
    cost.operations += 24.0;
}

bool RAlgoPitch::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    // Drawn before the early return below, so that nodes planned later see the same random values
    // as in Prepare.
    if (!formantGiven)
        context.DrawSigned();
    if (channel < 0 || channel >= static_cast<int32_t>(shifters.size()))
        return false;
    // The frame follows the rate alone: a prepared shifter keeps its room.
    const RSpectralPitchShifter& shifter = *shifters[static_cast<size_t>(channel)];
    const int32_t n = ScaleFrameSizeToRate(frameSize, context.settings.sampleRate);
    // Compares the capacity, not the count, because Reset sets the count to 0 but keeps the
    // storage.
    return shifter.frameSize == n && shifter.window.length == n &&
           shifter.shiftState.outputPhases.GetCapacity() >= n / 2;
}

bool RAlgoFreqShift::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    if (!factorGiven && !shiftGiven)
        context.DrawSigned();
    // A channel the shifter does not hold yet would have to be added by Prepare, so the answer is
    // false.
    return channel >= 0 && channel < shifter.GetChannelCount();
}
