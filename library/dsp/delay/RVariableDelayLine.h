#pragma once

// RVariableDelayLine: delays one channel of float samples by a whole number of samples on a ring
// whose size is a power of two (every wrap is a mask). Its length can change while audio runs, by
// one of two schemes that share the fields:
//  - glide (SetLength): the read head moves at a changed speed until the new delay is reached,
//    bending the pitch like a tape whose speed changes; lines of 2 samples or less jump at once.
//    Process and ProcessSteady run a glide for the reverb and granular modules; the delay
//    module's tape kernel reads the same fields sample by sample.
//  - crossfade (SetLengthCrossfade): the read at the old delay is blended into the read at the
//    new delay over `fadeLength` samples, without a pitch change; a request made while a
//    crossfade runs is kept in `targetLength` and started when the running one ends (by the
//    delay module's kernel, through EndCrossfadeSample).
// Switching scheme in the middle of a transition empties the line.
//
// Storage: 32-byte aligned, only grows; emptying a line or a length of 0 keeps it for reuse, and
// Reserve makes room ahead so that later length changes allocate nothing. A change that needs a
// larger ring allocates (a set-up should Reserve first).
//
// Threads: a line belongs to one channel of one processor and is used on that processor's thread
// only, except `length`, which the user-interface thread may read (GetLength) while the audio
// thread changes it.

#include <atomic>
#include <cstdint>

class RVariableDelayLine
{
public:
    enum Scheme : int32_t
    {
        kGlide = 0,
        kCrossfade = 1
    };
    static constexpr int32_t kDefaultFadeLength = 1024;

    RVariableDelayLine() = default;
    RVariableDelayLine(const RVariableDelayLine&) = delete;
    RVariableDelayLine& operator=(const RVariableDelayLine&) = delete;
    ~RVariableDelayLine();

    // Glide scheme. n <= 0 switches the line off (the signal passes unchanged); an empty line
    // starts from silence; a change of a line longer than 2 samples glides over n samples, a
    // shorter one jumps and fills the ring with the last written sample. False only when n equals
    // the current length.
    bool SetLength(int32_t n);
    // Crossfade scheme. n < 1 switches the line off; an empty line starts from silence; a running
    // crossfade only records n in targetLength; otherwise a crossfade of fadeLength samples starts
    // and `length` is n at once. False when n equals the current length.
    bool SetLengthCrossfade(int32_t n);
    // Rotates the ring so that position p becomes index 0, making the delayed samples one piece
    // from the read position to the write index; needs ringSize + p floats of storage.
    void Unwrap(int32_t p);
    // Makes room for a ring that holds `maxLength` samples, including the rotation a growth does,
    // so that lengths up to maxLength allocate nothing. Allocates; call it at set-up.
    void Reserve(int32_t maxLength);
    // Length 0, no transition, every index 0; the storage stays. Scheme and fadeLength are kept.
    void Empty();
    // The storage a line needs to hold a delay of n samples without allocating.
    static int32_t StorageFor(int32_t n);
    // Takes over `block` (from AllocateStorage, `blockCapacity` floats, at least the current
    // capacity) as the storage, keeping the content; returns the previous storage (or null) for
    // the caller to free with FreeStorage, off the audio thread if it likes. Allocates nothing.
    float* Adopt(float* block, int32_t blockCapacity);
    // 32-byte aligned blocks of floats as the lines keep them.
    static float* AllocateStorage(int32_t floats);
    static void FreeStorage(float* block);

    // Delays the buffer in place, running the glide first. Length 0: the buffer is unchanged.
    void Process(float* buffer, int32_t count);
    // Delays in place at the read index, without glide handling.
    void ProcessSteady(float* buffer, int32_t count);

    // ---- Per-sample operations of the delay module's kernel (mask = ringSize - 1).

    void Write(float value)
    {
        samples[writePos] = value;
        writePos = (writePos + 1) & (ringSize - 1);
    }
    // Glide read: the plain read outside a transition, else the linearly interpolated read at
    // `position`, which advances by `increment`; readPos takes over when the transition ends.
    float ReadStretch();
    // Crossfade read: the old read weighted by transition x fadeStep against the new one.
    float ReadCrossfade()
    {
        const int32_t mask = ringSize - 1;
        const int32_t oldIndex = readPos & mask;
        const float oldValue = samples[oldIndex];
        readPos = (oldIndex + 1) & mask;
        if (transition <= 0)
            return oldValue;
        const int32_t newIndex = fadeReadPos & mask;
        const float newValue = samples[newIndex];
        fadeReadPos = (newIndex + 1) & mask;
        const float w = static_cast<float>(transition * fadeStep);
        return (oldValue - newValue) * w + newValue;
    }
    // After the store of a sample under the crossfade scheme: counts the crossfade down and, when
    // it ends, continues from the new delay and starts a pending request. That request may grow
    // the ring (and so allocate) when no Reserve covered it.
    void EndCrossfadeSample()
    {
        if (transition > 0 && --transition == 0)
        {
            readPos = fadeReadPos;
            if (targetLength != length.load(std::memory_order_relaxed))
                SetLengthCrossfade(targetLength);
        }
    }

    // The current delay; safe from any thread.
    int32_t GetLength() const { return length.load(std::memory_order_relaxed); }
    bool IsEmpty() const { return GetLength() == 0; }

    // Fields, in the order the kernels and the tests know them. Plain fields belong to the
    // processing thread.
    float* samples = nullptr;          // ring storage, 32-byte aligned; null until first used
    int32_t capacity = 0;              // floats allocated
    int32_t size = 0;                  // floats in use; at least ringSize while set up
    std::atomic<int32_t> length{0};    // current delay; 0: the line is empty
    int32_t targetLength = 0;          // last requested delay (crossfade: applied when one ends)
    int32_t ringSize = 0;              // power of two above length, at least 2; 0 while empty
    int32_t writePos = 0;              // next store
    int32_t readPos = 0;               // next read outside a transition
    int32_t fadeReadPos = 0;           // crossfade: read index at the new delay
    double position = 0.0;             // glide: fractional read position
    double fadeStep = 0.0;             // crossfade: 1 / fadeLength
    double increment = 0.0;            // glide: advance of position per sample
    int32_t transition = 0;            // samples left of the running glide or crossfade
    int32_t scheme = kGlide;           // the scheme that last set the line
    int32_t fadeLength = kDefaultFadeLength;

private:
    enum class Start
    {
        Changed,
        Unchanged,
        Continue
    };
    // What both schemes do first: switch off for n <= 0, leave the other scheme (emptying a line
    // in its transition), stop at an unchanged length, start an empty line from silence.
    Start BeginChange(int32_t n, int32_t newScheme);
    // A ring large enough for n, the delayed content rotated to one piece from `rotateAt` first.
    void GrowRing(int32_t n, int32_t rotateAt);
    void SetLengthField(int32_t n) { length.store(n, std::memory_order_relaxed); }
    // Storage for at least `floats` floats, keeping the first `size` of them; the capacity
    // becomes a power of two. Allocates only when the capacity is smaller.
    void Grow(int32_t floats);
    // Fields of a switched-off line (length 0); storage and capacity stay.
    void ClearFields();
    // The ring of a line that was empty, zeroed, with delay n.
    void StartFromSilence(int32_t n);
    // Glide scheme: the jump to n samples.
    void Jump(int32_t n);
};

// The smallest power of two strictly greater than n, at least 2.
int32_t VariableDelayRingSizeFor(int32_t n);
