/*
 * Feeds each channel through its own spectral decay processor, with one table of decay
 * coefficients serving them together. The arguments and the settings' sample rate fix the frame
 * size; Prepare creates and sizes the processors, and channel 0 also builds the table.
 * ProcessChannel then hands the block to the processor, or gives silence for a channel that was
 * not prepared.
 */
#include "dsp/network/RAlgoSpectral.h"

#include "dsp/network/RAlgoArgumentFields.h"

#include <algorithm>
#include <cmath>

void RAlgoSpectral::SetArguments(RString text)
{
    RAlgoArgumentFields fields(std::move(text));
    fields.Next();
    frameSize = fields.FrameSize();
    if (!fields.Next())
        return;
    // A field of 0.5 means 5 seconds, and 12 is clamped to 10, which gives 100 seconds.
    riseTime = std::clamp(fields.Number(), 0.0, 10.0) * 10.0;
    if (!fields.Next())
        return;
    holdTime = std::clamp(fields.Number(), 0.0, 10.0) * 10.0;
}

void RAlgoSpectral::Reset()
{
    for (auto& processor : processors) {
        processor->Initialize();
        processor->ResetBins();
    }
}

void RAlgoSpectral::Prepare(int32_t channel, RAlgoContext& context)
{
    const RAlgoSettings& s = context.settings;
    // The processors keep a pointer to this node's table, so the node must stay at its address
    // once prepared.
    while (static_cast<int32_t>(processors.size()) <= channel) {
        processors.push_back(std::make_unique<RSpectralDecayProcessor>());
        processors.back()->coefficients = &coefficients;
    }
    RSpectralDecayProcessor& processor = *processors[channel];
    const int32_t n = ScaleFrameSizeToRate(frameSize, s.sampleRate);
    // An empty window marks a processor that has not been set up; Initialize runs just that once
    // here, after overlap and frame size are set.
    const bool first = processor.window.Size() == 0;
    processor.overlap = 0.75;
    processor.frameSize = n;
    if (first)
        processor.Initialize();
    processor.Update();
    // Changed decay or shelf settings reach the other channels only when channel 0 is prepared
    // again. Update comes before this, as the overlap position is read here.
    if (channel == 0) {
        RSpectralDecayDesign d;
        d.sampleRate = s.sampleRate;
        d.decayTime = s.decayTime;
        d.riseTime = riseTime;
        d.holdTime = holdTime;
        d.lowShelfOn = s.lowShelfOn;
        d.lowShelfFrequency = s.lowShelfFrequency;
        d.lowShelfQ = s.lowShelfQ;
        d.lowShelfGain = s.lowShelfGain;
        d.highShelfOn = s.highShelfOn;
        d.highShelfFrequency = s.highShelfFrequency;
        d.highShelfQ = s.highShelfQ;
        d.highShelfGain = s.highShelfGain;
        BuildSpectralDecayCoefficients(coefficients, d, n, n - processor.overlapPosition);
    }
    processor.ResetBins();
}

void RAlgoSpectral::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (channel >= static_cast<int32_t>(processors.size())) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    RSpectralDecayProcessor& processor = *processors[channel];
    processor.ProcessAliased(in, out, count);
}

void RAlgoSpectral::AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const
{
    // A frame of 1024 counts 65536 bytes and 32 * 10 = 320 operations; the floor of 2 keeps the
    // logarithm at 1 or more.
    const double frame = ScaleFrameSizeToRate(frameSize, settings.sampleRate);
    cost.bytes += frame * kBytesPerFrameSample;
    cost.operations += 32.0 * std::log2(std::max(frame, 2.0));
}

bool RAlgoSpectral::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    if (channel < 0 || channel >= static_cast<int32_t>(processors.size()))
        return false;
    // The frame follows the rate alone: a prepared processor keeps its room.
    const RSpectralDecayProcessor& processor = *processors[static_cast<size_t>(channel)];
    const int32_t n = ScaleFrameSizeToRate(frameSize, context.settings.sampleRate);
    return processor.frameSize == n && processor.window.length == n && processor.bins.GetCapacity() >= n / 2 &&
           coefficients.GetCapacity() >= n / 2;
}
