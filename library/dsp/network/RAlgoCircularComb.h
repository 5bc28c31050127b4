#pragma once

// Rings of recirculating delay lines: "circularcomb" ("cc"), "xcircularcomb" ("xc") and
// "circularallpass" ("ca"). With d children the node has t = d / 2 lines per channel; children
// 0 .. t-1 process the signal read from line k (loop processors P(k)) and children t .. 2t-1 turn it
// into the input of line k+1 (transfer processors T(k)); the last line feeds the first. Every line
// takes the node's input with its gain a(k), and the output sums every stage with gains b(k). With
// an odd d the last child is set up and prepared but never hears audio; with fewer than two
// children the node passes its input through.
//
// Per channel and line, Prepare takes a length from the delay stream, a from random stream 0 and b
// from stream 1; g = min(exp(L k), 1). The input gains are normalised to unit norm, the output
// gains by sqrt(t / sum b^2) after the class's law: b sqrt(1 - g^2) for the comb (cancelling the
// comb's power gain), b (1 - g) for the x form, b as drawn for the all-pass form, whose stages are
// Schroeder all-passes v = a x - g w, y = g v + w.
//
// Processing runs in chunks no longer than the shortest line of the channel (and the stack piece),
// so every line stays an exact delay of its length; a channel that was not prepared since the last
// Reset outputs silence.

#include "dsp/network/RAlgoContainers.h"
#include "dsp/network/RAlgoDelayLine.h"

// Keeps an owned pointer array at `count` entries: new entries are new empty objects; with shrink
// a longer array is cut and the removed objects deleted, without it a longer array stays as it is.
template <typename T>
void ResizeOwned(RPointerArray<T>& array, int32_t count, bool shrink)
{
    while (array.GetCount() < count)
        array.Append(new T());
    if (shrink && array.GetCount() > count)
        array.Truncate(count);
}

// The start of a joint call of a node with a joint chunk limit: true when the last channel set the
// limit and ready(c) holds for every channel; otherwise the call has nothing to advance and the
// channels' outputs are silenced.
template <class Ready>
bool JointChunksCanRun(int32_t jointLimit, float* const* out, int32_t count, int32_t channels, Ready ready)
{
    bool can = jointLimit > 0;
    for (int32_t c = 0; c < channels && can; ++c)
        can = ready(c);
    if (!can)
        RAlgoBuffers::ZeroChannels(out, count, channels);
    return can;
}

class RAlgoRing : public RAlgoSerial {
public:
    enum class Law { Comb, XComb, Allpass };

    explicit RAlgoRing(Law law) : law(law) {}
    ~RAlgoRing() override;

    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Reset() override;
    int32_t GetDelay(int32_t channel) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;

    // Test access: the stage count, a channel's gains and chunk limit (min(1024, shortest line)).
    int32_t GetStageCount() const { return children.GetCount() / 2; }
    float GetInputGain(int32_t channel, int32_t k) const { return rings[channel]->a[k]; }
    float GetOutputGain(int32_t channel, int32_t k) const { return rings[channel]->b[k]; }
    float GetFeedback(int32_t channel, int32_t k) const { return rings[channel]->g[k]; }
    int32_t GetChunkLimit(int32_t channel) const { return rings[channel]->limit; }
    int32_t GetJointChunkLimit() const { return jointLimit; }
    const RAlgoDelayLine& GetLine(int32_t channel, int32_t k) const { return *rings[channel]->lines.Data()[k]; }

private:
    struct Ring {
        std::vector<float> a, b, g;
        RPointerArray<RAlgoDelayLine> lines;
        int32_t limit = 0;
        ~Ring() { lines.Clear(); }
    };

    // The stage sequence over `channels` channels of one chunk; `joint` calls the children's
    // Process, else ProcessChannel of `first`.
    void RunChunk(int32_t first, int32_t channels, const float* const* in, float* const* out, int32_t n,
                  bool jointCall, float* const* x, float* const* y, float* const* z);
    bool IsReady(int32_t channel) const;

    const Law law;
    std::vector<std::unique_ptr<Ring>> rings;
    int32_t jointLimit = 0;
};

class RAlgoCircularComb : public RAlgoRing {
public:
    RAlgoCircularComb() : RAlgoRing(Law::Comb) {}
};

class RAlgoXCircularComb : public RAlgoRing {
public:
    RAlgoXCircularComb() : RAlgoRing(Law::XComb) {}
};

class RAlgoCircularAllpass : public RAlgoRing {
public:
    RAlgoCircularAllpass() : RAlgoRing(Law::Allpass) {}
};
