#pragma once

// RMovingAverage: the running mean of the last N samples of a float stream, kept with a ring
// of the last N inputs and a double-precision running sum. Lengths up to 8 live inside the
// object. SetLength allocates for longer rings (set-up); processing allocates nothing. One
// thread uses an instance at a time.

#include <cstdint>

template <typename T>
class RPointerArray;

class RMovingAverage
{
public:
    RMovingAverage() = default;
    RMovingAverage(const RMovingAverage&) = delete;
    RMovingAverage& operator=(const RMovingAverage&) = delete;
    ~RMovingAverage() { Free(); }

    // N = trunc(length), at least 1; a changed N clears the history, the same N keeps it.
    void SetLength(double length);
    // Makes room for lengths up to n and keeps it: later SetLength calls up to n allocate
    // nothing, shorter ones give no storage back. Allocates when the room grows (history
    // cleared then); set-up or the user-interface thread.
    void Reserve(double n);
    // Whether SetLength(length) would touch the heap (allocate, or give storage back).
    bool SetLengthAllocates(double length) const;
    // Clears the history, keeping N.
    void Reset();
    // Releases the ring; N becomes 0 and SetLength must run again before processing.
    void Free();
    // Exchanges everything with `other` (ring, room, history): an average given room on another
    // thread takes the place of this one without allocating or freeing.
    void Swap(RMovingAverage& other) noexcept;
    // As Free, but the ring's storage stays for the next SetLength (which clears the history
    // and allocates nothing within it).
    void Empty();

    // Feeds samples without producing output. A block of at least N samples refreshes the
    // running sum from the ring, discarding the rounding the incremental sum has gathered.
    void ProcessBlock(const float* input, int32_t count);
    // Feeds `count` zeros without a buffer, as ProcessBlock feeds them (a stretch of silence
    // nobody processed).
    void ProcessZeros(int32_t count);
    // Feeds samples and writes the mean after each one; means below 0 are written as 0.
    // Output may be the input buffer.
    void Process(const float* input, float* output, int32_t count);

    int32_t GetLength() const { return length; }
    int32_t GetWriteIndex() const { return writeIndex; }
    double GetRunningSum() const { return runningSum; }

private:
    float* Ring() { return capacity > kInline ? heap : inlineValues; }

    static constexpr int32_t kInline = 8;

    int32_t writeIndex = 0;
    double runningSum = 0;
    double inverseLength = 1.0;
    float inlineValues[kInline] = {};
    float* heap = nullptr;  // 32-byte-aligned ring when capacity exceeds kInline
    int32_t capacity = 0;
    int32_t length = 0;     // N
    bool keepStorage = false;  // set by Reserve: shorter lengths keep the room
};

// An owned array of moving averages, one per channel (the saturator's level meters). A count
// above the array's appends averages with a one-sample window (output = input until the owner
// sets its length), growing the storage to the next power of two; a smaller count deletes the
// surplus and gives storage back when `shrink` is set, and changes nothing otherwise. Set-up
// only: allocates.
void ResizeMovingAverages(RPointerArray<RMovingAverage>& averages, int32_t count, bool shrink);
