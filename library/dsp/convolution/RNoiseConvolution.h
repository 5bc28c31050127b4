#pragma once

// RNoiseConvolution: convolution with a synthetic reverberation tail, a burst of seeded noise
// that decays to -60 dB over its length along a shaped curve, optionally swept by a closing
// low-pass and an opening high-pass. One engine per channel of the network's convolution-noise
// node.
//
// Threads: Configure and Reset run on the thread that prepares the network (between blocks, not
// concurrently with Process; in real time that is the audio thread); Process on the audio thread.
// A first set-up or a new sample rate builds the response at once on the preparing thread; any
// other change is built by a worker-pool job and crossfaded in. The settings a job reads are
// handed over by Process only while no job reads them, so the preparing thread never waits for a
// worker. A reset silences the convolution and keeps the response it has built.

#include "dsp/convolution/RSwitchingConvolver.h"

#include <atomic>
#include <cstdint>

struct RNoiseResponse {
    int32_t length = -1;                // samples; below 1 means not set up
    uint32_t seed = 0;                  // start state of the noise generator
    double shape = 0;                   // envelope exponent 4^shape: 0 exponential, above 0 holds longer
    double lowPassFrequency = 20000.0;  // reached at the end; 20000 or more: no low-pass
    double lowPassQ = 0.4;
    double lowPassCurve = 0;          // sweep exponent 10^curve
    double highPassFrequency = 20.0;  // reached at the end; 20 or less: no high-pass
    double highPassQ = 0;
    double highPassCurve = 0;

    // Integers that differ or doubles 1e-10 or more apart.
    bool DiffersFrom(const RNoiseResponse& other) const;
};

// The longest response, in samples (about 11 minutes at 48 kHz, 60 s at 192 kHz with room).
inline constexpr int32_t kMaxNoiseResponseLength = 1 << 25;

// Writes the response.length samples (1 .. kMaxNoiseResponseLength) of the response at a rate.
void GenerateNoiseResponse(const RNoiseResponse& response, double sampleRate, float* out);

class RNoiseConvolution : public RSwitchingConvolver {
public:
    RNoiseConvolution();
    ~RNoiseConvolution() override;

    // Takes the response settings. A length below 1 becomes 1 (one silent sample), a longer one
    // than kMaxNoiseResponseLength is cut. Builds at once when the engine is not set up or the
    // rate changed, and offline also for a change since a reset (a render then goes on from the
    // reset with the new response, as from a new engine); otherwise asks for a background rebuild
    // when anything changed. Returns whether anything changed. Allocates only when it builds.
    bool Configure(const RNoiseResponse& response, double sampleRate);
    // Silences the convolution (input history and every level's sums): the next block goes on
    // from silence with the response built, as a new engine would, and needs no build. A rebuild
    // asked for, queued or running goes on and is faded in when ready; nothing waits for it.
    // Allocates nothing.
    void Reset();
    // One channel's block through the current response; in and out may be the same buffer.
    void ProcessChannel(const float* in, float* out, int32_t count);

    void Process(const float* const* in, float* const* out, int32_t count) override;
    void PrepareKernels(RConvolutionEngine& engine) override;

    const RNoiseResponse& GetResponse() const { return requested; }
    // Length and rate of the response last built on the preparing thread; -1 and 0 when none.
    int32_t GetBuiltLength() const { return builtLength; }
    double GetBuiltSampleRate() const { return builtRate; }

private:
    RNoiseResponse requested;  // preparing thread
    RNoiseResponse building;   // read by the builder; written only while no job reads it
    double requestedRate = 0;
    double buildingRate = 0;
    int32_t builtLength = -1;
    double builtRate = 0;
    bool handOverPending = false;          // a change waits for the builder
    bool silenced = false;                 // a reset since the last block
    std::atomic<bool> builderBusy{false};  // a job owns `building`
};
