/*
 * Runs a ring of four-line delay units and holds back what they feed each other, so that it can be
 * filtered in long runs. Prepare sizes a channel's batch; ProcessChannel or Process reads the
 * units' lines piece by piece and collects the matrix outputs; once the batch is full, the flush
 * functions shelve it, pass it through any children and commit it to the lines. Both processing
 * paths share the lanes but lay them out differently, and mode tells Flush which layout is
 * pending. Setup and then Prepare must come before processing, or the output is silent.
 */
#include "dsp/network/RAlgoReverbBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/network/RAlgoCircularComb.h"
#include "dsp/primitives/RPrimitives.h"

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::Setup(const RAlgoSettings& settings, int32_t requestCounts[3])
{
    // Pending batches belong to the lines of the present units, so they go out before the array
    // changes. After a change of count, units.GetCount() differs from unitCount and IsReady
    // answers false until the next Prepare.
    Flush();
    ResizeOwned(units, std::max(settings.unitCount, 0), true);
    for (Unit* unit : units)
        unit->Setup(settings, requestCounts);
    // A true answer makes the whole block joint: Process then fills all channels' batches
    // together, so that a child gets its line for every channel in one call.
    if (WithChildren && children.Setup(settings, requestCounts))
        joint = true;
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::Reset()
{
    if (WithChildren)
        children.Reset();
    for (Unit* unit : units)
        unit->Reset();
    // Pending samples are dropped here, not flushed; limits and buffer sizes stay.
    for (Lane& lane : lanes) {
        lane.fill = 0;
        lane.pending.Fill(0.0f);
        std::fill(lane.lowStates.begin(), lane.lowStates.end(), BiquadState{});
        std::fill(lane.highStates.begin(), lane.highStates.end(), BiquadState{});
    }
}

template <class Unit, bool WithChildren>
int32_t RAlgoReverbBlock<Unit, WithChildren>::GetDelay(int32_t channel)
{
    if (units.GetCount() < 1)
        return 0;
    // The mean over the units, summed in 64 bits against overflow. The division drops the
    // fraction: 100, 101 and 101 give 302 / 3 = 100.
    int64_t sum = 0;
    for (Unit* unit : units)
        sum += unit->GetDelay(channel);
    return static_cast<int32_t>(sum / units.GetCount());
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::Prepare(int32_t channel, RAlgoContext& context)
{
    if (WithChildren)
        children.Prepare(channel, context);
    // Every channel's batch goes into its lines first, also when one channel is prepared alone:
    // the batches restart empty below, and a line may not stay read ahead of its writes.
    Flush();
    // Growing the vector can move the lanes, so the reference to this channel's lane is taken only
    // afterwards. Skipped lower channels get an empty lane with limit 0, which IsReady refuses.
    if (static_cast<int32_t>(lanes.size()) <= channel) {
        lanes.reserve(static_cast<size_t>(ChannelArrayCapacityFor(channel)));
        lanes.resize(static_cast<size_t>(channel) + 1);
    }
    // Flush leaves the fill of a channel that is not ready, so a stale count could otherwise be
    // applied to the new buffers.
    for (Lane& lane : lanes)
        lane.fill = 0;
    channelTotal = context.settings.channelCount;
    unitCount = std::max(context.settings.unitCount, 0);
    const int32_t lineCount = 4 * unitCount;
    Lane& lane = lanes[static_cast<size_t>(channel)];
    // The lengths the units are about to take, looked at without taking them.
    RAlgoContext ahead = context;
    // Starts at the int32 maximum so that the first length replaces it; lengths count as at least
    // 1. Two units with a shortest line of 900 samples give 8 lines of 900, so 7200 pending
    // floats. Without units the limit is 0.
    int32_t limit = unitCount < 1 ? 0 : 2147483647;
    for (int32_t i = 0; i < lineCount; ++i)
        limit = std::min(limit, std::max(ahead.NextDelayLength(), 1));
    lane.limit = limit;
    lane.stride = limit;
    // Sized here, for the longest layout processing uses (per channel; the joint one is shorter).
    lane.pending.AssignZeros(static_cast<int32_t>(std::min<int64_t>(int64_t(lineCount) * limit, 2147483647)));
    ResizeOwned(units, unitCount, true);
    if (unitCount >= 1) {
        // The squares of the N factors add up to 1; four units get 0.5 each. The factor is
        // multiplied into the gains in place, so this relies on the unit's Prepare setting them
        // afresh each time.
        const float inputScale = 1.0f / std::sqrt(static_cast<float>(unitCount));
        for (Unit* unit : units) {
            unit->Prepare(channel, context);
            float* b = unit->GetInputGains(channel);
            for (int32_t k = 0; k < 4; ++k)
                b[k] *= inputScale;
        }
    }
    const RAlgoSettings& s = context.settings;
    // Switches, intervals and coefficients are shared by all channels and change only when channel
    // 0 is prepared; the filter memory is per lane. Intervals are at least 1 because line indices
    // are taken modulo them.
    if (channel == 0) {
        lowOn = s.lowShelfOn;
        highOn = s.highShelfOn;
        if (lowOn) {
            RBiquad::Setup(lowShelf, kBiquadLowShelf, s.lowShelfGain, s.lowShelfFrequency, s.sampleRate,
                           s.lowShelfQ);
            lowInterval = std::max(s.lowLineInterval, 1);
        }
        if (highOn) {
            RBiquad::Setup(highShelf, kBiquadHighShelf, s.highShelfGain, s.highShelfFrequency, s.sampleRate,
                           s.highShelfQ);
            highInterval = std::max(s.highLineInterval, 1);
        }
    }
    // Resizing keeps the memory of the lines that stay, so preparing again with the same count
    // does not restart the shelves.
    lane.lowStates.resize(static_cast<size_t>(lineCount));
    lane.highStates.resize(static_cast<size_t>(lineCount));
}

template <class Unit, bool WithChildren>
bool RAlgoReverbBlock<Unit, WithChildren>::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    // Children come first, as in Prepare: both draw on the context in turn, and another order
    // would plan for lengths that Prepare does not get.
    if (WithChildren && !children.PlanRoom(channel, context, plan))
        return false;
    // Another unit count, or a channel's first preparation, makes its state where it runs.
    const int32_t count = std::max(context.settings.unitCount, 0);
    if (count != units.GetCount() || channel < 0 || channel >= static_cast<int32_t>(lanes.size()))
        return false;
    Lane& lane = lanes[static_cast<size_t>(channel)];
    const int32_t lineCount = 4 * count;
    if (static_cast<int64_t>(lane.lowStates.capacity()) < lineCount ||
        static_cast<int64_t>(lane.highStates.capacity()) < lineCount)
        return false;
    RAlgoContext ahead = context;
    int32_t limit = count < 1 ? 0 : 2147483647;
    for (int32_t i = 0; i < lineCount; ++i)
        limit = std::min(limit, std::max(ahead.NextDelayLength(), 1));
    // Formed in 64 bits: 64 lines of 33554432 samples make 2147483648, one more than the int32
    // count of a plan entry can hold.
    const int64_t batch = int64_t(lineCount) * limit;
    if (batch > 2147483647)
        return false;
    if (batch > lane.pending.Capacity())
        plan.NeedBuffer(lane.pending, static_cast<int32_t>(batch));
    for (Unit* unit : units)
        if (!unit->PlanRoom(channel, context, plan))
            return false;
    return true;
}

template <class Unit, bool WithChildren>
bool RAlgoReverbBlock<Unit, WithChildren>::IsReady(int32_t channel) const
{
    if (unitCount < 1 || units.GetCount() != unitCount || channel < 0 ||
        channel >= static_cast<int32_t>(lanes.size()))
        return false;
    const Lane& lane = lanes[static_cast<size_t>(channel)];
    // Prepare caps the buffer size at the int32 maximum, so a batch too large for it fails here
    // instead of being indexed past the end.
    if (lane.limit < 1 || static_cast<int64_t>(lane.pending.Size()) < int64_t(4) * unitCount * lane.limit)
        return false;
    for (Unit* unit : units)
        if (unit->GetChunkLimit(channel) < 1)
            return false;
    return true;
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::Shelve(int32_t channel, int32_t line, float* buffer, int32_t count)
{
    Lane& lane = lanes[static_cast<size_t>(channel)];
    // The state belongs to one line of one channel and carries over from batch to batch, so a
    // line's batches must come through here in order.
    if (lowOn && line % lowInterval == 0)
        BiquadProcess(lowShelf, lane.lowStates[static_cast<size_t>(line)], buffer, buffer, count);
    if (highOn && line % highInterval == 0)
        BiquadProcess(highShelf, lane.highStates[static_cast<size_t>(line)], buffer, buffer, count);
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::ShelveAll(int32_t channel, int32_t count)
{
    float* buffers[kMostBatchedLines];
    for (int32_t line = 0; line < 4 * unitCount; ++line)
        buffers[line] = Batch(channel, line);
    ShelveBuffers(channel, buffers, count);
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::ShelveBuffers(int32_t channel, float* const* lineBuffers,
                                                         int32_t count)
{
    Lane& lane = lanes[static_cast<size_t>(channel)];
    const int32_t lines = 4 * unitCount;
    // Three calls: the lines with both shelves (low, then high, in one pass), the lines with the
    // low shelf alone and those with the high shelf alone.
    float* buffers[3][kMostBatchedLines];
    // Index 0 is for lines with both shelves, index 1 for lines with one. The arrays hold
    // kMostBatchedLines entries, so callers must keep 4 * unitCount within that.
    BiquadState* lowStates[2][kMostBatchedLines];
    BiquadState* highStates[2][kMostBatchedLines];
    int32_t both = 0, lowOnly = 0, highOnly = 0;
    for (int32_t line = 0; line < lines; ++line) {
        const bool low = lowOn && line % lowInterval == 0;
        const bool high = highOn && line % highInterval == 0;
        BiquadState* lowState = &lane.lowStates[static_cast<size_t>(line)];
        BiquadState* highState = &lane.highStates[static_cast<size_t>(line)];
        if (low && high) {
            buffers[0][both] = lineBuffers[line];
            lowStates[0][both] = lowState;
            highStates[0][both++] = highState;
        } else if (low) {
            buffers[1][lowOnly] = lineBuffers[line];
            lowStates[1][lowOnly++] = lowState;
        } else if (high) {
            buffers[2][highOnly] = lineBuffers[line];
            highStates[1][highOnly++] = highState;
        }
    }
    BiquadPairProcessLines(lowShelf, highShelf, lowStates[0], highStates[0], buffers[0], both, count);
    BiquadProcessLines(lowShelf, lowStates[1], buffers[1], lowOnly, count);
    BiquadProcessLines(highShelf, highStates[1], buffers[2], highOnly, count);
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::FlushInLines(int32_t channel, int32_t count)
{
    // Batch line 4 j + k (unit j's matrix output k) is in line k of unit j - 1, in the count
    // samples after those written last; one that wraps round its storage is shelved in its
    // pending buffer.
    float* buffers[kMostBatchedLines];
    for (int32_t j = 0; j < unitCount; ++j) {
        // The unit before j in the ring: of three units, 0 feeds 2, 1 feeds 0 and 2 feeds 1. A
        // lone unit feeds itself.
        Unit& target = *units.Data()[(j + unitCount - 1) % unitCount];
        for (int32_t k = 0; k < 4; ++k) {
            RAlgoAheadLine& line = target.GetLine(channel, k);
            int32_t n = count;
            // WriteRun cuts n to the contiguous part. With a count of 100 and 60 samples left
            // before the storage ends, run covers 60 and the second call below finds the other 40.
            float* run = line.WriteRun(0, n);
            float*& buffer = buffers[4 * j + k];
            buffer = run;
            if (n < count) {
                // The pending buffer is free for this: unit 0's outputs, which pass through its
                // front, were copied into the last unit's lines before the flush.
                buffer = Batch(channel, 4 * j + k);
                int32_t rest = count - n;
                const float* wrapped = line.WriteRun(n, rest);
                std::memcpy(buffer, run, static_cast<size_t>(n) * sizeof(float));
                std::memcpy(buffer + n, wrapped, static_cast<size_t>(rest) * sizeof(float));
            }
        }
    }
    ShelveBuffers(channel, buffers, count);
    for (int32_t j = 0; j < unitCount; ++j) {
        Unit& target = *units.Data()[(j + unitCount - 1) % unitCount];
        for (int32_t k = 0; k < 4; ++k) {
            RAlgoAheadLine& line = target.GetLine(channel, k);
            int32_t n = count;
            // No line has advanced since the first loop, so the same offset gives the same run
            // again. A buffer that differs from it is a joined copy, which is split back before
            // Advance.
            float* run = line.WriteRun(0, n);
            if (buffers[4 * j + k] != run) {
                int32_t rest = count - n;
                float* wrapped = line.WriteRun(n, rest);
                std::memcpy(run, buffers[4 * j + k], static_cast<size_t>(n) * sizeof(float));
                std::memcpy(wrapped, buffers[4 * j + k] + n, static_cast<size_t>(rest) * sizeof(float));
            }
            line.Advance(count);
        }
    }
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::ProcessLine(int32_t channel, int32_t line, float* buffer,
                                                       int32_t count)
{
    Shelve(channel, line, buffer, count);
    if (WithChildren && line < children.GetCount())
        children[line].ProcessChannel(channel, buffer, buffer, count);
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::ProcessLines(int32_t line, float* const* buffers, int32_t count,
                                                        int32_t channelCount)
{
    for (int32_t c = 0; c < channelCount; ++c)
        Shelve(c, line, buffers[c], count);
    if (WithChildren && line < children.GetCount())
        children[line].Process(buffers, buffers, count, channelCount);
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::FlushChannel(int32_t channel)
{
    if (channel >= static_cast<int32_t>(lanes.size()) || lanes[static_cast<size_t>(channel)].fill < 1 ||
        !IsReady(channel))
        return;
    const int32_t f = lanes[static_cast<size_t>(channel)].fill;
    if (InLines()) {
        FlushInLines(channel, f);
        lanes[static_cast<size_t>(channel)].fill = 0;
        return;
    }
    // Without children a line's processing is its shelving alone, and the lines are separate
    // buffers: every line of the channel is shelved first, the lines side by side.
    const bool batched = !WithChildren && 4 * unitCount <= kMostBatchedLines;
    if (batched)
        ShelveAll(channel, f);
    // Unit i takes the batch of unit i + 1, the last unit that of unit 0. All these outputs were
    // computed earlier, so the writes cannot disturb one another.
    for (int32_t i = 0; i < unitCount; ++i) {
        const int32_t j = (i + 1) % unitCount;
        float* z[4];
        for (int32_t k = 0; k < 4; ++k) {
            z[k] = Batch(channel, 4 * j + k);
            if (!batched)
                ProcessLine(channel, 4 * j + k, z[k], f);
        }
        RAlgoFDN4::WriteLines(*units.Data()[i], channel, z, f);
    }
    lanes[static_cast<size_t>(channel)].fill = 0;
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::Flush()
{
    // In the per-channel layout each lane counts its own fill. In the joint layout lanes[0].fill
    // stands for all channels, and one channel that is not ready holds back the whole flush.
    if (mode == 1) {
        for (int32_t c = 0; c < channelTotal && c < static_cast<int32_t>(lanes.size()); ++c)
            FlushChannel(c);
        return;
    }
    if (lanes.empty() || lanes[0].fill < 1)
        return;
    const int32_t channels =
        std::min(std::min(channelTotal, static_cast<int32_t>(lanes.size())), kAlgoMaxJointChannels);
    for (int32_t c = 0; c < channels; ++c)
        if (!IsReady(c))
            return;
    const int32_t f = lanes[0].fill;
    float* rows[kAlgoMaxJointChannels];
    for (int32_t i = 0; i < unitCount; ++i) {
        const int32_t j = (i + 1) % unitCount;
        for (int32_t k = 0; k < 4; ++k) {
            for (int32_t c = 0; c < channels; ++c)
                rows[c] = Batch(c, 4 * j + k);
            ProcessLines(4 * j + k, rows, f, channels);
        }
        for (int32_t c = 0; c < channels; ++c) {
            float* z[4];
            for (int32_t k = 0; k < 4; ++k)
                z[k] = Batch(c, 4 * j + k);
            RAlgoFDN4::WriteLines(*units.Data()[i], c, z, f);
        }
    }
    lanes[0].fill = 0;
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::ProcessChannel(int32_t channel, const float* in, float* out,
                                                          int32_t count)
{
    if (mode == 0)
        Flush();  // batches of the joint layout go out before the per-channel layout is used
    mode = 1;
    if (count < 1)
        return;
    if (!IsReady(channel)) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    Lane& lane = lanes[static_cast<size_t>(channel)];
    // Joint processing may have shortened the stride. Batch computes positions from it, so it
    // changes back only once the joint batches are out.
    lane.stride = lane.limit;
    alignas(32) float scratch[kAlgoPiece];
    for (int32_t done = 0; done < count;) {
        // A piece ends with the block, the batch or the scratch space, whichever comes first. With
        // a limit of 480 and 400 samples pending, a block of 256 gives at most 80 before the
        // flush.
        const int32_t h = std::min({count - done, lane.limit - lane.fill, kAlgoPiece});
        const int32_t f = lane.fill;
        lane.fill = f + h;
        const float* input = in + done;
        // When processing in place, the first unit's output would overwrite input that the later
        // units still have to read.
        if (in == out) {
            std::memcpy(scratch, input, static_cast<size_t>(h) * sizeof(float));
            input = scratch;
        }
        if (InLines()) {
            // Unit u's matrix outputs go to unit u - 1, whose lines are read already; unit 0's
            // wait in the front of its pending buffer until the last unit's lines are read.
            float* z[4];
            // No offset f here, unlike in the pending layout below: these outputs are copied out
            // within the same piece, so the front is reused each time.
            for (int32_t k = 0; k < 4; ++k)
                z[k] = Batch(channel, k);
            RAlgoFDN4::ReadLines(*units.Data()[0], channel, input, out + done, z, h, false);
            for (int32_t u = 1; u < unitCount; ++u)
                RAlgoFDN4::ReadLinesInto(*units.Data()[u], channel, input, out + done, *units.Data()[u - 1],
                                         f, h, true);
            Unit& last = *units.Data()[unitCount - 1];
            for (int32_t k = 0; k < 4; ++k) {
                RAlgoAheadLine& line = last.GetLine(channel, k);
                int32_t n = h;
                // The run starts f samples on, behind the earlier pieces of this batch; what does
                // not fit before the end of the storage goes to its start.
                float* run = line.WriteRun(f, n);
                std::memcpy(run, z[k], static_cast<size_t>(n) * sizeof(float));
                int32_t rest = h - n;
                if (rest > 0) {
                    float* wrapped = line.WriteRun(f + n, rest);
                    std::memcpy(wrapped, z[k] + n, static_cast<size_t>(rest) * sizeof(float));
                }
            }
        } else {
            // Here the outputs wait in the pending buffer, each piece behind the last. The final
            // argument lets the first unit start the output and the others add to it.
            for (int32_t u = 0; u < unitCount; ++u) {
                float* z[4];
                for (int32_t k = 0; k < 4; ++k)
                    z[k] = Batch(channel, 4 * u + k) + f;
                RAlgoFDN4::ReadLines(*units.Data()[u], channel, input, out + done, z, h, u > 0);
            }
        }
        if (lane.fill >= lane.limit)
            FlushChannel(channel);
        done += h;
    }
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::Process(const float* const* in, float* const* out, int32_t count,
                                                   int32_t channelCount)
{
    if (!joint) {
        RAlgoNode::Process(in, out, count, channelCount);
        return;
    }
    // Flush picks the layout by mode, so it must run before mode changes.
    if (mode == 1)
        Flush();
    mode = 0;
    const int32_t channels = RAlgoBuffers::JointChannelCount(in, out, count, channelCount);
    // One fill count serves all channels, so the batch ends at the shortest limit. Limits of 500
    // and 420 give a stride of 420, which fits both pending buffers. A channel that is not ready
    // counts as 0 and silences them all.
    int32_t smallest = 2147483647;
    for (int32_t c = 0; c < channels; ++c)
        smallest = std::min(smallest, IsReady(c) ? lanes[static_cast<size_t>(c)].limit : 0);
    if (channels < 1 || smallest < 1) {
        RAlgoBuffers::ZeroChannels(out, count, channels);
        return;
    }
    for (int32_t c = 0; c < channels; ++c)
        lanes[static_cast<size_t>(c)].stride = smallest;
    Lane& shared = lanes[0];
    RAlgoJointBuffer scratch;
    for (int32_t done = 0; done < count;) {
        const int32_t h = std::min({count - done, smallest - shared.fill, kAlgoJointPiece});
        const int32_t f = shared.fill;
        shared.fill = f + h;
        const bool copy = in[0] == out[0];
        for (int32_t c = 0; c < channels; ++c) {
            const float* input = in[c] + done;
            if (copy) {
                std::memcpy(scratch[c], input, static_cast<size_t>(h) * sizeof(float));
                input = scratch[c];
            }
            for (int32_t u = 0; u < unitCount; ++u) {
                float* z[4];
                for (int32_t k = 0; k < 4; ++k)
                    z[k] = Batch(c, 4 * u + k) + f;
                RAlgoFDN4::ReadLines(*units.Data()[u], c, input, out[c] + done, z, h, u > 0);
            }
        }
        // Only after the channel loop do all channels hold the same number of samples; an earlier
        // flush would hand the children rows not yet filled.
        if (shared.fill >= smallest)
            Flush();
        done += h;
    }
}

template <class Unit, bool WithChildren>
void RAlgoReverbBlock<Unit, WithChildren>::AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const
{
    // Four lines per unit, each with its pending batch of up to the shortest line.
    const int32_t units = std::max(settings.unitCount, 0);
    for (int32_t k = 0; k < 4 * units; ++k) {
        cost.AddStreamLine(settings);
        cost.bytes += kAlgoStreamLineSamples * settings.sampleRate / 48000.0 * sizeof(float);
    }
    cost.operations += 32.0 * units;
}

// The member definitions are in this source file, so another unit type needs its instantiation
// here and an extern declaration in the header.
template class RAlgoReverbBlock<RAlgoFDN4, false>;
template class RAlgoReverbBlock<RAlgoFDN4D, false>;
template class RAlgoReverbBlock<RAlgoFDN4, true>;
template class RAlgoReverbBlock<RAlgoFDN4D, true>;
