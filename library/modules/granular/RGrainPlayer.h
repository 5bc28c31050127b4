#pragma once

// The granular module's grains and the player that replays them.
//
// RGrain is one captured piece of the input, shared by reference between the capture that made
// it, the freeze snapshots and up to 80 players; RGrainList is a list of grain pointers whose
// capacity is kept once reserved. RGrainSizer holds the grain sizes and the shared random
// generator. RGrainPlayer is one copy of one voice: whenever the grain in play reaches its
// cross-fade region it takes a grain at random from its pool of recent grains, gives it its own
// pitch, panorama, gain and optional transformation curve, and cross-fades into it.
//
// Threads: everything runs on the audio thread inside the engine's block, except Prepare, which
// the engine's update runs at set-up to size the buffers; nothing on the audio thread allocates. Reference counts are atomic because
// the captures, snapshots and players share grains.

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/envelope/RCurveSegment.h"

class REnvelope;
struct RVoicePitchSequencer;

// One 32-bit linear congruential generator: seed = seed x 214013 + 2531011, draw (seed >> 16) & 0x7FFF.
inline int32_t NextGranularRandom(int32_t& seed)
{
    const uint32_t next = static_cast<uint32_t>(seed) * 214013u + 2531011u;
    seed = static_cast<int32_t>(next);
    return static_cast<int32_t>((next >> 16) & 0x7FFFu);
}

// A fraction 0 .. 32766/32767 from one draw (32767 counts as 0).
inline double NextGranularFraction(int32_t& seed)
{
    const int32_t r = NextGranularRandom(seed);
    return r == 32767 ? 0.0 : r / 32767.0;
}

// Samples kept past a grain's end: the cubic reads look one sample beyond the last.
inline constexpr int32_t kGrainPadding = 4;

struct RGrain
{
    RGrain() = default;
    RGrain(const RGrain&) = delete;
    RGrain& operator=(const RGrain&) = delete;

    void AddReference() { RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() { RefCount.fetch_sub(1, std::memory_order_acq_rel); }
    // Brings the channel array to `channels` and every buffer to at least `samples` (plus the
    // padding). Allocates only when a buffer grows.
    void Reserve(int32_t channels, int32_t samples);

    int32_t Size = 0;
    std::atomic<int32_t> RefCount{0};
    int32_t Offset = 0;  // completed grain: the block position just after its last sample
    int32_t CrossFade = 0;
    std::vector<std::vector<float>> Channels;
};

using RGrainList = std::vector<RGrain*>;

struct RGrainSizer
{
    int32_t MinSize = 10240;
    int32_t MaxSize = 10240;
    double CrossFadeRatio = 1.0;
    int32_t CrossFadeLength = 0;
    int32_t Seed = 0;

    // The sizes for a grain size and its random part (seconds), the cross-fade share and the
    // rate. MinSize stays at least 1 so that the capture always advances.
    void Set(double grainSize, double grainSizeRandom, double crossFade, double rate);
};

// A grain in play: its own rendered samples, with pan and gain applied while it is written out.
// A grain rendered at once (below RGrainPlayer::kDeferredSize samples) lies whole in the
// buffers; a deferred one is rendered in pieces into a window that starts at Base, so that the
// buffers never need the grain's whole length however long it is.
struct RGrainSlot
{
    RGrainSlot() = default;
    RGrainSlot(const RGrainSlot&) = delete;
    RGrainSlot& operator=(const RGrainSlot&) = delete;

    // Renders a deferred slot up to position + count (at least 1024 samples per piece); the
    // samples before position are dropped from the window when the piece needs their room.
    void RenderAhead(int32_t channels, int32_t position, int32_t count);
    // Channel c's sample at grain position `position` (at Base or after it).
    float* At(int32_t c, int32_t position) { return Channels[static_cast<size_t>(c)].data() + (position - Base); }
    // The transformation read of samples [from, from + count) along the slot's curve.
    void RenderTransformed(int32_t channels, int32_t from, int32_t count, float* positions);

    int32_t Size = 0;
    int32_t CrossFade = 0;
    std::vector<std::vector<float>> Channels;
    float Pan = 0.0f;
    float Gain = 1.0f;
    bool Deferred = false;
    int32_t RenderedTo = 0;
    int32_t Base = 0;  // the grain position of the buffers' first sample
    int32_t Mode = -1;  // deferred rendering: 0 transformation, 1 copy, 2 resample, -1 none
    int32_t FadeInLength = 0;
    int32_t FadeOutStart = -1;
    int32_t FadeOutLength = 0;
    RGrain* Source = nullptr;  // deferred only, one reference held
    std::vector<float> Scratch;
    RCurveSegments Segments;
    double CurveStart = 0.0;
    double CurveEnd = 1.0;
};

class RGrainPlayer
{
public:
    static constexpr int32_t kSilenceSize = 64;
    static constexpr int32_t kDeferredSize = 5000;
    static constexpr int32_t kPieceSize = 1024;
    static constexpr int32_t kMaxPoolCapacity = 16;
    static constexpr int32_t kCurveCount = 16;  // transformation curves of a voice

    RGrainPlayer() = default;
    RGrainPlayer(const RGrainPlayer&) = delete;
    RGrainPlayer& operator=(const RGrainPlayer&) = delete;

    // Set-up: sizes the silence, the pool, the scratch and both slots for `channels` and blocks
    // of up to `blockSize` samples and the voice's curves as they are: a slot then plays any
    // grain without growing. Allocates.
    void Prepare(int32_t channels, int32_t blockSize);
    // The samples per channel a slot holds: a grain rendered at once, or the window of a
    // deferred one (a piece and what is still to be read before it).
    static int32_t SlotCapacity();
    // Empties the player and starts from silence. Releases no reference: only used when the engine
    // has just reset every count (or the player holds none).
    void Reset(int32_t channels);
    // Releases every reference the player holds (pool entries, a deferred slot's source), then Reset.
    void Restart(int32_t channels);
    // Renders count samples into outputs[0 .. channels-1] (overwriting); takes the grains of
    // newGrains that complete in the block (removing them from the list).
    void Process(RGrainList& newGrains, float* const* outputs, int32_t count, int32_t channels);
    // The pitch of the next grain in semitones.
    double ChoosePitch();
    // Moves the grains complete at block position upTo from newGrains into the pool.
    void TakeGrains(RGrainList& newGrains, int32_t upTo);
    // Makes the grain in Next from a source and sets up the cross-fade with Current.
    void StartNextGrain(RGrain& source, int32_t channels);

    // Written by the engine every block.
    double PitchMin = 0.0, PitchMax = 0.0;
    double PanMin = 0.0, PanMax = 0.0;
    double GainMin = 0.0, GainMax = 0.0;
    int32_t PoolCapacity = 1;
    int32_t TransformMode = 0;  // 0 none, 1 a random curve per grain, k >= 2 curve k - 2
    // Written by the engine at update.
    int32_t* Random = nullptr;             // the sizer's seed
    REnvelope* Transformations = nullptr;  // the voice's kCurveCount curves
    RVoicePitchSequencer* PitchSequencer = nullptr;

    const RGrainSlot& GetCurrent() const { return *Current; }
    const RGrainSlot& GetNext() const { return *Next; }
    RGrainSlot& GetNext() { return *Next; }
    const RGrainList& GetPool() const { return Pool; }
    int32_t GetPosition() const { return Position; }
    int32_t GetStep() const { return Step; }

private:
    double Fraction();
    void RenderImmediate(RGrainSlot& slot, const RGrain& source, int32_t channels);
    void SetupCrossFade(int32_t channels);
    void WriteSlot(RGrainSlot& slot, int32_t from, float* const* outputs, int32_t offset, int32_t count,
                   int32_t channels, bool accumulate);

    RGrain Silence;
    RGrainList Pool;
    RGrainSlot SlotA, SlotB;
    RGrainSlot* Current = &SlotA;
    RGrainSlot* Next = &SlotB;
    int32_t Position = 0;
    int32_t NextPosition = -1;
    int32_t Step = 0;
    int32_t GrainCounter = 0;
    int32_t OwnSeed = 0;  // the generator while no engine is attached
};
