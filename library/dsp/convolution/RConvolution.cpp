#include "dsp/convolution/RConvolution.h"

#include "core/RExceptionGuard.h"
#include "dsp/primitives/RPrimitives.h"
#include "platform/RPlatformLock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

RConvolution::RConvolution(int32_t levels) : maxLevels(std::clamp(levels, 1, kMaxLevels))
{
    for (int32_t k = 0; k < kMaxLevels; ++k)
        blockSize[k] = kCycle << (2 * k);
    GetThreadPool().SetThreadCount(-1);
}

void RConvolution::SetHostBlockSize(int32_t samples)
{
    int32_t block = 0;
    if (samples >= kMinHostBlock)
    {
        block = kMinHostBlock;
        while (block * 2 <= std::min(samples, kMaxHostBlock))
            block *= 2;
    }
    requestedBlock = block;
}

RConvolution::State::~State()
{
    ClearState(*this);
}

void RConvolution::Initialize(const float* response, int32_t length)
{
    RunGuarded("RConvolution::Initialize", [&] {
        int32_t counts[kMaxLevels] = {};
        levelCount = 0;
        maxBlockSize = 0;
        headLength = 0;
        std::fill(std::begin(levelDelay), std::end(levelDelay), 0);
        firstBlock = requestedBlock;
        // The head layout starts its first level after the 256 head taps, two 128-sample blocks;
        // the host-block layout computes its first level within the call and starts at tap 0.
        const int32_t first = firstBlock > 0 ? firstBlock : kCycle;
        const int64_t firstStart = firstBlock > 0 ? 0 : kMaxHeadTaps;
        // The host-block layout's second level is twice the host block, or four times a host block
        // below 1024 that reaches the worker's block in steps of 4 from there (512 gives 512,
        // 2048, 8192); the levels above grow by 4.
        int32_t secondStep = 2;
        if (firstBlock > 0 && first < 1024)
        {
            int32_t steps = 0;
            while ((first << steps) < kMaxWorkerBlock)
                ++steps;
            secondStep = steps % 2 == 0 ? 4 : 2;
        }
        for (int32_t k = 0; k < kMaxLevels; ++k)
            blockSize[k] = firstBlock > 0 && k > 0 ? (secondStep * first) << (2 * (k - 1)) : first << (2 * k);
        if (length < 1 || !response)
        {
            for (auto& list : partitions)
                std::vector<Partition>().swap(list);
            unitSpectrum.Free();
            return;
        }

        const int64_t total = length;
        counts[0] = static_cast<int32_t>((total + first - 1) / first - firstStart / first);
        if (counts[0] > 0)
        {
            levelCount = 1;
            maxBlockSize = first;
        }
        // The calling thread does a level's transform within one call: its levels stop growing at
        // the largest (the last may grow by less than 4 to reach it). One level above that, of up
        // to kMaxWorkerBlock, is the worker's: it takes most of a long response in fewer, larger
        // partitions.
        const int32_t largest = firstBlock >= 1024 ? std::min(8 * first, kMaxHostSpreadBlock) : kMaxSpreadBlock;
        for (int32_t k = 1; k < maxLevels; ++k)
        {
            if (blockSize[k - 1] < largest)
                blockSize[k] = std::min(blockSize[k], largest);
            else
                blockSize[k] = std::min(4 * blockSize[k - 1], std::max(kMaxWorkerBlock, blockSize[k - 1]));
            if (blockSize[k] <= blockSize[k - 1])
                break;
            const int64_t b = blockSize[k];
            const int64_t below = blockSize[k - 1];
            const int32_t ratio = static_cast<int32_t>(b / below);
            if (total < 3 * b)
                break;
            counts[k] = static_cast<int32_t>((total - 2 * b) / b);
            counts[k - 1] -= ratio * counts[k];
            levelCount = k + 1;
            maxBlockSize = blockSize[k];
            int64_t start = firstStart;
            for (int32_t i = 0; i < k; ++i)
                start += static_cast<int64_t>(counts[i]) * blockSize[i];
            levelDelay[k] = static_cast<int32_t>((start - 2 * b) / below);
            // As many delay blocks as make one block of this level: that block does their work.
            if (levelDelay[k] >= ratio)
            {
                levelDelay[k] -= ratio;
                counts[k - 1] -= ratio;
                counts[k] += 1;
            }
        }

        std::fill(std::begin(head), std::end(head), 0.0f);
        if (firstBlock == 0)
        {
            const int32_t headTaps = std::min(length, kMaxHeadTaps);
            std::memcpy(head, response, sizeof(float) * headTaps);
            headLength = (headTaps + 15) / 16 * 16;
        }

        int64_t position = firstStart;
        for (int32_t k = 0; k < kMaxLevels; ++k)
        {
            if (k >= levelCount)
            {
                std::vector<Partition>().swap(partitions[k]);
                continue;
            }
            const int32_t b = blockSize[k];
            RFFT fft;
            fft.SetSize(2 * b);
            std::vector<Partition> list(static_cast<size_t>(std::max(counts[k], 0)));
            for (Partition& partition : list)
            {
                partition.spectrum.Resize(2 * b);
                partition.spectrum.Zero();
                const int64_t left = std::max<int64_t>(0, total - position);
                partition.used = static_cast<int32_t>(std::min<int64_t>(b, left));
                if (partition.used > 0)
                    std::memcpy(partition.spectrum.Data(), response + position, sizeof(float) * partition.used);
                fft.Forward(partition.spectrum.Data());
                position += b;
            }
            partitions[k].swap(list);
        }

        // A unit impulse's spectrum is 1 in every bin: multiplying by it adds a spectrum unchanged
        // within one multiply-accumulate pass (the host-block layout's first level).
        if (firstBlock == 0 || levelCount == 0)
        {
            unitSpectrum.Free();
            return;
        }
        const int32_t units = 2 * blockSize[0];
        unitSpectrum.Resize(units);
        float* unit = unitSpectrum.Data();
        std::fill(unit, unit + units, 0.0f);
        unit[1] = 1.0f;
        for (int32_t i = 0; i < units; i += 2)
            unit[i] = 1.0f;
    });
}

RConvolution::FFTStage::FFTStage(const RConvolution& owner, int32_t stageLevel) : kernel(&owner), level(stageLevel)
{
    int32_t order = 0;
    while ((int32_t{2} << order) < 2 * owner.blockSize[stageLevel])
        ++order;
    fftUnits = std::max(1, (order + 1) / 2);
}

RConvolution::FFTStage::~FFTStage()
{
    StopThread();
}

namespace {

int64_t NowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Workers that stay in a convolution job for its next block, over every state: at most a
// quarter of the pool's threads (at least one), so that the pool's other jobs keep workers.
std::atomic<int32_t> gStayingWorkers{0};

}  // namespace

void RConvolution::FFTStage::Execute(RThreadPool& pool, RPoolWorker&)
{
    // The worker's levels above this one were handed their blocks with this one's, if at all:
    // one wake-up does them all, the lowest (and most urgent) first. Then the worker stays for
    // the next block where that is near, so that the calling thread need not wake it.
    int64_t seen = blocksHanded.load(std::memory_order_seq_cst);
    for (;;)
    {
        for (FFTStage* stage = this; stage; stage = stage->nextOnWorker)
            stage->DoWorkerSteps();
        if (!StayForNextBlock(pool, seen))
            break;
        seen = blocksHanded.load(std::memory_order_seq_cst);
    }
}

bool RConvolution::FFTStage::StayForNextBlock(RThreadPool& pool, int64_t seen)
{
    // The blocks come once per period of the calling thread's clock, as far as the last two
    // hand-overs tell; a longer period than this is not waited for.
    constexpr int64_t kLongestStay = 250'000'000;
    const int64_t period = periodNanoseconds.load(std::memory_order_relaxed);
    if (period <= 0 || period > kLongestStay || IsCancelled())
        return false;
    const int32_t limit = std::max(1, pool.GetThreadCount() / 4);
    if (gStayingWorkers.fetch_add(1, std::memory_order_relaxed) >= limit)
    {
        gStayingWorkers.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    staying.store(true, std::memory_order_seq_cst);
    // Asleep until just after the block is due (a late start costs nothing: the calling thread's
    // share waits half a period), then looking in short naps until a quarter of the period after
    // it. Each wake-up costs this worker some CPU, so there are few: mostly one per block. A
    // cancel is seen within 50 ms.
    const int64_t due = handedNanoseconds.load(std::memory_order_relaxed) + period;
    const int64_t wakeAt = due + std::clamp<int64_t>(period / 128, 50'000, 1'000'000);
    const int64_t giveUpAt = due + period / 4;
    const int64_t nap = std::clamp<int64_t>(period / 64, 100'000, 2'000'000);
    bool arrived = false;
    for (;;)
    {
        if (blocksHanded.load(std::memory_order_seq_cst) != seen)
        {
            arrived = true;
            break;
        }
        const int64_t now = NowNanoseconds();
        if (now >= giveUpAt || IsCancelled())
            break;
        const int64_t until = now < wakeAt ? std::min(wakeAt, now + 50'000'000) : now + nap;
        std::this_thread::sleep_for(std::chrono::nanoseconds(until - now));
    }
    // A block handed while the calling thread still saw this worker staying is not lost: it saw
    // `staying` before this store, so its count is seen after it.
    staying.store(false, std::memory_order_seq_cst);
    gStayingWorkers.fetch_sub(1, std::memory_order_relaxed);
    return arrived || blocksHanded.load(std::memory_order_seq_cst) != seen;
}

void RConvolution::FFTStage::DoWorkerSteps()
{
    // One step at a time, letting go in between, and none once the calling thread has begun its
    // share: the calling thread, at its hand-over, waits at most for a step begun before half the
    // block's period.
    while (pending.load(std::memory_order_acquire) && !callerTakes.load(std::memory_order_acquire))
    {
        int32_t expected = kFree;
        if (owner.compare_exchange_weak(expected, kWorker, std::memory_order_acquire))
        {
            if (!callerTakes.load(std::memory_order_acquire))
                Advance(unitsDone + 1);
            Release();
        }
        else
        {
            RPlatform::ProcessorPause();
        }
    }
}

bool RConvolution::FFTStage::WorkerWorkPending() const
{
    for (const FFTStage* stage = this; stage; stage = stage->nextOnWorker)
        if (stage->pending.load(std::memory_order_relaxed))
            return true;
    return false;
}

void RConvolution::FFTStage::StopThread()
{
    try
    {
        GetThreadPool().CancelJob(*this, RThreadPool::kWaitForever);
    }
    catch (const RException&)
    {
    }
    catch (...)
    {
        ReportSystemException("RConvolution::FFTStage::StopThread");
    }
}

bool RConvolution::FFTStage::Claim(bool wait)
{
    for (;;)
    {
        int32_t expected = kFree;
        if (owner.compare_exchange_weak(expected, kCallingThread, std::memory_order_acquire))
            return true;
        if (expected == kWorker && !wait)
            return false;
        RPlatform::ProcessorPause();
    }
}

void RConvolution::FFTStage::BeginBlock(int64_t at)
{
    step = Step::Forward;
    pending.store(true, std::memory_order_relaxed);
    callerTakes.store(false, std::memory_order_relaxed);
    unitsDone = 0;
    nextPartition = 0;
    handedAt = at;
}

// What the undivided inverse in a stage's work buffer is multiplied by: the division by the
// transform size and the output scale, when that differs from 1.
static float OutputFactor(const RFFT& fft)
{
    const float factor = fft.InverseFactor();
    return std::fabs(fft.scale - 1.0f) >= 1e-10f ? factor * fft.scale : factor;
}

void RConvolution::FFTStage::Advance(int32_t target)
{
    const std::vector<Partition>& list = kernel->partitions[level];
    const int32_t count = static_cast<int32_t>(slots.size());
    float* buffer = fft.SpectrumBuffer();
    if (count == 0 || static_cast<int32_t>(list.size()) != count || !buffer ||
        static_cast<int32_t>(slotInputs.size()) < count || static_cast<int32_t>(pairInputs.size()) < count)
    {
        step = Step::Idle;
        pending.store(false, std::memory_order_relaxed);
        return;
    }
    const int32_t b = kernel->blockSize[level];
    const int32_t length = 2 * b;
    // Each pass after the first reads and writes the sum so far once more: fewer partitions than
    // this per pass would spend more on that than the spreading gains. A level queued on the pool
    // runs passes of kWorkerPass, whoever does them and in whichever calls, so that its sums round
    // the same way in any case.
    constexpr int32_t kMinPass = 4;
    constexpr int32_t kWorkerPass = 8;
    while (step != Step::Idle && unitsDone < target)
    {
        if (step == Step::Forward)
        {
            float* newest = slots[newestSlot]->Data();
            if (level > 0 && input)
            {
                // The block ends at blockEnd of the input stream; samples before the stream's
                // start are zero.
                const int64_t start = blockEnd - b;
                const int32_t before = static_cast<int32_t>(std::clamp<int64_t>(-start, 0, b));
                std::memset(newest, 0, sizeof(float) * before);
                const int32_t position = static_cast<int32_t>((start + before) & inputMask);
                const int32_t first = std::min(b - before, inputMask + 1 - position);
                std::memcpy(newest + before, input + position, sizeof(float) * first);
                std::memcpy(newest + before + first, input, sizeof(float) * (b - before - first));
            }
            fft.Forward(newest, b, newest);
            unitsDone += fftUnits;
            step = Step::Multiply;
        }
        else if (step == Step::Multiply)
        {
            // Slot newestSlot + i (the block i blocks back) meets partition i; a pass after the
            // first adds its products onto the sum so far, in the transform's spectrum buffer.
            const int32_t left = count - nextPartition;
            const int32_t pass = onWorker ? std::min(kWorkerPass, left)
                                          : std::clamp(target - unitsDone, std::min(kMinPass, left), left);
            for (int32_t i = 0; i < pass; ++i)
            {
                slotInputs[i] = slots[(newestSlot + nextPartition + i) % count]->Data();
                pairInputs[i] = partitionInputs[nextPartition + i];
            }
            if (nextPartition == 0)
                ::MultiplyAccumulatePackedSpectra(buffer, slotInputs.data(), pairInputs.data(), pass, length);
            else
                ::MultiplyAddPackedSpectra(buffer, slotInputs.data(), pairInputs.data(), pass, length);
            nextPartition += pass;
            unitsDone += pass;
            if (nextPartition == count)
                step = Step::Inverse;
        }
        else
        {
            const float* result = fft.InverseOfSpectrumBuffer();
            const float factor = OutputFactor(fft);
            float* ring = output.Data();
            const int32_t w = writePosition;
            if (w > b)
            {
                for (int32_t i = 0; i < b; ++i)
                    ring[i] = result[b + i] * factor;
                for (int32_t i = 0; i < b; ++i)
                    ring[2 * b + i] += result[i] * factor;
                writePosition = 0;
            }
            else
            {
                for (int32_t i = 0; i < b; ++i)
                    ring[w + i] += result[i] * factor;
                for (int32_t i = 0; i < b; ++i)
                    ring[w + b + i] = result[b + i] * factor;
                writePosition = w + b;
            }
            newestSlot = (newestSlot > 0 ? newestSlot : count) - 1;
            unitsDone += fftUnits;
            step = Step::Idle;
            pending.store(false, std::memory_order_relaxed);
        }
    }
}

void RConvolution::InitializeState(State& state) const
{
    ClearState(state);
    RunGuarded("RConvolution::InitializeState", [&] {
        std::fill(std::begin(state.history), std::end(state.history), 0.0f);
        state.inputPosition = 256;
        state.blockPosition = 0;
        state.earlierBlocksReady = false;
        state.inputWritten = 0;
        state.samplesSeen = 0;
        state.wakeLevel = -1;
        state.wakeTried = false;
        state.transforms = 0;
        // The levels above the first read their blocks from the input ring; a level's block must
        // stay there for its lag, its own block and one block period of its job, while the first
        // level writes ahead.
        int64_t lag[kMaxLevels] = {};
        int64_t needed = 0;
        for (int32_t k = 1; k < levelCount; ++k)
        {
            lag[k] = lag[k - 1] + static_cast<int64_t>(levelDelay[k]) * blockSize[k - 1];
            needed = std::max(needed, lag[k] + 2 * static_cast<int64_t>(blockSize[k]) + blockSize[0]);
        }
        int32_t ringSize = 0;
        if (levelCount > 1)
        {
            ringSize = 1;
            while (ringSize < needed)
                ringSize *= 2;
            state.input.Resize(ringSize);
            state.input.Zero();
        }
        else
        {
            state.input.Free();
        }
        state.inputMask = ringSize - 1;
        for (int32_t k = 0; k < levelCount; ++k)
        {
            const int32_t b = blockSize[k];
            auto stage = std::make_unique<FFTStage>(*this, k);
            stage->onWorker = k >= FirstWorkerLevel();
            stage->fft.divideInverse = true;
            stage->fft.scale = 1.0f;
            stage->fft.SetSize(2 * b);
            if (k == 0)
            {
                stage->collector.Resize(2 * b);
                stage->collector.Zero();
            }
            else
            {
                stage->input = state.input.Data();
                stage->inputMask = state.inputMask;
                stage->lag = lag[k];
            }
            // The levels form their sums in the transform's own spectrum buffer; the host-block
            // layout's first level keeps the earlier blocks' share of its block apart.
            if (k == 0 && firstBlock > 0)
            {
                stage->spectrumSum.Resize(2 * b);
                stage->spectrumSum.Zero();
            }
            for (size_t i = 0; i < partitions[k].size(); ++i)
            {
                auto slot = std::make_unique<RSignalBuffer>();
                slot->Resize(2 * b);
                slot->Zero();
                stage->slots.push_back(std::move(slot));
                stage->partitionInputs.push_back(partitions[k][i].spectrum.Data());
            }
            stage->slotInputs.assign(partitions[k].size(), nullptr);
            stage->pairInputs.assign(partitions[k].size(), nullptr);
            stage->output.Resize(3 * b);
            stage->output.Zero();
            stage->readPosition = 0;
            stage->writePosition = 2 * b;
            stage->collected = 0;
            stage->newestSlot = 0;
            stage->blockEnd = 0;
            state.stages.push_back(std::move(stage));
            if (k > FirstWorkerLevel())
                state.stages[k - 1]->nextOnWorker = state.stages[k].get();
        }
    });
}

int32_t RConvolution::FirstWorkerLevel() const
{
    // In a layout of three levels or more, every level above the first from kMaxSpreadBlock on,
    // and the top level in any case.
    if (levelCount < 3)
        return levelCount;
    for (int32_t k = 1; k < levelCount - 1; ++k)
        if (blockSize[k] >= kMaxSpreadBlock)
            return k;
    return levelCount - 1;
}

void RConvolution::ClearState(State& state)
{
    // A worker's job runs the levels above its own as well: every job is stopped before any
    // stage goes.
    RunGuarded("RConvolution::ClearState", [&] {
        for (auto& stage : state.stages)
            stage->StopThread();
        state.stages.clear();
    });
}

void RConvolution::SilenceState(State& state) const
{
    // A worker on any level lets go after the step it may be doing and takes no other: every
    // stage is the calling thread's before anything a step reads (the input ring among it) is
    // cleared. The block a worker worked on is dropped; a queued job finds nothing to do.
    for (auto& pointer : state.stages)
    {
        pointer->callerTakes.store(true, std::memory_order_release);
        pointer->Claim(true);
    }
    std::fill(std::begin(state.history), std::end(state.history), 0.0f);
    state.inputPosition = 256;
    state.blockPosition = 0;
    state.earlierBlocksReady = false;
    state.input.Zero();
    state.inputWritten = 0;
    state.samplesSeen = 0;
    state.wakeLevel = -1;
    state.wakeTried = false;
    state.transforms = 0;
    for (auto& pointer : state.stages)
    {
        FFTStage& stage = *pointer;
        stage.collector.Zero();
        stage.spectrumSum.Zero();
        for (auto& slot : stage.slots)
            slot->Zero();
        stage.output.Zero();
        stage.readPosition = 0;
        stage.writePosition = 2 * blockSize[stage.level];
        stage.collected = 0;
        stage.newestSlot = 0;
        stage.blockEnd = 0;
        stage.step = FFTStage::Step::Idle;
        stage.nextPartition = 0;
        stage.unitsDone = 0;
        stage.handedAt = 0;
        // The period of the hand-overs starts again, as in a new state.
        stage.handedNanoseconds.store(0, std::memory_order_relaxed);
        stage.periodNanoseconds.store(0, std::memory_order_relaxed);
        stage.pending.store(false, std::memory_order_relaxed);
        stage.callerTakes.store(false, std::memory_order_relaxed);
        stage.Release();
    }
}

void RConvolution::ProcessStage(FFTStage& stage)
{
    stage.BeginBlock(stage.handedAt);
    stage.FinishBlock();
}

void RConvolution::ProcessChannels(const RConvolution* const* cores, State* const* states, const float* const* in,
                                   float* const* out, int32_t count, int32_t channels)
{
    for (int32_t c = 0; c < channels; ++c)
        cores[c]->Process(*states[c], in[c], out[c], count);
}

void RConvolution::Process(State& state, const float* in, float* out, int32_t count) const
{
    if (count <= 0)
        return;
    if (levelCount == 0 && headLength == 0)
    {
        if (in != out)
            std::memmove(out, in, sizeof(float) * count);
        return;
    }
    // A state built for another response layout (InitializeState not called after Initialize)
    // would index stages that are not there.
    if (static_cast<int32_t>(state.stages.size()) != levelCount)
    {
        std::memset(out, 0, sizeof(float) * count);
        return;
    }
    if (firstBlock > 0)
        ProcessHostBlocks(state, in, out, count);
    else
        ProcessWithHead(state, in, out, count);
    if (levelCount > 1)
        SpreadLevels(state);
    if (state.wakeLevel >= 0)
        WakeWorker(state);
    state.transforms = 0;
}

void RConvolution::SpreadLevels(State& state) const
{
    for (int32_t k = 1; k < levelCount; ++k)
    {
        FFTStage& stage = *state.stages[k];
        if (!stage.pending.load(std::memory_order_relaxed))
            continue;
        // The work is spread over the first seven eighths of the period, in proportion to the
        // samples passed since the hand-over; a level queued on the pool as well starts its
        // share only half a period late, for what its worker has not done by then.
        const int64_t b = blockSize[k];
        const int64_t start = stage.onWorker ? b / 2 : 0;
        const int64_t span = b - b / 8 - start;
        const int64_t passed = state.samplesSeen - stage.handedAt - start;
        if (passed <= 0)
            continue;
        const int64_t total = stage.TotalUnits();
        const int32_t target =
            passed >= span ? static_cast<int32_t>(total) : static_cast<int32_t>((total * passed + span - 1) / span);
        if (!stage.onWorker)
        {
            // A call that has a worker to wake and no transform so far leaves its share of the
            // other levels to the next calls, unless that share is overdue: the wake-up then
            // falls in a call of its own. Only the first try does so, which keeps the passes,
            // and so the output, the same whether the pool's lock was free or not.
            if (state.wakeLevel >= 0 && !state.wakeTried && state.transforms == 0 && passed < span)
                continue;
            // Read only here: a level queued on the pool moves its step on the worker's thread.
            const FFTStage::Step before = stage.step;
            stage.Advance(target);
            const bool forwardDone = before == FFTStage::Step::Forward && stage.step != FFTStage::Step::Forward;
            state.transforms += forwardDone || stage.step == FFTStage::Step::Idle ? 1 : 0;
        }
        else
        {
            // From here on the block is the calling thread's: the worker stops after the step it
            // may be doing, and a call that finds it still holding the stage leaves its share to
            // the next.
            stage.callerTakes.store(true, std::memory_order_release);
            if (!stage.Claim(false))
                continue;
            stage.Advance(target);
            stage.Release();
        }
    }
}

// Adds the output rings of the levels from `from` on for the next `piece` samples.
static void ReadLevelRings(const RConvolution& kernel, RConvolution::State& state, int32_t from, float* out,
                           int32_t piece)
{
    for (int32_t k = from; k < kernel.levelCount; ++k)
    {
        RConvolution::FFTStage& stage = *state.stages[k];
        const float* ring = stage.output.Data() + stage.readPosition;
        if (k == 0)
            std::memcpy(out, ring, sizeof(float) * piece);
        else
            for (int32_t j = 0; j < piece; ++j)
                out[j] += ring[j];
        stage.readPosition += piece;
        if (stage.readPosition >= 3 * kernel.blockSize[k])
            stage.readPosition = 0;
    }
}

void RConvolution::PassBlockUp(State& state, const float* block) const
{
    // The block joins the input stream that the levels above read when they transform theirs.
    if (levelCount > 1)
    {
        const int32_t first = blockSize[0];
        const int32_t position = static_cast<int32_t>(state.inputWritten & state.inputMask);
        const int32_t head = std::min(first, state.inputMask + 1 - position);
        std::memcpy(state.input.Data() + position, block, sizeof(float) * head);
        std::memcpy(state.input.Data(), block + head, sizeof(float) * (first - head));
        state.inputWritten += first;
    }

    // Level k receives a block each time the level below has received enough for one of its
    // own: its input is the stream, lagging by the delays of the levels up to k.
    for (int32_t k = 1; k < levelCount; ++k)
    {
        FFTStage& stage = *state.stages[k];
        stage.collected += blockSize[k - 1];
        if (stage.collected < blockSize[k])
            break;
        // A worker still computing the last block is waited for; it is on time with a pool
        // that is not overloaded.
        stage.Claim(true);
        // (What is left of a worker's level depends on the worker: counting it would make the
        // other levels' passes, and so their rounding, depend on it.)
        if (!stage.onWorker && stage.step != FFTStage::Step::Idle)
            ++state.transforms;
        stage.FinishBlock();
        stage.blockEnd = state.inputWritten - stage.lag;
        stage.collected = 0;
        stage.BeginBlock(state.samplesSeen);
        stage.Release();
        // Waking a worker costs the calling thread about as much as a transform: it is left to
        // a call without one (WakeWorker), unless the worker stays for the block.
        if (stage.onWorker)
        {
            if (k == FirstWorkerLevel())
            {
                const int64_t now = NowNanoseconds();
                const int64_t last = stage.handedNanoseconds.load(std::memory_order_relaxed);
                stage.periodNanoseconds.store(last > 0 ? now - last : 0, std::memory_order_relaxed);
                stage.handedNanoseconds.store(now, std::memory_order_relaxed);
                stage.blocksHanded.fetch_add(1, std::memory_order_seq_cst);
            }
            state.wakeLevel = FirstWorkerLevel();
            state.wakeTried = false;
        }
    }
    if (firstBlock == 0)
    {
        ProcessStage(*state.stages[0]);
        ++state.transforms;
    }
}

void RConvolution::WakeWorker(State& state) const
{
    FFTStage& stage = *state.stages[state.wakeLevel];
    // A call without a transform of its own wakes the worker; an eighth of the period after the
    // hand-over any call does, so that the worker has most of the time before the calling
    // thread's share begins. A busy pool lock is tried again in the next call; until a worker
    // takes the block the calling thread's share does it.
    if (state.transforms > 0 && state.samplesSeen - stage.handedAt < blockSize[state.wakeLevel] / 8)
        return;
    state.wakeTried = true;
    if (stage.staying.load(std::memory_order_seq_cst) || !stage.WorkerWorkPending() ||
        GetThreadPool().TryQueueJob(stage, 3, true))
        state.wakeLevel = -1;
}

void RConvolution::ProcessWithHead(State& state, const float* in, float* out, int32_t count) const
{
    while (count > 0)
    {
        const int32_t piece = std::min(count, kHeadCapacity - state.inputPosition);
        const int32_t p = state.inputPosition;
        std::memcpy(state.history + p, in, sizeof(float) * piece);
        state.inputPosition += piece;
        state.samplesSeen += piece;

        if (levelCount > 0)
            ReadLevelRings(*this, state, 0, out, piece);
        else
            std::memset(out, 0, sizeof(float) * piece);

        ::ConvolveDirectAccumulate(state.history + p, out, piece, head, headLength);

        if (state.inputPosition == kHeadCapacity)
        {
            if (levelCount > 0)
            {
                FFTStage& first = *state.stages[0];
                first.FinishBlock();
                float* block = first.slots[first.newestSlot]->Data();
                std::memcpy(block, state.history + 256, sizeof(float) * kCycle);
                PassBlockUp(state, block);
            }
            std::memmove(state.history, state.history + kCycle, sizeof(float) * 256);
            state.inputPosition = 256;
        }
        in += piece;
        out += piece;
        count -= piece;
    }
}

void RConvolution::ProcessHostBlocks(State& state, const float* in, float* out, int32_t count) const
{
    FFTStage& first = *state.stages[0];
    const int32_t c = firstBlock;
    const int32_t n = static_cast<int32_t>(first.slots.size());
    if (n == 0 || static_cast<int32_t>(partitions[0].size()) != n || static_cast<int32_t>(first.slotInputs.size()) < n)
    {
        std::memset(out, 0, sizeof(float) * count);
        return;
    }
    float* block = first.collector.Data();    // the current block's samples so far
    float* tail = first.output.Data();        // C: what the last block leaves for this one
    float* sum = first.fft.SpectrumBuffer();  // 2C: the spectrum sum
    if (!sum)
    {
        std::memset(out, 0, sizeof(float) * count);
        return;
    }
    const float factor = OutputFactor(first.fft);
    const float* units = unitSpectrum.Data();

    while (count > 0)
    {
        const int32_t p = state.blockPosition;
        const int32_t piece = std::min(count, c - p);
        const int32_t end = p + piece;
        // Read the input before writing the output: they may be one buffer.
        std::memcpy(block + p, in, sizeof(float) * piece);

        // The earlier blocks' share of this block (partitions 1 .. N - 1), once per block, when a
        // call stops inside it; a call that completes the block folds it into one pass below.
        if (end < c && !state.earlierBlocksReady)
        {
            for (int32_t i = 1; i < n; ++i)
                first.slotInputs[i] = first.slots[(first.newestSlot + i) % n]->Data();
            ::MultiplyAccumulatePackedSpectra(first.spectrumSum.Data(), first.slotInputs.data() + 1,
                                              first.partitionInputs.data() + 1, n - 1, 2 * c);
            state.earlierBlocksReady = true;
        }

        // The newest slot holds the spectrum of the block N back, which no partition needs any
        // more: it takes this block's spectrum (of the samples so far, the rest zero).
        float* spectrum = first.slots[first.newestSlot]->Data();
        first.fft.Forward(block, end, spectrum);
        if (state.earlierBlocksReady)
        {
            const float* a[2] = {spectrum, first.spectrumSum.Data()};
            const float* b[2] = {first.partitionInputs[0], units};
            ::MultiplyAccumulatePackedSpectra(sum, a, b, 2, 2 * c);
        }
        else
        {
            for (int32_t i = 0; i < n; ++i)
                first.slotInputs[i] = first.slots[(first.newestSlot + i) % n]->Data();
            ::MultiplyAccumulatePackedSpectra(sum, first.slotInputs.data(), first.partitionInputs.data(), n, 2 * c);
        }
        const float* result = first.fft.InverseOfSpectrumBuffer();  // 2C, undivided
        for (int32_t j = 0; j < piece; ++j)
            out[j] = result[p + j] * factor + tail[p + j];
        if (levelCount > 1)
            ReadLevelRings(*this, state, 1, out, piece);

        state.blockPosition = end;
        state.samplesSeen += piece;
        if (end == c)
        {
            // The block is complete: its spectrum stays in the slot, the second half of its
            // result reaches into the next block, and the higher levels get its samples.
            for (int32_t j = 0; j < c; ++j)
                tail[j] = result[c + j] * factor;
            first.newestSlot = (first.newestSlot > 0 ? first.newestSlot : n) - 1;
            state.blockPosition = 0;
            state.earlierBlocksReady = false;
            if (levelCount > 1)
                PassBlockUp(state, block);
        }
        in += piece;
        out += piece;
        count -= piece;
    }
}
