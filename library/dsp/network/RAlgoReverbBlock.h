#pragma once

// Reverb blocks: "reverb" ("r"), "reverbd" ("rd"), "reverbp" ("rp"), "reverbpd" ("rpd"). A block
// owns N four-line network units (N = the settings' unit count, what "#" stands for; plain units
// for "r"/"rp", Householder units for "rd"/"rpd") joined in a ring: every unit takes the block's
// input (its input gains scaled by 1/sqrt(N)) and adds its taps to the output, and the lines of
// unit i take the matrix outputs of unit i+1 (the last unit's those of the first).
//
// The matrix outputs are batched in pending buffers of up to B samples per line (B = the
// channel's shortest line, so no line is read again before it is written) and written when a
// channel's batch is full, and before the units change (at Setup and at every Prepare).
// Before a batch is written, the settings' low and high shelves damp every line whose index is a
// multiple of their line interval, and in the "p" forms child j processes line j. (Without
// children the batches are kept in the lines they go to, which gives the same samples.) The
// output does not depend on how the host splits the signal into blocks, as long as the children's
// does not.
//
// A block without units, or a channel that was not prepared since the last Reset, writes silence.

#include <vector>

#include "dsp/filters/RBiquad.h"
#include "dsp/network/RAlgoContainers.h"
#include "dsp/network/RAlgoFDN4.h"
#include "dsp/network/RAlgoRoom.h"

template <class Unit, bool WithChildren>
class RAlgoReverbBlock : public RAlgoSerial {
public:
    ~RAlgoReverbBlock() override { units.Clear(); }

    bool AddChild(std::unique_ptr<RAlgoNode>& child) override
    {
        return WithChildren && RAlgoSerial::AddChild(child);
    }
    const RAlgoChildren* GetChildren() const override { return WithChildren ? &children : nullptr; }
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Reset() override;
    int32_t GetDelay(int32_t channel) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    // The batch buffer and unit lines a preparation would grow, for the unit count the block has
    // and a channel prepared before.
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;

    int32_t GetUnitCount() const { return units.GetCount(); }
    Unit& GetUnit(int32_t index) { return *units.Data()[index]; }
    int32_t GetChunkLimit(int32_t channel) const
    {
        return channel < static_cast<int32_t>(lanes.size()) ? lanes[channel].limit : 0;
    }
    int32_t GetFill(int32_t channel) const
    {
        return channel < static_cast<int32_t>(lanes.size()) ? lanes[channel].fill : 0;
    }

private:
    struct Lane {
        RAlgoBuffer pending;  // line j's batch at j * stride
        int32_t stride = 0;
        int32_t fill = 0;
        int32_t limit = 0;  // B
        std::vector<BiquadState> lowStates, highStates;
    };

    bool IsReady(int32_t channel) const;
    float* Batch(int32_t channel, int32_t line)
    {
        return lanes[channel].pending.Data() + line * lanes[channel].stride;
    }
    void Flush();
    void FlushChannel(int32_t channel);
    void Shelve(int32_t channel, int32_t line, float* buffer, int32_t count);
    // Every line of a channel through its shelves, the lines of each shelf as one call.
    static constexpr int32_t kMostBatchedLines = 64;
    void ShelveAll(int32_t channel, int32_t count);
    // Without children and with at most kMostBatchedLines lines, a channel's batches live in the
    // lines themselves: each unit's matrix outputs are written straight into the lines they go to
    // (unit 0's, bound for the last unit, whose lines are read last in a chunk, through the front
    // of the pending buffer), and a full batch is shelved there; the pending buffer holds only the
    // batches that wrap round a line's storage while they are shelved.
    bool InLines() const { return !WithChildren && 4 * unitCount <= kMostBatchedLines; }
    void FlushInLines(int32_t channel, int32_t count);
    // Every line through its shelves, the buffers given by line (the lines of each shelf as one
    // call).
    void ShelveBuffers(int32_t channel, float* const* buffers, int32_t count);
    void ProcessLine(int32_t channel, int32_t line, float* buffer, int32_t count);
    void ProcessLines(int32_t line, float* const* buffers, int32_t count, int32_t channelCount);

    RPointerArray<Unit> units;
    std::vector<Lane> lanes;
    int32_t mode = -1;  // 1 after per-channel processing, 0 after joint processing
    int32_t channelTotal = 0;
    int32_t unitCount = 0;
    bool lowOn = false;
    bool highOn = false;
    int32_t lowInterval = 1;
    int32_t highInterval = 1;
    RBiquad lowShelf;
    RBiquad highShelf;
};

class RAlgoReverb : public RAlgoReverbBlock<RAlgoFDN4, false> {};
class RAlgoReverbD : public RAlgoReverbBlock<RAlgoFDN4D, false> {};
class RAlgoReverbP : public RAlgoReverbBlock<RAlgoFDN4, true> {};
class RAlgoReverbPD : public RAlgoReverbBlock<RAlgoFDN4D, true> {};

extern template class RAlgoReverbBlock<RAlgoFDN4, false>;
extern template class RAlgoReverbBlock<RAlgoFDN4D, false>;
extern template class RAlgoReverbBlock<RAlgoFDN4, true>;
extern template class RAlgoReverbBlock<RAlgoFDN4D, true>;
