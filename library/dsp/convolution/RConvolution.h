#pragma once

// RConvolution: zero-latency convolution of a mono signal with a long impulse response.
//
// The response is cut into a direct-form head of at most 256 taps and FFT partitions whose block
// size grows by 4 per level: 128, 512, 2048. The input runs in cycles of 128 samples. The head and
// the 128-sample level are computed within the call; each larger level's block is spread over the
// calls of its period. A level of block B gets its block when the level below has passed it B
// samples, and its result is first read B samples later; in between, every call does the share of
// the block's work that the samples it has passed make due (the forward transform, then the
// partitions' multiply-adds, at least four at a time, then the inverse transform and the
// overlap-add), finishing an eighth of the period early so that the levels' transforms seldom
// meet in one call. The calling thread does a level's transform within one call, so its levels
// stop growing at 2048 samples (in the host-block layout at eight host blocks, within 2048 ..
// 16384 for host blocks of 1024 and more; the last level may grow by less than 4 to reach that).
// One level of up to 8192 samples may follow, for the worker: a long response then gets fewer,
// larger partitions.
//
// The worker's levels, which hold most of a long response, are in a layout of three levels or
// more the levels above the first from 2048 samples on, and the top level in any case. One job
// on the worker pool does them: the lowest level's block, then the upper ones' if they were
// handed one too, and then it stays for the next block where that is due soon. Otherwise the
// calling thread queues the job (RThreadPool::TryQueueJob, never waiting for the pool's lock)
// from the first call after the lowest level's hand-over that does no transform of its own,
// since a wake-up costs it about as much. Each level's share on the calling thread waits half its
// period, and from then on the calling thread does what a late worker has not done. The two
// sides take turns through an atomic owner, and the worker takes no step once the calling
// thread's share has begun, so the calling thread waits for a worker only when a step begun
// before half the period is still running at the block's hand-over. The next block's hand-over
// completes whatever a call pattern left undone, so the output is exact for calls of any size,
// and the passes on a worker's level have one size whoever does them, so it rounds the same way
// too.
//
// The host-block layout (SetHostBlockSize before Initialize, for hosts whose calls are mostly of
// one size of 128 samples or more): the first FFT level takes the host block C (the largest power
// of two not above it, at most 4096) and starts at tap 0, without a direct-form head; the second
// level's block is 2C and the levels above grow by 4 from there (C, 2C, 8C), except that a host
// block below 1024 whose levels reach 8192 in steps of 4 takes them (512, 2048, 8192). The first level is
// computed when its block completes, within the call, so a call of C samples that starts a block costs one FFT
// pair of 2C and one pass of multiply-adds, the work of a uniformly partitioned convolver at the
// host block. A call that ends inside a block computes the samples it has from the block's filled
// part (the samples not yet seen are zero and only reach later outputs), so the output stays
// exact and without latency for calls of any size; such calls cost one more FFT pair.
//
// Ownership: an RConvolution holds the prepared response; each channel's running history is an
// RConvolution::State. Initialize and InitializeState allocate and belong to set-up (or to a
// background rebuild); Process allocates nothing and takes no blocking lock. The
// response must not be rebuilt while a state that reads it is in use: rebuild a second set of
// objects instead (RSwitchingConvolver).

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
    // The largest level block of the calling thread: kMaxSpreadBlock, in the host-block layout
    // from 1024 samples on eight host blocks, at most kMaxHostSpreadBlock.
    static constexpr int32_t kMaxSpreadBlock = 2048;
    static constexpr int32_t kMaxHostSpreadBlock = 16384;
    // The worker's level above the calling thread's largest: at most this block (or no larger).
    static constexpr int32_t kMaxWorkerBlock = 8192;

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
        // Samples processed since InitializeState: the clock of the levels' spread work.
        int64_t samplesSeen = 0;
        // The level whose worker is still to be woken for its block (-1: none), whether a call
        // has tried to (and found the pool's lock busy), and the transforms the calling thread
        // has done in this call.
        int32_t wakeLevel = -1;
        bool wakeTried = false;
        int32_t transforms = 0;
    };

    // maxLevels (K) is 3 or 6: the largest block is 128 * 4^(K - 1), at most kMaxSpreadBlock (or
    // eight host blocks). Makes sure the worker pool runs.
    explicit RConvolution(int32_t maxLevels = 3);

    // Chooses the layout of the next Initialize: a host block below 128 samples (or 0, the
    // default) keeps the head and the 128-sample cycle, a larger one gives the host-block layout.
    void SetHostBlockSize(int32_t samples);
    static constexpr int32_t kMinHostBlock = 128;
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

    // Silences a state built by InitializeState for this object: its history, the levels' input,
    // spectra, sums and output rings are zeroed and their blocks dropped, so that it continues as
    // a state just built. Keeps every buffer. Audio thread: allocates nothing; a worker in the
    // middle of a level's step is waited for until that one step ends (as a block's hand-over
    // does), and takes no further one.
    void SilenceState(State& state) const;

    // Convolves count samples of one channel; in and out may be the same buffer; any count,
    // partial cycles are carried in the state. Audio thread: allocates nothing.
    void Process(State& state, const float* in, float* out, int32_t count) const;
    // Multichannel convolution: channel c (0 .. channels - 1) runs cores[c]'s Process with
    // states[c], in[c] and out[c] for count samples. Audio thread: allocates nothing.
    static void ProcessChannels(const RConvolution* const* cores, State* const* states, const float* const* in,
                                float* const* out, int32_t count, int32_t channels);

    // The whole work of the block just handed to a stage (the 128-sample level's, in one go).
    static void ProcessStage(FFTStage& stage);

    int32_t GetMaxLevels() const { return maxLevels; }
    // The first level's block in the host-block layout; 0 in the head layout.
    int32_t GetHostBlock() const { return firstBlock; }

    int32_t levelCount = 0;
    int32_t blockSize[kMaxLevels] = {};
    int32_t levelDelay[kMaxLevels] =
        {};  // level k's input delay in blocks of level k - 1, fewer than make one of level k
    int32_t maxBlockSize = 0;
    float head[kHeadCapacity] = {};
    int32_t headLength = 0;  // 0: no response
    std::vector<Partition> partitions[kMaxLevels];

private:
    void ProcessWithHead(State& state, const float* in, float* out, int32_t count) const;
    void ProcessHostBlocks(State& state, const float* in, float* out, int32_t count) const;
    // Hands the block just placed in level 0 (time-domain samples at `block`) up the levels: each
    // level that receives one first completes its last block. Level 0 itself is computed here
    // only in the head layout.
    void PassBlockUp(State& state, const float* block) const;
    // Does the share of the levels' spread work that the samples seen so far make due.
    void SpreadLevels(State& state) const;
    // Queues the job of the worker's levels, handed a block, on the worker pool, in a call that
    // has done no transform (or once an eighth of the lowest level's period has passed).
    void WakeWorker(State& state) const;
    // The lowest of the worker's levels (levelCount when there are none): in a layout of three
    // levels or more, the first level above the first of kMaxSpreadBlock samples or more, or else
    // the top level.
    int32_t FirstWorkerLevel() const;

    int32_t maxLevels;
    int32_t requestedBlock = 0;  // set by SetHostBlockSize, taken by Initialize
    int32_t firstBlock = 0;      // the layout in use: 0 head, else the host block
    // Host-block layout: the packed spectrum of a unit impulse (1 in every bin), 2C values:
    // multiplying by it adds the first level's earlier-blocks sum within one pass.
    RSignalBuffer unitSpectrum;
};

// One FFT level of a state: its frequency-domain delay line, output ring and the progress of the
// block handed to it. The calling thread works on the block unless the stage is one of the
// worker's levels: their blocks are also done on the worker pool (the lowest level's job does
// the level above as well), and whichever side holds `owner` does the next steps (a worker all of
// them until the calling thread takes up its due share in the second half of the period, once a
// worker is late; from then on only the calling thread).
class RConvolution::FFTStage final : public RJob
{
public:
    FFTStage(const RConvolution& kernel, int32_t level);
    // Stops the job first (a running one is waited for).
    ~FFTStage() override;

    // A worker: does the block's remaining steps, unless none are left, then those of the
    // worker's levels above (nextOnWorker).
    void Execute(RThreadPool& pool, RPoolWorker& worker) override;
    void DoWorkerSteps();
    // The lowest worker level's job, after a block: waits for the next one where it is due
    // soon (true once it is handed; false when it is not worth waiting, or late, or cancelled).
    bool StayForNextBlock(RThreadPool& pool, int64_t seen);
    // Whether this level or one of the worker's levels above it has steps left.
    bool WorkerWorkPending() const;
    // Cancels the job with an unlimited wait: a queued run is dropped, a running one waited for.
    void StopThread();

    // The calling thread: takes `owner` (spinning while a worker holds it, which it does for one
    // step at a time), returns false when `wait` is off and a worker holds it.
    bool Claim(bool wait);
    void Release() { owner.store(kFree, std::memory_order_release); }

    // Takes the block just handed over (its fields written) as the work to do, at sample `at` of
    // the state's clock.
    void BeginBlock(int64_t at);
    // Does the block's steps until `target` work units are done (forward and inverse transform
    // fftUnits each, one per partition), or all of them.
    void Advance(int32_t target);
    // Completes the block's remaining work: the calling thread, before it hands the level its
    // next block.
    void FinishBlock() { Advance(INT32_MAX); }
    int32_t TotalUnits() const { return 2 * fftUnits + static_cast<int32_t>(slots.size()); }

    RSignalBuffer collector;  // level 0 only, 2B: gathers the first level's next input block
    int32_t collected = 0;    // levels above the first: samples of the level below received
    // Levels above the first: the state's input ring (mask + 1 samples), how far this level's
    // input lags behind it (the delays of the levels up to this one), and where the block being
    // worked on ends in the stream (set when the block is complete).
    const float* input = nullptr;
    int32_t inputMask = 0;
    int64_t lag = 0;
    int64_t blockEnd = 0;
    // 2B: the host-block layout's first level keeps the earlier blocks' share of its block here.
    RSignalBuffer spectrumSum;
    std::vector<std::unique_ptr<RSignalBuffer>> slots;  // frequency-domain delay line, 2B each
    std::vector<const float*> slotInputs;               // the pairs of one pass, first operands (N)
    std::vector<const float*> pairInputs;               // the pairs of one pass, second operands (N)
    std::vector<const float*> partitionInputs;          // the level's partition spectra
    RFFT fft;                                           // size 2B, inverse divided by 2B
    int32_t newestSlot = 0;
    RSignalBuffer output;  // 3B ring of overlap-added blocks
    int32_t readPosition = 0;
    int32_t writePosition = 0;
    const RConvolution* kernel;
    int32_t level;

    // The block's work: nothing to do, its forward transform, the multiply-adds from partition
    // nextPartition on (the sum so far in the transform's spectrum buffer), the inverse.
    enum class Step : int32_t
    {
        Idle,
        Forward,
        Multiply,
        Inverse
    };
    Step step = Step::Idle;
    int32_t nextPartition = 0;
    int32_t unitsDone = 0;
    int32_t fftUnits = 1;  // a transform's cost in partition multiply-adds, roughly
    int64_t handedAt = 0;
    bool onWorker = false;  // the worker's level (RConvolution::FirstWorkerLevel on): done on the pool as well
    FFTStage* nextOnWorker = nullptr;  // the worker's next level up, done in the same job

    enum : int32_t
    {
        kFree = 0,
        kCallingThread = 1,
        kWorker = 2
    };
    std::atomic<int32_t> owner{kFree};
    std::atomic<bool> pending{false};  // the block has steps left (written by the owner)
    // The calling thread has begun its share of the block: a worker takes no further step.
    std::atomic<bool> callerTakes{false};
    // The lowest worker level: the blocks handed so far, when the last one was handed and how
    // long before it the one before (steady clock, ns), and whether a worker stays in the job
    // for the next one (the calling thread then needs not wake one).
    std::atomic<int64_t> blocksHanded{0};
    std::atomic<int64_t> handedNanoseconds{0};
    std::atomic<int64_t> periodNanoseconds{0};
    std::atomic<bool> staying{false};
};
