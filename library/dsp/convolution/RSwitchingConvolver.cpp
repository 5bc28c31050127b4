#include "dsp/convolution/RSwitchingConvolver.h"

#include "core/RScratchBuffer.h"
#include "dsp/primitives/RPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

RConvolutionEngine::~RConvolutionEngine()
{
    for (auto& state : states)
        RConvolution::ClearState(*state);
    states.clear();
    kernels.clear();
}

void RConvolutionEngine::SetChannelCount(int32_t n)
{
    n = std::max(n, 0);
    while (static_cast<int32_t>(states.size()) > n)
    {
        RConvolution::ClearState(*states.back());
        states.pop_back();
    }
    kernels.resize(std::min(kernels.size(), static_cast<size_t>(n)));
    while (static_cast<int32_t>(kernels.size()) < n)
        kernels.push_back(std::make_unique<RConvolution>(maxLevels));
    while (static_cast<int32_t>(states.size()) < n)
        states.push_back(std::make_unique<RConvolution::State>());
}

RSwitchingConvolver::RSwitchingConvolver(int32_t maxLevels) : engines{RConvolutionEngine(maxLevels), RConvolutionEngine(maxLevels)}
{
    GetThreadPool().SetThreadCount(-1);
}

RSwitchingConvolver::~RSwitchingConvolver()
{
    StopRebuild();
}

void RSwitchingConvolver::StopRebuild()
{
    GetThreadPool().CancelJob(rebuildJob, RThreadPool::kWaitForever);
}

void RSwitchingConvolver::Silence()
{
    const auto silence = [](RConvolutionEngine& engine) {
        const auto states = static_cast<int32_t>(engine.states.size());
        for (int32_t i = 0; i < std::min(engine.GetChannelCount(), states); ++i)
            engine.kernels[i]->SilenceState(*engine.states[i]);
    };
    // The newest response plays from silence: nothing of the old one is left to fade out.
    if (crossfading || rebuildReady.load(std::memory_order_acquire))
    {
        std::swap(current, next);
        if (!crossfading)
        {
            rebuildQueued = false;
            rebuildReady.store(false, std::memory_order_relaxed);
        }
        crossfading = false;
        fadeGain = 0.0f;
        fadeStep = 0.0f;
        fadeRemaining = 0;
        // No rebuild owns the engine let go (none is queued while one waits or fades in), but
        // the workers of its levels may still be on their last blocks: silenced, they take no
        // further step, and the next rebuild may replace its responses.
        silence(*next);
    }
    silence(*current);
}

void RSwitchingConvolver::SetFormat(int32_t channels, double rate, bool immediate)
{
    // A running rebuild reads the format: it must end before the format changes.
    StopRebuild();
    channelCount = std::max(channels, 0);
    sampleRate = rate;
    rebuildQueued = false;
    rebuildReady.store(false, std::memory_order_release);
    rebuildFailed.store(false, std::memory_order_release);
    rebuildPending.store(false, std::memory_order_release);
    crossfading = false;
    fadeGain = 0.0f;
    fadeStep = 0.0f;
    fadeRemaining = 0;
    temporary.assign(static_cast<size_t>(channelCount), nullptr);
    ReserveCrossfadeScratch();
    if (immediate)
    {
        InitializeEngine(*next);
        std::swap(current, next);
    }
}

void RSwitchingConvolver::InitializeEngine(RConvolutionEngine& engine)
{
    engine.SetChannelCount(channelCount);
    PrepareKernels(engine);
    engine.SetChannelCount(channelCount);
    for (int32_t i = 0; i < channelCount; ++i)
        engine.kernels[i]->InitializeState(*engine.states[i]);
}

void RSwitchingConvolver::ProcessEngine(RConvolutionEngine& engine, const float* const* in, float* const* out,
                                        int32_t count, int32_t channels)
{
    const int32_t built = std::min(channels, engine.GetChannelCount());
    for (int32_t i = 0; i < built; ++i)
        engine.kernels[i]->Process(*engine.states[i], in[i], out[i], count);
    for (int32_t i = built; i < channels; ++i)
        if (in[i] != out[i])
            std::memmove(out[i], in[i], sizeof(float) * count);
}

namespace
{

// A crossfade of up to this many samples and floats runs on the stack.
constexpr int32_t kStackSamples = 1024;
constexpr int32_t kStackFloats = 4096;

}  // namespace

void RSwitchingConvolver::ReserveCrossfadeScratch()
{
    const int64_t longest = std::max(maxBlockSize, longestBlock.load(std::memory_order_relaxed));
    const int64_t floats = longest * channelCount;
    if (longest > kStackSamples || floats > kStackFloats)
        crossfadeScratch.Reserve(floats * static_cast<int64_t>(sizeof(float)));
    else
        crossfadeScratch.Clear();
}

void RSwitchingConvolver::RunRebuild()
{
    try
    {
        // The audio thread starts the crossfade only once it sees the rebuild ready, so it holds
        // no crossfade block now.
        ReserveCrossfadeScratch();
        InitializeEngine(*next);
    }
    catch (...)
    {
        // The half-built engine is never faded in; the audio thread lets a later request retry.
        rebuildFailed.store(true, std::memory_order_release);
        throw;
    }
    rebuildReady.store(true, std::memory_order_release);
}

void RSwitchingConvolver::RebuildHere()
{
    if (crossfading || !(rebuildQueued || rebuildPending.load(std::memory_order_acquire)))
        return;
    // A queued rebuild is taken back and a running one waited for (it never waits for this
    // thread); one the worker has not finished is made here.
    GetThreadPool().CancelJob(rebuildJob, RThreadPool::kWaitForever);
    if (rebuildReady.load(std::memory_order_acquire) || rebuildFailed.load(std::memory_order_acquire))
        return;
    rebuildPending.store(false, std::memory_order_release);
    rebuildQueued = true;
    try
    {
        RunRebuild();
    }
    catch (...)
    {
        // Marked failed: the running engine plays on, as after a failed rebuild on a worker.
    }
}

void RSwitchingConvolver::Process(const float* const* in, float* const* out, int32_t count)
{
    if (Offline)
        RebuildHere();
    if (rebuildReady.load(std::memory_order_acquire))
    {
        // At least one sample, so that a format without a sample rate swaps at once.
        const int32_t length = std::max(static_cast<int32_t>(sampleRate * kCrossfadeSeconds), 1);
        fadeGain = 1.0f;
        fadeStep = static_cast<float>(1.0 / length);
        fadeRemaining = length;
        crossfading = true;
        rebuildQueued = false;
        rebuildReady.store(false, std::memory_order_relaxed);
    }
    if (rebuildFailed.load(std::memory_order_acquire))
    {
        rebuildFailed.store(false, std::memory_order_relaxed);
        rebuildQueued = false;
    }
    if (!crossfading && !rebuildQueued && rebuildPending.exchange(false, std::memory_order_acq_rel))
    {
        // Only tried: while the pool's lock is busy, the request stays for the next block. A job
        // still on its way back to idle (its last run reported) runs once more.
        if (GetThreadPool().TryQueueJob(rebuildJob, 2, true))
            rebuildQueued = true;
        else
            rebuildPending.store(true, std::memory_order_release);
    }

    const int32_t channels = std::min(channelCount, static_cast<int32_t>(temporary.size()));
    if (count <= 0)
        return;
    if (count > longestBlock.load(std::memory_order_relaxed))
        longestBlock.store(count, std::memory_order_relaxed);
    if (!crossfading)
    {
        ProcessEngine(*current, in, out, count, channels);
        return;
    }

    // Samples of this block that still belong to the fade. Counted in whole samples: a gain
    // quotient that rounding pushes to zero or below would otherwise never end the fade.
    const int32_t n = std::min(fadeRemaining, count);

    // The incoming engine's block: on the stack for short blocks, else the reserved scratch block.
    float stackBuffer[kStackFloats];
    RScratchBuffer* scratch = nullptr;
    float* block = stackBuffer;
    const int64_t needed = static_cast<int64_t>(count) * channels;
    if (count > kStackSamples || needed > kStackFloats)
    {
        scratch = crossfadeScratch.Acquire(needed * static_cast<int64_t>(sizeof(float)));
        block = scratch->As<float>();
    }
    for (int32_t i = 0; i < channels; ++i)
        temporary[i] = block + static_cast<int64_t>(i) * count;

    // The incoming engine runs first: out may be the very input buffer, which the outgoing
    // engine overwrites.
    ProcessEngine(*next, in, temporary.data(), count, channels);
    ProcessEngine(*current, in, out, count, channels);

    const bool ramp = std::fabs(fadeStep) >= 1e-10f;
    for (int32_t i = 0; i < channels; ++i)
    {
        if (ramp)
            VectorMultiplyByRamp(out[i], out[i], n, fadeGain, -static_cast<double>(fadeStep));
        else if (std::fabs(fadeGain - 1.0f) >= 1e-10f)
            for (int32_t j = 0; j < n; ++j)
                out[i][j] *= fadeGain;
        const float rising = 1.0f - fadeGain;
        if (ramp)
            VectorMultiplyAccumulateRamp(out[i], temporary[i], n, rising, static_cast<double>(fadeStep));
        else if (std::fabs(rising) >= 1e-10f)
            VectorMultiplyAccumulate(out[i], temporary[i], n, rising);
        if (n < count)
            std::memcpy(out[i] + n, temporary[i] + n, sizeof(float) * (count - n));
    }
    ReleaseScratchBuffer(scratch);

    fadeGain -= static_cast<float>(n) * fadeStep;
    fadeRemaining -= n;
    if (fadeRemaining <= 0)
    {
        std::swap(current, next);
        crossfading = false;
    }
}
