#pragma once

// RReverbRingSpares: the larger rings that a worker makes for the early generators' tap lines.
// A real-time block that asks a tap line for a longer delay than its storage holds must not
// allocate: it goes on with the line's length and asks for a ring (PrepareTapLine); the
// module's ring job makes it, and a later block takes it over with the line's content and hands
// the old storage back to the job to be freed. Offline the block grows the line itself, so that
// a render does not depend on the workers' speed. One record per line, in the lines' order.
// (The predelay lines need none: the set-up gives them room for their whole range.)
//
// Threads: Resize and Free run on the set-up path while the module's ring job is stopped. The
// audio thread and the job meet only through each record's atomics: the job sets `ready` only
// while it is null and the audio thread takes it; the audio thread sets `retired` only while it
// is null and the job frees it.

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/RDelayLine.h"

struct RReverbRingSpare {
    std::atomic<int32_t> wanted{0};         // floats asked for; 0: none
    std::atomic<float*> ready{nullptr};     // a ring of readyCapacity floats
    std::atomic<int32_t> readyCapacity{0};  // written before `ready` is published
    std::atomic<float*> retired{nullptr};   // storage a line gave up
};

class RReverbRingSpares {
public:
    RReverbRingSpares() = default;
    ~RReverbRingSpares();
    RReverbRingSpares(const RReverbRingSpares&) = delete;
    RReverbRingSpares& operator=(const RReverbRingSpares&) = delete;

    // n records with nothing asked for; what the old ones held is freed. Set-up path, ring job
    // stopped. Allocates.
    void Resize(int32_t n);
    int32_t GetCount() const { return count; }
    RReverbRingSpare& operator[](int32_t i) { return records[i]; }
    // The ring job's work: frees every retired storage and makes every ring asked for. A
    // request made while it runs stays and is served at its next run.
    void Serve();
    // Frees what every record holds and forgets the requests. Ring job stopped.
    void Free();

private:
    std::unique_ptr<RReverbRingSpare[]> records;
    int32_t count = 0;
};

// Before a block uses the tap line at a delay of `length` samples; true when the line may be
// set to it. With `grow` (offline) the line grows here. Otherwise a ring the job made is taken
// over when one is there; when the line still cannot take the length without allocating, the
// ring is asked for and the result is false: the caller keeps the line's length for this
// block. `queue` is set whenever the ring job has work (a ring asked for, an old storage handed
// back). Audio thread; allocates only with `grow`.
bool PrepareTapLine(RDelayLine& line, RReverbRingSpare& spare, int32_t length, bool grow, bool& queue);
