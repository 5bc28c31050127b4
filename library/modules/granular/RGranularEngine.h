#pragma once

// RGranularEngine: one processing state of the granular module. It cuts the input (and the
// side-chain input) into a continuous stream of overlapping grains (RGrainCapture) and plays them
// through four voices of up to 20 copies (RGrainPlayer), each copy through its own delay, summed
// with the voice's gain onto the voice's output channels. The module embeds one for its block
// path; the module hosts make one per context through CreateProcessState.
//
// Threads: Update at set-up (allocates: buffers, lists and the grain pools are sized there for the
// settings in force); Process on the audio thread, where only settings changed since the set-up
// (longer or shorter grains, longer delays) allocate.

#include <cstdint>
#include <memory>
#include <vector>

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

// Cuts one input into grains; also the type of the freeze snapshots (which only use Completed).
class RGrainCapture
{
public:
    RGrainCapture();
    RGrainCapture(const RGrainCapture&) = delete;
    RGrainCapture& operator=(const RGrainCapture&) = delete;
    ~RGrainCapture();

    // Releases the last block's completed grains, then fills grains from the block; grains that
    // fill up go to Completed with their block offsets.
    void Capture(RGrainSizer& sizer, const float* const* inputs, int32_t count, int32_t channels);
    // Every grain free and zeroed, a new grain started. Seed 0 unless randomEveryTime.
    void Reset(RGrainSizer& sizer, int32_t channels, bool randomEveryTime);
    void StartGrain(RGrainSizer& sizer, int32_t channels);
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
    std::vector<std::unique_ptr<RGrain>> Pool;
    RGrainList Completed;
    RGrain* Current = nullptr;
    int32_t WritePos = 0;
};

class RGranularEngine : public RProcessState
{
public:
    static constexpr int32_t kVoices = 4;
    static constexpr int32_t kCopies = 20;

    RGranularEngine();
    ~RGranularEngine() override;

    // Refreshes the engine from the module's parameters and resets it (set-up).
    void Update(RGranularPlugin& module);
    // How many grains of one capture can be referenced at once with the settings in force: the
    // grain being filled, a block's completed grains, the players' pools, the sources of deferred
    // slots and the freeze snapshots.
    int32_t GrainsInUse(const RGranularPlugin& module) const;
    // One block: the wet signal into outputs (the module's bus layout).
    void Process(RGranularPlugin& module, float** inputs, float** outputs, int32_t count);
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
    void ProcessPiece(RGranularPlugin& module, float** inputs, float** outputs, int32_t count, bool restart);

    int32_t Channels = 0;
    int32_t Capacity = 0;
    std::vector<float> Scratch;  // Channels x Capacity
    std::vector<float> Dry;      // Channels x Capacity
    std::vector<float> Silent;   // Capacity zeros: inputs the host left out
    std::unique_ptr<RVariableDelayLine[]> Delays;
    int32_t DelayCount = 0;
    RGrainList CopyList;
    uint32_t SeenRestart = 0;     // the module's RestartCount at this engine's last block
    bool Frozen[kVoices] = {};    // the voice holds a snapshot
};
