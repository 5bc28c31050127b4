#pragma once

// RGranularEngine: one processing state of the granular module. It cuts the input (and the
// side-chain input) into a continuous stream of overlapping grains (RGrainCapture) and plays them
// through four voices of up to 20 copies (RGrainPlayer), each copy through its own delay, summed
// with the voice's gain onto the voice's output channels. The module embeds one for its block
// path; the module hosts make one per context through CreateProcessState.
//
// Threads: Update at set-up (allocates: buffers, lists and the grain pools are sized there for the
// settings in force); Process on the audio thread, which allocates nothing in real time: settings
// changed since the set-up that need more room (longer grains, more grains at once, longer copy
// delays) play with what there is while the engine's growth job makes the room on a worker, and a
// later block takes it over. Offline the block grows what it needs itself, so that a render does
// not depend on the workers' speed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/RThreadPool.h"
#include "dsp/delay/RVariableDelayLine.h"
#include "modules/granular/RGrainPlayer.h"
#include "plugin/RProcessState.h"

class RGranularPlugin;

// The channel pointers a module block reads and writes: inputs (main, then the side-chain bus) and
// outputs (one bus, or every bus with per-voice routing), offset by `offset` samples into arrays
// of RAudioPlugin::kMaxChannels x 16 entries. Null stays null.
struct RGranularBlockPointers
{
    static constexpr int32_t kEntries = 64 * 16;
    float* inputs[kEntries] = {};
    float* outputs[kEntries] = {};
    bool hasInputs = false;

    RGranularBlockPointers(const RGranularPlugin& module, float** sourceInputs, float** sourceOutputs, int32_t offset);
};

// A grain a worker made for a capture, and one whose storage the capture gave up. The worker
// sets `ready` only while it is null and the audio thread takes it; the audio thread sets
// `retired` only while it is null and the worker frees it.
struct RGrainSpare
{
    std::atomic<int32_t> wanted{0};  // samples per channel asked for; 0: none
    std::atomic<RGrain*> ready{nullptr};
    std::atomic<RGrain*> retired{nullptr};
};

// The same for one copy delay's ring (RVariableDelayLine storage).
struct RDelaySpare
{
    std::atomic<int32_t> wanted{0};         // floats asked for; 0: none
    std::atomic<float*> ready{nullptr};     // a ring of readyCapacity floats
    std::atomic<int32_t> readyCapacity{0};  // written before `ready` is published
    std::atomic<float*> retired{nullptr};

    // The worker's part: frees the retired ring and makes the one asked for.
    void Serve();
    // Frees what the record holds; the growth job is stopped.
    void Free();
};

// Before a block sets a copy delay of n samples; true when the line may take it. With `grow`
// (offline) the line may grow itself. Otherwise a ring the worker made is taken over when one
// is there; when the line still cannot take n without allocating, a ring is asked for and the
// answer is false: the line keeps its length for this block. `queue` is set whenever the worker
// has something to do. Audio thread.
bool PrepareCopyDelay(RVariableDelayLine& line, RDelaySpare& spare, int32_t n, bool grow, bool& queue);

// Cuts one input into grains; also the type of the freeze snapshots (which only use Completed).
class RGrainCapture
{
public:
    RGrainCapture();
    RGrainCapture(const RGrainCapture&) = delete;
    RGrainCapture& operator=(const RGrainCapture&) = delete;
    ~RGrainCapture();

    // Releases the last block's completed grains, then fills grains from the block; grains that
    // fill up go to Completed with their block offsets. Without `grow` (real time) nothing is
    // allocated: a grain longer than the free grain's room is cut to it, and while no grain is
    // free the one just filled is filled again rather than handed out; the spare is asked for.
    void Capture(RGrainSizer& sizer, const float* const* inputs, int32_t count, int32_t channels, bool grow);
    // Every grain free and zeroed, a new grain started. Seed 0 unless randomEveryTime.
    void Reset(RGrainSizer& sizer, int32_t channels, bool randomEveryTime);
    // While nothing was captured since the reset: the first grain drawn again, from the seed the
    // reset drew it with, at the sizer's present sizes (values set between a set-up and the first
    // block size it as values set before the set-up do). `grow` as for Capture.
    void RedrawFirstGrain(RGrainSizer& sizer, int32_t channels, bool grow);
    // Takes a free grain as the one being filled, with a size drawn from the sizer. False (and
    // nothing changed) when none is free and none can be had without growing.
    bool StartGrain(RGrainSizer& sizer, int32_t channels, bool grow);
    // The growth job's part (worker): frees a grain given up, makes the one asked for.
    void ServeSpare(int32_t channels);
    // Frees what the spare holds (set-up path, growth job stopped).
    void FreeSpare();
    // The capture asked for a grain or gave one up since the last call (audio thread).
    bool TakeWorkWanted() { return std::exchange(workWanted, false); }
    // Makes `into` hold this capture's completed grains, one reference each.
    void Snapshot(RGrainCapture& into) const;
    void ReleaseCompleted();
    // Sizes Completed for blocks of `samples` (set-up).
    void ReserveLists(int32_t samples);
    // Brings the pool to at least `count` grains with room for `samples` each (set-up), so that
    // the audio thread reuses grains instead of allocating them.
    void ReserveGrains(int32_t count, int32_t channels, int32_t samples);

    const RGrainList& GetCompleted() const { return Completed; }
    int32_t GetPoolSize() const { return static_cast<int32_t>(Pool.size()); }
    const RGrain* GetCurrent() const { return Current; }

    int32_t Seed = 0;

private:
    // A grain's room per channel.
    static int32_t CapacityOf(const RGrain& grain);
    // Asks the worker for a grain of `samples` per channel, within the capture's memory bound.
    void AskForGrain(int32_t samples, int32_t channels);
    // The worker's grain when one is there and the last one given up has been freed.
    RGrain* TakeSpare();

    std::vector<std::unique_ptr<RGrain>> Pool;
    RGrainList Completed;
    RGrain* Current = nullptr;
    int32_t WritePos = 0;
    int32_t seedAtReset = 0;  // Seed before the reset's first grain drew its size
    bool captured = false;    // a block was captured since the reset
    RGrainSpare Spare;
    int64_t PoolFloats = 0;  // the pool's room in floats (audio thread, set-up)
    bool workWanted = false;
};

class RGranularEngine : public RProcessState
{
public:
    static constexpr int32_t kVoices = 4;
    static constexpr int32_t kCopies = 20;

    RGranularEngine();
    ~RGranularEngine() override;
    RGranularEngine(const RGranularEngine&) = delete;
    RGranularEngine& operator=(const RGranularEngine&) = delete;

    // Refreshes the engine from the module's parameters and resets it (set-up).
    void Update(RGranularPlugin& module);
    // How many grains of one capture can be referenced at once with the settings in force: the
    // grain being filled, a block's completed grains, the players' pools, the sources of deferred
    // slots and the freeze snapshots.
    int32_t GrainsInUse(const RGranularPlugin& module) const;
    // One block: the wet signal into outputs (the module's bus layout).
    void Process(RGranularPlugin& module, float** inputs, float** outputs, int32_t count);
    // What Process does over a block of silence it does not render (one that sleep on silence
    // skipped): the captures take the silence, grain by grain, and the players play on without
    // rendering (RGrainPlayer::Skip), so that every grain, play position and draw after the
    // block is what processing the silence would have left.
    void Skip(RGranularPlugin& module, int32_t count);
    // Copies one voice's parameters into its players and its pitch sequencer.
    void UpdateVoice(RGranularPlugin& module, int32_t voice);
    // For every index of the input list one draw: below ratio the side-chain grain of that index
    // (when there is one), else the input grain.
    static void ChooseSources(RGrainSizer& sizer, const RGrainList& inputList, const RGrainList& sideChainList,
                              RGrainList& out, double ratio);

    RGrainSizer Sizer;
    RGrainCapture InputCapture;
    RGrainCapture SideChainCapture;
    RGrainCapture InputSnapshots[kVoices];
    RGrainCapture SideChainSnapshots[kVoices];
    RGrainPlayer Players[kVoices][kCopies];

    // The voice plays from its freeze snapshot.
    bool IsVoiceFrozen(int32_t voice) const { return Frozen[voice]; }

    // The per-channel dry copy and scratch of one block (sized at update).
    std::vector<float>& DryBuffer() { return Dry; }
    int32_t GetCapacity() const { return Capacity; }
    int32_t GetChannels() const { return Channels; }
    // The delay line of one channel of one copy.
    RVariableDelayLine& CopyDelay(int32_t voice, int32_t copy, int32_t channel)
    {
        return Delays[static_cast<size_t>((voice * kCopies + copy) * Channels + channel)];
    }

private:
    // Makes what the blocks asked for: grains for the captures, rings for the copy delays.
    class RGrowthJob final : public RJob
    {
    public:
        explicit RGrowthJob(RGranularEngine& owner) : owner(owner) {}
        void Execute(RThreadPool&, RPoolWorker&) override { owner.ServeGrowth(); }

    private:
        RGranularEngine& owner;
    };
    void ServeGrowth();
    // Set-up path: no run of the growth job is queued or running afterwards, and nothing it made
    // is left in the spares.
    void StopGrowthJob();

    // One piece of Process (Render) or Skip.
    template <bool Render>
    void ProcessPiece(RGranularPlugin& module, float** inputs, float** outputs, int32_t count, bool restart);
    // The frozen flags cleared at the first block after a module set-up; true then.
    bool TakeRestart(const RGranularPlugin& module);
    // After a block: the growth job queued when a capture or a copy delay asked for room.
    void QueueGrowth();
    // Copy `copy` of `voice` before it plays: the grains it may take (the side chain's at the
    // voice's ratio, by draw), and a player started afresh at a restart.
    void TakeCopySources(int32_t copy, bool sideChain, const RGrainList& inputList,
                         const RGrainList& sideList, double ratio, int32_t voice, bool restart);

    int32_t Channels = 0;
    int32_t Capacity = 0;
    std::vector<float> Scratch;  // Channels x Capacity
    std::vector<float> Dry;      // Channels x Capacity
    std::vector<float> Silent;   // Capacity zeros: inputs the host left out
    std::unique_ptr<RVariableDelayLine[]> Delays;
    std::unique_ptr<RDelaySpare[]> DelaySpares;  // one per line
    int32_t DelayCount = 0;
    RGrowthJob growthJob{*this};
    bool growthWanted = false;  // the audio thread's: the job has work; queued after the block
    RGrainList CopyList;
    uint32_t SeenRestart = 0;     // the module's RestartCount at this engine's last block
    int32_t seedAtUpdate = 0;     // the sizer's seed before the update's players drew from it
    bool Frozen[kVoices] = {};    // the voice holds a snapshot
};
