/*
 * Supplies the groundwork the network nodes share: default behaviour, value streams, child loops,
 * buffer helpers and cost estimates. During preparation, nodes pull values from one context whose
 * cursors and random state move on as they draw, so results depend on the order of the calls. The
 * child list keeps that order by visiting its nodes from first to last in Setup, Prepare and
 * PlanRoom. Audio runs through the same list in series, with the output buffer serving as the
 * input of later children.
 */
#include "dsp/network/RAlgoNode.h"

#include <cstring>

#include "core/RRandom48.h"
#include "dsp/reverb/RReverbPattern.h"

void RAlgoContext::UsePattern(const RReverbPattern& pattern)
{
    // Stores pointers into the pattern's own arrays, so the pattern must stay alive and unchanged
    // until the channel is prepared. The random state is left as it was.
    randomValues[0] = pattern.gainsA.Data();
    randomValueCounts[0] = pattern.gainsA.Size();
    randomValues[1] = pattern.gainsB.Data();
    randomValueCounts[1] = pattern.gainsB.Size();
    delayLengths = pattern.delays.Data();
    delayLengthCount = pattern.delays.Size();
    decayPerSample = pattern.decayPerSample;
    cursors[0] = cursors[1] = cursors[2] = 0;
}

float RAlgoContext::NextRandomValue(int32_t stream)
{
    int32_t& cursor = cursors[stream];
    if (cursor >= randomValueCounts[stream] || !randomValues[stream])
        return 0.0f;
    return randomValues[stream][cursor++];
}

int32_t RAlgoContext::NextDelayLength()
{
    if (cursors[2] >= delayLengthCount || !delayLengths)
        return 1;
    return delayLengths[cursors[2]++];
}

uint32_t RAlgoContext::DrawBits()
{
    randomState = RRandom48::Step(randomState);
    return static_cast<uint32_t>(randomState >> 16);
}

double RAlgoContext::UniformFromBits(uint32_t x)
{
    // x / (2^32 - 1) without a division: 1 / (2^32 - 1) = 2^-32 + 2^-64 + ...
    if (x == 0xFFFFFFFFu)
        return 0.0;
    return x * (0x1p-32 + 0x1p-64);
}

double RAlgoContext::SignedFromBits(uint32_t x)
{
    if (x == 0xFFFFFFFFu)
        return -1.0;
    // x = 0 gives -1 and x = 0x80000000 gives 2^-32, just above the middle of the range.
    return x * (0x1p-31 + 0x1p-63) - 1.0;
}

bool RAlgoNode::AddChild(std::unique_ptr<RAlgoNode>&)
{
    return false;
}

void RAlgoNode::SetArguments(RString) {}

void RAlgoNode::Setup(const RAlgoSettings&, int32_t[3]) {}

void RAlgoNode::Reset() {}

double RAlgoNode::GetGain()
{
    return 1.0;
}

int32_t RAlgoNode::GetDelay(int32_t)
{
    return 0;
}

void RAlgoNode::Prepare(int32_t, RAlgoContext&) {}

bool RAlgoNode::PlanRoom(int32_t, RAlgoContext&, RAlgoRoomPlan&)
{
    // One node that keeps this default makes PlanRoom of the child list holding it answer false.
    return false;
}

void RAlgoNode::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    for (int32_t c = 0; c < channelCount; ++c)
        ProcessChannel(c, in[c], out[c], count);
}

bool RAlgoChildren::Setup(const RAlgoSettings& settings, int32_t requestCounts[3])
{
    bool anyJoint = false;
    for (auto& node : nodes) {
        // Setup is a statement of its own, outside the || below, so that children after a joint
        // one still add their requests. The flag is read afterwards because a node can set it in
        // Setup.
        node->Setup(settings, requestCounts);
        anyJoint = anyJoint || node->IsJoint();
    }
    return anyJoint;
}

void RAlgoChildren::Reset()
{
    for (auto& node : nodes)
        node->Reset();
}

void RAlgoChildren::Prepare(int32_t channel, RAlgoContext& context)
{
    for (auto& node : nodes)
        node->Prepare(channel, context);
}

bool RAlgoChildren::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    // Stopping early leaves the draws of the remaining children untaken, so after false the
    // context does not stand where Prepare would leave it.
    for (auto& node : nodes)
        if (!node->PlanRoom(channel, context, plan))
            return false;
    return true;
}

int32_t RAlgoChildren::SumOfDelays(int32_t channel) const
{
    int32_t sum = 0;
    for (auto& node : nodes)
        sum += node->GetDelay(channel);
    return sum;
}

double RAlgoChildren::SumOfGains() const
{
    double sum = 0.0;
    for (auto& node : nodes)
        sum += node->GetGain();
    return sum;
}

void RAlgoChildren::RunChannel(int32_t channel, const float* in, float* out, int32_t count,
                               int32_t first) const
{
    if (count <= 0)
        return;
    if (first >= GetCount()) {
        RAlgoBuffers::Copy(in, out, count);
        return;
    }
    // With three children and first = 1, child 1 reads in and writes out, then child 2 works in
    // place on out; child 0 is skipped. first must not be negative.
    nodes[static_cast<size_t>(first)]->ProcessChannel(channel, in, out, count);
    for (size_t i = static_cast<size_t>(first) + 1; i < nodes.size(); ++i)
        nodes[i]->ProcessChannel(channel, out, out, count);
}

void RAlgoChildren::RunJoint(const float* const* in, float* const* out, int32_t count, int32_t channelCount,
                             int32_t first) const
{
    if (count <= 0)
        return;
    if (first >= GetCount()) {
        RAlgoBuffers::CopyChannels(in, out, count, channelCount);
        return;
    }
    nodes[static_cast<size_t>(first)]->Process(in, out, count, channelCount);
    for (size_t i = static_cast<size_t>(first) + 1; i < nodes.size(); ++i)
        nodes[i]->Process(out, out, count, channelCount);
}

namespace RAlgoBuffers {

void Copy(const float* in, float* out, int32_t count)
{
    // The count test also keeps a negative count from turning into a huge size_t.
    if (in != out && count > 0)
        std::memmove(out, in, static_cast<size_t>(count) * sizeof(float));
}

void Zero(float* out, int32_t count)
{
    if (count > 0)
        std::memset(out, 0, static_cast<size_t>(count) * sizeof(float));
}

void Scale(const float* in, float* out, int32_t count, float gain)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = in[i] * gain;
}

void CopyChannels(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    for (int32_t c = 0; c < channelCount; ++c)
        Copy(in[c], out[c], count);
}

void ZeroChannels(float* const* out, int32_t count, int32_t channelCount)
{
    for (int32_t c = 0; c < channelCount; ++c)
        Zero(out[c], count);
}

int32_t JointChannelCount(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    // With 10 channels, 0 to 7 are left to the caller, 8 and 9 are copied here, and 8 is returned.
    const int32_t channels = channelCount < kAlgoMaxJointChannels ? channelCount : kAlgoMaxJointChannels;
    for (int32_t c = channels; c < channelCount; ++c)
        Copy(in[c], out[c], count);
    return channels;
}

}  // namespace RAlgoBuffers

void RAlgoCost::AddLine(double samples)
{
    // 6000 samples round up to 8192 floats, which adds 32768 + 4096 = 36864 bytes.
    double capacity = 1.0;
    while (capacity < samples)
        capacity *= 2.0;
    // The heap rounds a large block up to whole pages and adds its header.
    bytes += capacity * sizeof(float) + 4096.0;
    operations += 2.0;
}

void RAlgoCost::AddStreamLine(const RAlgoSettings& settings)
{
    // Scales by the actual sample rate, whatever fixedRate says: at 96000 Hz the line is about
    // 41029 samples, which AddLine rounds up to 65536.
    AddLine(kAlgoStreamLineSamples * settings.sampleRate / 48000.0);
}

void RAlgoNode::AddCost(const RAlgoSettings&, RAlgoCost& cost) const
{
    cost.operations += 1.0;
}
