#pragma once

// RAlgoNode: one processor of an algorithm network, a tree of nodes that the parser builds from an
// algorithm text (RAlgorithmParser) and that the algorithmic reverb owns and runs.
//
// Protocol of the host, all on one thread (the reverb's audio path):
//  1. Setup: zero three request counters and call the root's Setup; every node adds how many
//     values of each context stream it will take (index 0 and 1: the two random-value streams,
//     index 2: the delay-length stream).
//  2. Prepare: for channel 0, 1, ... fill that channel's RAlgoContext (streams with cursors at 0,
//     random state) and call the root's Prepare. Setup and Prepare visit the tree in the same
//     order, children before their container, so every node takes its own stream values.
//  3. Once per block: the root's Process with all channels when its joint flag is set (some node
//     mixes channels), else its ProcessChannel per channel.
//  4. After the root's Reset, prepare every channel again before the next block. A node that was
//     never prepared for a channel, or was reset since, outputs silence for it.
//
// Processing allocates nothing: per-channel state is sized in Prepare and temporaries are stack
// buffers of at most kAlgoPiece floats per channel and buffer.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RInlineArray.h"
#include "core/RPointerArray.h"
#include "core/RString.h"

class RAlgoRoomPlan;
class RReverbPattern;

// Longest piece a node works on at once in its one-channel path (its stack buffers hold this many
// floats), and per channel in the joint path, which handles at most kAlgoMaxJointChannels channels
// (further channels pass through unchanged).
inline constexpr int32_t kAlgoPiece = 512;
inline constexpr int32_t kAlgoJointPiece = 256;
inline constexpr int32_t kAlgoMaxJointChannels = 8;

// The network settings the host fills before every preparation pass; a copy heads every context.
struct RAlgoSettings {
    int32_t unitCount = 1;  // what "#" stands for in the text
    double sampleRate = 48000.0;
    int32_t channelCount = 2;
    bool fixedRate = false;  // delay times of the text count at 48000 Hz whatever the rate
    bool lowShelfOn = false;
    bool highShelfOn = false;
    double lowShelfFrequency = 250.0;  // Hz
    double highShelfFrequency = 4000.0;
    double lowShelfQ = 0.707;
    double highShelfQ = 0.707;
    double lowShelfGain = 0.0;  // dB
    double highShelfGain = 0.0;
    int32_t lowLineInterval = 1;  // at least 1
    int32_t highLineInterval = 1;
    double decayTime = 1.0;    // seconds for a 60 dB decay
    double pitchShift = 12.0;  // semitones
    // The host renders offline: nodes that build on workers build before the block instead.
    bool offline = false;

    // The rate at which delay times of the text become samples.
    double TimeRate() const { return fixedRate ? 48000.0 : sampleRate; }
};

// What a network costs, summed over its nodes by the parser as it builds them: the memory of one
// channel's lines and buffers in bytes, at the settings' rate, and the arithmetic per sample and
// channel in multiply-adds. Both are upper estimates, made from the arguments and the settings
// before anything is allocated.
struct RAlgoCost {
    double bytes = 0.0;
    double operations = 0.0;

    // A line of `samples` floats in the power-of-two storage of the delay lines.
    void AddLine(double samples);
    // A line whose length comes from the delay-length stream.
    void AddStreamLine(const RAlgoSettings& settings);
};

// The longest line the delay-length stream gives at 48000 Hz: the largest prime below 10000 at
// the largest room size (2.05 times); lengths scale with the rate.
inline constexpr double kAlgoStreamLineSamples = 10007.0 * 2.05;

// The per-channel preparation record: the settings, the value streams the nodes draw from and the
// state of the network random generator (a 48-bit LCG: state = state * 25214903917 + 11 mod 2^48,
// x = bits 16..47 of the new state). The streams are borrowed; the host keeps them alive while it
// prepares.
struct RAlgoContext {
    RAlgoSettings settings;
    int32_t requestCounts[3] = {};
    const float* randomValues[2] = {};  // values in -1 .. 1
    int32_t randomValueCounts[2] = {};
    const int32_t* delayLengths = nullptr;  // samples, each at least 2
    int32_t delayLengthCount = 0;
    int32_t cursors[3] = {};      // read positions of random streams 0, 1 and the lengths
    double decayPerSample = 0.0;  // ln(0.001) / (sample rate * decay time)
    uint64_t randomState = 0;     // 48 bits

    // Borrows the gain and delay tables of a reverb pattern as the streams (gains A and B are
    // streams 0 and 1), takes its decay exponent and rewinds the cursors.
    void UsePattern(const RReverbPattern& pattern);

    // The next value of random stream 0 or 1; a stream the host made too short reads as 0.
    float NextRandomValue(int32_t stream);
    // The next delay length; a stream the host made too short reads as 1.
    int32_t NextDelayLength();

    // One step of the generator: the 32-bit value x.
    uint32_t DrawBits();
    // u = x / (2^32 - 1), with x = 2^32 - 1 giving 0: 0 <= u < 1.
    double DrawUniform() { return UniformFromBits(DrawBits()); }
    // b = 2u - 1, with x = 2^32 - 1 giving -1.
    double DrawSigned() { return SignedFromBits(DrawBits()); }

    static double UniformFromBits(uint32_t x);
    static double SignedFromBits(uint32_t x);
};

class RAlgoNode {
public:
    RAlgoNode() = default;
    RAlgoNode(const RAlgoNode&) = delete;
    RAlgoNode& operator=(const RAlgoNode&) = delete;
    virtual ~RAlgoNode() = default;

    // Takes the child (moving it out of `child`) and returns true, or leaves it and returns false
    // when the node takes no children.
    virtual bool AddChild(std::unique_ptr<RAlgoNode>& child);
    // The text between the parentheses after the keyword; not called for an empty text.
    virtual void SetArguments(RString text);
    virtual void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]);
    // Clears the signal state; some nodes empty their lines (keeping the storage: a reset may run
    // where the block runs), so the host prepares again afterwards.
    virtual void Reset();
    virtual double GetGain();
    // The length of the node's signal path for the channel, in samples.
    virtual int32_t GetDelay(int32_t channel);
    virtual void Prepare(int32_t channel, RAlgoContext& context);
    // What Prepare(channel, context) would need beyond the storage the node holds: takes the same
    // stream values as Prepare and lists in `plan` the lines and buffers that must grow first
    // (RAlgoRoom.h). False when the node cannot tell (the base; its preparation may allocate where
    // it runs); true when it can, whether or not anything needs room.
    virtual bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan);
    // count samples of one channel; in and out may be the same buffer.
    virtual void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) = 0;
    // All channels at once; the base calls ProcessChannel per channel.
    virtual void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount);

    // The node processes all channels at once through Process (it, or a descendant, mixes them).
    bool IsJoint() const { return joint; }
    // The long keyword of the node's class ("serial" for an anonymous group); set by the parser.
    const char* GetKeyword() const { return keyword; }
    void SetKeyword(const char* name) { keyword = name; }
    // The children of a node that has them, else null.
    virtual const class RAlgoChildren* GetChildren() const { return nullptr; }
    // Adds what the node itself will cost (its children add their own); called by the parser once
    // the node has its arguments and children. The base counts one operation and no memory.
    virtual void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const;

protected:
    bool joint = false;

private:
    const char* keyword = "";
};

// The owned children of a node, with the operations every kind of container shares.
class RAlgoChildren {
public:
    void Add(std::unique_ptr<RAlgoNode>& child) { nodes.push_back(std::move(child)); }
    int32_t GetCount() const { return static_cast<int32_t>(nodes.size()); }
    RAlgoNode& operator[](int32_t index) const { return *nodes[static_cast<size_t>(index)]; }

    // Every child's Setup in order; returns whether any child is joint.
    bool Setup(const RAlgoSettings& settings, int32_t requestCounts[3]);
    void Reset();
    void Prepare(int32_t channel, RAlgoContext& context);
    // Every child's PlanRoom in preparation order; false as soon as one cannot tell.
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan);
    int32_t SumOfDelays(int32_t channel) const;
    double SumOfGains() const;

    // Children first .. count - 1 in series: the first from in to out, the rest in place on out;
    // with none, in is copied to out.
    void RunChannel(int32_t channel, const float* in, float* out, int32_t count, int32_t first = 0) const;
    void RunJoint(const float* const* in, float* const* out, int32_t count, int32_t channelCount,
                  int32_t first = 0) const;

private:
    std::vector<std::unique_ptr<RAlgoNode>> nodes;
};

// Stack buffers of a joint call: one piece per channel, and the row of channel pointers that the
// children's Process takes.
struct RAlgoJointBuffer {
    alignas(32) float data[kAlgoMaxJointChannels][kAlgoJointPiece];
    float* rows[kAlgoMaxJointChannels];

    RAlgoJointBuffer()
    {
        for (int32_t c = 0; c < kAlgoMaxJointChannels; ++c)
            rows[c] = data[c];
    }
    float* operator[](int32_t channel) { return data[channel]; }
};

// Helpers of the node bodies.
namespace RAlgoBuffers {
void Copy(const float* in, float* out, int32_t count);  // nothing when in == out
void Zero(float* out, int32_t count);
void Scale(const float* in, float* out, int32_t count, float gain);
// Copies every channel (up to channelCount) where in and out differ.
void CopyChannels(const float* const* in, float* const* out, int32_t count, int32_t channelCount);
void ZeroChannels(float* const* out, int32_t count, int32_t channelCount);
// The channels a joint call processes (at most kAlgoMaxJointChannels); the others are copied.
int32_t JointChannelCount(const float* const* in, float* const* out, int32_t count, int32_t channelCount);
}  // namespace RAlgoBuffers

// Makes `channel` a valid entry of a per-channel value array (new entries 0), with the capacity rule
// of arrays indexed by channel.
template <typename T>
void GrowChannelValues(RSmallAlignedArray<T>& values, int32_t channel)
{
    if (channel < values.GetCount())
        return;
    if (channel >= values.GetCapacity())
        values.Resize(ChannelArrayCapacityFor(channel));
    values.SetCount(channel + 1);
}

// Deletes every object of every channel's owned array and frees all storage, leaving the array
// empty: the per-channel line sets of nodes that keep several lines per channel. (An RSmallArray
// of RPointerArray frees only the pointer storage on its own.)
template <typename T>
void ClearPointerArrays(RSmallArray<RPointerArray<T>>& arrays)
{
    for (RPointerArray<T>& array : arrays)
        array.Clear();
    arrays.Resize(0);
}
