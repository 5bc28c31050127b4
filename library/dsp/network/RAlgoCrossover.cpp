/*
 * Splits each channel into bands, runs one child per band and sums the results, in pieces that fit
 * fixed stack buffers. SetArguments stores the slope, kernel size and splits; Prepare turns them
 * into a design shared by the channels plus filter states for each channel. Processing outputs
 * silence until the design and states match the current band count. PlanRoom tells beforehand
 * whether a preparation can reuse the room that its channel already holds.
 */
#include "dsp/network/RAlgoCrossover.h"

#include <algorithm>
#include <cmath>

#include "dsp/network/RAlgoArgumentFields.h"
#include "dsp/primitives/RPrimitives.h"

namespace {

// Drops the text up to and including the first ";"; false when there is none.
bool DropField(RString& text)
{
    // Without a separator the text stays untouched. "24;512;200" becomes "512;200".
    const int32_t separator = text.FindChar(u';');
    if (separator < 0)
        return false;
    text = text.Mid(separator + 1, text.GetLength() - separator - 1);
    return true;
}

int32_t LeadingInteger(const RString& text, int32_t most)
{
    // The upper limit is applied in 64 bits, before the narrowing, so a huge number cannot wrap.
    // Lower limits are left to the caller.
    return static_cast<int32_t>(std::min<int64_t>(RAlgoArgumentFields(text).Integer(), most));
}

// The base-10 logarithms of 20 and 20000, the ends of the range that unset splits divide.
constexpr double kLog20 = 1.3010299956639813;
constexpr double kLog20000 = 4.301029995663981;
}  // namespace

RAlgoCrossover::RAlgoCrossover(bool linearPhase) : linearPhase(linearPhase)
{
    // A negative value marks a split as unset; given ones are clamped to at least 20.
    std::fill(std::begin(splits), std::end(splits), -1.0);
}

RAlgoCrossover::~RAlgoCrossover() = default;

void RAlgoCrossover::SetArguments(RString text)
{
    slope = LeadingInteger(text, 120);
    const int32_t lowest = linearPhase ? 12 : 6;
    if (slope < lowest + 1)
        slope = lowest;
    if (linearPhase) {
        if (!DropField(text))
            return;
        kernelSize = LeadingInteger(text, 8192);
        if (kernelSize <= 64)
            kernelSize = 64;
    }
    // Each round drops the field before it, so "24;200;2000" sets splits 0 and 1 for the
    // minimum-phase node. Splits without a field keep their value.
    for (int32_t index = 0; index < kMostBands && DropField(text) && text.GetLength() > 0; ++index)
        splits[index] = std::clamp(text.ToDouble(), 20.0, 20000.0);
}

void RAlgoCrossover::Reset()
{
    // Only signal history is cleared; the design, the kernels and the splits stay valid.
    children.Reset();
    for (auto& state : states)
        state->Clear();
    for (auto& list : linearStates)
        for (auto& state : list)
            state->Clear();
}

int32_t RAlgoCrossover::GetDelay(int32_t)
{
    // The delay comes from the kernels that Prepare designs, so it is known only after a
    // preparation with two or more bands.
    return linearPhase && linear.GetBandCount() >= 2 ? linear.GetBandFilterDelay() : 0;
}

void RAlgoCrossover::Prepare(int32_t channel, RAlgoContext& context)
{
    // Children prepare first and whatever the band count, the same order as in PlanRoom, so both
    // use the context's random streams alike.
    children.Prepare(channel, context);
    const int32_t bands = BandCount();
    if (bands < 2)
        return;
    // Unset splits from the first unset one on divide the rest of the range in equal ratios.
    for (int32_t i = 0; i < bands - 1; ++i) {
        // With three bands and no splits given, start is log10(20), span is 3 and steps is 3,
        // which gives 200 and 2000 Hz. With only 200 Hz given, the second split lies halfway to 20
        // kHz on the log scale, again 2000 Hz.
        if (splits[i] >= 0.0)
            continue;
        const double start = i == 0 ? kLog20 : std::log10(splits[i - 1]);
        const double span = kLog20000 - start;
        const int32_t steps = bands - i;
        for (int32_t k = 1; k <= bands - 1 - i; ++k)
            splits[i + k - 1] = std::pow(10.0, start + k * span / steps);
        // The inner loop has filled all the remaining splits, so there is nothing left to look
        // for.
        break;
    }
    // Integer division: slopes 24 and 47 give order 3, 48 gives 4 and 120 gives 7.
    const int32_t order = slope < 12 ? 0 : slope < 24 ? 2 : slope / 24 + 2;
    const double rate = context.settings.sampleRate;
    RCrossover::Setup(crossover, bands, splits, rate, order);
    if (!linearPhase) {
        while (static_cast<int32_t>(states.size()) <= channel)
            states.push_back(std::make_unique<RCrossoverState>());
        states[static_cast<size_t>(channel)]->Prepare(bands);
        // Split passes at most kAlgoPiece samples at a time, the size of its own buffer.
        states[static_cast<size_t>(channel)]->Reserve(kAlgoPiece);
        return;
    }
    // The factor is 1 / 48000. A size of 512 stays 512 at 48000 Hz, becomes 1024 at 96000 Hz, and
    // at 44100 Hz scales to 470, whose nearest power of two is 512 again.
    const auto scaled = static_cast<int32_t>(std::nearbyint(rate * 2.0833333333333333e-5 * kernelSize));
    kernelLength = NearestPowerOfTwo(scaled);
    // The splits are fixed once the first preparation has filled them in, so the same rate,
    // length, order and band count design the same kernels.
    if (rate != linearRate || kernelLength != linearLength || order != linearOrder || bands != linearBands) {
        // The channels share these kernels, so further channels prepared with the same values skip
        // this step.
        linear.Setup(bands, crossover, kernelLength);
        linearRate = rate;
        linearLength = kernelLength;
        linearOrder = order;
        linearBands = bands;
    }
    while (static_cast<int32_t>(linearStates.size()) <= channel)
        linearStates.emplace_back();
    auto& list = linearStates[static_cast<size_t>(channel)];
    // Resizing keeps the states already there, and only the empty places get new ones below.
    list.resize(static_cast<size_t>(bands));
    for (auto& state : list) {
        if (!state)
            state = std::make_unique<RLinearPhaseBandState>();
        state->Prepare(kernelLength);
    }
}

bool RAlgoCrossover::IsReady(int32_t channel) const
{
    // The child count may differ from the one last prepared. Split indexes states and kernels by
    // channel and band without checks, so it may run only after this returns true.
    const int32_t bands = BandCount();
    if (crossover.GetBandCount() != bands || channel < 0)
        return false;
    if (!linearPhase)
        return channel < static_cast<int32_t>(states.size());
    return linear.GetBandFilterCount() == bands && channel < static_cast<int32_t>(linearStates.size()) &&
           static_cast<int32_t>(linearStates[static_cast<size_t>(channel)].size()) == bands;
}

void RAlgoCrossover::Split(int32_t channel, int32_t band, const double* in, float* out, int32_t count)
{
    // The split runs on doubles: the band only becomes float on its way to the child.
    alignas(32) double split[kAlgoPiece];
    // The count must not exceed kAlgoPiece, or the split buffer overflows.
    if (linearPhase)
        RLinearPhaseBandFilter::Process(linear.BandFilter(band),
                                        *linearStates[static_cast<size_t>(channel)][static_cast<size_t>(band)], in,
                                        split, count);
    else
        RCrossover::ProcessBand(crossover, *states[static_cast<size_t>(channel)], band, in, split, count);
    std::copy(split, split + count, out);
}

void RAlgoCrossover::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (children.GetCount() < 2) {
        children.RunChannel(channel, in, out, count);
        return;
    }
    if (!IsReady(channel)) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    const int32_t bands = BandCount();
    alignas(32) float sum[kAlgoPiece];
    alignas(32) float band[kAlgoPiece];
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(kAlgoPiece, count - done);
        alignas(32) double wide[kAlgoPiece];
        // This copy is taken before the output piece is written, and each band reads from it, so
        // in and out may be the same buffer.
        std::copy(in + done, in + done + n, wide);
        for (int32_t b = 0; b < bands; ++b) {
            Split(channel, b, wide, band, n);
            // The first band writes straight into the sum, which therefore needs no clearing.
            // Later children work in place on the band buffer and are then added with gain 1.
            if (b == 0) {
                children[0].ProcessChannel(channel, band, sum, n);
            } else {
                children[b].ProcessChannel(channel, band, band, n);
                VectorMultiplyAccumulate(sum, band, n, 1.0f);
            }
        }
        RAlgoBuffers::Copy(sum, out + done, n);
        done += n;
    }
}

void RAlgoCrossover::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (!joint || children.GetCount() < 2) {
        if (joint)
            children.RunJoint(in, out, count, channelCount);
        else
            RAlgoNode::Process(in, out, count, channelCount);
        return;
    }
    const int32_t channels = RAlgoBuffers::JointChannelCount(in, out, count, channelCount);
    for (int32_t c = 0; c < channels; ++c) {
        // One channel that is not ready silences them all, since the children process the channels
        // together.
        if (!IsReady(c)) {
            RAlgoBuffers::ZeroChannels(out, count, channels);
            return;
        }
    }
    const int32_t bands = BandCount();
    RAlgoJointBuffer sum;
    RAlgoJointBuffer band;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(kAlgoJointPiece, count - done);
        alignas(32) double wide[kAlgoMaxJointChannels][kAlgoJointPiece];
        for (int32_t c = 0; c < channels; ++c)
            std::copy(in[c] + done, in[c] + done + n, wide[c]);
        for (int32_t b = 0; b < bands; ++b) {
            // Every channel of the band is split before the child runs, because a joint child
            // needs all of them at once.
            for (int32_t c = 0; c < channels; ++c)
                Split(c, b, wide[c], band[c], n);
            if (b == 0) {
                children[0].Process(band.rows, sum.rows, n, channels);
            } else {
                children[b].Process(band.rows, band.rows, n, channels);
                for (int32_t c = 0; c < channels; ++c)
                    VectorMultiplyAccumulate(sum[c], band[c], n, 1.0f);
            }
        }
        for (int32_t c = 0; c < channels; ++c)
            RAlgoBuffers::Copy(sum[c], out[c] + done, n);
        done += n;
    }
}

void RAlgoCrossover::AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const
{
    const double bands = BandCount();
    cost.bytes += bands * kBytesPerBand;
    if (!linearPhase) {
        // Four bands cost 8 + 4 * 24 = 104 operations.
        cost.operations += 8.0 + bands * 24.0;
        return;
    }
    // One kernel per band at the nearest power of two to the size at the rate, applied by FFT.
    const double kernel = ScaleFrameSizeToRate(kernelSize, settings.sampleRate);
    cost.bytes += bands * kernel * kBytesPerKernelSample;
    // Four bands with a kernel of 512 cost 8 + 4 * 16 * 9 = 584 operations.
    cost.operations += 8.0 + bands * 16.0 * std::log2(std::max(kernel, 2.0));
}

bool RAlgoCrossover::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    // Children are planned before any check of this node, so their draws are taken even if the
    // answer turns out false.
    if (!children.PlanRoom(channel, context, plan))
        return false;
    const int32_t bands = BandCount();
    if (bands < 2)
        return true;
    // The design follows the arguments and the rate alone: a channel prepared before keeps its
    // states' room.
    if (channel < 0)
        return false;
    if (!linearPhase)
        return channel < static_cast<int32_t>(states.size());
    // A different rate or band count means new kernels, which cannot be had without new room.
    if (channel >= static_cast<int32_t>(linearStates.size()) || context.settings.sampleRate != linearRate ||
        linearBands != bands)
        return false;
    const auto& list = linearStates[static_cast<size_t>(channel)];
    if (static_cast<int32_t>(list.size()) != bands)
        return false;
    // Each buffer must already hold a whole kernel length, so that preparing the state again need
    // not grow it.
    for (const auto& state : list)
        if (!state || static_cast<int32_t>(state->input.capacity()) < linearLength ||
            static_cast<int32_t>(state->output.capacity()) < linearLength ||
            static_cast<int32_t>(state->tail.capacity()) < linearLength)
            return false;
    return true;
}
