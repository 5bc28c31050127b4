/*
 * Scales each sample by a gain derived from a detector that is fed the squared input. Prepare
 * creates the detectors and the gain buffer, and ProcessChannel fills that buffer from the
 * detector before multiplying. When linked, channel 0 alone runs its detector and leaves its gains
 * in the shared buffer for the others, which must then be given the same block length.
 */
#include "dsp/network/RAlgoTransient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/network/RAlgoArgumentFields.h"

namespace {
// Blocks up to this length need no growth of the gain buffer on the audio thread.
constexpr size_t kPreparedGains = 8192;
}

void RAlgoTransient::SetArguments(RString text)
{
    RAlgoArgumentFields fields(text);
    fields.Next();
    amount = fields.Number() * 20.0;
    if (!fields.Next())
        return;
    release = std::max(fields.Number(), 0.0);
    if (!fields.Next())
        return;
    const double value = fields.Number();
    // The comparison also turns a NaN into 0.001.
    window = value > 0.001 ? value : 0.001;
    if (fields.Next())
        linked = !fields.StartsWith(u'0');
}

void RAlgoTransient::Reset()
{
    // A reset may run where the block runs: the rings' storage stays.
    for (auto& detector : detectors)
        detector->Empty();
}

void RAlgoTransient::Prepare(int32_t channel, RAlgoContext& context)
{
    while (static_cast<int32_t>(detectors.size()) <= channel)
        detectors.push_back(std::make_unique<RTransientDetector>());
    if (gains.size() < kPreparedGains)
        gains.resize(kPreparedGains, 1.0f);
    // A linked channel still gets a detector object, because ProcessChannel checks the channel
    // against their count, but that detector stays unprepared.
    if (channel != 0 && linked)
        return;
    detectors[static_cast<size_t>(channel)]->Prepare(window, release, context.settings.sampleRate);
}

void RAlgoTransient::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (count < 1)
        return;
    const int32_t source = linked ? 0 : channel;
    if (source >= static_cast<int32_t>(detectors.size()) || channel >= static_cast<int32_t>(detectors.size()) ||
        !detectors[static_cast<size_t>(source)]->IsPrepared()) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    if (gains.size() < static_cast<size_t>(count))
        gains.resize(static_cast<size_t>(count), 1.0f);  // a block longer than any before (allocates)
    if (channel == source) {
        RTransientDetector& detector = *detectors[static_cast<size_t>(channel)];
        // Chosen so that (cap + 1)^k equals 10^(amount / 20). With an amount of -6 and a cap of 9,
        // k is -0.3: d = 9 gives a gain of about 0.5, and d = 0 gives 1.
        const double k = amount * std::numbers::ln10 / 20.0 / std::log(detector.GetCap() + 1.0);
        for (int32_t i = 0; i < count; ++i)
            gains[static_cast<size_t>(i)] =
                static_cast<float>(std::pow(detector.Process(in[i] * in[i]) + 1.0, k));
    }
    for (int32_t i = 0; i < count; ++i)
        out[i] = in[i] * gains[static_cast<size_t>(i)];
}

// The window counts as at least 0.01 s; 0.05 s at 48000 Hz adds a line of 2 * 2 * 2400 = 9600.
void RAlgoTransient::AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const
{
    // Two rings of doubles over the window.
    cost.AddLine(2.0 * 2.0 * std::max(window, 0.01) * settings.sampleRate);
    cost.operations += 24.0;
}

bool RAlgoTransient::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    if (channel < 0 || channel >= static_cast<int32_t>(detectors.size()) || gains.size() < kPreparedGains)
        return false;
    // A linked channel above 0 needs no room, since Prepare leaves its detector alone.
    return (channel != 0 && linked) ||
           !detectors[static_cast<size_t>(channel)]->PrepareAllocates(window, context.settings.sampleRate);
}
