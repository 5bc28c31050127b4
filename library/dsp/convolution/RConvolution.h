#pragma once

// RConvolution: zero-latency convolution of a mono signal with a long impulse response.
//
// The response is cut into a direct-form head of at most 256 taps and FFT partitions whose block
// size grows by 4 per level: 128, 512, 2048 (and 8192, 32768, 131072 in the six-level form). The
// input runs in cycles of 128 samples. The head and the 128-sample level are computed on the
// calling (audio) thread; so is every larger level whose next block falls due within the same call
// (its result is needed before the call returns, so handing it to a worker would only make the
// audio thread wait). Every other level is a job of the framework's worker pool (GetThreadPool),
// queued as soon as its block is complete, with one block period of its level to finish. The levels
// above the first read their blocks, in their jobs, from the state's input ring: the first level's
// blocks, which the calling thread writes once, and which each level reads as far behind as the
// delays of the levels up to it. The audio thread never waits for the pool's lock: it only tries
// it when it queues a level (RThreadPool::TryQueueJob), tries again in each later call while the
// lock stays busy, and computes the block itself when it falls due without a worker having taken
// it. A worker takes a block by claiming it (FFTStage::work), so the block is computed once, by
// whichever side claims it first. The audio thread waits for a level only when that level's next
// block is due while a worker computes the last one, and then by spinning; with calls of a steady
// size the workers are done by then.
//
// The host-block layout (SetHostBlockSize before Initialize, for hosts whose calls are mostly of
// one size of 256 samples or more): the first FFT level takes the host block C (the largest power
// of two not above it, at most 4096) and starts at tap 0, without a direct-form head; the second
// level's block is 2C (so that only four or five blocks of C are left to the calling thread, each
// level having one block period of its own to finish) and the levels above grow by 4 from there.
// The first level is computed when its block completes, within the call, so a call of C samples
// that starts a block costs one FFT pair of 2C and one pass of multiply-adds, the work of a
// uniformly partitioned convolver at the host block. A call that ends inside a block computes the
// samples it has from the block's filled part (the samples not yet seen are zero and only reach
// later outputs), so the output stays exact and without latency for calls of any size; such calls
// cost one more FFT pair.
//
// Ownership: an RConvolution holds the prepared response; each channel's running history is an
// RConvolution::State. Initialize and InitializeState allocate and belong to set-up (or to a
// background rebuild); Process allocates nothing. The response must not be rebuilt while a state
// that reads it is in use: rebuild a second set of objects instead (RSwitchingConvolver).

#include "core/RThreadPool.h"
#include "dsp/spectral/RFFT.h"
#include "dsp/spectral/RSignalBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class RConvolution
{
public:
    static constexpr int32_t kMaxLevels = 6;
    static constexpr int32_t kHeadCapacity = 384;
    static constexpr int32_t kMaxHeadTaps = 256;
    static constexpr int32_t kCycle = 128;

    // One FFT partition of a level of block size B: the spectrum (packed layout) of B response
    // samples zero-padded to 2B.
    struct Partition
    {
        RSignalBuffer spectrum;  // 2B values
        int32_t used = 0;        // response samples it holds (at most B)
    };

    class FFTStage;

    // The running history of one channel.
    struct State
    {
        State() = default;
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        // Stops and destroys the stages.
        ~State();

        float history[kHeadCapacity] = {};  // 0 .. 255 the samples before the cycle, 256 .. 383 the cycle
        int32_t inputPosition = 256;
        std::vector<std::unique_ptr<FFTStage>> stages;  // one per FFT level
        // Host-block layout: samples of the first level's current block so far, and whether the
        // block's share of the earlier blocks (the first stage's spectrumSum) is computed.
        int32_t blockPosition = 0;
        bool earlierBlocksReady = false;
        // The first level's completed blocks as one stream, for the levels above it to read in
        // their jobs (so the calling thread copies each sample once): a ring of inputMask + 1.
        RSignalBuffer input;
        int32_t inputMask = 0;
        int64_t inputWritten = 0;
        // Levels (bit k) whose block is waiting for a worker but not queued: the pool's lock was
        // busy. Process tries to queue them again; a block still waiting when due is computed on
        // the calling thread. Calling thread only.
        uint32_t unqueued = 0;
    };

    // maxLevels (K) is 3 or 6: the largest block is 128 * 4^(K - 1). Makes sure the worker pool
    // runs.
    explicit RConvolution(int32_t maxLevels = 3);

    // Chooses the layout of the next Initialize: a host block below 256 samples (or 0, the
    // default) keeps the head and the 128-sample cycle, a larger one gives the host-block layout.
    void SetHostBlockSize(int32_t samples);
    static constexpr int32_t kMinHostBlock = 256;
    static constexpr int32_t kMaxHostBlock = 4096;
    RConvolution(const RConvolution&) = delete;
    RConvolution& operator=(const RConvolution&) = delete;
    ~RConvolution() = default;

    // Prepares head and partitions for a response of length samples; a length below 1 empties
    // the object (it then passes the signal through). Every state that works with this object
    // needs InitializeState afterwards. Runs under the exception guard; on failure the object
    // is left as far as it was built.
    void Initialize(const float* response, int32_t length);

    // Clears the state, then builds its history and one stage per FFT level. Guarded; on failure
    // the state keeps the stages built so far.
    void InitializeState(State& state) const;

    // Stops every stage's job (waiting for a running one) and destroys the stages. Guarded.
    static void ClearState(State& state);

    // Convolves count samples of one channel; in and out may be the same buffer; any count,
    // partial cycles are carried in the state. Audio thread: allocates nothing.
    void Process(State& state, const float* in, float* out, int32_t count) const;
    // Multichannel convolution: channel c (0 .. channels - 1) runs cores[c]'s Process with
    // states[c], in[c] and out[c] for count samples. Audio thread: allocates nothing.
    static void ProcessChannels(const RConvolution* const* cores, State* const* states, const float* const* in,
                                float* const* out, int32_t count, int32_t channels);

    // The work of one block of one level: the stage's job body, also called directly for the
    // 128-sample level.
    static void ProcessStage(FFTStage& stage);

    int32_t GetMaxLevels() const { return maxLevels; }
    // The first level's block in the host-block layout; 0 in the head layout.
    int32_t GetHostBlock() const { return firstBlock; }

    int32_t levelCount = 0;
    int32_t blockSize[kMaxLevels] = {};
    int32_t levelDelay[kMaxLevels] = {};  // level k's input delay in blocks of level k - 1, fewer than make one of level k
    int32_t maxBlockSize = 0;
    float head[kHeadCapacity] = {};
    int32_t headLength = 0;  // 0: no response
    std::vector<Partition> partitions[kMaxLevels];

private:
    void ProcessWithHead(State& state, const float* in, float* out, int32_t count) const;
    void ProcessHostBlocks(State& state, const float* in, float* out, int32_t count) const;
    // Hands the block just placed in level 0 (time-domain samples at `block`) up the levels and
    // starts the levels that received one: those whose next block falls due within the
    // remaining callRest samples on this thread, the others on the pool. Level 0 itself is
    // computed here only in the head layout.
    void PassBlockUp(State& state, const float* block, int32_t callRest) const;
    // Queues the levels of `unqueued` whose block still waits, as far as the pool's lock lets.
    static void RetryQueueing(State& state);

    int32_t maxLevels;
    int32_t requestedBlock = 0;  // set by SetHostBlockSize, taken by Initialize
    int32_t firstBlock = 0;      // the layout in use: 0 head, else the host block
    RSignalBuffer unitSpectrum;  // packed spectrum of a unit impulse (all ones), host-block layout
};

// One FFT level of a state: a pool job that computes one block of its level.
class RConvolution::FFTStage final : public RJob
{
public:
    FFTStage(const RConvolution& kernel, int32_t level);
    // Stops the job first (a running one is waited for).
    ~FFTStage() override;

    // Computes the block handed over, unless the calling thread has claimed it (or none waits).
    void Execute(RThreadPool& pool, RPoolWorker& worker) override;
    // The calling thread, before it hands the level its next block: computes the last block when
    // no worker has claimed it, or waits (spinning) while one computes it.
    void FinishBlock();

    // Cancels the job with an unlimited wait: a queued run is dropped, a running one waited for.
    void StopThread();

    RSignalBuffer collector;  // level 0 only, 2B: gathers the first level's next input block
    int32_t collected = 0;    // levels above the first: samples of the level below received
    // Levels above the first: the state's input ring (mask + 1 samples), how far this level's
    // input lags behind it (the delays of the levels up to this one), and where the block of the
    // next run ends in the stream (set when the block is complete, read by the run).
    const float* input = nullptr;
    int32_t inputMask = 0;
    int64_t lag = 0;
    int64_t blockEnd = 0;
    RSignalBuffer spectrumSum;  // host-block layout, level 0 only, 2B: the earlier blocks' share
    std::vector<std::unique_ptr<RSignalBuffer>> slots;  // frequency-domain delay line, 2B each
    std::vector<const float*> slotInputs;       // the slots in partition order (filled per block)
    std::vector<const float*> partitionInputs;  // the level's partition spectra
    RFFT fft;  // size 2B, inverse divided by 2B
    int32_t newestSlot = 0;
    RSignalBuffer output;  // 3B ring of overlap-added blocks
    int32_t readPosition = 0;
    int32_t writePosition = 0;
    const RConvolution* kernel;
    int32_t level;

    // The block handed over to the pool: kNoBlock (none, or computed), kBlockReady (set by the
    // calling thread once the block's fields are written, then queued) or kComputing (claimed by
    // a worker or the calling thread). Stale runs of the job find no block and return.
    enum : int32_t
    {
        kNoBlock = 0,
        kBlockReady = 1,
        kComputing = 2
    };
    std::atomic<int32_t> work{kNoBlock};
};
