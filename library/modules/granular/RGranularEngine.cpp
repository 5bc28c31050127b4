/*
 * Records the input into overlapping grains and feeds them to the copies of each enabled voice,
 * whose output is delayed, scaled and mixed into the voice's bus. Update sizes everything and must
 * come before Process or Skip, which cut a block into pieces and hand them to ProcessPiece. When a
 * real-time block needs more storage it posts a request, ServeGrowth allocates on a worker, and a
 * later block picks the result up; offline blocks grow in place. The players draw from the sizer's
 * seed in voice and copy order, while each capture has a seed of its own.
 */
#include "modules/granular/RGranularEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dsp/primitives/RPrimitives.h"
#include "modules/granular/RGranularPlugin.h"
#include "platform/RPlatformTime.h"

namespace {

int32_t ClockSeed()
{
    return static_cast<int32_t>(static_cast<uint32_t>(RPlatform::GetMillisecondClock()));
}

// Grains that may complete in one block: every grain after the first advances the capture by at
// least one sample, so a block of n samples completes at most n + 1.
constexpr int32_t kPoolReserve = 256;

// The grains a capture sizes at set-up take at most this much memory; settings beyond it (very
// long grains that are also very different in length) leave the rest to the growth job.
constexpr size_t kReservedGrainBytes = size_t{64} << 20;
// The growth job makes a capture's grains larger or more numerous up to this much memory in all;
// beyond it grains are as long as their room.
constexpr int64_t kMaxCaptureFloats = (int64_t{128} << 20) / static_cast<int64_t>(sizeof(float));

}  // namespace

// ---- Spares

void RDelaySpare::Serve()
{
    // This is the worker's side of the exchange: it frees what the audio thread gave up, then
    // makes what it asked for. Taking the pointer by exchange leaves exactly one owner.
    RVariableDelayLine::FreeStorage(retired.exchange(nullptr, std::memory_order_acq_rel));
    int32_t floats = wanted.load(std::memory_order_acquire);
    // A ring that has not been collected yet blocks the next one, because there is room for a
    // single finished ring.
    if (floats <= 0 || ready.load(std::memory_order_acquire))
        return;
    float* block = RVariableDelayLine::AllocateStorage(floats);
    // The capacity is written before the pointer is published, so whoever sees the ring also sees
    // its size.
    readyCapacity.store(floats, std::memory_order_relaxed);
    ready.store(block, std::memory_order_release);
    // A longer request made meanwhile stays and is served at the next run.
    wanted.compare_exchange_strong(floats, 0, std::memory_order_acq_rel);
}

// Neither the worker nor a block may be using the spare at this point; StopGrowthJob waits for the
// worker first.
void RDelaySpare::Free()
{
    RVariableDelayLine::FreeStorage(ready.exchange(nullptr));
    RVariableDelayLine::FreeStorage(retired.exchange(nullptr));
    wanted.store(0);
}

// Returns true when the line may take the length n. On false the caller leaves the length as it
// is, so the copy plays on with its old delay until a larger ring arrives.
bool PrepareCopyDelay(RVariableDelayLine& line, RDelaySpare& spare, int32_t n, bool grow, bool& queue)
{
    const int32_t need = RVariableDelayLine::StorageFor(n);
    if (need <= line.capacity || grow)
        return true;
    // A finished ring is taken unless the storage the line gave up last still waits to be freed;
    // one made for a shorter delay than the line now holds goes back unused.
    float* block = spare.ready.load(std::memory_order_acquire);
    // There is one place for storage to be freed. Taking a ring while that place is occupied would
    // leave nowhere to put the old one.
    if (block && !spare.retired.load(std::memory_order_acquire))
    {
        const int32_t capacity = spare.readyCapacity.load(std::memory_order_relaxed);
        spare.ready.store(nullptr, std::memory_order_relaxed);
        // A line of capacity 4096 offered a ring of 8192 adopts it and gives back its old storage.
        // A ring of 2048 is handed straight on to be freed.
        float* old = capacity > line.capacity ? line.Adopt(block, capacity) : block;
        spare.retired.store(old, std::memory_order_release);
        queue = true;
    }
    // The size is checked again because the adopted ring may stem from an earlier, shorter
    // request.
    if (need <= line.capacity)
        return true;
    // A request is raised but not lowered, so the longest delay asked for by the time the worker
    // runs is the one served.
    if (spare.wanted.load(std::memory_order_relaxed) < need)
        spare.wanted.store(need, std::memory_order_release);
    queue = true;
    return false;
}

// ---- RGrainCapture

RGrainCapture::RGrainCapture() : Seed(ClockSeed()) {}

RGrainCapture::~RGrainCapture()
{
    FreeSpare();
}

// The padding is not counted: a buffer of 1004 floats has room for a grain of 1000 samples.
int32_t RGrainCapture::CapacityOf(const RGrain& grain)
{
    return grain.Channels.empty() ? 0 : static_cast<int32_t>(grain.Channels[0].size()) - kGrainPadding;
}

void RGrainCapture::AskForGrain(int32_t samples, int32_t channels)
{
    // The limit counts samples over all channels, so a stereo grain of 48000 samples weighs 96000.
    // A request that would pass it is dropped, and the capture goes on with the grains it has.
    if (PoolFloats + int64_t{samples} * channels > kMaxCaptureFloats)
        return;
    if (Spare.wanted.load(std::memory_order_relaxed) < samples)
        Spare.wanted.store(samples, std::memory_order_release);
    workWanted = true;
}

RGrain* RGrainCapture::TakeSpare()
{
    RGrain* grain = Spare.ready.load(std::memory_order_acquire);
    // StartGrain may have to hand a grain back after taking this one, so nothing is taken while
    // the last returned grain waits to be deleted.
    if (!grain || Spare.retired.load(std::memory_order_acquire))
        return nullptr;
    Spare.ready.store(nullptr, std::memory_order_relaxed);
    return grain;
}

void RGrainCapture::ServeSpare(int32_t channels)
{
    delete Spare.retired.exchange(nullptr, std::memory_order_acq_rel);
    int32_t samples = Spare.wanted.load(std::memory_order_acquire);
    if (samples <= 0 || Spare.ready.load(std::memory_order_acquire))
        return;
    // The grain is owned locally until its buffers exist. If the allocation throws, it is freed
    // and the request stays in place for a later run.
    auto grain = std::make_unique<RGrain>();
    grain->Reserve(channels, samples);
    Spare.ready.store(grain.release(), std::memory_order_release);
    // The request is cleared only if it is still the one just served. A larger one made in the
    // meantime survives.
    Spare.wanted.compare_exchange_strong(samples, 0, std::memory_order_acq_rel);
}

void RGrainCapture::FreeSpare()
{
    delete Spare.ready.exchange(nullptr);
    delete Spare.retired.exchange(nullptr);
    Spare.wanted.store(0);
    workWanted = false;
}

void RGrainCapture::ReserveLists(int32_t samples)
{
    // A block of n samples completes at most n + 1 grains, so appending to the list does not
    // allocate during a block.
    Completed.reserve(static_cast<size_t>(std::max(samples, 1)) + 2);
    // StartGrain compares the pool's size with this reserve before it adds a worker's grain, so
    // the pool does not reallocate on the audio thread.
    Pool.reserve(kPoolReserve);
}

void RGrainCapture::ReserveGrains(int32_t count, int32_t channels, int32_t samples)
{
    Pool.reserve(std::max(Pool.size(), static_cast<size_t>(std::max(count, 0))));
    while (static_cast<int32_t>(Pool.size()) < count)
        Pool.push_back(std::make_unique<RGrain>());
    // The total is counted afresh, because Reserve may enlarge grains that were in the pool
    // before.
    PoolFloats = 0;
    for (const std::unique_ptr<RGrain>& grain : Pool)
    {
        grain->Reserve(channels, samples);
        PoolFloats += int64_t{CapacityOf(*grain)} * channels;
    }
}

// Finds a grain nobody holds, gives it a random size and makes it Current. On false Current is
// unchanged, which lets Capture go on with the grain it was filling.
bool RGrainCapture::StartGrain(RGrainSizer& sizer, int32_t channels, bool grow)
{
    RGrain* grain = nullptr;
    for (const std::unique_ptr<RGrain>& candidate : Pool)
        if (candidate->RefCount.load(std::memory_order_acquire) <= 0)
        {
            // The first free grain is taken. The acquire load pairs with the release of the last
            // reader, so that reader is done with the samples before they are overwritten.
            grain = candidate.get();
            break;
        }
    if (!grain && grow)
    {
        // Offline the pool grows whenever no grain is free, without regard to the memory limit.
        Pool.push_back(std::make_unique<RGrain>());
        grain = Pool.back().get();
    }
    else if (!grain)
    {
        // The worker's grain joins the pool while the pool's reserved room lasts.
        RGrain* spare = Pool.size() < Pool.capacity() ? TakeSpare() : nullptr;
        if (spare)
        {
            // The pool takes ownership here, and from now on the grain is reused like the others.
            Pool.emplace_back(spare);
            PoolFloats += int64_t{CapacityOf(*spare)} * channels;
            grain = spare;
        }
        else
        {
            // The request is for the longest grain the settings allow, so the one that arrives
            // fits whatever size is drawn next.
            AskForGrain(std::max(sizer.MaxSize, 1), channels);
            return false;
        }
    }
    // This one reference is the capture's own. It is given back by ReleaseCompleted in the block
    // after the grain was finished.
    grain->RefCount.store(1, std::memory_order_relaxed);
    const int32_t spread = std::max(0, sizer.MaxSize - sizer.MinSize);
    // With MinSize 6000 and MaxSize 9000 the remainder is 0 to 3000, and both ends are possible.
    // The draw uses the capture's own seed, so the number of players does not change the sizes.
    grain->Size = std::max(1, sizer.MinSize + NextGranularRandom(Seed) % (spread + 1));
    grain->Offset = 0;
    if (grow)
    {
        // Room for the longest grain of the settings at once: a reused grain then never grows again.
        grain->Reserve(channels, std::max(grain->Size, sizer.MaxSize));
    }
    else if (CapacityOf(*grain) < grain->Size)
    {
        // A free grain's storage is the capture's alone: a larger one from the worker takes its
        // place, and the smaller goes back to be freed.
        if (RGrain* spare = TakeSpare())
        {
            if (CapacityOf(*spare) > CapacityOf(*grain))
            {
                // The difference is added before the swap, while each grain still reports its old
                // capacity. A grain of 4000 exchanged for one of 9000 adds 5000 per channel.
                PoolFloats += int64_t{CapacityOf(*spare) - CapacityOf(*grain)} * channels;
                std::swap(grain->Channels, spare->Channels);
            }
            // The spare goes back in either case: with the smaller buffers after a swap, or
            // untouched when it was no larger.
            Spare.retired.store(spare, std::memory_order_release);
            workWanted = true;
        }
        if (CapacityOf(*grain) < grain->Size)
        {
            AskForGrain(std::max(grain->Size, sizer.MaxSize), channels);
            // Until a larger grain arrives, this one is shortened to its room so that capturing
            // does not stall.
            grain->Size = std::max(1, CapacityOf(*grain));
        }
    }
    grain->CrossFade = std::min(sizer.CrossFadeLength, grain->Size / 2);
    Current = grain;
    return true;
}

void RGrainCapture::Reset(RGrainSizer& sizer, int32_t channels, bool randomEveryTime)
{
    if (!randomEveryTime)
        Seed = 0;
    for (const std::unique_ptr<RGrain>& grain : Pool)
    {
        grain->Size = 0;
        // Every count is forced to zero whoever held it. Update resets the players afterwards
        // without releasing, so nothing is given back twice.
        grain->RefCount.store(0, std::memory_order_relaxed);
        grain->Offset = 0;
        grain->CrossFade = 0;
        // Adapts the number of channels without asking for a length, so existing buffers keep
        // their size.
        grain->Reserve(channels, 0);
        for (std::vector<float>& buffer : grain->Channels)
            std::fill(buffer.begin(), buffer.end(), 0.0f);
    }
    Completed.clear();
    // The seed is kept from before the first size is drawn, so that RedrawFirstGrain can repeat
    // that draw.
    seedAtReset = Seed;
    captured = false;
    // Growing is allowed because Update calls this during set-up and not from a block.
    StartGrain(sizer, channels, true);
    WritePos = 0;
}

void RGrainCapture::RedrawFirstGrain(RGrainSizer& sizer, int32_t channels, bool grow)
{
    // Once input has been captured the first grain holds samples, and its size must stand.
    if (captured || !Current)
        return;
    Seed = seedAtReset;
    // The grain is freed before the new draw, so the search can pick it again. If StartGrain
    // fails, Current stays null and Capture tries again.
    Current->RefCount.store(0, std::memory_order_relaxed);
    Current = nullptr;
    StartGrain(sizer, channels, grow);
}

void RGrainCapture::ReleaseCompleted()
{
    for (RGrain* grain : Completed)
        grain->Release();
    Completed.clear();
}

void RGrainCapture::Snapshot(RGrainCapture& into) const
{
    // The snapshot gives up its old grains first and then takes a reference of its own to each new
    // one, so they outlive the capture's release in the next block.
    into.ReleaseCompleted();
    for (RGrain* grain : Completed)
    {
        grain->AddReference();
        into.Completed.push_back(grain);
    }
}

void RGrainCapture::Capture(RGrainSizer& sizer, const float* const* inputs, int32_t count, int32_t channels,
                            bool grow)
{
    // Releasing first frees the last block's grains that no player or snapshot took, so they can
    // be filled again in this block.
    ReleaseCompleted();
    if (!Current && !StartGrain(sizer, channels, grow))
        return;
    captured = true;
    int32_t position = 0;
    while (position < count)
    {
        RGrain& grain = *Current;
        const int32_t e = std::max(0, std::min(count - position, grain.Size - WritePos));
        for (int32_t c = 0; c < channels; ++c)
            std::memcpy(grain.Channels[static_cast<size_t>(c)].data() + WritePos, inputs[c] + position,
                        sizeof(float) * static_cast<size_t>(e));
        WritePos += e;
        position += e;
        if (WritePos < grain.Size)
            continue;
        // The reference grain still means the finished grain after Current has moved on. On
        // failure both are the same grain.
        if (!StartGrain(sizer, channels, grow))
        {
            // No grain is free: this one is filled again from its overlap, and never handed out.
            const int32_t overlap = std::clamp(sizer.CrossFadeLength, 0, grain.Size - 1);
            for (std::vector<float>& buffer : grain.Channels)
                std::memmove(buffer.data(), buffer.data() + grain.Size - overlap, sizeof(float) * static_cast<size_t>(overlap));
            // The overlap is at most Size - 1, so the next turn has room for at least one sample
            // and the loop advances.
            WritePos = overlap;
            continue;
        }
        // Players compare this with their own position in the block and do not start the grain
        // earlier.
        grain.Offset = position;
        // The sample after the last repeats it: the cubic reads of the players look one further.
        for (std::vector<float>& buffer : grain.Channels)
            buffer[static_cast<size_t>(grain.Size)] = grain.Size > 0 ? buffer[static_cast<size_t>(grain.Size) - 1] : 0.0f;
        Completed.push_back(&grain);
        RGrain& next = *Current;
        // Less than the next grain: a grain cut to its room must still take a sample of input.
        const int32_t overlap = std::min({sizer.CrossFadeLength, grain.Size, next.Size - 1});
        // The next grain opens with the end of this one. With size 6000 and an overlap of 1500 it
        // starts with samples 4500 to 5999, so it needs 4500 new samples to complete.
        for (int32_t c = 0; c < channels; ++c)
            std::memcpy(next.Channels[static_cast<size_t>(c)].data(),
                        grain.Channels[static_cast<size_t>(c)].data() + grain.Size - overlap,
                        sizeof(float) * static_cast<size_t>(overlap));
        WritePos = overlap;
    }
    // Sizes lowered far below the grain being filled: cut it rather than wait for it.
    RGrain& grain = *Current;
    // The product is formed in 64 bits, since four times a very large size would overflow 32.
    if (WritePos < grain.Size && grain.Size >= 4 * static_cast<int64_t>(sizer.MaxSize))
    {
        // A grain of 48000 with 10000 samples written and MaxSize 6000 is cut to 10001. The one
        // sample left lets the loop above finish it in the usual way.
        grain.Size = std::max(WritePos + 1, sizer.MaxSize);
        grain.CrossFade = std::min(sizer.CrossFadeLength, grain.Size / 2);
    }
}

// ---- RGranularBlockPointers

RGranularBlockPointers::RGranularBlockPointers(const RGranularPlugin& module, float** sourceInputs,
                                               float** sourceOutputs, int32_t offset)
{
    const int32_t channels = std::clamp(module.effectiveChannelCount, 0, RAudioPlugin::kMaxChannels);
    const int32_t stride = std::max(module.channelStride, channels);
    // The second input bus starts at stride. With stride 2 and two channels the side-chain
    // pointers are entries 2 and 3, so four entries are copied.
    const int32_t inputEntries =
        std::min(module.GetInputBusCount() >= 2 ? stride + channels : channels, kEntries);
    hasInputs = sourceInputs != nullptr;
    // Null channels stay null; adding an offset would make them look like valid pointers.
    for (int32_t i = 0; hasInputs && i < inputEntries; ++i)
        inputs[i] = sourceInputs[i] ? sourceInputs[i] + offset : nullptr;
    const int32_t outputEntries =
        std::min(module.MultiOutput ? std::max(module.GetOutputBusCount(), 1) * stride : channels, kEntries);
    for (int32_t i = 0; sourceOutputs && i < outputEntries; ++i)
        outputs[i] = sourceOutputs[i] ? sourceOutputs[i] + offset : nullptr;
}

// ---- RGranularEngine

RGranularEngine::RGranularEngine()
{
    Sizer.Seed = ClockSeed();
}

RGranularEngine::~RGranularEngine()
{
    // The job works on this engine's captures and spares, so it has to end before they are
    // destroyed.
    StopGrowthJob();
}

void RGranularEngine::ServeGrowth()
{
    try
    {
        // This runs on a worker while blocks go on. It touches just the spares, whose atomics pass
        // storage between the two threads.
        InputCapture.ServeSpare(Channels);
        SideChainCapture.ServeSpare(Channels);
        for (int32_t i = 0; i < DelayCount; ++i)
            DelaySpares[i].Serve();
    }
    catch (const std::bad_alloc&)
    {
        // What was asked for stays asked for; the blocks go on with what they have.
    }
}

void RGranularEngine::StopGrowthJob()
{
    GetThreadPool().CancelJob(growthJob, RThreadPool::kWaitForever);
    // The wait comes after the cancel because a run may already be under way. The spares are freed
    // once nothing else can reach them.
    growthJob.Wait();
    growthWanted = false;
    InputCapture.FreeSpare();
    SideChainCapture.FreeSpare();
    for (int32_t i = 0; i < DelayCount; ++i)
        DelaySpares[i].Free();
}

// Called at set-up and again for each piece of a block, so changed parameters reach the players
// with the next grain they start.
void RGranularEngine::UpdateVoice(RGranularPlugin& module, int32_t voice)
{
    const RGranularVoiceParameters& p = module.Voices[voice];
    const double pitch = p.Pitch.GetAppliedValue();
    const double pan = p.Pan.GetAppliedValue();
    const double panRandom = p.PanRandom.GetAppliedValue();
    const double gainMin = p.GainMin.GetAppliedValue();
    RVoicePitchSequencer& sequencer = module.PitchSequencers[voice];
    sequencer.Count = std::clamp(p.SequencerCount.GetValue().GetValue(), 1, RVoicePitchSequencer::kStepCount);
    sequencer.GrainsPerInc = std::clamp(p.SequencerGrainsPerItem.GetValue().GetValue(), 1, 64);
    sequencer.RandomMode = std::clamp(p.PitchMode.GetIndex(), 0, RVoicePitchSequencer::kModeCount - 1);
    for (RGrainPlayer& player : Players[voice])
    {
        player.PitchMin = pitch;
        // The random part extends the pitch upwards and stops at 24: a pitch of 20 with a random
        // part of 12 gives 20 to 24.
        player.PitchMax = std::min(pitch + p.PitchRandom.GetAppliedValue(), 24.0);
        // Pan spreads to both sides and is cut at the edges: 0.75 with a random part of 0.5 gives
        // 0.25 to 1.
        player.PanMin = std::max(pan - panRandom, -1.0);
        player.PanMax = std::min(pan + panRandom, 1.0);
        player.GainMin = gainMin;
        player.GainMax = gainMin + p.GainRandom.GetAppliedValue();
        player.PoolCapacity = std::clamp(p.GrainCount.GetValue().GetValue(), 1, RGrainPlayer::kMaxPoolCapacity);
        player.TransformMode = std::clamp(p.Transformation.GetIndex(), 0, 17);
    }
}

// Estimates how many grains can be held at the same time, so that Update can create them in
// advance. A low estimate costs a request to the growth job, not a failure.
int32_t RGranularEngine::GrainsInUse(const RGranularPlugin& module) const
{
    // Every grain after the first advances the capture by its size less the overlap.
    const int32_t advance = std::max(1, Sizer.MinSize - Sizer.CrossFadeLength);
    // With MinSize 6000, an overlap of 1500 and blocks of 512 the advance is 4500, and perBlock is
    // 0 + 2.
    const int32_t perBlock = Capacity / advance + 2;
    int32_t pool = 1;
    double deepest = 0.0;
    for (const RGranularVoiceParameters& p : module.Voices) {
        pool =
            std::max(pool, std::clamp(p.GrainCount.GetValue().GetValue(), 1, RGrainPlayer::kMaxPoolCapacity));
        // With a pitch mode the steps may call for any flagged pitch down to -24, whatever the
        // pitch parameter says, so the lowest is assumed.
        deepest = std::min(deepest,
                           p.PitchMode.GetIndex() != 0 ? -24.0 : std::max(p.Pitch.GetAppliedValue(), -24.0));
    }
    // The grain being filled, the completions of this block and the last, and the pools: a player
    // offered every grain drops its oldest once `pool` newer ones arrived.
    int64_t count = 1 + 2 * int64_t{perBlock} + pool;
    // A voice that freezes keeps its snapshot and the pools it had.
    count += kVoices * (int64_t{perBlock} + pool);
    // Copies offered side-chain grains in place of some input grains keep older input grains.
    if (module.SideChainEnabled)
        count += 2 * int64_t{pool};
    // A deferred slot holds its source for as long as it plays (up to two octaves down).
    const double longestSlot = Sizer.MaxSize * std::exp2(-deepest / 12.0);
    // With MaxSize 9000 an octave down a slot lasts 18000 samples. At an advance of 4500 that is 4
    // + 2 held sources, limited by two slots for each player.
    if (longestSlot >= RGrainPlayer::kDeferredSize)
        count += std::min<int64_t>(2 * kVoices * kCopies, static_cast<int64_t>(longestSlot / advance) + 2);
    return static_cast<int32_t>(std::min<int64_t>(count, kPoolReserve));
}

void RGranularEngine::Update(RGranularPlugin& module)
{
    // The worker must be stopped first, because the captures, delay lines and spares below are
    // resized or replaced.
    StopGrowthJob();
    // The growth job needs a worker; the pool starts here, off the audio thread.
    if (GetThreadPool().GetThreadCount() == 0)
        GetThreadPool().SetThreadCount(-1);
    Channels = std::clamp(module.effectiveChannelCount, 1, RAudioPlugin::kMaxChannels);
    Capacity = std::max(module.maxBlockSize, 1);
    // One run of Capacity samples per channel, laid end to end; ProcessPiece finds channel c at c
    // x Capacity.
    Scratch.assign(static_cast<size_t>(Channels) * static_cast<size_t>(Capacity), 0.0f);
    Dry.assign(static_cast<size_t>(Channels) * static_cast<size_t>(Capacity), 0.0f);
    Silent.assign(static_cast<size_t>(Capacity), 0.0f);
    CopyList.reserve(static_cast<size_t>(Capacity) + 2);
    const bool randomEveryTime = module.RandomEveryTime.GetState();
    const double rate = module.internalSampleRate;

    Sizer.Set(module.GrainSize.GetAppliedValue(), module.GrainSizeRandom.GetAppliedValue(),
              module.CrossFade.GetAppliedValue(), rate);
    if (!randomEveryTime)
        Sizer.Seed = 0;
    // Resetting the players draws from the seed, so its starting value is kept for the first block
    // to return to.
    seedAtUpdate = Sizer.Seed;
    const int32_t grainSamples = Sizer.MaxSize;
    const size_t grainBytes =
        sizeof(float) * static_cast<size_t>(Channels) * (static_cast<size_t>(grainSamples) + kGrainPadding);
    // The budget decides for long grains. Stereo grains of 960000 samples take about 7.7 MB each,
    // so 8 are made, while for 9000 samples the estimate is the smaller number. At least 4 are
    // allowed whatever their size.
    const int32_t grains = static_cast<int32_t>(std::min(
        static_cast<size_t>(GrainsInUse(module)), std::max<size_t>(kReservedGrainBytes / grainBytes, 4)));
    InputCapture.ReserveLists(Capacity);
    InputCapture.ReserveGrains(grains, Channels, grainSamples);
    // Reset draws the first grain, so it follows the reservation that gives the grains their room.
    InputCapture.Reset(Sizer, Channels, randomEveryTime);
    if (module.SideChainEnabled)
    {
        SideChainCapture.ReserveLists(Capacity);
        SideChainCapture.ReserveGrains(grains, Channels, grainSamples);
        SideChainCapture.Reset(Sizer, Channels, randomEveryTime);
    }

    const int32_t lines = kVoices * kCopies * Channels;
    if (lines != DelayCount)
    {
        // Lines and spares share one index and are replaced together. They are kept while the
        // channel count stays the same.
        Delays = std::make_unique<RVariableDelayLine[]>(static_cast<size_t>(lines));
        DelaySpares = std::make_unique<RDelaySpare[]>(static_cast<size_t>(lines));
        DelayCount = lines;
    }
    for (int32_t v = 0; v < kVoices; ++v)
    {
        UpdateVoice(module, v);
        InputSnapshots[v].ReserveLists(Capacity);
        InputSnapshots[v].ReleaseCompleted();
        if (module.SideChainEnabled)
        {
            SideChainSnapshots[v].ReserveLists(Capacity);
            SideChainSnapshots[v].ReleaseCompleted();
        }
        const RGranularVoiceParameters& p = module.Voices[v];
        // A fractional count still needs its last copy: 2.3 copies use 3.
        const int32_t copies = std::clamp(static_cast<int32_t>(std::ceil(p.Copies.GetAppliedValue())), 1, kCopies);
        // The cap keeps the conversion to a 32-bit integer in range for very long delays or high
        // rates.
        const int32_t longest = static_cast<int32_t>(
            std::min((p.Delay.GetAppliedValue() + p.CopyMaxDelay.GetAppliedValue()) * rate, 1.0e8));
        for (int32_t k = 0; k < kCopies; ++k)
        {
            RGrainPlayer& player = Players[v][k];
            // The pointers are set first because Prepare reads the curves to size the segments and
            // Reset draws from the seed.
            player.Random = &Sizer.Seed;
            player.Transformations = module.Transforms[v];
            player.PitchSequencer = &module.PitchSequencers[v];
            player.Prepare(Channels, Capacity);
            player.Reset(Channels);
            for (int32_t c = 0; c < Channels; ++c)
            {
                RVariableDelayLine& line = CopyDelay(v, k, c);
                line.Empty();
                // Only copies in use get their delay memory now. When a copy is added later,
                // PrepareCopyDelay asks for its storage.
                if (k < copies && longest >= 1)
                    line.Reserve(longest + 1);
            }
        }
    }
}

void RGranularEngine::ChooseSources(RGrainSizer& sizer, const RGrainList& inputList, const RGrainList& sideChainList,
                                    RGrainList& out, double ratio)
{
    out.clear();
    for (size_t i = 0; i < inputList.size(); ++i)
    {
        // One number is drawn per input grain even where no side-chain grain matches, so the draws
        // do not depend on the side-chain's timing.
        const double u = NextGranularFraction(sizer.Seed);
        // A ratio of 0 keeps every input grain. A ratio of 1 replaces each one that has a partner,
        // since the fraction stays below 1.
        out.push_back(u < ratio && i < sideChainList.size() ? sideChainList[i] : inputList[i]);
    }
}

void RGranularEngine::Process(RGranularPlugin& module, float** inputs, float** outputs, int32_t count)
{
    if (count <= 0 || Capacity <= 0)
        return;
    // Taken once per call and passed to the first piece alone; a later piece must not restart
    // players that are already sounding. With Capacity 512 a block of 1300 runs as 512, 512 and
    // 276.
    const bool restart = TakeRestart(module);
    // A block longer than the set-up's limit runs in pieces: the scratch is never outgrown.
    for (int32_t offset = 0; offset < count; offset += Capacity)
    {
        RGranularBlockPointers block(module, inputs, outputs, offset);
        ProcessPiece<true>(module, block.hasInputs ? block.inputs : nullptr, block.outputs,
                           std::min(Capacity, count - offset), restart && offset == 0);
    }
    QueueGrowth();
}

// Moves captures, players and random draws on by count samples with silent input and no output, so
// a later block continues from the right place.
void RGranularEngine::Skip(RGranularPlugin& module, int32_t count)
{
    if (count <= 0 || Capacity <= 0)
        return;
    const bool restart = TakeRestart(module);
    for (int32_t offset = 0; offset < count; offset += Capacity)
        ProcessPiece<false>(module, nullptr, nullptr, std::min(Capacity, count - offset),
                            restart && offset == 0);
    QueueGrowth();
}

bool RGranularEngine::TakeRestart(const RGranularPlugin& module)
{
    // Each engine follows the module's set-ups on its own: a host's contexts all restart.
    const bool restart = SeenRestart != module.RestartCount;
    SeenRestart = module.RestartCount;
    // A voice that is frozen at a restart then takes a new snapshot instead of relying on the old
    // one.
    if (restart)
        std::fill(std::begin(Frozen), std::end(Frozen), false);
    return restart;
}

void RGranularEngine::QueueGrowth()
{
    // Both captures are asked, so each clears its own wish.
    const bool inputWants = InputCapture.TakeWorkWanted();
    const bool sideChainWants = SideChainCapture.TakeWorkWanted();
    // The flag may also have been set by a delay line during the block, or be left over from an
    // attempt that found the pool busy.
    growthWanted = inputWants || sideChainWants || growthWanted;
    // The pool's lock is only tried: while it is busy, the next block tries again.
    if (growthWanted)
        growthWanted = !GetThreadPool().TryQueueJob(growthJob, 2, true);
}

template <bool Render>
void RGranularEngine::ProcessPiece(RGranularPlugin& module, float** inputs, float** outputs, int32_t count,
                                   bool restart)
{
    const double rate = module.internalSampleRate;
    // The sizes are worked out again for every piece. They apply from the next grain the capture
    // starts.
    Sizer.Set(module.GrainSize.GetAppliedValue(), module.GrainSizeRandom.GetAppliedValue(),
              module.CrossFade.GetAppliedValue(), rate);
    const int32_t moduleChannels = std::clamp(module.effectiveChannelCount, 0, RAudioPlugin::kMaxChannels);
    // Buffers exist for the set-up's channel count, so a larger count reported by the module is
    // not followed.
    const int32_t channels = std::min(moduleChannels, Channels);
    const int32_t stride = std::max(module.channelStride, moduleChannels);
    const bool sideChain = module.SideChainEnabled;

    const float* main[RAudioPlugin::kMaxChannels] = {};
    const float* side[RAudioPlugin::kMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c)
    {
        // Silent is Capacity long and a piece is no longer than that, so it can stand in for a
        // missing input channel.
        main[c] = inputs && inputs[c] ? inputs[c] : Silent.data();
        // Without a side-chain signal the side-chain grains come from the main input.
        const float* s = inputs && module.GetInputBusCount() >= 2 ? inputs[stride + c] : nullptr;
        side[c] = s ? s : main[c];
    }
    // Offline has no deadline: what the block needs is made here, and the render is the same
    // whatever the workers do.
    const bool grow = (module.processingFlags & RAudioPlugin::kOffline) != 0;
    if (restart) {
        // The first block after a set-up starts every player afresh: from the seed the update
        // started from, with the values in force now, as the update would have with them.
        Sizer.Seed = seedAtUpdate;
        InputCapture.RedrawFirstGrain(Sizer, channels, grow);
        if (sideChain)
            SideChainCapture.RedrawFirstGrain(Sizer, channels, grow);
    }
    // Capturing comes before the voices, so a grain completed in this piece can be played within
    // the same piece.
    InputCapture.Capture(Sizer, main, count, channels, grow);
    if (sideChain)
        SideChainCapture.Capture(Sizer, side, count, channels, grow);

    float* scratch[RAudioPlugin::kMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c)
        scratch[c] = Scratch.data() + static_cast<size_t>(c) * static_cast<size_t>(Capacity);

    const bool multiOutput = module.MultiOutput;
    const int32_t buses = std::max(module.GetOutputBusCount(), 1);
    const int32_t outputChannels = multiOutput ? buses * stride : moduleChannels;
    auto clear = [&](float* channel) {
        if (channel)
            std::memset(channel, 0, sizeof(float) * static_cast<size_t>(count));
    };
    if constexpr (Render) {
        // With several outputs a bus may receive no voice at all, so every bus starts from zero.
        // With a single output the first copy overwrites the main channels, and clearing them
        // would be wasted work.
        if (multiOutput)
            for (int32_t b = 0; b < buses; ++b)
                for (int32_t c = 0; c < moduleChannels; ++c)
                    clear(outputs[b * stride + c]);
        else
            for (int32_t c = channels; c < moduleChannels; ++c)
                clear(outputs[c]);  // channels beyond the engine's set-up carry no grains
    }

    // Marks the first copy rendered in this piece. It is written straight into its target, and
    // later copies go through the scratch and are added.
    bool first = true;
    for (int32_t v = 0; v < kVoices; ++v)
    {
        RGranularVoiceParameters& p = module.Voices[v];
        if (!p.Enable.GetState())
            continue;
        const double ratio = p.SideChain.GetAppliedValue();
        UpdateVoice(module, v);

        const double copies = std::clamp(p.Copies.GetAppliedValue(), 1.0, static_cast<double>(kCopies));
        int32_t n = std::min(static_cast<int32_t>(std::ceil(copies)), kCopies);
        // The fraction becomes the level of the last copy: 2.25 copies give n = 3 and a last level
        // of 0.25, while exactly 3 give 1.
        double lastLevel = copies - (n - 1);
        // A count a hair above a whole number would run one more copy that nobody can hear, so it
        // is left out.
        if (n >= 2 && lastLevel <= 1e-5)
        {
            n -= 1;
            lastLevel = 1.0;
        }
        const int32_t baseDelay = static_cast<int32_t>(p.Delay.GetAppliedValue() * rate);
        const int32_t spread = static_cast<int32_t>(p.CopyMaxDelay.GetAppliedValue() * rate);
        const double rho = p.CopyDelayRand.GetAppliedValue();

        const double g = p.Gain.GetAppliedValue();
        const double g0 = p.Gain.GetRampStart();
        bool ramping = false;
        // The gain is squared and shared among the copies. A gain of 0.5 with 2 copies gives each
        // 0.125.
        double gainStart = g * g / n, gainStep = 0.0;
        if (std::fabs(g - g0) >= 1e-10)
        {
            p.Gain.MoveRampStart(g);
            ramping = true;
            gainStart = g0 * g0 / n;
            // The ramp is linear in the squared gain. From 0 to 1 with 2 copies over 500 samples
            // it rises by 0.001 per sample to 0.5.
            gainStep = (g * g / n - gainStart) / count;
        }

        const bool freeze = p.Freeze.GetState();
        // The snapshot is taken on the change to frozen, after this piece was captured. Its
        // references keep those grains from being refilled for as long as the freeze lasts.
        if (freeze && !Frozen[v])
        {
            InputCapture.Snapshot(InputSnapshots[v]);
            if (sideChain)
                SideChainCapture.Snapshot(SideChainSnapshots[v]);
            Frozen[v] = true;
        }
        else if (!freeze && Frozen[v])
        {
            InputSnapshots[v].ReleaseCompleted();
            if (sideChain)
                SideChainSnapshots[v].ReleaseCompleted();
            Frozen[v] = false;
        }
        // A frozen voice is offered the same grains in every piece, while the captures go on
        // recording for the other voices.
        const RGrainList& inputList = freeze ? InputSnapshots[v].GetCompleted() : InputCapture.GetCompleted();
        const RGrainList& sideList = freeze ? SideChainSnapshots[v].GetCompleted() : SideChainCapture.GetCompleted();

        // Without rendering, the copies only play on: their delay lines hold silence already.
        if constexpr (!Render) {
            for (int32_t k = 0; k < n; ++k) {
                // The sources are still chosen here because the choice draws from the shared seed;
                // leaving it out would change the grains that follow.
                TakeCopySources(k, sideChain, inputList, sideList, ratio, v, restart);
                Players[v][k].Skip(CopyList, count, channels);
                CopyList.clear();
            }
            continue;
        }

        // Routing: the voice's bus, the last one when it names a bus that does not exist.
        int32_t start = 0;
        // The parameter counts buses from 1. With 4 buses and stride 2 the value 3 starts at entry
        // 4, and 9 falls back to the last bus at entry 6.
        if (multiOutput)
            start = std::max(0, (std::min(buses, p.OutputChannel.GetValue().GetValue()) - 1) * stride);
        // Channels that would fall past the last output get a null target, and the mix below skips
        // them.
        const int32_t writable = std::clamp(outputChannels - start, 0, channels);
        float* target[RAudioPlugin::kMaxChannels] = {};
        for (int32_t c = 0; c < channels; ++c)
            target[c] = c < writable ? outputs[start + c] : nullptr;

        // Starting from 0 in each piece repeats the same draws, so the copies' random delays hold
        // still from block to block.
        int32_t delaySeed = 0;
        int32_t delay = baseDelay;
        for (int32_t k = 0; k < n; ++k)
        {
            TakeCopySources(k, sideChain, inputList, sideList, ratio, v, restart);
            RGrainPlayer& player = Players[v][k];

            float* rendered[RAudioPlugin::kMaxChannels] = {};
            // A channel without a target is still rendered, into the scratch, so the player and
            // its delay line stay in step with the other channels.
            for (int32_t c = 0; c < channels; ++c)
                rendered[c] = first && target[c] ? target[c] : scratch[c];
            player.Process(CopyList, rendered, count, channels);
            for (int32_t c = 0; c < channels; ++c)
            {
                RVariableDelayLine& line = CopyDelay(v, k, c);
                const int32_t index = (v * kCopies + k) * Channels + c;
                // When the storage is not there yet the line keeps its previous length, and the
                // signal still passes through it.
                if (PrepareCopyDelay(line, DelaySpares[index], delay, grow, growthWanted))
                    line.SetLength(delay);
                line.Process(rendered[c], count);
            }

            const double level = k == n - 1 ? lastLevel : 1.0;
            const bool ramp = ramping && std::fabs(gainStep * level) >= 1e-10;
            for (int32_t c = 0; c < channels; ++c)
            {
                if (!target[c])
                    continue;
                // The target already holds this copy's signal, so it is scaled in place and left
                // alone when the factor is 1.
                if (first)
                {
                    if (ramp)
                        VectorMultiplyByRamp(target[c], target[c], count, level * gainStart, level * gainStep);
                    else if (std::fabs(level * gainStart - 1.0) >= 1e-10)
                        VectorMultiplyByRamp(target[c], target[c], count, level * gainStart, 0.0);
                }
                else if (ramp)
                    VectorMultiplyAccumulateRamp(target[c], rendered[c], count, level * gainStart, level * gainStep);
                else
                    VectorMultiplyAccumulate(target[c], rendered[c], count, static_cast<float>(level * gainStart));
            }
            first = false;

            if (spread >= 1)
            {
                const int32_t r = NextGranularRandom(delaySeed);
                // This sets the delay of the next copy; the first one uses the base delay. With
                // base 100, spread 1000, 4 copies and no random share the delays are 100, 350, 600
                // and 850. A full random share replaces the even steps by a draw below the spread.
                delay = baseDelay + static_cast<int32_t>((r % spread) * rho + (k + 1) * (1.0 - rho) * spread / n);
            }
            // The list holds plain pointers without references, so clearing it releases nothing.
            CopyList.clear();
        }
    }
    if constexpr (Render)
        if (!multiOutput && first)
            for (int32_t c = 0; c < channels; ++c)
                clear(outputs[c]);
}

void RGranularEngine::TakeCopySources(int32_t copy, bool sideChain, const RGrainList& inputList,
                                      const RGrainList& sideList, double ratio, int32_t voice, bool restart)
{
    // The draws for the sources come before those of the restart. Swapping the two would give
    // different grains from the same seed.
    if (sideChain)
        ChooseSources(Sizer, inputList, sideList, CopyList, ratio);
    else
        CopyList.assign(inputList.begin(), inputList.end());
    // The capture still holds the listed grains, so the references the player gives up here cannot
    // free a grain it is about to be offered.
    if (restart)
        Players[voice][copy].Restart(Channels);
}
