#include "dsp/convolution/RConvolution.h"

#include "core/RExceptionGuard.h"
#include "dsp/primitives/RPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

RConvolution::RConvolution(int32_t levels) : maxLevels(std::clamp(levels, 1, kMaxLevels))
{
    for (int32_t k = 0; k < kMaxLevels; ++k)
        blockSize[k] = kCycle << (2 * k);
    GetThreadPool().SetThreadCount(-1);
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
        if (length < 1 || !response)
        {
            for (auto& list : partitions)
                std::vector<Partition>().swap(list);
            return;
        }

        const int64_t total = length;
        counts[0] = static_cast<int32_t>((total + kCycle - 1) / kCycle) - 2;
        if (counts[0] > 0)
        {
            levelCount = 1;
            maxBlockSize = kCycle;
        }
        for (int32_t k = 1; k < maxLevels; ++k)
        {
            const int64_t b = blockSize[k];
            const int64_t below = blockSize[k - 1];
            if (total < 3 * b)
                break;
            counts[k] = static_cast<int32_t>((total - 2 * b) / b);
            counts[k - 1] -= 4 * counts[k];
            levelCount = k + 1;
            maxBlockSize = blockSize[k];
            int64_t start = 256;
            for (int32_t i = 0; i < k; ++i)
                start += static_cast<int64_t>(counts[i]) * blockSize[i];
            levelDelay[k] = static_cast<int32_t>((start - 2 * b) / below);
            // Four blocks of the level below would be a fourth delay block: one block of this
            // level does their work instead.
            if ((start / below) * below == 3 * b)
            {
                levelDelay[k] = 0;
                counts[k - 1] -= 4;
                counts[k] += 1;
            }
        }

        const int32_t headTaps = std::min(length, kMaxHeadTaps);
        std::fill(std::begin(head), std::end(head), 0.0f);
        std::memcpy(head, response, sizeof(float) * headTaps);
        headLength = (headTaps + 15) / 16 * 16;

        int64_t position = kMaxHeadTaps;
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
    });
}

RConvolution::FFTStage::FFTStage(const RConvolution& owner, int32_t stageLevel) : kernel(&owner), level(stageLevel) {}

RConvolution::FFTStage::~FFTStage()
{
    StopThread();
}

void RConvolution::FFTStage::Execute(RThreadPool&, RPoolWorker&)
{
    ProcessStage(*this);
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

void RConvolution::InitializeState(State& state) const
{
    ClearState(state);
    RunGuarded("RConvolution::InitializeState", [&] {
        std::fill(std::begin(state.history), std::end(state.history), 0.0f);
        state.inputPosition = 256;
        for (int32_t k = 0; k < levelCount; ++k)
        {
            const int32_t b = blockSize[k];
            auto stage = std::make_unique<FFTStage>(*this, k);
            stage->fft.divideInverse = true;
            stage->fft.scale = 1.0f;
            stage->fft.SetSize(2 * b);
            stage->collector.Resize(2 * b);
            stage->collector.Zero();
            stage->spectrumSum.Resize(2 * maxBlockSize);
            stage->spectrumSum.Zero();
            for (size_t i = 0; i < partitions[k].size(); ++i)
            {
                auto slot = std::make_unique<RSignalBuffer>();
                slot->Resize(2 * b);
                slot->Zero();
                stage->slots.push_back(std::move(slot));
                stage->partitionInputs.push_back(partitions[k][i].spectrum.Data());
            }
            stage->slotInputs.assign(partitions[k].size(), nullptr);
            if (k >= 1)
            {
                for (int32_t i = 0; i < levelDelay[k]; ++i)
                {
                    auto slot = std::make_unique<RSignalBuffer>();
                    slot->Resize(b);
                    slot->Zero();
                    stage->delaySlots.push_back(std::move(slot));
                }
            }
            stage->output.Resize(3 * b);
            stage->output.Zero();
            stage->readPosition = 0;
            stage->writePosition = 2 * b;
            stage->collected = 0;
            stage->newestSlot = 0;
            stage->delayIndex = 0;
            state.stages.push_back(std::move(stage));
        }
    });
}

void RConvolution::ClearState(State& state)
{
    RunGuarded("RConvolution::ClearState", [&] {
        for (auto& stage : state.stages)
            stage->StopThread();
        state.stages.clear();
    });
}

void RConvolution::ProcessStage(FFTStage& stage)
{
    const RConvolution& kernel = *stage.kernel;
    const std::vector<Partition>& list = kernel.partitions[stage.level];
    const int32_t count = static_cast<int32_t>(stage.slots.size());
    if (count == 0 || static_cast<int32_t>(list.size()) != count)
        return;
    const int32_t b = kernel.blockSize[stage.level];
    const int32_t length = 2 * b;

    float* newest = stage.slots[stage.newestSlot]->Data();
    std::memset(newest + b, 0, sizeof(float) * b);
    stage.fft.Forward(newest);

    // Slot newestSlot + i (the block i blocks back) meets partition i; one pass sums them all.
    if (static_cast<int32_t>(stage.slotInputs.size()) != count)
        return;
    for (int32_t i = 0; i < count; ++i)
        stage.slotInputs[i] = stage.slots[(stage.newestSlot + i) % count]->Data();
    float* sum = stage.spectrumSum.Data();
    ::MultiplyAccumulatePackedSpectra(sum, stage.slotInputs.data(), stage.partitionInputs.data(), count, length);
    stage.fft.Inverse(sum);
    if (std::fabs(stage.fft.scale - 1.0f) >= 1e-10f)
        for (int32_t i = 0; i < length; ++i)
            sum[i] *= stage.fft.scale;

    float* ring = stage.output.Data();
    const int32_t w = stage.writePosition;
    if (w > b)
    {
        std::memcpy(ring, sum + b, sizeof(float) * b);
        for (int32_t i = 0; i < b; ++i)
            ring[2 * b + i] += sum[i];
        stage.writePosition = 0;
    }
    else
    {
        for (int32_t i = 0; i < b; ++i)
            ring[w + i] += sum[i];
        std::memcpy(ring + w + b, sum + b, sizeof(float) * b);
        stage.writePosition = w + b;
    }
    stage.newestSlot = (stage.newestSlot > 0 ? stage.newestSlot : count) - 1;
}

void RConvolution::Process(State& state, const float* in, float* out, int32_t count) const
{
    if (count <= 0)
        return;
    if (headLength == 0)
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

    while (count > 0)
    {
        const int32_t piece = std::min(count, kHeadCapacity - state.inputPosition);
        const int32_t p = state.inputPosition;
        std::memcpy(state.history + p, in, sizeof(float) * piece);
        state.inputPosition += piece;

        if (levelCount > 0)
        {
            for (int32_t k = 0; k < levelCount; ++k)
            {
                FFTStage& stage = *state.stages[k];
                const float* ring = stage.output.Data() + stage.readPosition;
                if (k == 0)
                    std::memcpy(out, ring, sizeof(float) * piece);
                else
                    for (int32_t j = 0; j < piece; ++j)
                        out[j] += ring[j];
                stage.readPosition += piece;
                if (stage.readPosition >= 3 * blockSize[k])
                    stage.readPosition = 0;
            }
        }
        else
        {
            std::memset(out, 0, sizeof(float) * piece);
        }

        ::ConvolveDirectAccumulate(state.history + p, out, piece, head, headLength);

        if (state.inputPosition == kHeadCapacity)
        {
            int32_t received = 0;  // levels that got a block this cycle
            if (levelCount > 0)
            {
                FFTStage& first = *state.stages[0];
                first.Wait();
                std::memcpy(first.slots[first.newestSlot]->Data(), state.history + 256, sizeof(float) * kCycle);
                received = 1;
                for (int32_t k = 1; k < levelCount; ++k)
                {
                    FFTStage& below = *state.stages[k - 1];
                    FFTStage& stage = *state.stages[k];
                    const int32_t belowSize = blockSize[k - 1];
                    const float* candidate = below.slots[below.newestSlot]->Data();
                    float* target = stage.collector.Data() + stage.collected;
                    if (!stage.delaySlots.empty())
                    {
                        float* delayed = stage.delaySlots[stage.delayIndex]->Data();
                        std::memcpy(target, delayed, sizeof(float) * belowSize);
                        std::memcpy(delayed, candidate, sizeof(float) * belowSize);
                        stage.delayIndex = (stage.delayIndex + 1) % static_cast<int32_t>(stage.delaySlots.size());
                    }
                    else
                    {
                        std::memcpy(target, candidate, sizeof(float) * belowSize);
                    }
                    stage.collected += belowSize;
                    if (stage.collected < blockSize[k])
                        break;
                    stage.Wait();
                    stage.collector.Swap(*stage.slots[stage.newestSlot]);
                    stage.collected = 0;
                    received = k + 1;
                }
                // A level whose next block completes within this call would be waited for before
                // the call returns: the audio thread computes it itself, after handing the levels
                // due in a later call to the pool, so that their workers start at once.
                const int32_t callRest = count - piece;
                int32_t queued = 0;
                for (int32_t k = 0; k < received; ++k)
                {
                    if (blockSize[k] == kCycle || blockSize[k] <= callRest)
                        continue;
                    const int32_t priority = queued == 0 ? 4 : queued == 1 ? 3 : 2;
                    GetThreadPool().QueueJob(*state.stages[k], priority, false);
                    ++queued;
                }
                for (int32_t k = 0; k < received; ++k)
                    if (blockSize[k] == kCycle || blockSize[k] <= callRest)
                        ProcessStage(*state.stages[k]);
            }
            std::memmove(state.history, state.history + kCycle, sizeof(float) * 256);
            state.inputPosition = 256;
        }
        in += piece;
        out += piece;
        count -= piece;
    }
}
