/*
 * Combines child nodes into chains and weighted sums. The serial node passes audio from child to
 * child, the bypass node adds a random choice to skip that chain, and the tap sum adds up the
 * children's outputs with gains supplied by RAlgoWeights. Preparation runs the children first and
 * then the node's own draws, and the PlanRoom methods consume the context in that same order.
 * Channels that were never prepared have no normalisation, which the tap sum answers with silence.
 */
#include "dsp/network/RAlgoContainers.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "dsp/primitives/RPrimitives.h"

bool RAlgoSerial::AddChild(std::unique_ptr<RAlgoNode>& child)
{
    children.Add(child);
    return true;
}

void RAlgoSerial::Setup(const RAlgoSettings& settings, int32_t requestCounts[3])
{
    // A joint child makes the whole chain joint, since it needs all channels in one call.
    if (children.Setup(settings, requestCounts))
        joint = true;
}

void RAlgoSerial::Reset()
{
    children.Reset();
}

int32_t RAlgoSerial::GetDelay(int32_t channel)
{
    return children.SumOfDelays(channel);
}

void RAlgoSerial::Prepare(int32_t channel, RAlgoContext& context)
{
    children.Prepare(channel, context);
}

bool RAlgoSerial::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    // The exact type is tested because a derived class may prepare more than its children. Such a
    // class gets false until it overrides this method and plans its own needs.
    return typeid(*this) == typeid(RAlgoSerial) && children.PlanRoom(channel, context, plan);
}

void RAlgoSerial::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    children.RunChannel(channel, in, out, count);
}

void RAlgoSerial::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (!joint)
        RAlgoNode::Process(in, out, count, channelCount);
    else
        children.RunJoint(in, out, count, channelCount);
}

void RAlgoBypass::SetArguments(RString text)
{
    // The range is forced to 0 .. 1, so a text of 2.5 counts as 1.
    probability = static_cast<float>(std::clamp(text.ToDouble(), 0.0, 1.0));
}

void RAlgoBypass::Prepare(int32_t channel, RAlgoContext& context)
{
    RAlgoSerial::Prepare(channel, context);
    // One draw at channel 0 decides for all channels, so they cannot disagree. The later channels
    // only prepare their children.
    if (channel != 0)
        return;
    // With a probability of 0.3 a draw of 0.25 bypasses and one of 0.35 does not.
    bypassed = context.DrawUniform() <= probability;
    // The flag changes only in this method, so children cleared here go through Prepare again for
    // channel 0 before they can be heard.
    if (bypassed)
        children.Reset();
}

bool RAlgoBypass::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    // The children are planned whether bypassed or not, as they are prepared.
    if (!children.PlanRoom(channel, context, plan))
        return false;
    if (channel == 0)
        context.DrawUniform();
    return true;
}

void RAlgoBypass::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (bypassed)
        RAlgoBuffers::Copy(in, out, count);
    else
        RAlgoSerial::ProcessChannel(channel, in, out, count);
}

void RAlgoBypass::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (bypassed)
        RAlgoBuffers::CopyChannels(in, out, count, channelCount);
    else
        RAlgoSerial::Process(in, out, count, channelCount);
}

// Accepts a lone c or one followed by a semicolon, in either case, and removes it from the text:
// "c;1;2" leaves "1;2" and "c" leaves nothing. Any other text, such as "cat", is refused and left
// unchanged.
bool RAlgoWeights::ReadOption(RString& text)
{
    if (text.GetLength() == 0 || (text[0] != u'c' && text[0] != u'C') ||
        (text.GetLength() > 1 && text[1] != u';'))
        return false;
    streamWeights = true;
    const int32_t separator = text.FindChar(u';');
    if (separator < 0)
        text.Clear();
    else
        text.Delete(0, separator + 1);
    return true;
}

// Appends one weight per entry, each limited to -100 .. 100: "0.5;-200;1" adds 0.5, -100 and 1. A
// semicolon at the very end adds nothing, because the remaining text is empty.
void RAlgoWeights::ReadWeights(RString text)
{
    while (text.GetLength() > 0) {
        given.Add(static_cast<float>(std::clamp(text.ToDouble(), -100.0, 100.0)));
        const int32_t separator = text.FindChar(u';');
        if (separator < 0)
            break;
        text.Delete(0, separator + 1);
    }
}

void RAlgoWeights::AddRequests(int32_t childCount, int32_t requestCounts[3]) const
{
    // PrepareWeighted takes one value of random stream 0 per child, but only with the stream
    // option.
    if (streamWeights)
        requestCounts[0] += childCount;
}

void RAlgoWeights::PrepareUnweighted(int32_t channel, const RAlgoChildren& children)
{
    GrowChannelValues(normalisation, channel);
    // Child gains add up as powers, hence the root: four children of gain 1 give 0.5. The floor
    // limits the factor to 10000 when the sum is near 0.
    normalisation[channel] = static_cast<float>(1.0 / std::max(std::sqrt(children.SumOfGains()), 0.0001));
}

// Each weight comes from the first source that applies: the random stream if that option is set,
// then the given list, then a random draw. A list shorter than the child count is thus completed
// by draws, and surplus entries are ignored.
void RAlgoWeights::PrepareWeighted(int32_t channel, RAlgoContext& context, const RAlgoChildren& children)
{
    GrowChannelValues(normalisation, channel);
    rows.GrowToIndex(channel);
    RSmallAlignedArray<float>& row = rows[channel];
    const int32_t n = children.GetCount();
    // Storage grows only when it is too small, which is the capacity PlanWeighted checks for.
    if (row.GetCapacity() < n)
        row.Resize(InlineArrayCapacityFor(n, 2));
    row.SetCount(n);
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        float weight;
        if (streamWeights)
            weight = context.NextRandomValue(0);
        else if (i < given.GetCount())
            weight = given[i];
        else {
            const double b = context.DrawSigned();
            // The power 0.3 pushes draws towards -1 and 1: 0.1 becomes about 0.5. The sign is
            // handled apart because std::pow of a negative base with a fractional exponent gives
            // NaN.
            weight = static_cast<float>(b > 0.0 ? std::pow(b, 0.3) : -std::pow(-b, 0.3));
        }
        row[i] = weight;
        // The weight acts on amplitude, so it enters the power sum squared. Weights 3 and 4 on
        // children of gain 1 give a sum of 25 and a normalisation of 0.2.
        sum += children[i].GetGain() * (static_cast<double>(weight) * weight);
    }
    normalisation[channel] = static_cast<float>(1.0 / std::max(std::sqrt(sum), 0.0001));
}

bool RAlgoWeights::PlanUnweighted(int32_t channel) const
{
    return channel < normalisation.GetCount();
}

bool RAlgoWeights::PlanWeighted(int32_t channel, RAlgoContext& context, const RAlgoChildren& children) const
{
    const int32_t n = children.GetCount();
    if (channel >= normalisation.GetCount() || channel >= rows.GetCount() || rows[channel].GetCapacity() < n)
        return false;
    // Children with a given weight draw nothing in PrepareWeighted, so they must draw nothing here
    // either.
    for (int32_t i = 0; i < n; ++i) {
        if (streamWeights)
            context.NextRandomValue(0);
        else if (i >= given.GetCount())
            context.DrawSigned();
    }
    return true;
}

const float* RAlgoWeights::GetRow(int32_t channel) const
{
    return channel < rows.GetCount() ? rows[channel].Data() : nullptr;
}

float RAlgoWeights::GetNormalisation(int32_t channel) const
{
    // The value 0 also marks an unprepared channel; with finite gains a prepared one is above 0.
    return channel < normalisation.GetCount() ? normalisation[channel] : 0.0f;
}

bool RAlgoTapSum::AddChild(std::unique_ptr<RAlgoNode>& child)
{
    children.Add(child);
    return true;
}

void RAlgoTapSum::SetArguments(RString text)
{
    // Without the option the whole text is the weight list.
    weights.ReadOption(text);
    // An unweighted node still strips the option but ignores the rest of the text.
    if (weighted)
        weights.ReadWeights(text);
}

void RAlgoTapSum::Setup(const RAlgoSettings& settings, int32_t requestCounts[3])
{
    if (children.Setup(settings, requestCounts))
        joint = true;
    weights.AddRequests(children.GetCount(), requestCounts);
}

void RAlgoTapSum::Reset()
{
    children.Reset();
}

// Serial taps report the full length of the chain, parallel ones the average: delays of 100, 200
// and 300 give 600 or 200.
int32_t RAlgoTapSum::GetDelay(int32_t channel)
{
    const int32_t sum = children.SumOfDelays(channel);
    if (serial)
        return sum;
    return children.GetCount() > 0 ? sum / children.GetCount() : 0;
}

void RAlgoTapSum::Prepare(int32_t channel, RAlgoContext& context)
{
    children.Prepare(channel, context);
    if (weighted)
        weights.PrepareWeighted(channel, context, children);
    else
        weights.PrepareUnweighted(channel, children);
}

bool RAlgoTapSum::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    if (!children.PlanRoom(channel, context, plan))
        return false;
    return weighted ? weights.PlanWeighted(channel, context, children) : weights.PlanUnweighted(channel);
}

float RAlgoTapSum::WeightOf(int32_t channel, int32_t child) const
{
    // A weighted node needs the channel's row to exist, as GetRow may return null; both processing
    // methods check this before they start.
    return weighted ? weights.GetRow(channel)[child] : 1.0f;
}

void RAlgoTapSum::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    const int32_t n = children.GetCount();
    if (n == 0) {
        RAlgoBuffers::Copy(in, out, count);
        return;
    }
    if (weighted ? !weights.HasRow(channel) : weights.GetNormalisation(channel) == 0.0f) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    const float norm = weights.GetNormalisation(channel);
    alignas(32) float work[kAlgoPiece / 2];
    alignas(32) float sum[kAlgoPiece / 2];
    for (int32_t done = 0; done < count;) {
        const int32_t m = std::min(count - done, kAlgoPiece / 2);
        RAlgoBuffers::Zero(sum, m);
        for (int32_t i = 0; i < n; ++i) {
            // In the serial form each child after the first reads its predecessor's output from
            // work and overwrites it in place, so the sum collects a tap after every child. In the
            // parallel form every child reads the input.
            const float* source = serial && i > 0 ? work : in + done;
            children[i].ProcessChannel(channel, source, work, m);
            VectorMultiplyAccumulate(sum, work, m, WeightOf(channel, i));
        }
        // The output is written after all children have read this piece of the input, so in and
        // out may share a buffer.
        RAlgoBuffers::Scale(sum, out + done, m, norm);
        done += m;
    }
}

void RAlgoTapSum::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (!joint) {
        RAlgoNode::Process(in, out, count, channelCount);
        return;
    }
    const int32_t n = children.GetCount();
    if (n == 0) {
        RAlgoBuffers::CopyChannels(in, out, count, channelCount);
        return;
    }
    const int32_t channels = RAlgoBuffers::JointChannelCount(in, out, count, channelCount);
    // One unprepared channel silences them all, because the children are called with every channel
    // together.
    for (int32_t c = 0; c < channels; ++c)
        if (weighted ? !weights.HasRow(c) : weights.GetNormalisation(c) == 0.0f) {
            RAlgoBuffers::ZeroChannels(out, count, channels);
            return;
        }
    RAlgoJointBuffer work;
    RAlgoJointBuffer sum;
    const float* inPointers[kAlgoMaxJointChannels];
    for (int32_t done = 0; done < count;) {
        const int32_t m = std::min(count - done, kAlgoJointPiece);
        for (int32_t c = 0; c < channels; ++c) {
            RAlgoBuffers::Zero(sum[c], m);
            inPointers[c] = in[c] + done;
        }
        for (int32_t i = 0; i < n; ++i) {
            const float* const* source =
                serial && i > 0 ? static_cast<const float* const*>(work.rows) : inPointers;
            // The output of a child has to be added to the sums before the next child runs, since
            // all children share work.
            children[i].Process(source, work.rows, m, channels);
            for (int32_t c = 0; c < channels; ++c)
                VectorMultiplyAccumulate(sum[c], work[c], m, WeightOf(c, i));
        }
        for (int32_t c = 0; c < channels; ++c)
            RAlgoBuffers::Scale(sum[c], out[c] + done, m, weights.GetNormalisation(c));
        done += m;
    }
}
