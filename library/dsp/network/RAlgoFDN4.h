#pragma once

// Four-line feedback delay networks: "fdn4", "fdn4d", "xfdn4", "xfdn4d". Per channel four lines
// whose outputs z_k pass, scaled by their decay gains g_k, through a fixed orthogonal matrix back
// into the lines, the node input entering line k with the gain b_k; the output is sum o_k z_k.
//  - plain: the rotation (1/sqrt 2) [[0, 1, 1, 0], [-1, 0, 0, -1], [1, 0, 0, -1], [0, 1, -1, 0]];
//  - "d": the Householder reflection I - J/2 followed by a cyclic shift of the lines;
//  - output gains w_k sqrt(1 - g_k^2) (plain) or w_k (1 - g_k) ("x" forms), scaled by
//    2 / sqrt(sum w^2); input gains scaled to unit norm (both only above a sum of 1e-5).
// Lengths, b and w come from the context's streams, four of each per Prepare.
//
// The reverb blocks use these nodes as units: ReadLines takes a chunk of line outputs (into z,
// with the output taps and the matrix applied), WriteLines stores the next line inputs later; a
// unit's lines may run up to their shortest length of reads ahead of their writes.

#include "dsp/network/RAlgoDelayLine.h"
#include "dsp/network/RAlgoNode.h"

// A delay line whose reads may run ahead of its writes by up to its length.
class RAlgoAheadLine : public RAlgoDelayLine {
public:
    bool SetLength(int32_t samples)
    {
        ahead = 0;
        return RAlgoDelayLine::SetLength(samples);
    }
    void Release()
    {
        ahead = 0;
        RAlgoDelayLine::Release();
    }
    void Empty()
    {
        ahead = 0;
        RAlgoDelayLine::Empty();
    }
    // The next count delayed samples after those already read.
    void Read(float* out, int32_t count);
    // Where the next delayed samples after those already read lie in the storage; count is cut
    // to the ones before the storage's end. Skip(n) then counts n of them as read.
    const float* PeekRun(int32_t& count) const
    {
        int32_t start = position + ahead;
        if (start >= length)
            start -= length;
        count = count < length - start ? count : length - start;
        return storage + start;
    }
    void Skip(int32_t count) { ahead += count; }
    // Where the stored samples from offset on after those already written lie in the storage
    // (offset below the length); count is cut to the ones before the storage's end. A caller that
    // writes the next inputs there itself (they go where the samples read last were) ends with
    // Advance(n), which counts n of them as written.
    float* WriteRun(int32_t offset, int32_t& count)
    {
        int32_t start = position + offset;
        if (start >= length)
            start -= length;
        count = count < length - start ? count : length - start;
        return storage + start;
    }
    void Advance(int32_t count)
    {
        position += count;
        if (position >= length)
            position -= length;
        ahead -= count;
    }
    // Stores count samples after those already written.
    void Write(const float* in, int32_t count);

private:
    int32_t ahead = 0;  // samples read and not yet written
};

class RAlgoFDN4 : public RAlgoNode {
public:
    // The shortest chunk a channel processes at once (and the longest line it reads ahead).
    static constexpr int32_t kLongestChunk = 1024;

    RAlgoFDN4() : RAlgoFDN4(false, false) {}
    RAlgoFDN4(bool householder, bool linearLaw);
    ~RAlgoFDN4() override;

    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Reset() override;
    int32_t GetDelay(int32_t channel) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    // The lines a preparation of a channel prepared before would grow.
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;

    // Reads count (at most the shortest line) samples of each line, sets (or, with accumulate,
    // adds to) out the output taps and writes the lines' next inputs to z, in one pass
    // (FourLineUnitStep) straight from the lines' storage.
    static void ReadLines(RAlgoFDN4& unit, int32_t channel, const float* in, float* out, float* const z[4],
                          int32_t count, bool accumulate);
    static void WriteLines(RAlgoFDN4& unit, int32_t channel, const float* const z[4], int32_t count);
    // As ReadLines, with the next inputs written straight into the lines of target from offset
    // samples after those written last (target's lines have had those samples read).
    static void ReadLinesInto(RAlgoFDN4& unit, int32_t channel, const float* in, float* out,
                              RAlgoFDN4& target, int32_t offset, int32_t count, bool accumulate);
    RAlgoAheadLine& GetLine(int32_t channel, int32_t k)
    {
        return channels[static_cast<size_t>(channel)]->lines[k];
    }
    // z_k <- the matrix applied to f_k z_k, plus b_k in.
    void MixMatrix(int32_t channel, const float* in, float* const z[4], int32_t count) const;

    bool IsPrepared(int32_t channel) const;
    int32_t GetChunkLimit(int32_t channel) const;
    float* GetInputGains(int32_t channel) { return channels[static_cast<size_t>(channel)]->b; }
    const float* GetOutputGains(int32_t channel) const { return channels[static_cast<size_t>(channel)]->o; }
    const float* GetFeedback(int32_t channel) const { return channels[static_cast<size_t>(channel)]->f; }
    const RAlgoAheadLine& GetLine(int32_t channel, int32_t k) const
    {
        return channels[static_cast<size_t>(channel)]->lines[k];
    }
    // How many channels have state (prepared at some time).
    int32_t GetChannelCount() const { return static_cast<int32_t>(channels.size()); }

private:
    struct Channel {
        RAlgoAheadLine lines[4];
        // The gains in the order FourLineUnitStep takes them: b, o, f.
        alignas(16) float b[4] = {};
        float o[4] = {};
        float f[4] = {};
        int32_t limit = 0;
    };

    const bool householder;
    const bool linearLaw;
    std::vector<std::unique_ptr<Channel>> channels;
};

class RAlgoFDN4D : public RAlgoFDN4 {
public:
    RAlgoFDN4D() : RAlgoFDN4(true, false) {}
};

class RAlgoXFDN4 : public RAlgoFDN4 {
public:
    RAlgoXFDN4() : RAlgoFDN4(false, true) {}
};

class RAlgoXFDN4D : public RAlgoFDN4 {
public:
    RAlgoXFDN4D() : RAlgoFDN4(true, true) {}
};
