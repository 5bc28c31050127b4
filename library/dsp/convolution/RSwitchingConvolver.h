#pragma once

// RSwitchingConvolver: the multichannel front of RConvolution. It keeps two complete sets of
// per-channel convolution objects, processes audio with the current set, rebuilds the other set
// as a worker-pool job when its owner asks for a new impulse response, and then crossfades from
// the old set to the new one over 50 ms, so that a new response never stalls the audio thread
// or clicks.
//
// Owners derive from it and supply the responses (PrepareKernels). Threads: Process runs on the
// audio thread; RunRebuild on a pool worker, where it touches only the next engine; the audio
// thread leaves the next engine alone from queueing until it sees the rebuild ready, and queues
// the rebuild only when the pool's lock is free (a request waits for a later block). SetFormat
// must not run at the same time as Process. An owner must call StopRebuild in its own
// destructor: a running rebuild calls the owner's PrepareKernels. Offline (the host renders),
// the owner sets Offline: Process then makes an asked-for rebuild itself, allocating, and starts
// its crossfade in that block, so a render does not depend on the workers' speed.
//
// A crossfade runs the incoming engine into a buffer of its own: on the stack for short blocks,
// else a scratch block the convolver reserves for the longest block it knows of (the owner's
// SetMaxBlockSize, or the longest Process has been given), at SetFormat and again on the worker
// before each rebuild is ready.

#include "core/RScratchBuffer.h"
#include "core/RThreadPool.h"
#include "dsp/convolution/RConvolution.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One complete set: a kernel and a state per channel.
class RConvolutionEngine
{
public:
    explicit RConvolutionEngine(int32_t maxLevels = 3) : maxLevels(maxLevels) {}
    RConvolutionEngine(const RConvolutionEngine&) = delete;
    RConvolutionEngine& operator=(const RConvolutionEngine&) = delete;
    // Clears and destroys every state, then every kernel.
    ~RConvolutionEngine();

    // Grows or shrinks both lists to n. New kernels are empty (they pass the signal through),
    // new states have no stages; removed states are cleared first. Allocates.
    void SetChannelCount(int32_t n);
    int32_t GetChannelCount() const { return static_cast<int32_t>(kernels.size()); }

    std::vector<std::unique_ptr<RConvolution>> kernels;
    std::vector<std::unique_ptr<RConvolution::State>> states;

private:
    int32_t maxLevels;
};

class RSwitchingConvolver
{
public:
    // maxLevels is the form of RConvolution the engines use (3 or 6). Makes sure the worker pool
    // runs.
    explicit RSwitchingConvolver(int32_t maxLevels = 3);
    RSwitchingConvolver(const RSwitchingConvolver&) = delete;
    RSwitchingConvolver& operator=(const RSwitchingConvolver&) = delete;
    virtual ~RSwitchingConvolver();

    // Stores the format, stops a rebuild (waiting for a running one) and returns to idle. With
    // immediate set, builds the next engine for the new format on the calling thread and makes
    // it current at once, without a crossfade. Set-up: allocates; not concurrent with Process.
    virtual void SetFormat(int32_t channelCount, double sampleRate, bool immediate);
    // The longest block the owner will pass to Process (0: not known), for the crossfade's
    // scratch block; the next SetFormat reserves it. Set-up.
    void SetMaxBlockSize(int32_t samples) { maxBlockSize = std::max(samples, 0); }
    // Runs each channel's convolution; channels the engine has no kernel for pass through.
    virtual void ProcessEngine(RConvolutionEngine& engine, const float* const* in, float* const* out, int32_t count,
                               int32_t channels);
    // Sizes the engine for the channel count, fills its kernels (PrepareKernels) and builds the
    // states.
    virtual void InitializeEngine(RConvolutionEngine& engine);
    // The audio entry: starts a ready crossfade, queues a pending rebuild, and processes one
    // block. in and out are arrays of channelCount channel pointers; out[i] may equal in[i].
    virtual void Process(const float* const* in, float* const* out, int32_t count);
    // Owner-supplied: fills every kernel of the engine (RConvolution::Initialize per channel).
    // Runs on a worker thread during a rebuild.
    virtual void PrepareKernels(RConvolutionEngine& engine) = 0;

    // The rebuild job's work: builds the next engine, then marks it ready.
    void RunRebuild();
    // Asks for a new response; requests during a crossfade wait until it ends, and requests
    // while a rebuild is queued or running merge into one further rebuild. Any thread.
    void RequestRebuild() { rebuildPending.store(true, std::memory_order_release); }
    // A request not yet queued (during a crossfade, or while the pool's lock was busy).
    bool IsRebuildPending() const { return rebuildPending.load(std::memory_order_acquire); }
    // Cancels the rebuild job, waiting for a running one. Owners call it in their destructor.
    void StopRebuild();
    // Silences the running convolution (RConvolution::SilenceState on every channel) and keeps
    // its response: an engine being faded in, or built and not yet faded in, takes over at once,
    // silent as well. A rebuild queued or running goes on and is faded in when it is ready (its
    // states are new, so silent too); an asked-for one stays asked for. Audio thread (not
    // concurrent with Process): allocates nothing and never waits for the rebuild.
    void Silence();

    bool IsCrossfading() const { return crossfading; }

    // The host renders offline (see above); set by the owner before Process.
    bool Offline = false;
    const RJob& GetRebuildJob() const { return rebuildJob; }
    int32_t GetChannelCount() const { return channelCount; }
    double GetSampleRate() const { return sampleRate; }
    int32_t GetFadeRemaining() const { return fadeRemaining; }

    static constexpr double kCrossfadeSeconds = 0.05;

protected:
    RConvolutionEngine& CurrentEngine() { return *current; }

private:
    // Offline: a rebuild asked for or given to the pool is finished on the calling thread.
    void RebuildHere();
    // Reserves the crossfade's scratch block for the longest block known. Not while a crossfade
    // runs (the rebuild's worker, or a thread that Process does not run on meanwhile).
    void ReserveCrossfadeScratch();

    class RebuildJob final : public RJob
    {
    public:
        explicit RebuildJob(RSwitchingConvolver& owner) : owner(owner) {}
        void Execute(RThreadPool&, RPoolWorker&) override { owner.RunRebuild(); }

    private:
        RSwitchingConvolver& owner;
    };

    RebuildJob rebuildJob{*this};
    RConvolutionEngine engines[2];
    RConvolutionEngine* current = &engines[0];
    RConvolutionEngine* next = &engines[1];
    float fadeGain = 0.0f;
    float fadeStep = 0.0f;
    int32_t fadeRemaining = 0;
    std::atomic<bool> rebuildPending{false};
    bool crossfading = false;
    int32_t channelCount = 0;
    double sampleRate = 0.0;
    bool rebuildQueued = false;
    std::atomic<bool> rebuildReady{false};  // set by the worker last; publishes the next engine
    std::atomic<bool> rebuildFailed{false}; // the rebuild raised; the next engine is not used
    std::vector<float*> temporary;          // per-channel pointers into the crossfade buffer
    RScratchReservation crossfadeScratch;   // the crossfade buffer of long blocks
    int32_t maxBlockSize = 0;               // the owner's, 0 when not known
    std::atomic<int32_t> longestBlock{0};   // the longest block Process was given
};
